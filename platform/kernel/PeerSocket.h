#pragma once

// Local sockets whose servers know who calls: the listening socket of a server made with the mode
// its role needs whatever the umask, the peer's credentials as the kernel reports them, and an
// accept that tells a passing shortage of descriptors from the listener's end. Internal to the
// layer.

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "platform/kernel/Posix.h"

namespace platform {

// Who is at the other end of a local socket, as the kernel reports it (never as the peer says).
struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

}  // namespace platform

namespace platform::detail {

// The peer of a connected local socket; nothing when the kernel does not say.
std::optional<PeerCredentials> PeerOf(int socket) noexcept;

// A socket of `type` (SOCK_STREAM or SOCK_SEQPACKET) listening at `path` with exactly `mode`,
// whatever the umask: a peer that connected in the moment before the mode was set is one that
// the server's own check of each peer refuses. Replaces a stale socket file of the same path.
// Empty when it cannot be made.
UniqueFd ListenAt(const std::filesystem::path& path, int type, mode_t mode, int backlog);

enum class AcceptStatus {
  Accepted,
  Later,     // nobody waits to be accepted
  Shortage,  // the process or the system is out of descriptors or memory for now; the listener
             // stands, and the waiting peer is taken once there are some again
  Ended,     // the listener has been shut down or is broken
};
struct Accepted {
  AcceptStatus status = AcceptStatus::Ended;
  UniqueFd socket;  // close-on-exec and non-blocking
  PeerCredentials peer;
};

// The next connection of a listener with its peer's credentials; a connection whose peer the
// kernel does not report is closed unread and the next one taken.
Accepted AcceptPeer(int listener) noexcept;

}  // namespace platform::detail
