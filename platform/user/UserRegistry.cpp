#include "platform/user/UserRegistry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>
#include <tuple>
#include <type_traits>

#include "platform/base/Process.h"
#include "platform/kernel/Posix.h"
#include "platform/kernel/Root.h"

namespace platform::detail {
namespace {

constexpr char kWindows[] = "windows";
constexpr char kQueues[] = "queues";
constexpr char kHooks[] = "hooks";
constexpr char kShell[] = "shell";
constexpr const char* kParts[] = {kWindows, kQueues, kHooks, kShell};
// The parts whose records are named by the ids that AllocateHandle hands out.
constexpr const char* kHandleParts[] = {kWindows, kHooks, kShell};
// A shell room's name: the prefix, then its process's id and start time.
constexpr char kRoomPrefix[] = "room.";
// A menu's or box's record is far shorter.
constexpr off_t kRoomBytes = 16 * 1024;

// The fields of a record as bytes, in the order they are written.
class RecordWriter {
 public:
  template <class Integer>
  RecordWriter& Word(Integer value) {
    const auto word = static_cast<std::uint64_t>(value);
    bytes_.append(reinterpret_cast<const char*>(&word), sizeof word);
    return *this;
  }
  RecordWriter& Text(std::string_view text) {
    Word(text.size());
    bytes_.append(text);
    return *this;
  }
  RecordWriter& Text(std::u16string_view text) {
    Word(text.size());
    bytes_.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
    return *this;
  }
  RecordWriter& Items(const std::vector<ShellItem>& items) {
    Word(items.size());
    for (const ShellItem& item : items) {
      Word(item.command).Text(item.text);
    }
    return *this;
  }
  RecordWriter& Process(const ProcessIdentity& process) {
    return Word(static_cast<std::uint32_t>(process.pid)).Word(process.startTime);
  }
  const std::string& Bytes() const noexcept { return bytes_; }

 private:
  std::string bytes_;
};

// Reads the fields back; any short or oversized field fails the whole record.
class RecordReader {
 public:
  // Reads `bytes`, which outlive the reader.
  explicit RecordReader(std::string_view bytes) noexcept : bytes_(bytes) {}

  template <class Integer>
  RecordReader& Word(Integer& value) {
    std::uint64_t word = 0;
    if (Take(&word, sizeof word)) {
      value = static_cast<Integer>(word);
    }
    return *this;
  }
  template <class Char>
  RecordReader& Text(std::basic_string<Char>& text) {
    std::size_t length = 0;
    Word(length);
    if (ok_ && length <= (bytes_.size() - offset_) / sizeof(Char)) {
      text.resize(length);
      Take(text.data(), length * sizeof(Char));
    } else {
      ok_ = false;
    }
    return *this;
  }
  RecordReader& Items(std::vector<ShellItem>& items) {
    std::size_t count = 0;
    Word(count);
    for (std::size_t index = 0; ok_ && index < count; ++index) {
      ShellItem item;
      Word(item.command).Text(item.text);
      items.push_back(std::move(item));
    }
    return *this;
  }
  RecordReader& Process(ProcessIdentity& process) {
    std::uint32_t pid = 0;
    Word(pid).Word(process.startTime);
    process.pid = static_cast<std::int32_t>(pid);
    return *this;
  }
  bool Complete() const noexcept { return ok_ && offset_ == bytes_.size(); }

 private:
  bool Take(void* into, std::size_t size) {
    if (!ok_ || bytes_.size() - offset_ < size) {
      ok_ = false;
      return false;
    }
    std::memcpy(into, bytes_.data() + offset_, size);
    offset_ += size;
    return true;
  }

