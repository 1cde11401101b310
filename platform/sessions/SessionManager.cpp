/*
 * Keeps the root's session table, a RecordFile that every process of the root can read. Start
 * claims the control socket, makes the services' session namespace, and rewrites the table from
 * what a previous manager left. It then publishes the console and sets the ready event. Run serves
 * requests through Respond and Handle until a stop, then logs every user session off and clears
 * the event, the console word and the table. Every change to the table holds changes_ and goes
 * through ChangeTable. The notices a change makes are addressed to windows when queued and posted
 * in order by the single notice thread. SessionControl is the client side of the same text
 * protocol.
 */
#include "platform/sessions/SessionManager.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <sstream>
#include <system_error>

#include "platform/base/Status.h"
#include "platform/base/Time.h"
#include "platform/kernel/ChildProcess.h"
#include "platform/kernel/Session.h"
#include "platform/sessions/RecordText.h"
#include "platform/sessions/RootProcesses.h"
#include "platform/sessions/Sessions.h"

namespace platform {
namespace {

using detail::SessionRecord;
using detail::SessionTableData;

// How long, on the layer's clock, the programs of a session whose windows were told of its end
// have to end on their own; then how long they have to end when asked, in real time.
constexpr std::chrono::milliseconds kEndSessionWait{5000};
// kLogoffGrace is handed to EndProcesses in every round of EndSessionProcesses.
constexpr std::chrono::seconds kLogoffGrace{5};

using detail::JoinRecordFields;
using detail::SplitRecordFields;

// Nothing when ParseRecordNumber rejects the text.
std::optional<std::uint32_t> SessionIdOf(const std::string& text) {
  std::uint32_t id = 0;
  return detail::ParseRecordNumber(text, id) ? std::optional(id) : std::nullopt;
}

// The id is part of the name, so each remote session gets its own station; session 3's is
// "RDP-Tcp#3".
std::string RemoteStation(std::uint32_t id) { return "RDP-Tcp#" + std::to_string(id); }

// A function-local static, made at first use; RootFolder creates the folder then.
const RecordFile& StartupFile() {
  static const RecordFile file(RootFolder("sessions") / "startup");
  return file;
}

// The table a starting manager works with. A manager that ended without logging its sessions off
// (it was killed) left its table: those sessions are still logged on and their programs still
// run, so they stay, and no id of theirs, nor of a session a live process of the root still
// names, is given out again.
SessionTableData StartingTable(std::string_view text) {
  // Text that cannot be parsed, an empty or missing file included, starts an empty table; the
  // services' session is put first whenever it is missing.
  SessionTableData table = detail::ParseSessionTable(text).value_or(SessionTableData{});
  if (table.Find(kServicesSession) == nullptr) {
    table.sessions.insert(table.sessions.begin(), {kServicesSession, WTSIdle, "Services", ""});
  }
  // nextId rises past every id still in use; with nextId 3, sessions 0 and 4, and a live process
  // naming session 7, it ends at 8. kNoConsoleSession is a marker rather than an id, so it is
  // skipped.
  const auto above = [&table](std::uint32_t id) {
    if (id != kNoConsoleSession && id >= table.nextId) {
      table.nextId = id + 1;
    }
  };
  for (const SessionRecord& session : table.sessions) {
    above(session.id);
  }
  for (const detail::RootProcess& process : detail::ListRootProcesses()) {
    above(process.sessionId);
  }
  return table;
}

// The account whose processes may enter a session of the user: the user's own account where the
// manager runs as root and the machine has one, as the session's programs then run as it;
// otherwise the manager's own, as they run as that.
std::uint32_t NamespaceOwner(const std::string& user) {
  // The user's own account is only looked up when the manager runs as root.
  if (geteuid() == 0) {
    if (const std::optional<detail::Account> account = detail::AccountOf(user)) {
      return account->uid;
    }
  }
  return geteuid();
}

}  // namespace

std::filesystem::path SessionManager::SocketPath() {
  return RootFolder("sessions") / "manager.sock";
}

std::unique_ptr<SessionManager> SessionManager::Start(
    std::unique_ptr<SessionWindowDelivery> delivery) {
  // The listener comes first, and Create fails while another manager lives, so a second manager
  // gives up before it touches the table.
  std::optional<ControlListener> listener = ControlListener::Create(SocketPath());
  if (!listener) {
    return nullptr;
  }
  if (!MakeSessionNamespace(kServicesSession, geteuid())) {
    return nullptr;
  }
  SessionTableData table;
  // The table is rewritten even when nothing in it changed, so the services' record and the raised
  // nextId are stored.
  const bool written = detail::SessionTableFile().Update([&table](std::string& text) {
    table = StartingTable(text);
    text = detail::FormatSessionTable(table);
    return true;
  });
  if (!written) {
    return nullptr;
  }
  detail::PublishConsole(table.console);
  std::unique_ptr<SessionManager> manager(
      new SessionManager(std::move(delivery), std::move(*listener)));
  // A false ready_ means the event could not be made; the manager is then destroyed and nothing is
  // returned.
  if (!manager->ready_ || !manager->ready_.Set()) {
    return nullptr;
  }
  return manager;
}

SessionManager::SessionManager(std::unique_ptr<SessionWindowDelivery> delivery,
                               ControlListener listener)
    : delivery_(std::move(delivery)),
      server_(std::move(listener)),
      ready_(Event::Create(EventReset::Manual, false, u"Global\\TermSrvReadyEvent").handle),
      noticeThread_([this] { DeliverNotices(); }) {}

SessionManager::~SessionManager() {
  // The server is stopped first. DeliverNotices returns only once its queue is empty, so notices
  // still queued are posted before the join.
  server_.Stop();
  {
    const std::lock_guard lock(noticesMutex_);
    stopping_ = true;
  }
  noticesQueued_.notify_all();
  noticeThread_.join();
  ready_.Reset();
}

void SessionManager::Run() {
  // Every peer is admitted with a caller that keeps its credentials; Handle decides per request
  // what the peer may do.
  server_.Run([this](const PeerCredentials& peer) {
    return ControlServer::AnsweredBy(
        [this, peer](const std::string& request) { return Respond(request, peer); });
  });
  // By now the server and its workers have stopped; changes_ is held because Logoff expects its
  // caller to hold it.
  const std::lock_guard lock(changes_);
  if (const std::optional<SessionTableData> table = detail::ReadSessionTable()) {
    for (const SessionRecord& session : table->sessions) {
      // The services' session is not logged off, since it has no user.
      if (session.id != kServicesSession) {
        Logoff(session.id);
      }
    }
  }
  // Without its manager the root has no sessions to show.
  ready_.Reset();
  detail::PublishConsole(std::nullopt);
  std::error_code ignored;
  // With the table gone, the next Start begins from an empty table.
  std::filesystem::remove(detail::SessionTableFile().Path(), ignored);
}

void SessionManager::Stop() { server_.Stop(); }

ControlServer::Caller::Answer SessionManager::Respond(const std::string& request,
                                                      const PeerCredentials& caller) {
  const Reply reply = Handle(request, caller);
  // Answers are "ok" plus a value, or "error" plus the code. The server stops only when a shutdown
  // was allowed, that is, when Handle passed the caller's check.
  return {reply.error == ERROR_SUCCESS ? JoinRecordFields({"ok", reply.value})
                                       : JoinRecordFields({"error", std::to_string(reply.error)}),
          request == "shutdown" && reply.error == ERROR_SUCCESS};
}

SessionManager::Reply SessionManager::Handle(const std::string& request,
                                             const PeerCredentials& caller) {
  // Sessions are the machine's: only its administrator, or the user the manager runs as, may
  // change them.
  if (caller.uid != 0 && caller.uid != geteuid()) {
    return {ERROR_ACCESS_DENIED, {}};
  }
  const std::vector<std::string> fields = SplitRecordFields(request);
  // A shutdown only succeeds here; Respond then asks the server to stop once the reply is sent.
  if (fields.size() == 1 && fields[0] == "shutdown") {
    return {};
  }
  // Any third field other than "1" means a remote logon.
  if (fields.size() == 3 && fields[0] == "logon") {
    if (!detail::IsUserName(fields[1])) {
      return {ERROR_INVALID_PARAMETER, {}};
    }
    return Logon(fields[1], fields[2] == "1");
  }
  const std::optional<std::uint32_t> id =
      fields.size() >= 2 ? SessionIdOf(fields[1]) : std::nullopt;
  if (!id) {
    return {ERROR_INVALID_PARAMETER, {}};
  }
  if (*id == kServicesSession) {
    // The services' session has no user to log off and no station to connect.
    return {ERROR_ACCESS_DENIED, {}};
  }
  const std::string& verb = fields[0];
  // "connect" is the only verb here that takes a third field; the remaining verbs need exactly
  // two.
  if (fields.size() == 3 && verb == "connect") {
    return Connect(*id, fields[2] == "1");
  }
  if (fields.size() != 2) {
    return {ERROR_INVALID_PARAMETER, {}};
  }
  if (verb == "console") {
    return Connect(*id, true);
  }
  if (verb == "disconnect") {
    return Disconnect(*id);
  }
  if (verb == "lock") {
    return Notify(*id, WTS_SESSION_LOCK);
  }
  if (verb == "unlock") {
    return Notify(*id, WTS_SESSION_UNLOCK);
  }
  if (verb == "remote-control") {
    return Notify(*id, WTS_SESSION_REMOTE_CONTROL);
  }
  if (verb == "logoff") {
    // Logoff does not lock for itself, so its caller takes changes_; the other verbs lock inside.
    const std::lock_guard lock(changes_);
    return Logoff(*id);
  }
  return {ERROR_INVALID_PARAMETER, {}};
}

std::optional<std::uint32_t> SessionManager::ChangeTable(
    const std::function<std::optional<std::uint32_t>(SessionTableData&)>& change) {
  std::optional<std::uint32_t> error;
  std::optional<std::uint32_t> console;
  // When change refuses, Update still reports success and leaves the file as it was, so the
  // refusal is carried back in error.
  const bool written = detail::SessionTableFile().Update([&](std::string& text) {
    std::optional<SessionTableData> table = detail::ParseSessionTable(text);
    if (!table) {
      error = ERROR_INVALID_HANDLE;
      return false;
    }
    error = change(*table);
    if (error) {
      return false;
    }
    text = detail::FormatSessionTable(*table);
    // The console is recorded only when the change was stored, so a refused change publishes
    // nothing.
    console = table->console;
    return true;
  });
  if (!written && !error) {
    // A failed lock or write with no refusal from change is reported as ERROR_NO_SYSTEM_RESOURCES.
    error = ERROR_NO_SYSTEM_RESOURCES;
  }
  // Callers hold changes_, so the word follows the table's writes in their order.
  if (written && console) {
    detail::PublishConsole(*console);
  }
  return error;
}

// The session holding the console, if any, becomes disconnected and loses its station, and a
// console-disconnect notice is added; the caller names the new console itself.
void SessionManager::LeaveConsole(SessionTableData& table, std::vector<Notice>& notices) {
  if (SessionRecord* previous = table.Find(table.console)) {
    previous->state = WTSDisconnected;
    previous->station.clear();
    notices.push_back({WTS_CONSOLE_DISCONNECT, previous->id});
  }
  table.console = kNoConsoleSession;
}

SessionManager::Reply SessionManager::Logon(const std::string& user, bool console) {
  const std::lock_guard lock(changes_);
  std::vector<Notice> notices;
  std::uint32_t id = 0;
  const std::optional<std::uint32_t> error = ChangeTable([&](SessionTableData& table) {
    notices.clear();
    // The id is taken from nextId, which then advances; with nextId 5 the session is 5 and the
    // next one will be 6.
    id = table.nextId++;
    if (console) {
      LeaveConsole(table, notices);
      table.console = id;
    }
    table.sessions.push_back({id, WTSActive, console ? "Console" : RemoteStation(id), user});
    notices.push_back({console ? WTS_CONSOLE_CONNECT : WTS_REMOTE_CONNECT, id});
    notices.push_back({WTS_SESSION_LOGON, id});
    return std::nullopt;
  });
  if (error) {
    return {*error, {}};
  }
  // Before anyone hears of the session, so that its programs find it theirs.
  MakeSessionNamespace(id, NamespaceOwner(user));
  Queue(notices);
  // Startup programs start after the session's notices are queued and its namespace exists.
  StartStartupPrograms(id, user);
  return {ERROR_SUCCESS, std::to_string(id)};
}

SessionManager::Reply SessionManager::Connect(std::uint32_t id, bool console) {
  const std::lock_guard lock(changes_);
  std::vector<Notice> notices;
  const std::optional<std::uint32_t> error = ChangeTable([&](SessionTableData& table) {
    notices.clear();
    if (table.Find(id) == nullptr) {
      return std::optional(ERROR_CTX_WINSTATION_NOT_FOUND);
    }
    const bool atConsole = table.console == id;
    // A session already active where it is asked to be is left alone and makes no notice.
    if (atConsole == console && table.Find(id)->state == WTSActive) {
      return std::optional<std::uint32_t>();
    }
    // Moving to the console displaces the session that holds it, and moving the console session to
    // a remote station frees the console; both go through LeaveConsole before the session is made
    // active again below.
    if (console || atConsole) {
      LeaveConsole(table, notices);
    }
    SessionRecord& session = *table.Find(id);
    session.state = WTSActive;
    session.station = console ? "Console" : RemoteStation(id);
    if (console) {
      table.console = id;
    }
    notices.push_back({console ? WTS_CONSOLE_CONNECT : WTS_REMOTE_CONNECT, id});
    return std::optional<std::uint32_t>();
  });
  if (error) {
    return {*error, {}};
  }
  Queue(notices);
  return {};
}

SessionManager::Reply SessionManager::Disconnect(std::uint32_t id) {
  const std::lock_guard lock(changes_);
  std::vector<Notice> notices;
  const std::optional<std::uint32_t> error = ChangeTable([&](SessionTableData& table) {
    notices.clear();
    SessionRecord* session = table.Find(id);
    if (session == nullptr) {
      return std::optional(ERROR_CTX_WINSTATION_NOT_FOUND);
    }
    // Disconnecting a session that is already disconnected succeeds without a notice.
    if (session->state == WTSDisconnected) {
      return std::optional<std::uint32_t>();
    }
    // For the console session, LeaveConsole does the disconnecting and adds the console-disconnect
    // notice.
    if (table.console == id) {
      LeaveConsole(table, notices);
    } else {
      session->state = WTSDisconnected;
      session->station.clear();
      notices.push_back({WTS_REMOTE_DISCONNECT, id});
    }
    return std::optional<std::uint32_t>();
  });
  if (error) {
    return {*error, {}};
  }
  Queue(notices);
  return {};
}

SessionManager::Reply SessionManager::Notify(std::uint32_t id, std::uint32_t type) {
  const std::lock_guard lock(changes_);
  // The table is only read, to check that the session exists, and nothing in it changes.
  const std::optional<SessionTableData> table = detail::ReadSessionTable();
  if (!table || !std::any_of(table->sessions.begin(), table->sessions.end(),
                             [id](const SessionRecord& session) { return session.id == id; })) {
    return {ERROR_CTX_WINSTATION_NOT_FOUND, {}};
  }
  Queue({{type, id}});
  return {};
}

// The caller holds changes_.
SessionManager::Reply SessionManager::Logoff(std::uint32_t id) {
  std::optional<SessionTableData> before = detail::ReadSessionTable();
  if (!before || before->Find(id) == nullptr) {
    return {ERROR_CTX_WINSTATION_NOT_FOUND, {}};
  }
  // The session's windows see the changes before it in their order, then its end.
  AwaitQueuedNotices();
  // When no window was told, the programs get no time to end on their own.
  const std::size_t told = delivery_->EndSession(id);
  EndSessionProcesses(id, told != 0 ? RealDuration(kEndSessionWait) : std::chrono::nanoseconds(0));
  // The record goes only after the session's programs were ended.
  const std::optional<std::uint32_t> error = ChangeTable([id](SessionTableData& table) {
    std::erase_if(table.sessions, [id](const SessionRecord& session) { return session.id == id; });
    if (table.console == id) {
      table.console = kNoConsoleSession;
    }
    return std::optional<std::uint32_t>();
  });
  if (error) {
    return {*error, {}};
  }
  // What started in the session while it ended; nothing starts there from now on.
  EndSessionProcesses(id, std::chrono::nanoseconds(0));
  RemoveSessionNamespace(id);
  Queue({{WTS_SESSION_LOGOFF, id}});
  return {};
}

void SessionManager::EndSessionProcesses(std::uint32_t id, std::chrono::nanoseconds ownEnd) {
  // A program that ends may start another first (a server its player, say): the session is
  // looked at again until nothing runs in it, within a bound for a program that keeps doing so.
  constexpr int kMostRounds = 10;
  // Only the first round grants the time to end on their own; later rounds end what is left at
  // once, for at most ten rounds.
  for (int round = 0; round < kMostRounds; ++round) {
    std::vector<detail::ProcessIdentity> processes;
    for (const detail::RootProcess& process : detail::ListRootProcesses()) {
      // The manager itself is never ended, even when its own environment names the session.
      if (process.sessionId == id && process.identity != detail::ThisProcess()) {
        processes.push_back(process.identity);
      }
    }
    if (processes.empty()) {
      return;
    }
    detail::EndProcesses(processes, round == 0 ? ownEnd : std::chrono::nanoseconds(0),
                         kLogoffGrace);
  }
}

void SessionManager::Queue(const std::vector<Notice>& notices) {
  // Registrations are read when a notice is queued, so a window that registers later does not get
  // the notices already queued.
  const std::vector<detail::NoticeRegistration> registrations =
      detail::ParseLiveRegistrations(detail::RegistrationFile().Read());
  std::vector<AddressedNotice> addressed;
  for (const Notice& notice : notices) {
    AddressedNotice& entry = addressed.emplace_back(AddressedNotice{notice, {}});
    for (const detail::NoticeRegistration& window : registrations) {
      if (window.flags == NOTIFY_FOR_ALL_SESSIONS || window.sessionId == notice.sessionId) {
        entry.windows.push_back(window.window);
      }
    }
  }
  {
    const std::lock_guard lock(noticesMutex_);
    notices_.insert(notices_.end(), addressed.begin(), addressed.end());
    // queuedNotices_ counts every notice ever queued, and postedNotices_ counts those posted;
    // AwaitQueuedNotices compares the two.
    queuedNotices_ += addressed.size();
  }
  noticesQueued_.notify_all();
}

void SessionManager::AwaitQueuedNotices() {
  std::unique_lock lock(noticesMutex_);
  const std::uint64_t queued = queuedNotices_;
  // Waits only for what was queued before the call; with 7 queued and 5 posted, it waits for two
  // more posts, however many are queued meanwhile.
  noticesPosted_.wait(lock, [this, queued] { return postedNotices_ >= queued; });
}

void SessionManager::DeliverNotices() {
  std::unique_lock lock(noticesMutex_);
  for (;;) {
    noticesQueued_.wait(lock, [this] { return stopping_ || !notices_.empty(); });
    if (notices_.empty()) {
      return;
    }
    const AddressedNotice next = std::move(notices_.front());
    notices_.pop_front();
    // The lock is released while posting, so a slow delivery does not hold up Queue.
    lock.unlock();
    for (const std::uint32_t window : next.windows) {
      delivery_->PostSessionChange(window, next.notice.type, next.notice.sessionId);
    }
    lock.lock();
    // The count rises only after every window of the notice was posted.
    ++postedNotices_;
    noticesPosted_.notify_all();
  }
}

void SessionManager::StartStartupPrograms(std::uint32_t id, const std::string& user) {
  // A machine's root runs a session's programs as its user; a test's root runs them as its own.
  const bool machineRoot = std::getenv("PLATFORM_ROOT") == nullptr;
  const std::string text = StartupFile().Read();
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    detail::LaunchSpec spec;
    // Each line holds one program's fields; empty lines are skipped below.
    spec.arguments = SplitRecordFields(line);
    spec.sessionId = id;
    spec.detached = true;
    if (machineRoot) {
      spec.user = user;
    }
    if (!spec.arguments.empty()) {
      detail::LaunchProgram(spec);
    }
  }
}

