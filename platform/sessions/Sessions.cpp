/*
 * Answers the WTS-style session and process queries from the session manager's records and the
 * root's process list, and changes the calling process's notice registrations in the registrations
 * file. Each query reads the files as they stand when called. A registration change is a
 * read-modify-write inside the registrations file's Update.
 */
#include "platform/sessions/Sessions.h"

#include <algorithm>
#include <array>

#include "platform/base/Text.h"
#include "platform/kernel/ProcessIdentity.h"
#include "platform/kernel/Session.h"
#include "platform/sessions/RootProcesses.h"
#include "platform/sessions/SessionRecords.h"

namespace platform {

std::string ConnectStateName(std::uint32_t state) {
  static constexpr std::array<const char*, 10> kNames = {
      "WTSActive", "WTSConnected", "WTSConnectQuery", "WTSShadow", "WTSDisconnected",
      "WTSIdle",   "WTSListen",    "WTSReset",        "WTSDown",   "WTSInit"};
  // States 0 to 9 are named in the order of the connect-state values. Any other state, such as 10,
  // gives an empty string.
  return state < kNames.size() ? kNames[state] : "";
}

std::uint32_t WTSGetActiveConsoleSessionId() {
  // Asked for on every button of the remote: a word in memory, the table only while it is unknown.
  if (const std::optional<std::uint32_t> console = detail::PublishedConsole()) {
    return *console;
  }
  const std::optional<detail::SessionTableData> table = detail::ReadSessionTable();
  return table ? table->console : kNoConsoleSession;
}

std::optional<std::vector<WTS_SESSION_INFO>> WTSEnumerateSessions() {
  const std::optional<detail::SessionTableData> table = detail::ReadSessionTable();
  if (!table) {
    return std::nullopt;
  }
  std::vector<WTS_SESSION_INFO> sessions;
  for (const detail::SessionRecord& record : table->sessions) {
    // The state number is cast unchecked, and station and user are turned from UTF-8.
    sessions.push_back({record.id, FromUtf8(record.station),
                        static_cast<WTS_CONNECTSTATE_CLASS>(record.state), FromUtf8(record.user)});
  }
  return sessions;
}

bool ProcessIdToSessionId(std::uint32_t processId, std::uint32_t& sessionId) {
  // The caller's own pid is answered from its own session, with no search of the root's processes.
  if (processId == static_cast<std::uint32_t>(detail::ThisProcess().pid)) {
    sessionId = ProcessSessionId();
    return true;
  }
  const std::optional<detail::RootProcess> process =
      detail::FindRootProcess(static_cast<std::int32_t>(processId));
  // False when the pid is not among the root's processes, leaving sessionId as it was.
  if (!process) {
    return false;
  }
  sessionId = process->sessionId;
  return true;
}

std::optional<std::vector<WTS_PROCESS_INFO>> WTSEnumerateProcesses() {
  std::vector<WTS_PROCESS_INFO> processes;
  // Returns a list in every case, empty when the root has no process.
  for (detail::RootProcess& process : detail::ListRootProcesses()) {
    processes.push_back({process.sessionId, static_cast<std::uint32_t>(process.identity.pid),
                         std::move(process.imageName)});
  }
  return processes;
}

std::vector<THREADENTRY32> CreateThreadSnapshot() {
  std::vector<THREADENTRY32> threads;
  for (const detail::RootProcess& process : detail::ListRootProcesses()) {
    for (const std::uint32_t thread : detail::ThreadsOf(process.identity.pid)) {
      // Each thread is paired with the pid of the process that owns it.
      threads.push_back({thread, static_cast<std::uint32_t>(process.identity.pid)});
    }
  }
  return threads;
}

namespace {

// Rewrites the registrations without the window, then hands them to `add` to put records back.
bool ChangeRegistration(std::uint32_t window,
                        const std::function<void(std::vector<detail::NoticeRegistration>&)>& add) {
  // Without a table no manager runs, and the call fails without touching the registrations file.
  if (!detail::ReadSessionTable()) {
    return false;
  }
  const detail::ProcessIdentity self = detail::ThisProcess();
  return detail::RegistrationFile().Update([&](std::string& text) {
    std::vector<detail::NoticeRegistration> registrations = detail::ParseLiveRegistrations(text);
    // Only this process's record for the window goes. Registering again replaces that record
    // rather than adding a second one, and another process's window of the same number stays.
    std::erase_if(registrations, [&](const detail::NoticeRegistration& entry) {
      return entry.window == window && entry.process == self;
    });
    add(registrations);
    text = detail::FormatRegistrations(registrations);
    return true;
  });
}

}  // namespace

bool WTSRegisterSessionNotification(std::uint32_t window, std::uint32_t flags) {
  // Window 0 and flags above NOTIFY_FOR_ALL_SESSIONS are refused before any file is read.
  if (window == 0 || flags > NOTIFY_FOR_ALL_SESSIONS) {
    return false;
  }
  return ChangeRegistration(window, [&](std::vector<detail::NoticeRegistration>& registrations) {
    registrations.push_back({window, flags, detail::ThisProcess(), ProcessSessionId()});
  });
}

bool WTSUnRegisterSessionNotification(std::uint32_t window) {
  // With nothing added this only removes the record. For a window never registered it still
  // rewrites the file, pruning ended processes, and returns Update's result.
  return ChangeRegistration(window, [](std::vector<detail::NoticeRegistration>&) {});
}

}  // namespace platform
