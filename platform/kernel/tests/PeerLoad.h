#pragma once

// What the tests of a server's bounds use: crowds of idle connections, another process's threads,
// memory and descriptor limit. The test's thread.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/kernel/Posix.h"

namespace platform::testing {

// Up to `count` connections to the socket at `path` (SOCK_STREAM or SOCK_SEQPACKET) that say
// nothing; fewer when the server's backlog is full.
std::vector<detail::UniqueFd> IdleConnections(const std::filesystem::path& path, int type,
                                              std::size_t count);

// The number of threads the process runs; nothing when it has gone.
std::optional<std::size_t> ThreadCount(pid_t process);

// The number of descriptors the process has open; nothing when it has gone.
std::optional<std::size_t> DescriptorCount(pid_t process);

// The bytes of memory the process has resident; nothing when it has gone.
std::optional<std::size_t> ResidentBytes(pid_t process);

// Gives the process at most `descriptors` open descriptors from now on (within its hard limit).
bool LimitDescriptors(pid_t process, std::size_t descriptors);

}  // namespace platform::testing
