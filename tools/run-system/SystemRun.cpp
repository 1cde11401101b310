/*
 * Brings up a whole platform system under a fresh temporary root and tears it down again. Start
 * makes the root (environment, installed library, and program copies when other accounts need
 * them), launches the session and service managers as children that report readiness over a pipe,
 * registers the server and player application, logs the user on at the console, and starts the
 * service and tray. Each manager's process descriptor is kept so that Stop and
 * KillAndStartManagers can wait for its end. Stop acts only once a root exists and works
 * backwards: tray stop, manager shutdown, ending whatever of the root still runs, then removing
 * the root.
 */
#include "tools/run-system/SystemRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>

#include "platform/kernel/ChildProcess.h"
#include "platform/kernel/Root.h"
#include "platform/player/PlayerApplication.h"
#include "platform/services/ServiceControl.h"
#include "platform/sessions/RootProcesses.h"
#include "platform/sessions/SessionManager.h"

namespace {

using namespace std::chrono_literals;
using platform::detail::UniqueFd;

// Real time for a manager to say it is ready, for a registration to end, and for a manager to
// end once asked to.
constexpr int kReadyMilliseconds = 30000;
constexpr int kRunMilliseconds = 60000;
constexpr int kEndMilliseconds = 60000;
// What a process of the root left running gets to end when asked to, before it is killed.
constexpr auto kGrace = 2000ms;

// A process descriptor becomes readable when its process ends, so exactly one event within the
// wait means it ended; a timeout or a poll error gives false.
bool Ended(const UniqueFd& p_Process, int p_nMilliseconds) {
  pollfd l_Watch{p_Process.Get(), POLLIN, 0};
  return poll(&l_Watch, 1, p_nMilliseconds) == 1;
}

// Whether every account may pass through the folder and those above it.
bool EveryoneMayEnter(const std::filesystem::path& p_Folder) {
  // Walks from the folder up to the filesystem root, requiring the others-execute bit at each
  // step; a failed stat counts as no entry. A runtime folder of mode 0700 fails at its first step,
  // so RootParent falls back to the temporary folder.
  for (std::filesystem::path l_At = p_Folder;; l_At = l_At.parent_path()) {
    struct stat l_Status {};
    if (stat(l_At.c_str(), &l_Status) != 0 || (l_Status.st_mode & S_IXOTH) == 0) {
      return false;
    }
    // The filesystem root is its own parent, which ends the walk with success.
    if (l_At == l_At.parent_path()) {
      return true;
    }
  }
}

// The folder for a new root: the user's runtime folder, or the temporary one; one that every
// account may enter when the session's programs run as another account (a runtime folder is
// usually its user's alone).
std::filesystem::path RootParent(bool p_bEveryAccount) {
  // Only an absolute path naming an existing directory is used; an unset, empty or relative value
  // falls through to the temporary folder.
  const char* l_pRuntime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code l_Error;
  if (l_pRuntime != nullptr && *l_pRuntime == '/' &&
      std::filesystem::is_directory(l_pRuntime, l_Error) &&
      (!p_bEveryAccount || EveryoneMayEnter(l_pRuntime))) {
    return l_pRuntime;
  }
  return std::filesystem::temp_directory_path();
}

// The programs of a build that a session runs (besides the player application).
constexpr const char* kSessionPrograms[] = {"Tamsvard", "Ruvello",           "Peskarin",
                                            "Drennick", "Drennick.manifest", "libQuillomb.so"};

}  // namespace

// Another account is recorded only when this process runs as the superuser; an account with uid 0
// is dropped, so OtherAccounts then depends on m_bOtherAccounts alone.
SystemRun::SystemRun(SystemPrograms p_Programs) : m_Programs(std::move(p_Programs)) {
  if (geteuid() == 0) {
    m_Account = platform::detail::AccountOf(m_Programs.m_User);
    if (m_Account && m_Account->uid == 0) {
      m_Account.reset();
    }
  }
}

