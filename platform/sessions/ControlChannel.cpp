/*
 * Carries control messages over local sequenced-packet sockets, where each send arrives as one
 * whole message of at most kMaxControlMessage bytes. Connections come from connecting to a
 * listener's path or from a socket pair. Receive waits with poll and then reads with
 * ReceiveWaiting, which never blocks and separates "nothing yet" from "connection ended". A
 * listener holds a lock file next to its socket, so only one process listens on a path, and
 * removes the socket file when it is destroyed.
 */
#include "platform/sessions/ControlChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {
namespace {

using detail::UniqueFd;

}  // namespace

ControlConnection ControlConnection::Connect(const std::filesystem::path& path) {
  const std::optional<sockaddr_un> address = detail::LocalSocketAddress(path);
  // SOCK_SEQPACKET keeps message boundaries, so one recv returns exactly one message.
  UniqueFd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!address || !socket ||
      connect(socket.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return ControlConnection();
  }
  return ControlConnection(std::move(socket));
}

std::optional<std::pair<ControlConnection, ControlConnection>> ControlConnection::Pair() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    return std::nullopt;
  }
  return std::pair{ControlConnection(UniqueFd(ends[0])), ControlConnection(UniqueFd(ends[1]))};
}

bool ControlConnection::Send(std::string_view text) const {
  // A longer message is refused rather than split, since the receiver treats each packet as a
  // whole message.
  if (!socket_ || text.size() > kMaxControlMessage) {
    return false;
  }
  ssize_t sent;
  do {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    sent = send(socket_.Get(), text.data(), text.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(text.size());
}

std::optional<std::string> ControlConnection::Receive(
    std::optional<std::chrono::milliseconds> limit) const {
  if (!socket_) {
    return std::nullopt;
  }
  pollfd ready{socket_.Get(), POLLIN, 0};
  int polled;
  do {
    // No limit passes -1, an endless wait; a result of 0 is a timeout and gives nothing.
    polled = poll(&ready, 1, limit ? static_cast<int>(limit->count()) : -1);
  } while (polled < 0 && errno == EINTR);
  if (polled <= 0) {
    return std::nullopt;
  }
  bool ended = false;
  return ReceiveWaiting(ended);
}

std::optional<std::string> ControlConnection::ReceiveWaiting(bool& ended) const {
  ended = false;
  if (!socket_) {
    ended = true;
    return std::nullopt;
  }
  // One byte more than a message may hold tells a longer one, which the kernel would cut short.
  std::vector<char> buffer(kMaxControlMessage + 1);
  ssize_t count;
  do {
    count = recv(socket_.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
  } while (count < 0 && errno == EINTR);
  // Nothing waiting returns nothing with ended still false, so the caller keeps the connection.
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    return std::nullopt;
  }
  // An empty message never comes from a peer of ours: it is the end of the connection.
  if (count <= 0 || static_cast<std::size_t>(count) > kMaxControlMessage) {
    ended = true;
    return std::nullopt;
  }
  return std::string(buffer.data(), static_cast<std::size_t>(count));
}

std::optional<std::string> ControlConnection::Request(std::string_view text) const {
  if (!Send(text)) {
    return std::nullopt;
  }
  return Receive();
}

PeerCredentials ControlConnection::Peer() const {
  // Nobody: a caller whose credentials cannot be read gets no rights.
  return detail::PeerOf(socket_.Get())
      .value_or(PeerCredentials{0, static_cast<uid_t>(-1), static_cast<gid_t>(-1)});
}

void ControlConnection::Shutdown() const noexcept {
  if (socket_) {
    shutdown(socket_.Get(), SHUT_RDWR);
  }
}

std::optional<ControlListener> ControlListener::Create(const std::filesystem::path& path) {
  ControlListener listener;
  // The lock is taken without waiting: a second listener on the same path fails instead of
  // replacing the first one's socket.
  listener.nameLock_ = detail::FileLock::Take(path.string() + ".lock", detail::FileLock::Wait::No);
  if (!listener.nameLock_) {
    return std::nullopt;
  }
  listener.socket_ = detail::ListenAt(path, SOCK_SEQPACKET, 0666, SOMAXCONN);
  if (!listener.socket_) {
    return std::nullopt;
  }
  listener.path_ = path;
  return listener;
}

ControlListener::~ControlListener() {
  // path_ is set only after listening succeeded, so a listener that failed to start never unlinks
  // the path.
  if (socket_ && !path_.empty()) {
    unlink(path_.c_str());
  }
}

}  // namespace platform