bool RegisterStartupProgram(const std::vector<std::string>& arguments) {
  // Every word must be a record name, so the line it is joined into splits back into the same
  // words.
  if (arguments.empty() || !std::all_of(arguments.begin(), arguments.end(), [](const auto& word) {
        return detail::IsRecordName(word);
      })) {
    return false;
  }
  return StartupFile().Update([&arguments](std::string& text) {
    text += JoinRecordFields(arguments) + "\n";
    return true;
  });
}

std::optional<SessionControl> SessionControl::Connect() {
  ControlConnection connection = ControlConnection::Connect(SessionManager::SocketPath());
  if (!connection) {
    return std::nullopt;
  }
  return SessionControl(std::move(connection));
}

SessionControl::Result SessionControl::Ask(const std::string& request) {
  const std::optional<std::string> answer = connection_.Request(request);
  if (!answer) {
    return {ERROR_BROKEN_PIPE, {}};
  }
  const std::vector<std::string> fields = SplitRecordFields(*answer);
  if (!fields.empty() && fields[0] == "ok") {
    return {ERROR_SUCCESS, fields.size() > 1 ? fields[1] : std::string()};
  }
  // An error without a readable code is reported as ERROR_INVALID_PARAMETER, since from_chars
  // leaves error as it is when it fails.
  std::uint32_t error = ERROR_INVALID_PARAMETER;
  if (fields.size() > 1) {
    std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), error);
  }
  return {error, {}};
}

