/*
 * Makes Unix-domain sockets that know who connects to them. ListenAt binds a new socket file at a
 * path with a given mode and listens on it. AcceptPeer accepts from it and uses PeerOf to read the
 * kernel's pid, uid and gid of the process at the other end.
 */
#include "platform/kernel/PeerSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform::detail {

std::optional<PeerCredentials> PeerOf(int socket) noexcept {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  // A length other than a whole ucred means the credentials were not fully filled in, so none are
  // returned.
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials) {
    return std::nullopt;
  }
  return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

UniqueFd ListenAt(const std::filesystem::path& path, int type, mode_t mode, int backlog) {
  const std::optional<sockaddr_un> address = LocalSocketAddress(path);
  if (!address) {
    return {};
  }
  UniqueFd listener(socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
  if (!listener) {
    return {};
  }
  // Clears a socket file left at the path, since bind fails on an existing file.
  unlink(path.c_str());
  if (bind(listener.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return {};
  }
  // The socket file takes the umask at bind; its mode is set before anyone is accepted.
  if (chmod(path.c_str(), mode) != 0 || listen(listener.Get(), backlog) != 0) {
    unlink(path.c_str());
    return {};
  }
  return listener;
}

Accepted AcceptPeer(int listener) noexcept {
  Accepted accepted;
  for (;;) {
    accepted.socket = UniqueFd(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!accepted.socket) {
      switch (errno) {
        case EINTR:
        // A peer that left before being accepted is skipped, and the next connection is tried.
        case ECONNABORTED:
          continue;
        // The listener is non-blocking, so an empty queue returns here instead of sleeping.
        case EAGAIN:
          accepted.status = AcceptStatus::Later;
          return accepted;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
          accepted.status = AcceptStatus::Shortage;
          return accepted;
        default:
          accepted.status = AcceptStatus::Ended;
          return accepted;
      }
    }
    // A connection whose credentials cannot be read is never returned; the loop replaces it with
    // the next one.
    if (const std::optional<PeerCredentials> peer = PeerOf(accepted.socket.Get())) {
      accepted.status = AcceptStatus::Accepted;
      accepted.peer = *peer;
      return accepted;
    }
  }
}

}  // namespace platform::detail
