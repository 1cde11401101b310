/*
 * Keeps the session table and the notice registrations as tab-separated line records in files
 * under the root, and shares the console's id through a word in a memory-mapped file. The table
 * text has a console line, a next line and one line for each session, and is written and read
 * through the record-field helpers. PublishConsole and PublishedConsole map the same file,
 * writable in the manager and read-only elsewhere, and each process keeps its mapping once made.
 * StartWhileSessionStands checks the table and runs its step inside the table file's Hold, so a
 * logoff cannot come between the check and the start.
 */
#include "platform/sessions/SessionRecords.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <mutex>
#include <sstream>

#include "platform/kernel/Posix.h"
#include "platform/kernel/Session.h"
#include "platform/sessions/RecordText.h"

namespace platform::detail {
namespace {

// Runs `line` on each line of the text; false as soon as one does not parse.
template <class Action>
bool ForEachLine(std::string_view text, Action line) {
  while (!text.empty()) {
    // The last line may have no line end: then end is npos, substr takes the rest, and
    // remove_prefix empties the text; "a\nb" gives "a" then "b", and "a\n" gives only "a".
    const std::size_t end = text.find('\n');
    if (!line(SplitRecordFields(text.substr(0, end)))) {
      return false;
    }
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return true;
}

}  // namespace

SessionRecord* SessionTableData::Find(std::uint32_t id) {
  for (SessionRecord& session : sessions) {
    if (session.id == id) {
      return &session;
    }
  }
  return nullptr;
}

std::string FormatSessionTable(const SessionTableData& table) {
  std::ostringstream text;
  // With no console the default 0xFFFFFFFF is written as its decimal number.
  text << "console\t" << table.console << "\nnext\t" << table.nextId << '\n';
  // The names go through the record fields' escapes, as the reader takes them out again: a user
  // such as "DOMAIN\alice" keeps its backslash.
  for (const SessionRecord& session : table.sessions) {
    text << JoinRecordFields({"session", std::to_string(session.id), std::to_string(session.state),
                              session.station, session.user})
         << '\n';
  }
  return text.str();
}

std::optional<SessionTableData> ParseSessionTable(std::string_view text) {
  SessionTableData table;
  bool sawConsole = false;
  // Lines may come in any order, and a later console or next line replaces an earlier one.
  const bool parsed = ForEachLine(text, [&](const std::vector<std::string>& fields) {
    if (fields.size() == 2 && fields[0] == "console") {
      sawConsole = true;
      return ParseRecordNumber(fields[1], table.console);
    }
    if (fields.size() == 2 && fields[0] == "next") {
      return ParseRecordNumber(fields[1], table.nextId);
    }
    SessionRecord session;
    if (fields.size() != 5 || fields[0] != "session" || !ParseRecordNumber(fields[1], session.id) ||
        !ParseRecordNumber(fields[2], session.state)) {
      return false;
    }
    session.station = fields[3];
    session.user = fields[4];
    table.sessions.push_back(std::move(session));
    return true;
  });
  // An empty text has no console line, so it yields nothing rather than an empty table.
  return parsed && sawConsole ? std::optional(std::move(table)) : std::nullopt;
}

const RecordFile& SessionTableFile() {
  // A function-local static: one RecordFile for each process, built on the first call.
  static const RecordFile file(RootFolder("sessions") / "table");
  return file;
}

std::optional<SessionTableData> ReadSessionTable() {
  return ParseSessionTable(SessionTableFile().Read());
}

namespace {

// The word holds the console's id + 1; 0 while unknown (a file just made, or no manager).
constexpr std::size_t kConsoleFileBytes = 4096;

std::filesystem::path ConsoleWordPath() { return RootFolder("sessions") / "console"; }

// This process's mapping of the word, made at first use and kept for the process's life; null
// when the file cannot be mapped (yet).
std::atomic<std::uint32_t>* MapConsoleWord(bool writable) {
  static std::mutex mapping;
  static std::atomic<std::uint32_t>* mapped[2] = {nullptr, nullptr};
  const std::scoped_lock lock(mapping);
  // Slot 0 holds the read-only mapping and slot 1 the writable one, so a process may hold both.
  std::atomic<std::uint32_t>*& word = mapped[writable ? 1 : 0];
  // Only a success is kept: after a failure the next call tries again, such as once the manager
  // has made the file.
  if (word != nullptr) {
    return word;
  }
  const UniqueFd file = writable ? OpenFile(ConsoleWordPath(), O_RDWR | O_CREAT, 0644)
                                 : OpenFile(ConsoleWordPath(), O_RDONLY, 0);
  struct stat status {};
  // The writer sizes the file to 4096 bytes, and new bytes read as zero, meaning unknown. A reader
  // refuses a shorter file, because touching a mapping past the end of its file faults.
  if (!file || (writable && ftruncate(file.Get(), kConsoleFileBytes) != 0) ||
      fstat(file.Get(), &status) != 0 || status.st_size < static_cast<off_t>(kConsoleFileBytes)) {
    return nullptr;
  }
  // MAP_SHARED lets other processes' mappings see the manager's stores. The mapping outlives the
  // descriptor, which closes on return.
  void* memory = mmap(nullptr, kConsoleFileBytes, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                      MAP_SHARED, file.Get(), 0);
  if (memory == MAP_FAILED) {
    return nullptr;
  }
  word = static_cast<std::atomic<std::uint32_t>*>(memory);
  return word;
}

}  // namespace

void PublishConsole(std::optional<std::uint32_t> console) {
  if (std::atomic<std::uint32_t>* word = MapConsoleWord(true)) {
    // Console 0 is stored as 1 and no console as 0.
    word->store(console ? *console + 1 : 0, std::memory_order_release);
  }
}

std::optional<std::uint32_t> PublishedConsole() {
  const std::atomic<std::uint32_t>* word = MapConsoleWord(false);
  const std::uint32_t value = word == nullptr ? 0 : word->load(std::memory_order_acquire);
  if (value == 0) {
    return std::nullopt;
  }
  // A stored 1 gives session 0. An id of 0xFFFFFFFF would wrap to 0 when stored and read back as
  // unknown.
  return value - 1;
}

bool StartWhileSessionStands(std::uint32_t id, const std::function<void()>& start) {
  // The flag starts true, so a text that does not parse (no manager) leaves it true and start
  // runs.
  bool stands = true;
  const auto startIfStands = [id, &start, &stands](const std::string& text) {
    if (std::optional<SessionTableData> table = ParseSessionTable(text)) {
      // A table that parses decides it: a missing id makes stands false and start is skipped.
      stands = table->Find(id) != nullptr;
    }
    if (stands) {
      start();
    }
  };
  // A user who may not open the lock file gets the table as it reads now.
  if (!SessionTableFile().Hold(startIfStands)) {
    startIfStands(SessionTableFile().Read());
  }
  return stands;
}

std::string FormatRegistrations(const std::vector<NoticeRegistration>& registrations) {
  std::ostringstream text;
  for (const NoticeRegistration& entry : registrations) {
    // Five tab-separated numbers on each line. No names are written, so no escapes are needed.
    text << entry.window << '\t' << entry.flags << '\t' << entry.process.pid << '\t'
         << entry.process.startTime << '\t' << entry.sessionId << '\n';
  }
  return text.str();
}

std::vector<NoticeRegistration> ParseLiveRegistrations(std::string_view text) {
  std::vector<NoticeRegistration> registrations;
  // The lambda always returns true, so a bad line is dropped and does not end the parse. Lines
  // whose process has ended are also dropped, so every rewrite through this parse prunes them.
  ForEachLine(text, [&registrations](const std::vector<std::string>& fields) {
    NoticeRegistration entry;
    if (fields.size() == 5 && ParseRecordNumber(fields[0], entry.window) &&
        ParseRecordNumber(fields[1], entry.flags) &&
        ParseRecordNumber(fields[2], entry.process.pid) &&
        ParseRecordNumber(fields[3], entry.process.startTime) &&
        ParseRecordNumber(fields[4], entry.sessionId) && IsAlive(entry.process)) {
      registrations.push_back(entry);
    }
    return true;
  });
  return registrations;
}

const RecordFile& RegistrationFile() {
  static const RecordFile file(RootFolder("sessions") / "notices");
  return file;
}

bool IsRecordName(std::string_view name) {
  // The explicit length of 4 puts the zero byte in the set. A plain literal would end at it.
  return !name.empty() &&
         name.find_first_of(std::string_view("\t\n\r\0", 4)) == std::string_view::npos;
}

// The bound counts bytes: a 256-byte name passes, a 257-byte one fails, whatever its characters.
bool IsUserName(std::string_view name) { return name.size() <= kMaxUserName && IsRecordName(name); }

}  // namespace platform::detail
