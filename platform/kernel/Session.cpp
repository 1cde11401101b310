/*
 * Keeps each session's namespace as the folder namespaces/<session> under the root, whose owner is
 * taken as the session's user. Paths are read with lstat, so a symbolic link there never counts as
 * a folder. ProcessSessionId and EnteredSession work out their answer on the first call and keep
 * it. MakeSessionNamespace removes an entry of the wrong kind or owner, makes the account's object
 * table, then the folder, and hands it to the user.
 */
#include "platform/kernel/Session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/kernel/ObjectTable.h"
#include "platform/kernel/Posix.h"
#include "platform/kernel/Root.h"

namespace platform {
namespace {

std::optional<struct stat> StatusOf(const std::filesystem::path& path) noexcept {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return status;
}

}  // namespace

std::uint32_t ProcessSessionId() noexcept {
  static const std::uint32_t session = [] {
    const char* text = std::getenv("PLATFORM_SESSION");
    std::uint32_t value = 0;
    if (text == nullptr) {
      return value;
    }
    const char* end = text + std::strlen(text);
    // The whole text must be a number: "12x" and a value over 32 bits both give 0.
    const auto [last, error] = std::from_chars(text, end, value);
    return error == std::errc() && last == end ? value : 0u;
  }();
  return session;
}

std::filesystem::path SessionNamespaceFolder(std::uint32_t session) {
  return PlatformRoot() / "namespaces" / std::to_string(session);
}

std::optional<std::uint32_t> SessionUserId(std::uint32_t session) noexcept {
  const std::optional<struct stat> status = StatusOf(SessionNamespaceFolder(session));
  if (!status || !S_ISDIR(status->st_mode)) {
    return std::nullopt;
  }
  return status->st_uid;
}

bool EnteredSession() noexcept {
  static const bool entered = [] {
    const uid_t self = geteuid();
    if (self == 0) {
      return true;
    }
    const std::uint32_t session = ProcessSessionId();
    if (!SessionUserId(session)) {
      // Only where this account may write the namespaces' folder: a root of its own.
      detail::MakeFolder(SessionNamespaceFolder(session), 0755);
    }
    // Read again after making the folder: only a folder owned by the effective user admits the
    // process.
    return SessionUserId(session) == self;
  }();
  return entered;
}

bool MakeSessionNamespace(std::uint32_t session, std::uint32_t user) {
  const std::filesystem::path folder = SessionNamespaceFolder(session);
  if (const std::optional<struct stat> status = StatusOf(folder);
      status && (!S_ISDIR(status->st_mode) || status->st_uid != user)) {
    RemoveSessionNamespace(session);
  }
  // The account's own object table lies where only it and root may make it.
  static_cast<void>(detail::ObjectTable::ForDomain(user, true));
  // chown fails without root rights; that is still success when the folder already belongs to the
  // user.
  return detail::MakeFolder(folder, 0755) &&
         (chown(folder.c_str(), user, static_cast<gid_t>(-1)) == 0 ||
          SessionUserId(session) == user);
}

void RemoveSessionNamespace(std::uint32_t session) {
  std::error_code ignored;
  // Errors are ignored: a namespace that is already gone is no failure.
  std::filesystem::remove_all(SessionNamespaceFolder(session), ignored);
}

}  // namespace platform