bool SystemRun::MakeRoot(std::ostream& p_Progress) {
  const std::filesystem::path l_Parent = RootParent(OtherAccounts());
  // mkdtemp replaces the six X's in place with a unique suffix and creates the folder, so the
  // template must be a writable buffer, hence the string's data.
  std::string l_Template = (l_Parent / "calvora-XXXXXX").string();
  if (mkdtemp(l_Template.data()) == nullptr) {
    p_Progress << "cannot make a platform root in " << l_Parent.string() << "\n";
    return false;
  }
  // From here Stop has a root to remove, so a failure in any later step still leaves cleanup to
  // Stop.
  m_Root = l_Template;
  // Every account whose programs run in the root enters it.
  chmod(m_Root.c_str(), 0755);
  // Every program of the system inherits these from here.
  setenv("PLATFORM_ROOT", m_Root.c_str(), 1);
  setenv("PLATFORM_HID", "virtual", 1);
  setenv("XDG_DATA_HOME", (m_Root / "data").c_str(), 1);
  // Values left in the caller's environment are removed so that every program of the new system
  // inherits none.
  unsetenv("PLATFORM_SESSION");
  unsetenv("PLATFORM_TIME_SCALE");
  p_Progress << "platform root " << m_Root.string() << "\n";

  // The user's library, where the player application looks for it.
  const std::filesystem::path l_Library = m_Root / "data" / "MediaPlayer" / "library.json";
  // The error_code overloads keep filesystem failures from throwing; any failing step, including a
  // copy that reports false, ends in the same message.
  std::error_code l_Error;
  std::filesystem::create_directories(l_Library.parent_path(), l_Error);
  if (l_Error || !std::filesystem::copy_file(m_Programs.m_Library, l_Library, l_Error) || l_Error ||
      chmod((m_Root / "data").c_str(), 0755) != 0 ||
      chmod(l_Library.parent_path().c_str(), 0755) != 0 || chmod(l_Library.c_str(), 0644) != 0) {
    p_Progress << "cannot install the library " << m_Programs.m_Library.string() << "\n";
    return false;
  }
  p_Progress << "library " << m_Programs.m_Library.filename().string() << " installed\n";
  // Program copies are made only when other accounts run the session's programs; otherwise the
  // library install is the last step.
  return !OtherAccounts() || CopyPrograms(p_Progress);
}

bool SystemRun::CopyPrograms(std::ostream& p_Progress) {
  // When every account can already reach the build folder and the player application's folder, the
  // programs run from where they are and nothing is copied.
  if (EveryoneMayEnter(m_Programs.m_Build) &&
      EveryoneMayEnter(m_Programs.m_PlayerApplication.parent_path())) {
    return true;
  }
  const std::filesystem::path l_Folder = m_Root / "programs";
  std::error_code l_Error;
  std::filesystem::create_directories(l_Folder, l_Error);
  // Manifests get 0644 since they are only read; every other file, the shared library included,
  // gets 0755 so other accounts can run or load it.
  const auto l_Copy = [&](const std::filesystem::path& p_Program) {
    const std::filesystem::path l_Copied = l_Folder / p_Program.filename();
    return std::filesystem::copy_file(p_Program, l_Copied, l_Error) && !l_Error &&
           chmod(l_Copied.c_str(), p_Program.extension() == ".manifest" ? 0644 : 0755) == 0;
  };
  // l_bCopied short-circuits, so the first failing copy skips all later ones; l_Error is shared by
  // every step and checked inside each copy.
  bool l_bCopied =
      !l_Error && chmod(l_Folder.c_str(), 0755) == 0 && l_Copy(m_Programs.m_PlayerApplication);
  for (const char* l_pProgram : kSessionPrograms) {
    l_bCopied = l_bCopied && l_Copy(m_Programs.m_Build / l_pProgram);
  }
  if (!l_bCopied) {
    p_Progress << "cannot copy the programs into " << l_Folder.string() << "\n";
    return false;
  }
  // From here every path to a session program, including those Start builds afterwards, points at
  // the copies.
  m_Programs.m_Build = l_Folder;
  m_Programs.m_PlayerApplication = l_Folder / m_Programs.m_PlayerApplication.filename();
  p_Progress << "programs copied for other accounts into " << l_Folder.string() << "\n";
  return true;
}

