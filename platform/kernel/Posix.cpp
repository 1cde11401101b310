/*
 * Implements the owning wrappers: shared mappings that may be guarded against a file shortened
 * under them, and helpers for local socket addresses, for folders and files made with an exact
 * mode, and for locks of open file descriptions. GuardAgainstTruncation installs one SIGBUS
 * handler for the process and records the mapping in a fixed table that the handler scans; Reset
 * clears that entry before unmapping. MakeFolder and OpenFile create with restricted rights first
 * and set the asked mode afterwards, and FileLock::Take opens its file through OpenFile.
 */
#include "platform/kernel/Posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

namespace platform::detail {

Mapping Mapping::Shared(int descriptor, std::size_t size) noexcept {
  // Offset 0 maps from the file's start; MAP_FAILED yields an empty Mapping rather than a bad
  // address with a size.
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  return address == MAP_FAILED ? Mapping() : Mapping(address, size);
}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    // Releases this mapping and its guard entry before taking over the other's; a self-move
    // changes nothing.
    Reset();
    address_ = std::exchange(other.address_, nullptr);
    size_ = std::exchange(other.size_, 0);
    guarded_ = std::exchange(other.guarded_, false);
  }
  return *this;
}

namespace {

// The guarded mappings, read by the fault handler: a start of 0 is a free entry.
struct GuardedRange {
  std::atomic<std::uintptr_t> start{0};
  std::atomic<std::size_t> size{0};
};
// constinit zeroes the table before any code runs, so the handler may scan it at any time; with
// all 256 entries taken, GuardAgainstTruncation leaves the mapping unguarded.
constinit std::array<GuardedRange, 256> guardedRanges{};
// Saved when the handler is installed, for faults outside every guarded range.
struct sigaction previousBusAction {};

void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (GuardedRange& range : guardedRanges) {
    const std::uintptr_t start = range.start.load();
    const std::size_t size = range.size.load();
    // Subtracting avoids the overflow of start + size: with start 0x1000 and size 0x2000, 0x2fff
    // gives 0x1fff (inside) and 0x3000 gives 0x2000 (outside).
    if (start != 0 && address >= start && address - start < size) {
      // The faulting access runs again on the zero pages.
      mmap(reinterpret_cast<void*>(start), size, PROT_READ | PROT_WRITE,
           MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      return;
    }
  }
  // Passes the fault on to the handler that was there before.
  if ((previousBusAction.sa_flags & SA_SIGINFO) != 0 && previousBusAction.sa_sigaction != nullptr) {
    previousBusAction.sa_sigaction(signal, info, context);
  } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
    previousBusAction.sa_handler(signal);
  } else {
    // The access runs again and ends the process as it would have.
    ::signal(SIGBUS, SIG_DFL);
  }
}

}  // namespace

void Mapping::GuardAgainstTruncation() noexcept {
  static std::once_flag installed;
  // Installed once per process; SA_NODEFER keeps SIGBUS unblocked while the handler runs.
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousBusAction);
  });
  for (GuardedRange& range : guardedRanges) {
    std::uintptr_t free = 0;
    // The compare-exchange claims a free entry against other threads; size is stored after start,
    // and a size of 0 matches no address.
    if (range.size.load() == 0 &&
        range.start.compare_exchange_strong(free, reinterpret_cast<std::uintptr_t>(address_))) {
      range.size.store(size_);
      guarded_ = true;
      return;
    }
  }
}

void Mapping::Reset() noexcept {
  if (address_ != nullptr) {
    if (guarded_) {
      for (GuardedRange& range : guardedRanges) {
        // The entry is found by its start address.
        if (range.start.load() == reinterpret_cast<std::uintptr_t>(address_)) {
          range.start.store(0);
          range.size.store(0);
        }
      }
      guarded_ = false;
    }
    munmap(address_, size_);
    address_ = nullptr;
    size_ = 0;
  }
}

std::optional<sockaddr_un> LocalSocketAddress(const std::filesystem::path& path) noexcept {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The path and its terminating NUL must fit sun_path.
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
  // Another thread or process made it meanwhile: EEXIST is success when a folder stands there.
  return errno == EEXIST && std::filesystem::is_directory(folder, error);
}

UniqueFd OpenFile(const std::filesystem::path& path, int flags, mode_t mode) noexcept {
  // Created with owner rights at most until fchmod; fchmod also runs on an existing file and fails
  // for another account's, which then closes it.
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
  // l_start and l_len stay 0, so the lock covers the whole file however long it grows.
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
