#include "platform/kernel/Root.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/kernel/Posix.h"

namespace platform {
namespace {

std::filesystem::path ChooseRoot() {
  if (const char* root = std::getenv("PLATFORM_ROOT"); root != nullptr && *root != '\0') {
    return root;
  }
  if (geteuid() == 0) {
    return "/run/calvora";
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    return std::filesystem::path(runtime) / "calvora";
  }
  return std::filesystem::temp_directory_path() / ("calvora-" + std::to_string(geteuid()));
}

// Every account whose programs run in the root enters it; what each may change inside is set by
// the folders and files below it.
std::filesystem::path MakeRoot() {
  std::filesystem::path root = ChooseRoot();
  detail::MakeFolder(root, 0755);
  return root;
}

}  // namespace

std::filesystem::path PlatformRootLocation() { return ChooseRoot(); }

const std::filesystem::path& PlatformRoot() {
  static const std::filesystem::path root = MakeRoot();
  return root;
}

}  // namespace platform
