/*
 * Test helpers that open idle local-socket connections, read another process's thread, descriptor
 * and resident-memory figures from /proc, and lower its soft descriptor limit; the /proc readers
 * return nothing when the process's entries can't be read.
 */
#include "platform/kernel/tests/PeerLoad.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace platform::testing {

std::vector<detail::UniqueFd> IdleConnections(const std::filesystem::path& path, int type,
                                              std::size_t count) {
  std::vector<detail::UniqueFd> connections;
  const std::optional<sockaddr_un> address = detail::LocalSocketAddress(path);
  // A missing address yields an empty vector; the first failed socket or connect ends the loop and
  // keeps what succeeded.
  while (address && connections.size() < count) {
    detail::UniqueFd socket(::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket ||
        connect(socket.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
      break;
    }
    connections.push_back(std::move(socket));
  }
  return connections;
}

namespace {

// The entries of a folder of /proc of the process; nothing when it has gone.
std::optional<std::size_t> EntriesOf(pid_t process, const char* folder) {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(process) + "/" + folder,
                                                 error);
       !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    ++count;
  }
  // A failed open or a failed step returns nothing, not a partial count.
  return error ? std::nullopt : std::optional(count);
}

}  // namespace

std::optional<std::size_t> ThreadCount(pid_t process) {
  const std::optional<std::size_t> threads = EntriesOf(process, "task");
  // A count of zero is reported as nothing, like a missing folder.
  return threads == 0 ? std::nullopt : threads;
}

std::optional<std::size_t> DescriptorCount(pid_t process) { return EntriesOf(process, "fd"); }

std::optional<std::size_t> ResidentBytes(pid_t process) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) {
      // The figure is in kB: "VmRSS:   2048 kB" gives 2048 * 1024 = 2097152.
      return std::stoull(line.substr(6)) * 1024;
    }
  }
  return std::nullopt;
}

bool LimitDescriptors(pid_t process, std::size_t descriptors) {
  rlimit limit{};
  // Reads the current limits first so the hard limit is kept unchanged.
  if (prlimit(process, RLIMIT_NOFILE, nullptr, &limit) != 0 || descriptors > limit.rlim_max) {
    return false;
  }
  limit.rlim_cur = descriptors;
  return prlimit(process, RLIMIT_NOFILE, &limit, nullptr) == 0;
}

}  // namespace platform::testing
