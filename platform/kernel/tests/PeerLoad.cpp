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

std::optional<std::size_t> ThreadCount(pid_t process) {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator task("/proc/" + std::to_string(process) + "/task",
                                                error);
       !error && task != std::filesystem::directory_iterator(); task.increment(error)) {
    ++count;
  }
  return error || count == 0 ? std::nullopt : std::optional(count);
}

std::optional<std::size_t> ResidentBytes(pid_t process) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) {
      return std::stoull(line.substr(6)) * 1024;
    }
  }
  return std::nullopt;
}

bool LimitDescriptors(pid_t process, std::size_t descriptors) {
  rlimit limit{};
  if (prlimit(process, RLIMIT_NOFILE, nullptr, &limit) != 0 || descriptors > limit.rlim_max) {
    return false;
  }
  limit.rlim_cur = descriptors;
  return prlimit(process, RLIMIT_NOFILE, &limit, nullptr) == 0;
}

}  // namespace platform::testing
