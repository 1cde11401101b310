/*
 * Keeps one record file's changes whole. Update takes a separate lock file, runs the change on the
 * current text, and writes the result to a ".new" file. That file is flushed to disk and then
 * renamed over the record. Hold takes the same lock only to read.
 */
#include "platform/sessions/RecordFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/kernel/Posix.h"
#include "platform/kernel/Root.h"

namespace platform {
namespace {

using detail::FileLock;
using detail::UniqueFd;

// A lock on the record itself would stay on the old file, which rename replaces.
std::filesystem::path LockPath(const std::filesystem::path& path) {
  return path.string() + ".lock";
}

bool WriteAll(int descriptor, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = write(descriptor, text.data() + written, text.size() - written);
    // A failed or empty write ends the loop, so a short write never counts as done.
    if (count <= 0) {
      return false;
    }
    written += static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace

RecordFile::RecordFile(std::filesystem::path path) : path_(std::move(path)) {}

std::string RecordFile::Read() const {
  std::ifstream file(path_, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool RecordFile::Update(const std::function<bool(std::string& text)>& change) const {
  const FileLock lock = FileLock::Take(LockPath(path_), FileLock::Wait::Yes);
  if (!lock) {
    return false;
  }
  std::string text = Read();
  if (!change(text)) {
    // A change that declines leaves the file untouched, and that still counts as success.
    return true;
  }
  const std::filesystem::path temporary = path_.string() + ".new";
  // Every process of the root reads the records; only their writer's account changes them.
  const UniqueFd file = detail::OpenFile(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The fsync puts the new text on disk before the rename makes it the record, so a crash leaves
  // either the old text or the whole new one.
  if (!file || !WriteAll(file.Get(), text) || fsync(file.Get()) != 0) {
    return false;
  }
  return rename(temporary.c_str(), path_.c_str()) == 0;
}

bool RecordFile::Hold(const std::function<void(const std::string& text)>& look) const {
  const FileLock lock = FileLock::Take(LockPath(path_), FileLock::Wait::Yes);
  // Another account may not lock the file, so it cannot hold a writer up; it looks without.
  if (!lock && errno != EACCES && errno != EPERM) {
    return false;
  }
  look(Read());
  return true;
}

std::filesystem::path RootFolder(const char* area) {
  std::filesystem::path folder = PlatformRoot() / area;
  detail::MakeFolder(folder, 0755);
  return folder;
}

}  // namespace platform