  std::string_view bytes_;
  std::size_t offset_ = 0;
  bool ok_ = true;
};

std::string RecordName(std::uint32_t id) {
  char name[16];
  std::snprintf(name, sizeof name, "%08x", id);
  return name;
}

// Writes aside and renames, so that the record changes whole.
bool WriteRecord(const std::filesystem::path& file, const std::string& bytes) {
  if (bytes.size() > kMaxRecordBytes) {
    return false;
  }
  std::filesystem::path aside = file;
  aside += ".new." + std::to_string(CurrentProcessId()) + "." + std::to_string(CurrentThreadId());
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::error_code ignored;
      std::filesystem::remove(aside, ignored);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(aside, file, error);
  return !error;
}

// A record's bytes and the user whose file it is; nothing for a file that is no record of ours
// (a link, or longer than any record may be).
struct RecordBytes {
  std::string bytes;
  uid_t owner = 0;
};
std::optional<RecordBytes> ReadRecord(const std::filesystem::path& file) {
  const UniqueFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat status {};
  if (!in || ::fstat(in.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::uint64_t>(status.st_size) > kMaxRecordBytes) {
    return std::nullopt;
  }
  RecordBytes record{std::string(static_cast<std::size_t>(status.st_size), '\0'), status.st_uid};
  std::size_t read = 0;
  while (read < record.bytes.size()) {
    const ssize_t got = ::read(in.Get(), record.bytes.data() + read, record.bytes.size() - read);
    if (got <= 0) {
      return std::nullopt;
    }
    read += static_cast<std::size_t>(got);
  }
  return record;
}

// Writes the record over its file where the file's blocks hold it, which asks the disk for none
// when the root's disk is full (an answer, a new tip); a reader meanwhile may find no record.
bool WriteOver(const std::filesystem::path& file, const std::string& bytes) {
  constexpr std::size_t kBlockBytes = 512;  // the unit of st_blocks
  const UniqueFd out(::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat status {};
  return out && ::fstat(out.Get(), &status) == 0 && S_ISREG(status.st_mode) &&
         static_cast<std::size_t>(status.st_blocks) * kBlockBytes >= bytes.size() &&
         ::pwrite(out.Get(), bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
         ::ftruncate(out.Get(), static_cast<off_t>(bytes.size())) == 0;
}

std::string RoomName(const ProcessIdentity& process) {
  return kRoomPrefix + std::to_string(process.pid) + "." + std::to_string(process.startTime);
}

// The process whose shell room the file is; none for a file that is no room.
std::optional<ProcessIdentity> RoomOwner(const std::string& name) {
  int pid = 0;
  unsigned long long startTime = 0;
  if (!name.starts_with(kRoomPrefix) ||
      std::sscanf(name.c_str() + std::strlen(kRoomPrefix), "%d.%llu", &pid, &startTime) != 2) {
    return std::nullopt;
  }
  const ProcessIdentity owner{pid, static_cast<std::uint64_t>(startTime)};
  return name == RoomName(owner) ? std::optional(owner) : std::nullopt;
}

void RemoveRecord(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

// The ids of a folder's records, newest first (ids only grow).
std::vector<std::uint32_t> RecordIds(const std::filesystem::path& folder) {
  std::vector<std::uint32_t> ids;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == 8 && name.find_first_not_of("0123456789abcdef") == std::string::npos) {
      ids.push_back(static_cast<std::uint32_t>(std::stoul(name, nullptr, 16)));
    }
  }
  std::sort(ids.rbegin(), ids.rend());
  return ids;
}

// The fields of each record, in their order, for the writer and the reader alike.
template <class Codec, class Record>
requires std::same_as<std::remove_const_t<Record>, WindowRecord>
void Fields(Codec& codec, Record& record) {
  codec.Word(record.handle).Process(record.process).Word(record.session).Word(record.thread);
  codec.Word(record.parent);
  codec.Word(record.controlId).Word(record.style).Text(record.className).Text(record.title);
}

template <class Codec, class Record>
requires std::same_as<std::remove_const_t<Record>, QueueRecord>
void Fields(Codec& codec, Record& record) {
  codec.Word(record.thread).Process(record.process).Word(record.session).Word(record.input.slot);
  codec.Word(record.input.generation).Word(record.input.domain);
}

template <class Codec, class Record>
requires std::same_as<std::remove_const_t<Record>, HookRecord>
void Fields(Codec& codec, Record& record) {
  codec.Word(record.handle).Process(record.setter).Process(record.process).Word(record.thread);
  codec.Word(record.type).Text(record.library).Text(record.procedure);
}

template <class Codec, class Record>
requires std::same_as<std::remove_const_t<Record>, ShellRecord>
void Fields(Codec& codec, Record& record) {
  codec.Word(record.handle).Word(record.kind).Process(record.process).Word(record.session);
  codec.Word(record.owner);
  codec.Word(record.id).Word(record.callbackMessage).Word(record.icon).Text(record.caption);
  codec.Text(record.text).Items(record.items).Word(record.answer).Word(record.thread);
}

template <class Record>
std::string Encode(const Record& record) {
  RecordWriter writer;
  Fields(writer, record);
  return writer.Bytes();
}

template <class Record>
std::optional<Record> Decode(const std::string& bytes) {
  Record record;
  RecordReader reader(bytes);
  Fields(reader, record);
  return reader.Complete() ? std::optional(record) : std::nullopt;
}

bool IsLive(const WindowRecord& record) { return IsAlive(record.process); }
// A queue goes with its thread; a record of a thread id that its process does not run is no
// queue, whoever wrote it.
bool IsLive(const QueueRecord& record) {
  const std::string task =
      "/proc/" + std::to_string(record.process.pid) + "/task/" + std::to_string(record.thread);
  return IsAlive(record.process) && ::access(task.c_str(), F_OK) == 0;
}
bool IsLive(const ShellRecord& record) { return IsAlive(record.process); }
// A hook ends with the process that set it as with the thread it hooks.
bool IsLive(const HookRecord& record) { return IsAlive(record.setter) && IsAlive(record.process); }

// The record in the file while its processes run; a dead process's record is removed, through
// `remove` for records with more than one file.
// `owner`, when given, gets the user whose file it is.
template <class Record, class Remove>
std::optional<Record> ReadLive(const std::filesystem::path& file, Remove remove,
                               uid_t* owner = nullptr) {
  std::optional<RecordBytes> bytes = ReadRecord(file);
  std::optional<Record> record = bytes ? Decode<Record>(bytes->bytes) : std::nullopt;
  if (record && !IsLive(*record)) {
    remove();
    return std::nullopt;
  }
  if (record && owner != nullptr) {
    *owner = bytes->owner;
  }
  return record;
}

// The live records of a folder, newest first.
template <class Record, class Read>
std::vector<Record> ReadAll(const std::filesystem::path& folder, Read read) {
  std::vector<Record> records;
  for (const std::uint32_t id : RecordIds(folder)) {
    if (std::optional<Record> record = read(id)) {
      records.push_back(std::move(*record));
    }
  }
  return records;
}

// An account's queue folder: "<uid>.<six letters or digits>", as mkdtemp makes it.
constexpr char kQueueFolderLetters[] = "XXXXXX";

// The user whose queue folder this is: a folder of the name's user that no one else may write;
// none for anything else.
std::optional<uid_t> QueueFolderOwner(const std::filesystem::path& folder) {
  const std::string name = folder.filename().string();
  const std::size_t dot = name.find('.');
  const std::size_t letters = std::strlen(kQueueFolderLetters);
  if (dot == 0 || dot == std::string::npos || name.size() - dot - 1 != letters ||
      name.find_first_not_of("0123456789") != dot || dot > 10) {
    return std::nullopt;
  }
  const auto user = static_cast<uid_t>(std::stoull(name.substr(0, dot)));
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != user ||
      (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::nullopt;
  }
  return user;
}

struct QueueFolder {
  std::filesystem::path path;
  uid_t owner = 0;
};

// The accounts' queue folders: this process's user's first, then by user (root's before the
// others), then by name.
std::vector<QueueFolder> QueueFolders(const std::filesystem::path& queues) {
  std::vector<QueueFolder> folders;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(queues, error)) {
    if (const std::optional<uid_t> owner = QueueFolderOwner(entry.path())) {
      folders.push_back({entry.path(), *owner});
    }
  }
  const uid_t self = ::geteuid();
  std::sort(folders.begin(), folders.end(), [self](const QueueFolder& a, const QueueFolder& b) {
    return std::tuple(a.owner != self, a.owner, a.path) <
           std::tuple(b.owner != self, b.owner, b.path);
  });
  return folders;
}

std::filesystem::path QueueSocketIn(const std::filesystem::path& folder, std::uint32_t thread) {
  return folder / (RecordName(thread) + ".socket");
}

void RemoveQueueIn(const std::filesystem::path& folder, std::uint32_t thread) {
  RemoveRecord(folder / RecordName(thread));
  RemoveRecord(QueueSocketIn(folder, thread));
}

}  // namespace

UserRegistry& UserRegistry::Instance() {
  static UserRegistry registry(PlatformRoot() / "user");
  return registry;
}

UserRegistry::UserRegistry(std::filesystem::path folder) : folder_(std::move(folder)) {
  // Every account's processes record their windows, queues, hooks and shell pieces; each record
  // is its writer's, and the sticky folders keep the others from replacing or removing it.
  MakeFolder(folder_, 0755);
  for (const char* part : kParts) {
    MakeFolder(folder_ / part, 01777);
  }
}

std::uint32_t UserRegistry::AllocateHandle() {
  constexpr std::uint32_t kCountBits = 10;
  constexpr std::uint32_t kCounts = (1u << kCountBits) - 1;
  constexpr int kRandomTries = 64;
  static std::atomic<std::uint32_t> s_count{0};
  // A process id has 22 bits at the most.
  const std::uint32_t process = static_cast<std::uint32_t>(::getpid()) << kCountBits;
  bool contested = false;
  for (std::uint32_t tried = 0; tried < kCounts; ++tried) {
    const std::uint32_t id = process | (s_count.fetch_add(1) % kCounts + 1);
    if (!HandleRecorded(id)) {
      return id;
    }
    contested = contested || !HandleOfThisProcess(id);
  }
  if (!contested) {
    return 0;
  }
  // Any account can foresee this process's counts and take their names first; it cannot take
  // the names of ids drawn at random.
  for (int tried = 0; tried < kRandomTries; ++tried) {
    const std::uint32_t id = std::random_device{}();
    if (id != 0 && !HandleRecorded(id)) {
      return id;
    }
  }
  return 0;
}

bool UserRegistry::HandleRecorded(std::uint32_t id) const {
  return std::any_of(std::begin(kHandleParts), std::end(kHandleParts), [&](const char* part) {
    return ::access((folder_ / part / RecordName(id)).c_str(), F_OK) == 0;
  });
}

bool UserRegistry::HandleOfThisProcess(std::uint32_t id) const {
  const auto own = [&]<class Record>(const char* part, ProcessIdentity Record::*writer) {
    const std::filesystem::path file = folder_ / part / RecordName(id);
    if (::access(file.c_str(), F_OK) != 0) {
      return true;
    }
    const std::optional<RecordBytes> bytes = ReadRecord(file);
    const std::optional<Record> record = bytes ? Decode<Record>(bytes->bytes) : std::nullopt;
    return record && bytes->owner == ::geteuid() && (*record).*writer == ThisProcess();
  };
  return own(kWindows, &WindowRecord::process) && own(kHooks, &HookRecord::setter) &&
         own(kShell, &ShellRecord::process);
}

bool UserRegistry::WriteWindow(const WindowRecord& record) {
  return WriteRecord(folder_ / kWindows / RecordName(record.handle), Encode(record));
}

std::optional<WindowRecord> UserRegistry::ReadWindow(HWND window) {
  return ReadLive<WindowRecord>(folder_ / kWindows / RecordName(window),
                                [&] { RemoveWindow(window); });
}

bool UserRegistry::WindowRecorded(HWND window) const {
  return ::access((folder_ / kWindows / RecordName(window)).c_str(), F_OK) == 0;
}

void UserRegistry::RemoveWindow(HWND window) {
  RemoveRecord(folder_ / kWindows / RecordName(window));
}

std::vector<WindowRecord> UserRegistry::Windows() {
  return ReadAll<WindowRecord>(folder_ / kWindows,
                               [this](std::uint32_t id) { return ReadWindow(id); });
}

std::filesystem::path UserRegistry::OwnQueues() {
  const std::lock_guard lock(queuesLock_);
  if (!ownQueues_.empty()) {
    return ownQueues_;
  }
  const uid_t self = ::geteuid();
  for (const QueueFolder& folder : QueueFolders(folder_ / kQueues)) {
    if (folder.owner == self) {
      return ownQueues_ = folder.path;
    }
  }
  std::string name =
      (folder_ / kQueues / (std::to_string(self) + "." + kQueueFolderLetters)).string();
  if (::mkdtemp(name.data()) == nullptr) {
    return {};
  }
  if (::chmod(name.c_str(), 0755) != 0) {
    ::rmdir(name.c_str());
    return {};
  }
  return ownQueues_ = name;
}

bool UserRegistry::WriteQueue(const QueueRecord& record) {
  const std::filesystem::path folder = OwnQueues();
  return !folder.empty() && WriteRecord(folder / RecordName(record.thread), Encode(record));
}

std::vector<FoundQueue> UserRegistry::FindQueues(std::uint32_t thread) {
  std::vector<FoundQueue> found;
  for (const QueueFolder& folder : QueueFolders(folder_ / kQueues)) {
    uid_t owner = 0;
    const std::optional<QueueRecord> record = ReadLive<QueueRecord>(
        folder.path / RecordName(thread), [&] { RemoveQueueIn(folder.path, thread); }, &owner);
    if (record && record->thread == thread && owner == folder.owner) {
      found.push_back({*record, owner, QueueSocketIn(folder.path, thread)});
    }
  }
  return found;
}

std::optional<QueueRecord> UserRegistry::ReadQueue(std::uint32_t thread) {
  std::vector<FoundQueue> found = FindQueues(thread);
  return found.empty() ? std::nullopt : std::optional(std::move(found.front().record));
}

void UserRegistry::RemoveQueue(std::uint32_t thread) {
  if (const std::filesystem::path folder = OwnQueues(); !folder.empty()) {
    RemoveQueueIn(folder, thread);
  }
}

void UserRegistry::ReclaimDeadQueues() {
  for (const QueueFolder& folder : QueueFolders(folder_ / kQueues)) {
    for (const std::uint32_t thread : RecordIds(folder.path)) {
      ReadLive<QueueRecord>(folder.path / RecordName(thread),
                            [&] { RemoveQueueIn(folder.path, thread); });
    }
  }
}

void UserRegistry::ReclaimDeadRecords() {
  ReclaimDeadQueues();
  Windows();
  ShellRecords();
  ReclaimDeadShellRooms();
  for (const std::uint32_t hook : RecordIds(folder_ / kHooks)) {
    ReadHook(hook);
  }
}

std::optional<std::filesystem::path> UserRegistry::QueueSocket(std::uint32_t thread) {
  const std::filesystem::path folder = OwnQueues();
  return folder.empty() ? std::nullopt : std::optional(QueueSocketIn(folder, thread));
}

bool UserRegistry::WriteHook(const HookRecord& record) {
  return WriteRecord(folder_ / kHooks / RecordName(record.handle), Encode(record));
}

std::optional<HookRecord> UserRegistry::ReadHook(HHOOK hook) {
  return ReadLive<HookRecord>(folder_ / kHooks / RecordName(hook), [&] { RemoveHook(hook); });
}

void UserRegistry::RemoveHook(HHOOK hook) { RemoveRecord(folder_ / kHooks / RecordName(hook)); }

std::vector<HookRecord> UserRegistry::HooksOn(const ProcessIdentity& process,
                                              std::uint32_t thread) {
  std::vector<HookRecord> hooks;
  for (const std::uint32_t id : RecordIds(folder_ / kHooks)) {
    uid_t owner = 0;
    std::optional<HookRecord> record = ReadLive<HookRecord>(
        folder_ / kHooks / RecordName(id), [&] { RemoveHook(id); }, &owner);
    // Only this process's user and root may bring a library into it.
    if (record && record->process == process && record->thread == thread &&
        (owner == 0 || owner == ::geteuid())) {
      hooks.push_back(std::move(*record));
    }
  }
  return hooks;
}

bool UserRegistry::WriteShell(const ShellRecord& record) {
  const std::filesystem::path file = folder_ / kShell / RecordName(record.handle);
  const std::string bytes = Encode(record);
  const bool waits = record.kind == ShellKind::Menu || record.kind == ShellKind::MessageBox;
  return WriteRecord(file, bytes) || WriteOver(file, bytes) ||
         (waits && record.process == ThisProcess() && MoveIntoShellRoom(file, bytes));
}

std::optional<ShellRecord> UserRegistry::ReadShell(std::uint32_t handle) {
  return ReadLive<ShellRecord>(folder_ / kShell / RecordName(handle), [&] { RemoveShell(handle); });
}

void UserRegistry::RemoveShell(std::uint32_t handle) {
  const std::filesystem::path file = folder_ / kShell / RecordName(handle);
  if (!roomWanted_ || !GiveBackShellRoom(file)) {
    RemoveRecord(file);
  }
}

std::vector<ShellRecord> UserRegistry::ShellRecords() {
  return ReadAll<ShellRecord>(folder_ / kShell, [this](std::uint32_t id) { return ReadShell(id); });
}

void UserRegistry::ReserveShellRoom() {
  roomWanted_ = true;
  ReclaimDeadShellRooms();
  const std::lock_guard lock(roomLock_);
  const UniqueFd room = OpenFile(ShellRoom(), O_WRONLY | O_CREAT, 0644);
  // Blocks past its end, which a record written into it takes without asking the disk for more.
  if (room) {
    ::fallocate(room.Get(), FALLOC_FL_KEEP_SIZE, 0, kRoomBytes);
  }
}

std::filesystem::path UserRegistry::ShellRoom() const {
  return folder_ / kShell / RoomName(ThisProcess());
}

bool UserRegistry::MoveIntoShellRoom(const std::filesystem::path& file, const std::string& bytes) {
  const std::lock_guard lock(roomLock_);
  const std::filesystem::path room = ShellRoom();
  const UniqueFd out(::open(room.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!out ||
      ::pwrite(out.Get(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
      ::ftruncate(out.Get(), static_cast<off_t>(bytes.size())) != 0) {
    return false;
  }
  std::error_code error;
  std::filesystem::rename(room, file, error);
  return !error;
}

bool UserRegistry::GiveBackShellRoom(const std::filesystem::path& file) {
  const std::lock_guard lock(roomLock_);
  const std::filesystem::path room = ShellRoom();
  if (::access(room.c_str(), F_OK) == 0) {
    return false;
  }
  const std::optional<RecordBytes> bytes = ReadRecord(file);
  const std::optional<ShellRecord> record =
      bytes ? Decode<ShellRecord>(bytes->bytes) : std::nullopt;
  if (!record || record->process != ThisProcess() || bytes->owner != ::geteuid()) {
    return false;
  }
  std::error_code error;
  std::filesystem::rename(file, room, error);
  return !error;
}

void UserRegistry::ReclaimDeadShellRooms() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / kShell, error)) {
    const std::optional<ProcessIdentity> owner = RoomOwner(entry.path().filename().string());
    if (owner && !IsAlive(*owner)) {
      RemoveRecord(entry.path());
    }
  }
}

}  // namespace platform::detail
