/*
 * Application events are appended as one record line each to a single log under the root's
 * "eventlog" folder, and the log can be read back. RegisterEventSource gives a source; a source
 * that is false makes ReportEvent refuse to write. ReportEvent joins the fields and appends them
 * under a file lock. ReadEventLog splits the whole lines back into records by position.
 */
#include "platform/services/EventLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <sstream>

#include "platform/base/Text.h"
#include "platform/kernel/Posix.h"
#include "platform/sessions/RecordFile.h"
#include "platform/sessions/RecordText.h"

namespace platform {
namespace {

std::filesystem::path LogPath() { return RootFolder("eventlog") / "Application"; }

}  // namespace

EventSource RegisterEventSource(std::u16string_view serverName, std::u16string_view sourceName) {
  // Only this machine is served: any server name, or an empty source name, gives an empty source,
  // which ReportEvent then refuses.
  if (!serverName.empty() || sourceName.empty()) {
    return EventSource();
  }
  return EventSource(std::u16string(sourceName));
}

bool ReportEvent(const EventSource& source, std::uint16_t type, std::uint16_t category,
                 std::uint32_t eventId, std::span<const std::u16string> strings) {
  if (!source) {
    return false;
  }
  // Milliseconds since the Unix epoch; this becomes field 0, which ReadEventLog parses into
  // timeWritten.
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // The order is time, source, type, category, event id, then each string; ReadEventLog reads by
  // these positions, so both must change together.
  std::vector<std::string> fields{std::to_string(now.count()), ToUtf8(source.Name()),
                                  std::to_string(type), std::to_string(category),
                                  std::to_string(eventId)};
  for (const std::u16string& text : strings) {
    fields.push_back(ToUtf8(text));
  }
  const std::string line = detail::JoinRecordFields(fields) + "\n";
  // One write a record, under the lock, so that records of several writers never interleave. The
  // log is its owner's and root's alone.
  const detail::FileLock log =
      detail::FileLock::Take(LogPath(), detail::FileLock::Wait::Yes, O_APPEND);
  if (!log) {
    return false;
  }
  // A short write counts as failure; true only when the whole line went in.
  return write(log.Descriptor(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

std::vector<EventLogRecord> ReadEventLog() {
  std::vector<EventLogRecord> records;
  std::string text = RecordFile(LogPath()).Read();
  // A record being appended while the log is read is not whole yet; it is read next time.
  text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> fields = detail::SplitRecordFields(line);
    EventLogRecord record;
    // A line with fewer than five fields, or a number field that does not parse, is skipped rather
    // than failing the read.
    if (fields.size() < 5 || !detail::ParseRecordNumber(fields[0], record.timeWritten) ||
        !detail::ParseRecordNumber(fields[2], record.type) ||
        !detail::ParseRecordNumber(fields[3], record.category) ||
        !detail::ParseRecordNumber(fields[4], record.eventId)) {
      continue;
    }
    record.source = FromUtf8(fields[1]);
    // Every field from index 5 on is one of the record's strings.
    for (std::size_t at = 5; at < fields.size(); ++at) {
      record.strings.push_back(FromUtf8(fields[at]));
    }
    records.push_back(std::move(record));
  }
  return records;
}

std::string EventTypeName(std::uint16_t type) {
  switch (type) {
    case EVENTLOG_ERROR_TYPE:
      return "error";
    case EVENTLOG_WARNING_TYPE:
      return "warning";
    case EVENTLOG_INFORMATION_TYPE:
      return "information";
    default:
      // A type that has no name here comes back as its decimal number.
      return type == EVENTLOG_SUCCESS ? "success" : std::to_string(type);
  }
}

}  // namespace platform
