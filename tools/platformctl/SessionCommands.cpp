/*
 * Implements the session, service, event log and virtual remote commands of platformctl, listed
 * with their usage and help in the SessionCommands table. start and plug-remote launch this same
 * program in the background with a hidden run-* command, and the child reports readiness by
 * writing one line on the pipe named by --ready-fd. Session commands reach the running session
 * manager through SessionControl, and service commands use the service control functions. Both
 * kinds first check that the platform root directory exists. The exit code is 0 on success, 1 from
 * Fail and 2 from Usage.
 */
#include "tools/platformctl/SessionCommands.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <system_error>

#include "platform/base/Process.h"
#include "platform/base/Text.h"
#include "platform/kernel/ChildProcess.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Posix.h"
#include "platform/kernel/Root.h"
#include "platform/kernel/Wait.h"
#include "platform/services/EventLog.h"
#include "platform/services/ServiceControl.h"
#include "platform/services/ServiceManager.h"
#include "platform/sessions/ControlChannel.h"
#include "platform/sessions/SessionManager.h"
#include "platform/sessions/Sessions.h"
#include "tools/virtual-remote/VirtualRemote.h"

namespace platformctl {
namespace {

using namespace platform;

// RunRemote creates the event under this name and UnplugRemote opens it, so the two processes meet
// on it.
constexpr const char* kUnplugEvent = "Global\\PlatformctlUnplugRemote";
// Real time for a manager to say it is ready.
constexpr int kReadyMilliseconds = 30000;

// Decimal only, with no sign or spaces, the whole text consumed and overflow rejected: "12" gives
// 12, while "12a", "-1" and "4294967296" give nothing.
std::optional<std::uint32_t> NumberOf(const std::string& text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size()
             ? std::optional(value)
             : std::nullopt;
}

std::string Describe(std::uint32_t error) {
  // Codes not listed read "failed"; every text is followed by the number, so ERROR_ACCESS_DENIED
  // prints "access denied (error 5)".
  static const std::map<std::uint32_t, std::string> kTexts = {
      {ERROR_ACCESS_DENIED, "access denied"},
      {ERROR_FILE_NOT_FOUND, "the program was not found"},
      {ERROR_INVALID_PARAMETER, "the request was not understood"},
      {ERROR_CTX_WINSTATION_NOT_FOUND, "no such session"},
      {ERROR_SERVICE_DOES_NOT_EXIST, "no such service"},
      {ERROR_SERVICE_ALREADY_RUNNING, "the service runs already"},
      {ERROR_SERVICE_NOT_ACTIVE, "the service does not run"},
      {ERROR_SERVICE_CANNOT_ACCEPT_CTRL, "the service cannot take a control now"},
      {ERROR_INVALID_SERVICE_CONTROL, "the service does not take that control"},
      {ERROR_SERVICE_MARKED_FOR_DELETE, "the service is marked for deletion"},
      {ERROR_SERVICE_EXISTS, "a service of that name exists"},
      {ERROR_SERVICE_REQUEST_TIMEOUT, "the service did not answer in time"},
      {ERROR_INVALID_SERVICE_NAME, "not a service name"},
      {ERROR_SERVICE_DISABLED, "the service is disabled"},
      {ERROR_BROKEN_PIPE, "the manager went away"},
      {RPC_S_SERVER_UNAVAILABLE, "no service manager runs for the root"},
  };
  const auto found = kTexts.find(error);
  return (found != kTexts.end() ? found->second : "failed") + " (error " + std::to_string(error) +
         ")";
}

// Exit code 1: the request was well formed but could not be carried out.
int Fail(std::ostream& err, const std::string& what) {
  err << "platformctl: " << what << "\n";
  return 1;
}

// Exit code 2: the words did not match the command's usage, which is printed.
int Usage(std::ostream& err, const char* usage) {
  err << "usage: platformctl " << usage << "\n";
  return 2;
}

// Nothing when the root exists; otherwise the exit code after saying so.
std::optional<int> NeedRoot(std::ostream& err) {
  // Only checks PlatformRootLocation; nothing is created here.
  const std::filesystem::path root = PlatformRootLocation();
  std::error_code error;
  if (!std::filesystem::is_directory(root, error)) {
    return Fail(err, "no platform root at " + root.string() + " (platformctl start makes one)");
  }
  return std::nullopt;
}

// The session manager of the root, or the exit code after saying what is missing.
std::optional<int> WithSessionManager(
    std::ostream& err, const std::function<SessionControl::Result(SessionControl&)>& request,
    const std::string& subject, std::ostream& out, bool printValue) {
  // Every path below returns a code, never nothing, so callers dereference the result without
  // checking.
  if (const std::optional<int> missing = NeedRoot(err)) {
    return missing;
  }
  // No connection means no manager listens for this root, which is reported apart from errors of
  // the request itself.
  std::optional<SessionControl> control = SessionControl::Connect();
  if (!control) {
    return Fail(err, "no session manager runs for the root at " + PlatformRootLocation().string() +
                         " (platformctl start starts one)");
  }
  const SessionControl::Result result = request(*control);
  if (result.error != ERROR_SUCCESS) {
    return Fail(err, subject + ": " + Describe(result.error));
  }
  // Only logon asks for the value, which its help describes as the new session's id.
  if (printValue) {
    out << result.value << "\n";
  }
  return 0;
}

// Writes the line on the descriptor that --ready-fd names, for the platformctl that started
// this one in the background (LaunchInBackground).
void SayReady(const Words& words, const std::string& line) {
  // Only the exact pair "--ready-fd N" is honoured; with any other words, such as none when run by
  // hand, no line is written.
  if (words.size() == 2 && words[0] == "--ready-fd") {
    if (const std::optional<std::uint32_t> descriptor = NumberOf(words[1])) {
      // The descriptor goes to a UniqueFd for one write; a short or failed write is ignored, and
      // the waiting parent then finds no complete line.
      const detail::UniqueFd ready(static_cast<int>(*descriptor));
      const std::string text = line + "\n";
      const ssize_t ignored = write(ready.Get(), text.data(), text.size());
      static_cast<void>(ignored);
    }
  }
}

int RunSessionManager(const Words& words, std::ostream&, std::ostream& err) {
  // Start gives nothing when another manager already holds this root; the child then exits without
  // writing, so the launching platformctl sees the pipe close.
  const auto manager = SessionManager::Start(MakeWindowDelivery());
  if (!manager) {
    return Fail(err, "a session manager runs already for this root");
  }
  // "ready" is written only after Start has succeeded and before Run is entered.
  SayReady(words, "ready");
  manager->Run();
  return 0;
}

int RunServiceManager(const Words& words, std::ostream&, std::ostream& err) {
  // Same order as the session manager: start, report ready, then run.
  const auto manager = ServiceManager::Start();
  if (!manager) {
    return Fail(err, "a service manager runs already for this root");
  }
  SayReady(words, "ready");
  manager->Run();
  return 0;
}

// Starts this program with `command` in the background and waits for the line it says once it
// is ready; nothing when it fails first.
std::optional<std::string> LaunchInBackground(
    const char* command, const std::map<std::string, std::string>& environment) {
  int ends[2];
  // O_CLOEXEC keeps both ends out of any exec'd program unless passed on explicitly, as the write
  // end is through spec.inherited.
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  const detail::UniqueFd readEnd(ends[0]);
  detail::UniqueFd writeEnd(ends[1]);
  detail::LaunchSpec spec;
  // The child is this same executable running the hidden command, told to report on descriptor 3.
  spec.arguments = {ToUtf8(ModulePath()), command, "--ready-fd", "3"};
  spec.environment = environment;
  spec.detached = true;
  spec.quiet = true;
  spec.inherited = writeEnd.Get();
  const detail::Launched launched = detail::LaunchProgram(spec);
  // The parent closes its copy of the write end so that read returns 0 once the child has exited
  // or closed its end, instead of blocking.
  writeEnd.Reset();
  pollfd ready{readEnd.Get(), POLLIN, 0};
  char line[512] = {};
  // Reading is skipped, leaving length 0, when the launch failed or nothing arrived within
  // kReadyMilliseconds; one read of at most 511 bytes keeps the buffer NUL-terminated.
  const ssize_t length = launched.error == ERROR_SUCCESS && poll(&ready, 1, kReadyMilliseconds) == 1
                             ? read(readEnd.Get(), line, sizeof line - 1)
                             : 0;
  // A line needs at least one character plus its newline: "ready\n" (6 bytes) gives "ready", while
  // a lone "\n", no data or a read error of -1 gives nothing.
  if (length <= 1 || line[length - 1] != '\n') {
    return std::nullopt;
  }
  return std::string(line, static_cast<std::size_t>(length - 1));
}

int Start(const Words& words, std::ostream& out, std::ostream& err) {
  // The only word accepted is "--virtual-hid", at most once.
  if (words.size() > 1 || (words.size() == 1 && words[0] != "--virtual-hid")) {
    return Usage(err, "start [--virtual-hid]");
  }
  const std::filesystem::path& root = PlatformRoot();
  std::map<std::string, std::string> environment;
  if (!words.empty()) {
    // The same environment goes to both managers, so both see PLATFORM_HID=virtual.
    environment["PLATFORM_HID"] = "virtual";
  }
  // The session manager is launched and confirmed ready before the service manager is launched.
  if (LaunchInBackground("run-session-manager", environment) != "ready") {
    return Fail(
        err, "the session manager of " + root.string() + " did not start (does one run already?)");
  }
  if (LaunchInBackground("run-service-manager", environment) != "ready") {
    return Fail(
        err, "the service manager of " + root.string() + " did not start (does one run already?)");
  }
  out << "root " << root.string() << " ready\n";
  return 0;
}

// Waits until the process that holds the lock file has ended.
void WaitForEnd(const std::filesystem::path& lockFile) {
  // The lock returned by Take is discarded, so it is let go again at the end of this statement.
  detail::FileLock::Take(lockFile, detail::FileLock::Wait::Yes);
}

int Shutdown(const Words& words, std::ostream& out, std::ostream& err) {
  if (!words.empty()) {
    return Usage(err, "shutdown");
  }
  if (const std::optional<int> missing = NeedRoot(err)) {
    return missing.value();
  }
  // Records whether either manager was found; with neither, the command fails.
  bool any = false;
  if (std::optional<SessionControl> control = SessionControl::Connect()) {
    // The session manager is shut down first, then the service manager below.
    const SessionControl::Result result = control->Shutdown();
    if (result.error != ERROR_SUCCESS) {
      return Fail(err, "session manager: " + Describe(result.error));
    }
    // The lock file sits beside the manager's socket with ".lock" appended; waiting on it makes
    // shutdown return only once that manager's process has released it.
    WaitForEnd(SessionManager::SocketPath().string() + ".lock");
    any = true;
  }
  // A manager that cannot be opened for any reason other than access denied counts as not running
  // and is passed over.
  if (const HandleResult<ScHandle> manager = OpenSCManager({}, {}, SC_MANAGER_ALL_ACCESS);
      manager.handle) {
    if (const std::uint32_t error = ShutdownServiceManager(manager.handle);
        error != ERROR_SUCCESS) {
      return Fail(err, "service manager: " + Describe(error));
    }
    WaitForEnd(ServiceManager::SocketPath().string() + ".lock");
    any = true;
  } else if (manager.error == ERROR_ACCESS_DENIED) {
    return Fail(err, "service manager: " + Describe(manager.error));
  }
  if (!any) {
    return Fail(err, "no manager runs for the root at " + PlatformRootLocation().string());
  }
  out << "stopped\n";
  return 0;
}

int Logon(const Words& words, std::ostream& out, std::ostream& err) {
  // USER is required, and "--console" is accepted only as the second word.
  if (words.empty() || words.size() > 2 || (words.size() == 2 && words[1] != "--console")) {
    return Usage(err, "logon USER [--console]");
  }
  const bool console = words.size() == 2;
  // WithSessionManager always yields a code; with printValue set, the manager's value is printed
  // on success.
  return *WithSessionManager(
      err, [&](SessionControl& control) { return control.Logon(words[0], console); },
      "logon of " + words[0], out, true);
}

// The commands that take one session id.
template <SessionControl::Result (SessionControl::*Request)(std::uint32_t)>
int OnSession(const Words& words, std::ostream& out, std::ostream& err, const char* usage) {
  // Exactly one word, which must be a decimal session id.
  const std::optional<std::uint32_t> id = words.size() == 1 ? NumberOf(words[0]) : std::nullopt;
  if (!id) {
    return Usage(err, usage);
  }
  const std::optional<int> code = WithSessionManager(
      err, [&](SessionControl& control) { return (control.*Request)(*id); }, "session " + words[0],
      out, false);
  // "done" is printed only on success; a failure was already reported by WithSessionManager.
  if (*code == 0) {
    out << "done\n";
  }
  return *code;
}

int Connect(const Words& words, std::ostream& out, std::ostream& err) {
  const std::optional<std::uint32_t> id =
      !words.empty() && words.size() <= 2 ? NumberOf(words[0]) : std::nullopt;
  if (!id || (words.size() == 2 && words[1] != "--console")) {
    return Usage(err, "connect SESSION [--console]");
  }
  const bool console = words.size() == 2;
  const std::optional<int> code = WithSessionManager(
      err, [&](SessionControl& control) { return control.ConnectSession(*id, console); },
      "session " + words[0], out, false);
  if (*code == 0) {
    out << "done\n";
  }
  return *code;
}

int Sessions(const Words& words, std::ostream& out, std::ostream& err) {
  if (!words.empty()) {
    return Usage(err, "sessions");
  }
  if (const std::optional<int> missing = NeedRoot(err)) {
    return *missing;
  }
  const std::optional<std::vector<WTS_SESSION_INFO>> sessions = WTSEnumerateSessions();
  if (!sessions) {
    return Fail(err, "no session manager has made the session table of the root at " +
                         PlatformRootLocation().string());
  }
  // The console session id is read once and compared with each row to add the " console" mark.
  const std::uint32_t console = WTSGetActiveConsoleSessionId();
  for (const WTS_SESSION_INFO& session : *sessions) {
    // One line per session, for example "3 <state> - - console" for a console session with no
    // station or user name, since empty fields print as "-".
    out << session.SessionId << ' ' << ConnectStateName(session.State) << ' '
        << (session.WinStationName.empty() ? "-" : ToUtf8(session.WinStationName)) << ' '
        << (session.UserName.empty() ? "-" : ToUtf8(session.UserName))
        << (session.SessionId == console ? " console" : "") << "\n";
  }
  return 0;
}

int Processes(const Words& words, std::ostream& out, std::ostream& err) {
  // No word lists every process; one word must be a session id.
  const std::optional<std::uint32_t> only = words.size() == 1 ? NumberOf(words[0]) : std::nullopt;
  if (words.size() > 1 || (words.size() == 1 && !only)) {
    return Usage(err, "processes [SESSION]");
  }
  if (const std::optional<int> missing = NeedRoot(err)) {
    return *missing;
  }
  if (only) {
    // A named session must be in the session table, so filtering on an unknown id fails instead of
    // printing nothing.
    const std::optional<std::vector<WTS_SESSION_INFO>> sessions = WTSEnumerateSessions();
    if (!sessions || std::none_of(sessions->begin(), sessions->end(), [&](const auto& session) {
          return session.SessionId == *only;
        })) {
      return Fail(err, "session " + words[0] + ": " + Describe(ERROR_CTX_WINSTATION_NOT_FOUND));
    }
  }
  for (const WTS_PROCESS_INFO& process :
       WTSEnumerateProcesses().value_or(std::vector<WTS_PROCESS_INFO>{})) {
    if (!only || process.SessionId == *only) {
      out << process.SessionId << ' ' << process.ProcessId << ' ' << ToUtf8(process.ProcessName)
          << "\n";
    }
  }
  return 0;
}

int RegisterStartup(const Words& words, std::ostream& out, std::ostream& err) {
  if (words.empty()) {
    return Usage(err, "register-startup PROGRAM [ARGUMENT]...");
  }
  if (const std::optional<int> missing = NeedRoot(err)) {
    return *missing;
  }
  // Every word, the program included, is passed on as the start-up command line.
  if (!RegisterStartupProgram(words)) {
    return Fail(err, "the start-up program could not be registered");
  }
  out << "registered\n";
  return 0;
}

// Opens the manager, and the service when a name is given, with these rights; runs `action`.
int WithService(
    std::ostream& err, const std::string& name, std::uint32_t managerRights,
    std::uint32_t serviceRights,
    const std::function<int(const ScHandle& manager, const ScHandle& service)>& action) {
  // Rights are requested separately for the manager and for the service, so each command asks only
  // for what its action needs.
  if (const std::optional<int> missing = NeedRoot(err)) {
    return *missing;
  }
  const HandleResult<ScHandle> manager = OpenSCManager({}, {}, managerRights);
  if (!manager.handle) {
    return Fail(err, "service manager: " + Describe(manager.error));
  }
  // An empty name runs the action with an empty service handle, for commands that only need the
  // manager.
  if (name.empty()) {
    return action(manager.handle, ScHandle());
  }
  const HandleResult<ScHandle> service = OpenService(manager.handle, FromUtf8(name), serviceRights);
  if (!service.handle) {
    return Fail(err, "service " + name + ": " + Describe(service.error));
  }
  return action(manager.handle, service.handle);
}

std::string StateName(std::uint32_t state) {
  // The array index is the state value: SERVICE_STOPPED (1) through SERVICE_PAUSED (7) fill slots
  // 1 to 7, and 0 or anything beyond 7 prints "unknown".
  static const char* const kNames[] = {"unknown",       "stopped", "start-pending",
                                       "stop-pending",  "running", "continue-pending",
                                       "pause-pending", "paused"};
  return state < std::size(kNames) ? kNames[state] : "unknown";
}

int Services(const Words& words, std::ostream& out, std::ostream& err) {
  if (!words.empty()) {
    return Usage(err, "services");
  }
  return WithService(err, {}, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE, 0,
                     [&](const ScHandle& manager, const ScHandle&) {
                       std::vector<ENUM_SERVICE_STATUS> services;
                       // A nonzero return is the error code.
                       if (const std::uint32_t error = EnumServicesStatus(manager, services)) {
                         return Fail(err, "services: " + Describe(error));
                       }
                       for (const ENUM_SERVICE_STATUS& service : services) {
                         out << ToUtf8(service.lpServiceName) << ' '
                             << StateName(service.ServiceStatus.dwCurrentState) << ' '
                             << ToUtf8(service.lpDisplayName) << "\n";
                       }
                       return 0;
                     });
}

int InstallService(const Words& words, std::ostream& out, std::ostream& err) {
  Words command = words;
  // "--auto" counts only as the last word, and it is dropped before the count check, so "NAME
  // PROGRAM --auto" still has two words left.
  const bool automatic = !command.empty() && command.back() == "--auto";
  if (automatic) {
    command.pop_back();
  }
  if (command.size() < 2) {
    return Usage(err, "install-service NAME PROGRAM [ARGUMENT]... [--auto]");
  }
  ServiceConfig config;
  config.serviceName = FromUtf8(command[0]);
  config.startType = automatic ? SERVICE_AUTO_START : SERVICE_DEMAND_START;
  // Only the program is quoted, so a path with spaces stays one word; arguments follow with single
  // spaces and no quoting, so "svc /opt/my prog -v x" gives "\"/opt/my prog\" -v x"... in practice
  // each shell word is one element, giving "\"PROGRAM\" -v x".
  std::string line = "\"" + command[1] + "\"";
  for (std::size_t at = 2; at < command.size(); ++at) {
    line += " " + command[at];
  }
  config.binaryPathName = FromUtf8(line);
  return WithService(err, {}, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE, 0,
                     [&](const ScHandle& manager, const ScHandle&) {
                       const HandleResult<ScHandle> service =
                           CreateService(manager, config, SERVICE_ALL_ACCESS);
                       if (!service.handle) {
                         return Fail(err, "service " + command[0] + ": " + Describe(service.error));
                       }
                       out << "installed\n";
                       return 0;
                     });
}

int DeleteServiceCommand(const Words& words, std::ostream& out, std::ostream& err) {
  if (words.size() != 1) {
    return Usage(err, "delete-service NAME");
  }
  // Only the DELETE right is requested on the service.
  return WithService(err, words[0], SC_MANAGER_CONNECT, DELETE,
                     [&](const ScHandle&, const ScHandle& service) {
                       if (const std::uint32_t error = DeleteService(service)) {
                         return Fail(err, "service " + words[0] + ": " + Describe(error));
                       }
                       out << "deleted\n";
                       return 0;
                     });
}

int AllowService(const Words& words, std::ostream& out, std::ostream& err) {
  static const std::map<std::string, std::uint32_t> kRights = {{"start", SERVICE_START},
                                                               {"stop", SERVICE_STOP},
                                                               {"pause", SERVICE_PAUSE_CONTINUE},
                                                               {"config", SERVICE_CHANGE_CONFIG}};
  std::uint32_t rights = 0;
  // Each word after NAME adds one right, so "allow-service svc start stop" gives SERVICE_START |
  // SERVICE_STOP, and NAME alone gives 0; an unknown word stops the command before anything is
  // opened.
  for (std::size_t at = 1; at < words.size(); ++at) {
    const auto found = kRights.find(words[at]);
    if (found == kRights.end()) {
      return Usage(err, "allow-service NAME [start] [stop] [pause] [config]");
    }
    rights |= found->second;
  }
  // Checked after the loop, which does nothing on an empty list.
  if (words.empty()) {
    return Usage(err, "allow-service NAME [start] [stop] [pause] [config]");
  }
  // WRITE_DAC is requested because setting user rights changes the service's access control.
  return WithService(err, words[0], SC_MANAGER_CONNECT, WRITE_DAC,
                     [&](const ScHandle&, const ScHandle& service) {
                       if (const std::uint32_t error = SetServiceUserRights(service, rights)) {
                         return Fail(err, "service " + words[0] + ": " + Describe(error));
                       }
                       out << "allowed\n";
                       return 0;
                     });
}

int StartServiceCommand(const Words& words, std::ostream& out, std::ostream& err) {
  if (words.empty()) {
    return Usage(err, "start-service NAME [ARGUMENT]...");
  }
  std::vector<std::u16string> arguments;
  // The words after NAME become the service's start arguments, converted to UTF-16.
  for (std::size_t at = 1; at < words.size(); ++at) {
    arguments.push_back(FromUtf8(words[at]));
  }
  return WithService(err, words[0], SC_MANAGER_CONNECT, SERVICE_START,
                     [&](const ScHandle&, const ScHandle& service) {
                       if (const std::uint32_t error = StartService(service, arguments)) {
                         return Fail(err, "service " + words[0] + ": " + Describe(error));
                       }
                       out << "started\n";
                       return 0;
                     });
}

int StopServiceCommand(const Words& words, std::ostream& out, std::ostream& err) {
  if (words.size() != 1) {
    return Usage(err, "stop-service NAME");
  }
  return WithService(
      err, words[0], SC_MANAGER_CONNECT, SERVICE_STOP,
      [&](const ScHandle&, const ScHandle& service) {
        SERVICE_STATUS status;
        if (const std::uint32_t error = ControlService(service, SERVICE_CONTROL_STOP, status)) {
          return Fail(err, "service " + words[0] + ": " + Describe(error));
        }
        // Prints the state reported in status after the stop control was accepted, which need not
        // be "stopped" yet.
        out << StateName(status.dwCurrentState) << "\n";
        return 0;
      });
}

int EventLog(const Words& words, std::ostream& out, std::ostream& err) {
  if (!words.empty()) {
    return Usage(err, "eventlog");
  }
  if (const std::optional<int> missing = NeedRoot(err)) {
    return *missing;
  }
  // One line per record: time, source, type name, event id, then each string.
  for (const EventLogRecord& record : ReadEventLog()) {
    out << record.timeWritten << ' ' << ToUtf8(record.source) << ' ' << EventTypeName(record.type)
        << ' ' << record.eventId;
    for (const std::u16string& text : record.strings) {
      out << ' ' << ToUtf8(text);
    }
    out << "\n";
  }
  return 0;
}

// The lock that the holder of the virtual remote keeps while it runs.
std::filesystem::path RemoteLockPath() { return PlatformRoot() / "virtual-remote.lock"; }

// Holds a plugged virtual remote until unplug-remote sets the unplug event.
int RunRemote(const Words& words, std::ostream&, std::ostream& err) {
  // Wait::No makes a second run-remote fail at once instead of waiting for the first one to end.
  const detail::FileLock held =
      detail::FileLock::Take(RemoteLockPath(), detail::FileLock::Wait::No);
  // Auto-reset and initially unset; alreadyExisted means another process made the event first.
  const HandleResult<Event> unplug = Event::Create(EventReset::Auto, false, FromUtf8(kUnplugEvent));
  if (!held || !unplug.handle || unplug.alreadyExisted) {
    return Fail(err, "a virtual remote is plugged already");
  }
  VirtualRemote remote;
  const std::string plugged = remote.Command("plug");
  // The remote answers "plugged <name>" on success; any other reply is passed through as the
  // error.
  if (!plugged.starts_with("plugged ")) {
    return Fail(err, plugged);
  }
  // "plugged " is eight characters, so substr(8) leaves only the name, which reaches PlugRemote
  // through the ready pipe.
  SayReady(words, plugged.substr(8));
  // Blocks until UnplugRemote sets the event, then quits the remote; the lock stays held until
  // this function returns, which is what UnplugRemote waits for.
  WaitForObject(unplug.handle.Ref(), kInfinite);
  remote.Command("quit");
  return 0;
}

int PlugRemote(const Words& words, std::ostream& out, std::ostream& err) {
  if (!words.empty()) {
    return Usage(err, "plug-remote");
  }
  if (const std::optional<int> missing = NeedRoot(err)) {
    return *missing;
  }
  // The name is the ready line the run-remote child wrote.
  const std::optional<std::string> name =
      LaunchInBackground("run-remote", {{"PLATFORM_HID", "virtual"}});
  if (!name) {
    return Fail(err, "the virtual remote was not plugged (is one plugged already?)");
  }
  out << "plugged " << *name << "\n";
  return 0;
}

int UnplugRemote(const Words& words, std::ostream& out, std::ostream& err) {
  if (!words.empty()) {
    return Usage(err, "unplug-remote");
  }
  if (const std::optional<int> missing = NeedRoot(err)) {
    return *missing;
  }
  // Opening fails when no RunRemote has created the event, that is when no remote is plugged.
  const HandleResult<Event> unplug = Event::Open(FromUtf8(kUnplugEvent));
  if (!unplug.handle) {
    return Fail(err, "no virtual remote is plugged");
  }
  // Setting the event wakes the Wait in RunRemote.
  unplug.handle.Set();
  // Unplugged once its holder has ended.
  WaitForEnd(RemoteLockPath());
  out << "unplugged\n";
  return 0;
}

// These five adapt OnSession to the common command signature, each with its SessionControl request
// and its usage text.
int Logoff(const Words& w, std::ostream& o, std::ostream& e) {
  return OnSession<&SessionControl::Logoff>(w, o, e, "logoff SESSION");
}
int Disconnect(const Words& w, std::ostream& o, std::ostream& e) {
  return OnSession<&SessionControl::Disconnect>(w, o, e, "disconnect SESSION");
}
int Lock(const Words& w, std::ostream& o, std::ostream& e) {
  return OnSession<&SessionControl::Lock>(w, o, e, "lock SESSION");
}
int Unlock(const Words& w, std::ostream& o, std::ostream& e) {
  return OnSession<&SessionControl::Unlock>(w, o, e, "unlock SESSION");
}
int SwitchConsole(const Words& w, std::ostream& o, std::ostream& e) {
  return OnSession<&SessionControl::SwitchConsole>(w, o, e, "console SESSION");
}

}  // namespace

void PrintSessionCommandHelp(std::ostream& out) {
  out << "commands on the sessions, services and devices of the platform root:\n";
  for (const SessionCommand& command : SessionCommands()) {
    // Entries with empty help are hidden, as are the three run-* commands that LaunchInBackground
    // starts.
    if (command.help[0] != '\0') {
      // A space is written only when the command has an argument shape.
      out << "  " << command.name << (command.arguments[0] != '\0' ? " " : "") << command.arguments
          << "\n      " << command.help << "\n";
    }
  }
}

const std::vector<SessionCommand>& SessionCommands() {
  // Table order is the order of the help text, and names are matched exactly, with the first match
  // taken by Run.
  static const std::vector<SessionCommand> kCommands = {
      {"start", "[--virtual-hid]",
       "make the root and start its session manager and service manager (with --virtual-hid they "
       "watch virtual HID devices)",
       Start},
      {"shutdown", "",
       "stop the root's managers: every session is logged off, every service stopped", Shutdown},
      {"logon", "USER [--console]", "log USER on in a new session; prints its id", Logon},
      {"logoff", "SESSION", "log the session off: its windows are told, its processes end", Logoff},
      {"connect", "SESSION [--console]", "connect the session, remotely or at the console",
       Connect},
      {"disconnect", "SESSION", "disconnect the session", Disconnect},
      {"lock", "SESSION", "lock the session", Lock},
      {"unlock", "SESSION", "unlock the session", Unlock},
      {"console", "SESSION", "switch the console to the session", SwitchConsole},
      {"sessions", "", "list the sessions: id, state, station, user, and which is at the console",
       Sessions},
      {"processes", "[SESSION]", "list the processes: session, id, image name", Processes},
      {"register-startup", "PROGRAM [ARGUMENT]...", "run the program in every new session",
       RegisterStartup},
      {"services", "", "list the services: name, state, display name", Services},
      {"install-service", "NAME PROGRAM [ARGUMENT]... [--auto]",
       "install a service (demand start, or automatic)", InstallService},
      {"delete-service", "NAME", "delete the service (once it has stopped)", DeleteServiceCommand},
      {"allow-service", "NAME [start] [stop] [pause] [config]",
       "what users other than the administrator may do with the service", AllowService},
      {"start-service", "NAME [ARGUMENT]...", "start the service", StartServiceCommand},
      {"stop-service", "NAME", "send the service the stop control; prints its state",
       StopServiceCommand},
      {"eventlog", "", "print the event log: time, source, type, id, texts", EventLog},
      {"plug-remote", "", "plug a virtual remote in; prints its interface name", PlugRemote},
      {"unplug-remote", "", "unplug the virtual remote", UnplugRemote},
      {"run-session-manager", "", "", RunSessionManager},
      {"run-service-manager", "", "", RunServiceManager},
      {"run-remote", "", "", RunRemote},
  };
  return kCommands;
}

}  // namespace platformctl
