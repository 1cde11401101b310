#include "platform/kernel/Posix.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace platform::detail {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    Reset();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

void UniqueFd::Reset() noexcept {
  if (descriptor_ >= 0) {
    close(descriptor_);
    descriptor_ = -1;
  }
}

Mapping Mapping::Shared(int descriptor, std::size_t size) noexcept {
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  return address == MAP_FAILED ? Mapping() : Mapping(address, size);
}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    Reset();
    address_ = std::exchange(other.address_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void Mapping::Reset() noexcept {
  if (address_ != nullptr) {
    munmap(address_, size_);
    address_ = nullptr;
    size_ = 0;
  }
}

std::optional<sockaddr_un> LocalSocketAddress(const std::filesystem::path& path) noexcept {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) {
    return std::nullopt;
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool MakeFolder(const std::filesystem::path& folder, mode_t mode) noexcept {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) {
    return true;
  }
  if (folder.has_parent_path() && folder.parent_path() != folder &&
      !MakeFolder(folder.parent_path(), 0755)) {
    return false;
  }
  // Made with no rights for others at first, so that nobody slips in before its mode is set.
  if (mkdir(folder.c_str(), 0700) == 0) {
    return chmod(folder.c_str(), mode) == 0;
  }
  return errno == EEXIST && std::filesystem::is_directory(folder, error);
}

UniqueFd OpenFile(const std::filesystem::path& path, int flags, mode_t mode) noexcept {
  UniqueFd file(open(path.c_str(), flags | O_CLOEXEC, mode & 0600));
  if (file && (flags & O_CREAT) != 0 && fchmod(file.Get(), mode) != 0) {
    file.Reset();
  }
  return file;
}

FileLock FileLock::Take(const std::filesystem::path& path, Wait wait, int flags) noexcept {
  UniqueFd file = OpenFile(path, O_RDWR | O_CREAT | flags, 0600);
  if (!file) {
    return FileLock();
  }
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  int result = 0;
  do {
    result = fcntl(file.Get(), wait == Wait::Yes ? F_OFD_SETLKW : F_OFD_SETLK, &whole);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? FileLock(std::move(file)) : FileLock();
}

}  // namespace platform::detail
