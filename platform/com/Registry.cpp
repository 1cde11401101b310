/*
 * Emulates the registry on a file tree. Each key is a folder below
 * PlatformRoot()/registry/machine, and its values are lines of a ".values" file that sits beside a
 * ".lock" file. Key parts and value names are lowercased for lookup, while written names keep
 * their case. A RegistryKey records the folder and access mask that Open or Create chose, and its
 * setters and queries check them before touching any file. Writers go through ChangeValues, which
 * holds the key's lock across reading, changing and atomically replacing the values file.
 */
#include "platform/com/Registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <system_error>
#include <variant>

#include "platform/base/Text.h"
#include "platform/kernel/Posix.h"
#include "platform/kernel/Root.h"

namespace platform {

namespace {

// Both names begin with a dot, which RelativeFolder refuses in a key part, so these files never
// collide with a subkey folder.
constexpr char kValuesFile[] = ".values";
constexpr char kLockFile[] = ".lock";

std::string Folded(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// A key's path as folders; nullopt for an empty part or one that would leave the hive.
std::optional<std::filesystem::path> RelativeFolder(std::u16string_view key) {
  std::filesystem::path folder;
  std::size_t start = 0;
  // The "<=" walks one part past the last backslash, so "a\\" ends on an empty part and is
  // refused, as is an empty key. "Software\\Classes" becomes software/classes.
  while (start <= key.size()) {
    const std::size_t end = std::min(key.find(u'\\', start), key.size());
    const std::string part = Folded(ToUtf8(key.substr(start, end - start)));
    // No part may be empty, contain '/', or start with '.'. This rules out "." and ".." climbing
    // out of the hive, and the names of the key's own files.
    if (part.empty() || part.find('/') != std::string::npos || part.front() == '.') {
      return std::nullopt;
    }
    folder /= part;
    start = end + 1;
  }
  return folder;
}

// The folder of a key. The classes root is a folder of the machine's hive, so that both paths
// reach its keys.
std::optional<std::filesystem::path> KeyFolder(RegistryHive hive, std::u16string_view key) {
  const auto relative = RelativeFolder(key);
  if (!relative) {
    return std::nullopt;
  }
  std::filesystem::path folder = PlatformRoot() / "registry" / "machine";
  if (hive == RegistryHive::ClassesRoot) {
    // ClassesRoot keys live under machine/software/classes, so the same folder is reached through
    // either hive.
    folder = folder / "software" / "classes";
  }
  return folder / *relative;
}

// Backslash, newline and tab are escaped so that a name or text never breaks the format of one
// tab-separated line per value.
std::string Escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      // "\\n" and "\\t" become newline and tab, and any other escaped character stands for itself.
      // A lone backslash at the end is kept as is.
      out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

using Data = std::variant<std::string, DWORD>;

struct Value {
  std::string name;  // as written
  Data data;
};

// The values of a key by folded name. A line is "name\ts\ttext" or "name\td\tnumber".
using Values = std::map<std::string, Value>;

Values ReadValues(const std::string& folder) {
  Values values;
  std::ifstream file(folder + "/" + kValuesFile);
  std::string line;
  // A missing file reads as no values.
  while (std::getline(file, line)) {
    const std::size_t first = line.find('\t');
    // A line needs a tab after the name, one type letter and a second tab; malformed lines are
    // skipped. For "Path\ts\tx", first is 4, the type is at 5, the tab is at 6 and the text starts
    // at 7.
    if (first == std::string::npos || first + 3 > line.size() || line[first + 2] != '\t') {
      continue;
    }
    std::string name = Unescape(line.substr(0, first));
    const std::string_view rest = std::string_view(line).substr(first + 3);
    Data data;
    // Only 'd' means a number, and any other type letter is read as text. A number that does not
    // parse drops the line.
    if (line[first + 1] == 'd') {
      DWORD number = 0;
      if (std::from_chars(rest.data(), rest.data() + rest.size(), number).ec != std::errc{}) {
        continue;
      }
      data = number;
    } else {
      data = Unescape(rest);
    }
    std::string folded = Folded(name);
    // A later line wins over an earlier one with the same folded name.
    values.insert_or_assign(std::move(folded), Value{std::move(name), std::move(data)});
  }
  return values;
}

std::string Serialised(const Values& values) {
  std::string content;
  // The map orders lines by folded name, so the same values always serialise to the same content.
  for (const auto& [folded, value] : values) {
    content += Escape(value.name);
    if (const auto* number = std::get_if<DWORD>(&value.data)) {
      content += "\td\t" + std::to_string(*number);
    } else {
      content += "\ts\t" + Escape(std::get<std::string>(value.data));
    }
    content += '\n';
  }
  return content;
}

LONG ErrorOf(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOENT:
      // ENOENT becomes ERROR_KEY_DELETED because the key's folder has vanished.
      return ERROR_KEY_DELETED;
    case ENOSPC:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_WRITE_FAULT;
  }
}

// Changes the values of the key in `folder` under its lock, so that writers of one key never
// lose each other's values; `change` answers whether there is anything to write.
template <class Change>
LONG ChangeValues(const std::string& folder, Change change) {
  // Waiting for the lock serialises the writers of one key. The lock lives until return, across
  // reading, changing and replacing.
  const detail::FileLock lock =
      detail::FileLock::Take(folder + "/" + kLockFile, detail::FileLock::Wait::Yes);
  if (!lock) {
    return ErrorOf(errno);
  }
  Values values = ReadValues(folder);
  const LONG outcome = change(values);
  // A refusal from change leaves the file untouched, as DeleteValue does for a missing name.
  if (outcome != ERROR_SUCCESS) {
    return outcome;
  }
  if (!ReplaceFileAtomically(folder + "/" + kValuesFile, Serialised(values))) {
    return ErrorOf(errno);
  }
  return ERROR_SUCCESS;
}

LONG SetValue(const std::string& folder, std::u16string_view name, Data data) {
  return ChangeValues(folder, [&](Values& values) {
    std::string written = ToUtf8(name);
    std::string folded = Folded(written);
    // The name keeps its written case while the map key is folded. So setting "PATH" after "Path"
    // replaces that value and writes the name as "PATH".
    values.insert_or_assign(std::move(folded), Value{std::move(written), std::move(data)});
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

}  // namespace

LONG RegistryKey::Open(RegistryHive hive, std::u16string_view path, REGSAM access) {
  // Closed first, so any failure leaves the key closed rather than still on its old folder.
  Close();
  const auto folder = KeyFolder(hive, path);
  if (!folder) {
    return ERROR_INVALID_NAME;
  }
  std::error_code error;
  if (!std::filesystem::is_directory(*folder, error)) {
    return ERROR_FILE_NOT_FOUND;
  }
  // The key's files are its creator's: another user may read them only.
  if ((access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0 &&
      ::access(folder->c_str(), W_OK) != 0) {
    return ERROR_ACCESS_DENIED;
  }
  folder_ = folder->string();
  access_ = access;
  return ERROR_SUCCESS;
}

LONG RegistryKey::Create(RegistryHive hive, std::u16string_view path, REGSAM access) {
  Close();
  const auto folder = KeyFolder(hive, path);
  if (!folder) {
    return ERROR_INVALID_NAME;
  }
  // Every account reads the keys; only their writer's account changes them.
  if (!detail::MakeFolder(*folder, 0755)) {
    return ErrorOf(errno);
  }
  // Open then checks the folder and the mask just as it does for an existing key.
  return Open(hive, path, access);
}

void RegistryKey::Close() noexcept {
  folder_.reset();
  access_ = 0;
}

LONG RegistryKey::Writable() const {
  if (!folder_) {
    return ERROR_INVALID_HANDLE;
  }
  // Setting and deleting values need KEY_SET_VALUE in the mask given to Open.
  if ((access_ & KEY_SET_VALUE) == 0) {
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

LONG RegistryKey::SetStringValue(std::u16string_view name, std::u16string_view value) const {
  if (const LONG error = Writable(); error != ERROR_SUCCESS) {
    return error;
  }
  return SetValue(*folder_, name, ToUtf8(value));
}

LONG RegistryKey::SetDWORDValue(std::u16string_view name, DWORD value) const {
  if (const LONG error = Writable(); error != ERROR_SUCCESS) {
    return error;
  }
  return SetValue(*folder_, name, value);
}

LONG RegistryKey::QueryStringValue(std::u16string_view name, std::u16string& value) const {
  std::string text;
  const LONG error = Query(name, text);
  if (error == ERROR_SUCCESS) {
    value = FromUtf8(text);
  }
  return error;
}

LONG RegistryKey::QueryDWORDValue(std::u16string_view name, DWORD& value) const {
  return Query(name, value);
}

template <class T>
LONG RegistryKey::Query(std::u16string_view name, T& value) const {
  if (!folder_) {
    return ERROR_INVALID_HANDLE;
  }
  if ((access_ & KEY_QUERY_VALUE) == 0) {
    return ERROR_ACCESS_DENIED;
  }
  std::error_code error;
  // Checked on every query, so a key removed after Open reports ERROR_KEY_DELETED rather than a
  // missing value.
  if (!std::filesystem::is_directory(*folder_, error)) {
    return ERROR_KEY_DELETED;
  }
  const Values values = ReadValues(*folder_);
  // Lookup goes through the folded name, so it ignores case.
  const auto found = values.find(Folded(ToUtf8(name)));
  if (found == values.end()) {
    return ERROR_FILE_NOT_FOUND;
  }
  // Asking for the wrong type gives ERROR_INVALID_DATA, for example QueryDWORDValue on a text
  // value.
  const auto* data = std::get_if<T>(&found->second.data);
  if (data == nullptr) {
    return ERROR_INVALID_DATA;
  }
  value = *data;
  return ERROR_SUCCESS;
}

LONG RegistryKey::DeleteValue(std::u16string_view name) const {
  if (const LONG error = Writable(); error != ERROR_SUCCESS) {
    return error;
  }
  return ChangeValues(*folder_, [&](Values& values) {
    return values.erase(Folded(ToUtf8(name))) > 0 ? static_cast<LONG>(ERROR_SUCCESS)
                                                  : static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  });
}

LONG RegistryKey::RecurseDeleteKey(std::u16string_view path) const {
  if (!folder_) {
    return ERROR_INVALID_HANDLE;
  }
  const auto relative = RelativeFolder(path);
  if (!relative) {
    return ERROR_INVALID_NAME;
  }
  // path is relative to this key's folder and may name several levels.
  const std::filesystem::path folder = std::filesystem::path(*folder_) / *relative;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    return ERROR_FILE_NOT_FOUND;
  }
  // Removing a folder needs write access to its parent.
  if (::access(folder.parent_path().c_str(), W_OK) != 0) {
    return ERROR_ACCESS_DENIED;
  }
  std::filesystem::remove_all(folder, error);
  return error ? ErrorOf(error.value()) : static_cast<LONG>(ERROR_SUCCESS);
}

bool RegistrySetValue(RegistryHive hive, std::u16string_view key, std::u16string_view name,
                      std::u16string_view value) {
  RegistryKey opened;
  return opened.Create(hive, key, KEY_WRITE) == ERROR_SUCCESS &&
         opened.SetStringValue(name, value) == ERROR_SUCCESS;
}

std::optional<std::u16string> RegistryGetValue(RegistryHive hive, std::u16string_view key,
                                               std::u16string_view name) {
  RegistryKey opened;
  std::u16string value;
  // Any failure gives nullopt: a missing key, a missing value, or a number stored under the name.
  if (opened.Open(hive, key, KEY_READ) != ERROR_SUCCESS ||
      opened.QueryStringValue(name, value) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

bool RegistryDeleteKey(RegistryHive hive, std::u16string_view key) {
  const auto folder = KeyFolder(hive, key);
  if (!folder) {
    return false;
  }
  std::error_code error;
  // Answers true only if something was removed, so a missing key gives false.
  return std::filesystem::remove_all(*folder, error) > 0;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view content, mode_t mode) {
  std::ostringstream temporary;
  // The temporary name carries the process id and a random number, and O_EXCL refuses an existing
  // file, so concurrent writers never share a temporary.
  temporary << path << ".tmp" << getpid() << '-' << std::mt19937_64{std::random_device{}()}();
  const std::string temporaryPath = temporary.str();
  {
    const detail::UniqueFd file =
        detail::OpenFile(temporaryPath, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (!file) {
      return false;
    }
    std::size_t written = 0;
    // write may take only part of the content, so the loop resumes after what has been written.
    while (written < content.size()) {
      const ssize_t step = write(file.Get(), content.data() + written, content.size() - written);
      if (step <= 0) {
        unlink(temporaryPath.c_str());
        return false;
      }
      written += static_cast<std::size_t>(step);
    }
    // fsync before rename makes the new content durable before it replaces the old file. A reader
    // then sees either the old file or the complete new one.
    if (fsync(file.Get()) != 0) {
      unlink(temporaryPath.c_str());
      return false;
    }
  }
  if (rename(temporaryPath.c_str(), path.c_str()) != 0) {
    // errno is saved across unlink so that the caller's ErrorOf sees the error from rename.
    const int error = errno;
    unlink(temporaryPath.c_str());
    errno = error;
    return false;
  }
  return true;
}

}  // namespace platform