bool SystemRun::StartManager(const char* p_pCommand, std::ostream& p_Progress) {
  int l_Ends[2];
  // Both ends are close-on-exec; only the write end is handed to the child as its inherited
  // descriptor, and the arguments tell the manager to report on descriptor 3.
  if (pipe2(l_Ends, O_CLOEXEC) != 0) {
    return false;
  }
  const UniqueFd l_Read(l_Ends[0]);
  UniqueFd l_Write(l_Ends[1]);
  platform::detail::LaunchSpec l_Spec;
  l_Spec.arguments = {m_Programs.m_PlatformControl.string(), p_pCommand, "--ready-fd", "3"};
  l_Spec.inherited = l_Write.Get();
  l_Spec.quiet = true;
  // Out of the terminal's process group: Ctrl-C reaches this program, which stops it in turn.
  l_Spec.ownProcessGroup = true;
  platform::detail::Launched l_Launched = platform::detail::LaunchProgram(l_Spec);
  // The parent's write end is closed at once so that the child holds the only one; a manager that
  // dies then makes the read see end-of-file instead of the wait running its full length.
  l_Write.Reset();
  if (l_Launched.error != 0) {
    p_Progress << p_pCommand << ": " << m_Programs.m_PlatformControl.string()
               << " does not start\n";
    return false;
  }
  // The manager is recorded before its readiness is checked, so Stop ends it even when it never
  // gets ready; when its identity cannot be read, one is built from the pid and 0.
  m_Managers.push_back({p_pCommand,
                        platform::detail::IdentityOf(l_Launched.pid)
                            .value_or(platform::detail::ProcessIdentity{l_Launched.pid, 0}),
                        std::move(l_Launched.processFd)});
  pollfd l_Ready{l_Read.Get(), POLLIN, 0};
  char l_Line[16] = {};
  // Exactly the six bytes "ready\n" must arrive in one read within kReadyMilliseconds; reading at
  // most 15 bytes keeps the zeroed buffer terminated for the string comparison.
  if (poll(&l_Ready, 1, kReadyMilliseconds) != 1 ||
      read(l_Read.Get(), l_Line, sizeof l_Line - 1) != 6 || std::string(l_Line) != "ready\n") {
    p_Progress << p_pCommand << " did not get ready\n";
    return false;
  }
  return true;
}

std::optional<int> SystemRun::RunToEnd(std::vector<std::string> p_Words, std::uint32_t p_nSession) {
  platform::detail::LaunchSpec l_Spec;
  l_Spec.arguments = std::move(p_Words);
  l_Spec.sessionId = p_nSession;
  l_Spec.quiet = true;
  l_Spec.ownProcessGroup = true;
  const platform::detail::Launched l_Launched = platform::detail::LaunchProgram(l_Spec);
  // A program still running after kRunMilliseconds is killed and reaped so no stray child remains;
  // a launch error leaves nothing to kill.
  if (l_Launched.error != 0 || !Ended(l_Launched.processFd, kRunMilliseconds)) {
    if (l_Launched.error == 0) {
      kill(l_Launched.pid, SIGKILL);
      waitpid(l_Launched.pid, nullptr, 0);
    }
    return std::nullopt;
  }
  int l_nStatus = 0;
  waitpid(l_Launched.pid, &l_nStatus, 0);
  // A program ended by a signal has no exit code; Start's comparisons with 0 then treat it as
  // failed, like a program that did not start.
  return WIFEXITED(l_nStatus) ? std::optional(WEXITSTATUS(l_nStatus)) : std::nullopt;
}

std::optional<std::uint32_t> SystemRun::Logon(const std::string& p_User, bool p_bConsole) {
  std::optional<platform::SessionControl> l_Control = platform::SessionControl::Connect();
  if (!l_Control) {
    return std::nullopt;
  }
  const platform::SessionControl::Result l_Result = l_Control->Logon(p_User, p_bConsole);
  std::uint32_t l_nSession = 0;
  // The reply must be exactly one unsigned 32-bit number: from_chars must succeed and consume
  // every character, so an empty value, a trailing space or an out-of-range number gives no
  // session.
  const auto [l_pEnd, l_Error] = std::from_chars(
      l_Result.value.data(), l_Result.value.data() + l_Result.value.size(), l_nSession);
  if (l_Result.error != 0 || l_Error != std::errc() ||
      l_pEnd != l_Result.value.data() + l_Result.value.size()) {
    return std::nullopt;
  }
  return l_nSession;
}

// Steps run in order and the first failure returns false at once, leaving whatever was started for
// Stop.
bool SystemRun::Start(std::ostream& p_Progress) {
  if (!MakeRoot(p_Progress) || !StartManager("run-session-manager", p_Progress) ||
      !StartManager("run-service-manager", p_Progress)) {
    return false;
  }
  p_Progress << "session manager and service manager running\n";

  const std::string l_Server = (m_Programs.m_Build / "Ruvello").string();
  if (RunToEnd({l_Server, "-RegServer"}) != 0) {
    p_Progress << l_Server << " -RegServer failed\n";
    return false;
  }
  if (!platform::player::RegisterPlayerApplication(m_Programs.m_PlayerApplication)) {
    p_Progress << "the player application cannot be registered\n";
    return false;
  }
  p_Progress << "Ruvello and the player application registered\n";

  const std::optional<std::uint32_t> l_nSession = Logon(m_Programs.m_User, true);
  if (!l_nSession) {
    p_Progress << "the logon of " << m_Programs.m_User << " failed\n";
    return false;
  }
  m_nSession = *l_nSession;
  p_Progress << m_Programs.m_User << " logged on at the console in session " << m_nSession << "\n";

  const std::filesystem::path l_Service = m_Programs.m_Build / "Tamsvard";
  std::error_code l_Error;
  // A service that is not built is not a failure: the run goes on with the managers up and the
  // user logged on, and no tray is started.
  if (!std::filesystem::exists(l_Service, l_Error)) {
    p_Progress << "the service " << l_Service.string()
               << " is not built: nothing answers the remote\n";
    return true;
  }
  if (RunToEnd({l_Service.string(), "-Service", "-Start"}) != 0) {
    p_Progress << l_Service.string() << " -Service -Start failed\n";
    return false;
  }
  p_Progress << "service Tamsvard installed and started\n";
  return StartTray(m_nSession, p_Progress);
}

