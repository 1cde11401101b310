#pragma once

// Owning wrappers of the POSIX resources under the layer's objects. Internal to the layer.

#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/base/UniqueFd.h"

namespace platform::detail {

// Owns one shared mapping of a file. Move-only; the bytes it maps follow their own rules.
class Mapping {
 public:
  Mapping() = default;
  // Maps `size` bytes of the file for reading and writing, shared with every process that maps it;
  // empty when that fails.
  static Mapping Shared(int descriptor, std::size_t size) noexcept;
  Mapping(Mapping&& other) noexcept
      : address_(std::exchange(other.address_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        guarded_(std::exchange(other.guarded_, false)) {}
  Mapping& operator=(Mapping&& other) noexcept;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() { Reset(); }

  void* Address() const noexcept { return address_; }
  std::size_t Size() const noexcept { return size_; }
  explicit operator bool() const noexcept { return address_ != nullptr; }
  void Reset() noexcept;
  // For a file that another account may shorten: a fault inside the mapping then puts zero pages
  // in its place, which the process reads as nothing, instead of ending it.
  void GuardAgainstTruncation() noexcept;

 private:
  Mapping(void* address, std::size_t size) noexcept : address_(address), size_(size) {}

  void* address_ = nullptr;
  std::size_t size_ = 0;
  bool guarded_ = false;
};

// The address of a local socket at `path`; none when the path does not fit an address.
std::optional<sockaddr_un> LocalSocketAddress(const std::filesystem::path& path) noexcept;

// Makes the folder with exactly `mode` whatever the umask, and its missing parents with 0755; one
// that exists keeps its owner and mode. False when it is no folder afterwards. Any thread.
bool MakeFolder(const std::filesystem::path& folder, mode_t mode) noexcept;

// Opens the file with `flags` (O_CLOEXEC added); with O_CREAT the file gets exactly `mode`
// whatever the umask, so this process must own it (or be root): another account's file of that
// name is not opened. None on failure, with errno set. Any thread.
UniqueFd OpenFile(const std::filesystem::path& path, int flags, mode_t mode = 0600) noexcept;

// A write lock on a lock file: the lock of an open file description, so that the kernel drops it
// when its descriptor closes, also at the holder's death. It needs the file opened for writing,
// and the file is made 0600, so only its owner's account (and root) can take it: another account
// can neither open the file, nor make it first, nor hold anyone up with a read lock. Move-only;
// one thread at a time.
class FileLock {
 public:
  enum class Wait { No, Yes };

  FileLock() = default;
  // Takes the lock of `path`, made when missing; waits for another holder with Wait::Yes. None
  // when the file cannot be opened for writing or, without waiting, another holds the lock.
  // `flags` are added to the opening (O_APPEND for a file written under its own lock).
  static FileLock Take(const std::filesystem::path& path, Wait wait, int flags = 0) noexcept;

  int Descriptor() const noexcept { return file_.Get(); }
  explicit operator bool() const noexcept { return static_cast<bool>(file_); }

 private:
  explicit FileLock(UniqueFd file) noexcept : file_(std::move(file)) {}

  UniqueFd file_;  // closing it frees the lock
};

}  // namespace platform::detail