SessionControl::Result SessionControl::Logon(const std::string& user, bool console) {
  return Ask(JoinRecordFields({"logon", user, console ? "1" : "0"}));
}
SessionControl::Result SessionControl::Logoff(std::uint32_t id) {
  return Ask(JoinRecordFields({"logoff", std::to_string(id)}));
}
SessionControl::Result SessionControl::ConnectSession(std::uint32_t id, bool console) {
  return Ask(JoinRecordFields({"connect", std::to_string(id), console ? "1" : "0"}));
}
SessionControl::Result SessionControl::Disconnect(std::uint32_t id) {
  return Ask(JoinRecordFields({"disconnect", std::to_string(id)}));
}
SessionControl::Result SessionControl::Lock(std::uint32_t id) {
  return Ask(JoinRecordFields({"lock", std::to_string(id)}));
}
SessionControl::Result SessionControl::Unlock(std::uint32_t id) {
  return Ask(JoinRecordFields({"unlock", std::to_string(id)}));
}
SessionControl::Result SessionControl::RemoteControl(std::uint32_t id) {
  return Ask(JoinRecordFields({"remote-control", std::to_string(id)}));
}
SessionControl::Result SessionControl::SwitchConsole(std::uint32_t id) {
  return Ask(JoinRecordFields({"console", std::to_string(id)}));
}
SessionControl::Result SessionControl::Shutdown() { return Ask("shutdown"); }

}  // namespace platform
