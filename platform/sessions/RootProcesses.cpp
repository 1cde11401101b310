/*
 * Finds the processes that belong to this platform root by reading /proc. A process is kept when
 * the PLATFORM_ROOT of its starting environment names the same root as this process's. Its session
 * then comes from PLATFORM_SESSION, and its image name from its exe link, or from comm when the
 * link cannot be used, always ending in ".exe". Lists come back in ascending id order.
 */
#include "platform/sessions/RootProcesses.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "platform/base/Text.h"
#include "platform/kernel/Root.h"

namespace platform::detail {
namespace {

// Only a whole positive decimal counts, so /proc entries such as "self" and "0" are skipped.
std::optional<std::int32_t> NumberOf(std::string_view text) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) {
    return std::nullopt;
  }
  return value;
}

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The value of one variable in a process's starting environment; nothing when it was unset.
std::optional<std::string> VariableOf(const std::string& environment, std::string_view name) {
  // Entries are separated by NUL bytes; for "A=1\0B=2\0" and name "B", "A=1" is passed over and
  // "2" is returned, and the trailing NUL leaves the rest empty, which ends the loop.
  std::string_view rest(environment);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view entry = rest.substr(0, end);
    // The size check makes sure the '=' position exists; "NAME=" alone yields an empty value and
    // not nothing.
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return std::string(entry.substr(name.size() + 1));
    }
    if (end == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

bool SameRoot(const std::optional<std::string>& theirs) {
  // Read once for the life of the process.
  static const char* const ours = std::getenv("PLATFORM_ROOT");
  if (!theirs || theirs->empty()) {
    // A process with no root set, or an empty one, belongs to the machine's root, so it matches
    // only when this process has none either.
    return ours == nullptr || *ours == '\0';
  }
  // Both sides are normalized, so "/a/./b" and "/a//b" match "/a/b".
  return std::filesystem::path(*theirs).lexically_normal() == PlatformRoot().lexically_normal();
}

std::u16string ImageNameOf(std::int32_t pid) {
  const std::filesystem::path folder = "/proc/" + std::to_string(pid);
  std::error_code error;
  std::string name = std::filesystem::read_symlink(folder / "exe", error).filename().string();
  // The kernel marks the link of a deleted executable with this suffix.
  if (constexpr std::string_view kDeleted = " (deleted)"; name.ends_with(kDeleted)) {
    name.resize(name.size() - kDeleted.size());
  }
  // When the link cannot be read or names nothing, comm is used instead, without its trailing
  // newline.
  if (error || name.empty()) {
    name = ReadWhole(folder / "comm");
    if (!name.empty() && name.back() == '\n') {
      name.pop_back();
    }
  }
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The case is ignored in this check, so "APP.EXE" stays as it is and "app" becomes "app.exe".
  if (!lower.ends_with(".exe")) {
    name += ".exe";
  }
  return FromUtf8(name);
}

}  // namespace

std::optional<RootProcess> FindRootProcess(std::int32_t pid) {
  const std::string environment = ReadWhole("/proc/" + std::to_string(pid) + "/environ");
  // An environment that cannot be read, for example because the process is gone, comes back empty
  // and leaves the process out.
  if (environment.empty() || !SameRoot(VariableOf(environment, "PLATFORM_ROOT"))) {
    return std::nullopt;
  }
  const std::optional<ProcessIdentity> identity = IdentityOf(pid);
  if (!identity) {
    return std::nullopt;
  }
  RootProcess process;
  process.identity = *identity;
  if (const std::optional<std::string> session = VariableOf(environment, "PLATFORM_SESSION")) {
    std::uint32_t value = 0;
    const auto [end, error] =
        std::from_chars(session->data(), session->data() + session->size(), value);
    // A PLATFORM_SESSION value that is not a whole number puts the process in session 0.
    process.sessionId =
        error == std::errc() && end == session->data() + session->size() ? value : 0;
  }
  process.imageName = ImageNameOf(pid);
  return process;
}

std::vector<RootProcess> ListRootProcesses() {
  std::vector<std::int32_t> pids;
  std::error_code error;
  // An error in reading /proc ends the loop and leaves the list empty.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    if (const std::optional<std::int32_t> pid = NumberOf(entry.path().filename().string())) {
      pids.push_back(*pid);
    }
  }
  // Directory order is unspecified; the sort gives the ids in ascending order.
  std::sort(pids.begin(), pids.end());
  std::vector<RootProcess> processes;
  for (const std::int32_t pid : pids) {
    if (std::optional<RootProcess> process = FindRootProcess(pid)) {
      processes.push_back(std::move(*process));
    }
  }
  return processes;
}

// Thread ids are the numeric entries of the process's task folder, sorted; empty when the folder
// cannot be read.
std::vector<std::uint32_t> ThreadsOf(std::int32_t pid) {
  std::vector<std::uint32_t> threads;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    if (const std::optional<std::int32_t> thread = NumberOf(entry.path().filename().string())) {
      threads.push_back(static_cast<std::uint32_t>(*thread));
    }
  }
  std::sort(threads.begin(), threads.end());
  return threads;
}

}  // namespace platform::detail
