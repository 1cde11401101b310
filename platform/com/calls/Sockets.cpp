/*
 * Locates exporters' sockets in a folder under the platform root and sends whole frames to them.
 * AddressOf admits only lowercase hex digits and dashes, so no name can lead out of that folder.
 * SendFrame calls send until every byte is out, retrying after signals and waiting in poll,
 * without a time limit, while the socket is full.
 */
#include "platform/com/calls/Sockets.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/kernel/Posix.h"
#include "platform/kernel/Root.h"

namespace platform::calls {

std::filesystem::path SocketFolder() { return PlatformRoot() / "com"; }

std::optional<sockaddr_un> AddressOf(const std::string& exporter) {
  // A name is made by this layer: digits, letters and a dash, nothing that leaves the folder.
  if (exporter.empty() || exporter.find_first_not_of("0123456789abcdef-") != std::string::npos) {
    return std::nullopt;
  }
  return detail::LocalSocketAddress(SocketFolder() / exporter);
}

bool SendFrame(int descriptor, const std::vector<std::byte>& frame,
               const std::function<void()>& full) {
  std::size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t written =
        send(descriptor, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (full) {
        full();
      }
      pollfd room{descriptor, POLLOUT, 0};
      if (poll(&room, 1, -1) < 0 && errno != EINTR) {
        return false;
      }
      if ((room.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return false;
      }
      continue;
    }
    if (written <= 0) {
      return false;
    }
    sent += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace platform::calls