bool SystemRun::StartTray(std::uint32_t p_nSession, std::ostream& p_Progress) {
  platform::detail::LaunchSpec l_Spec;
  l_Spec.arguments = {(m_Programs.m_Build / "Peskarin").string()};
  l_Spec.sessionId = p_nSession;
  // The session's user's own tray, when that user is an account here.
  if (const std::optional<platform::detail::SessionUser> l_User =
          geteuid() == 0 ? platform::detail::SessionAccount(p_nSession) : std::nullopt) {
    l_Spec.user = l_User->name;
  }
  l_Spec.quiet = true;
  l_Spec.ownProcessGroup = true;
  // It ends on the tray's own shutdown request (Stop), or with the session.
  l_Spec.detached = true;
  if (platform::detail::LaunchProgram(l_Spec).error != 0) {
    p_Progress << l_Spec.arguments.front() << " does not start\n";
    return false;
  }
  p_Progress << "tray Peskarin started in session " << p_nSession << "\n";
  return true;
}

bool SystemRun::KillAndStartManagers(std::ostream& p_Progress) {
  // The list is moved out and cleared because StartManager appends each restarted manager to
  // m_Managers; each manager is restarted before the next is killed.
  std::vector<Manager> l_Killed = std::move(m_Managers);
  m_Managers.clear();
  for (Manager& l_Manager : l_Killed) {
    kill(l_Manager.m_Identity.pid, SIGKILL);
    // The end is awaited through the process descriptor, bounded by kEndMilliseconds, before
    // waitpid reaps it.
    Ended(l_Manager.m_Process, kEndMilliseconds);
    waitpid(l_Manager.m_Identity.pid, nullptr, 0);
    if (!StartManager(l_Manager.m_pCommand, p_Progress)) {
      return false;
    }
  }
  return true;
}

void SystemRun::StopManagers() {
  // The service manager stops every running service first; the session manager then logs every
  // session off, which ends its processes.
  if (const platform::HandleResult<platform::ScHandle> l_Manager =
          platform::OpenSCManager({}, {}, platform::SC_MANAGER_ALL_ACCESS);
      l_Manager.handle) {
    // Failing to open the service manager, or to connect to the session manager, is ignored; the
    // loop below still ends each manager itself.
    platform::ShutdownServiceManager(l_Manager.handle);
  }
  if (std::optional<platform::SessionControl> l_Control = platform::SessionControl::Connect()) {
    l_Control->Shutdown();
  }
  for (Manager& l_Manager : m_Managers) {
    // A manager still running after kEndMilliseconds is handed to EndProcesses; waitpid then reaps
    // it whichever way it ended.
    if (!Ended(l_Manager.m_Process, kEndMilliseconds)) {
      platform::detail::EndProcesses({l_Manager.m_Identity}, 0ms, kGrace);
    }
    waitpid(l_Manager.m_Identity.pid, nullptr, 0);
  }
  m_Managers.clear();
}

void SystemRun::EndWhatIsLeft() {
  std::vector<platform::detail::ProcessIdentity> l_Left;
  for (const platform::detail::RootProcess& l_Process : platform::detail::ListRootProcesses()) {
    // This process is itself among the root's processes and is left out so it does not end itself.
    if (l_Process.identity != platform::detail::ThisProcess()) {
      l_Left.push_back(l_Process.identity);
    }
  }
  platform::detail::EndProcesses(l_Left, kGrace, kGrace);
}

void SystemRun::Stop() {
  // An empty root means Start never made one or Stop already ran, so a second call, such as the
  // destructor's after an explicit Stop, does nothing.
  if (m_Root.empty()) {
    return;
  }
  // The tray is asked to stop only once a session was logged on; its exit code is ignored.
  if (m_nSession != 0) {
    RunToEnd({(m_Programs.m_Build / "Peskarin").string(), "-Stop"}, m_nSession);
  }
  StopManagers();
  EndWhatIsLeft();
  std::error_code l_Error;
  // The error_code overload keeps a failed removal from throwing, which matters since the
  // destructor calls Stop.
  std::filesystem::remove_all(m_Root, l_Error);
  m_Root.clear();
}
