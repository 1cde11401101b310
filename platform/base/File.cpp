/*
 * Opens, appends to and syncs a file through a POSIX descriptor, and reports each failure as the
 * errno value in `error`. The intended sequence is OpenForWriting, then SeekToEnd to append, then
 * Write and Flush.
 */
#include "platform/base/File.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/Text.h"

namespace platform {

File File::OpenForWriting(const std::u16string& path, FileCreation creation, std::uint32_t& error) {
  // O_CLOEXEC keeps the descriptor out of programs this process executes. Only CreateAlways adds
  // O_TRUNC, so OpenAlways keeps the existing content.
  const int flags =
      O_WRONLY | O_CREAT | O_CLOEXEC | (creation == FileCreation::CreateAlways ? O_TRUNC : 0);
  // A program's log is its user's alone.
  const int descriptor = open(ToUtf8(path).c_str(), flags, 0600);
  error = descriptor < 0 ? static_cast<std::uint32_t>(errno) : 0;
  return File(descriptor);
}

bool File::SeekToEnd(std::uint32_t& error) noexcept {
  if (lseek(descriptor_.Get(), 0, SEEK_END) < 0) {
    error = static_cast<std::uint32_t>(errno);
    return false;
  }
  return true;
}

bool File::Write(std::span<const std::byte> bytes, std::uint32_t& error) noexcept {
  // write may accept fewer bytes than asked, so the loop advances past each partial write. It
  // retries on EINTR and reports a zero-byte write as EIO.
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor_.Get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      error = written < 0 ? static_cast<std::uint32_t>(errno) : static_cast<std::uint32_t>(EIO);
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

bool File::Flush(std::uint32_t& error) noexcept {
  if (fdatasync(descriptor_.Get()) != 0) {
    error = static_cast<std::uint32_t>(errno);
    return false;
  }
  return true;
}

}  // namespace platform
