/*
 * Launches a program named by a path directly, or records an open request when the address names
 * no executable file. Each launch creates a manual-reset named event and passes its name to the
 * child in an environment variable. The child sets that event once through NoteInputIdle, and the
 * parent waits on it through the ProcessHandle's WaitForInputIdle. The show command travels the
 * same way and is read back by StartupShowCommand. Failures go to a per-thread last error, which
 * LastShellError returns.
 */
#include "platform/user/ShellProcess.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/base/Text.h"
#include "platform/kernel/ChildProcess.h"
#include "platform/kernel/Session.h"
#include "platform/user/Shell.h"

namespace platform {
namespace {

constexpr char kInputIdleVariable[] = "PLATFORM_INPUT_IDLE";
constexpr char kShowCommandVariable[] = "PLATFORM_SHOW_COMMAND";

thread_local std::uint32_t t_lastError = ERROR_SUCCESS;
// Together with the process id, this counter gives each launch's idle event a name distinct from
// earlier ones.
std::atomic<std::uint32_t> g_nextIdleEvent{0};

bool Fail(std::uint32_t error) {
  t_lastError = error;
  return false;
}

bool IsProgram(const std::filesystem::path& path) {
  // True only for a regular file the caller may execute; directories and missing paths give false.
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// The program that the address names, or an empty path for an address that is none.
std::filesystem::path ProgramOf(std::u16string_view file) {
  std::string path = ToUtf8(file);
  // A bare name without a slash counts as an address and is not searched for on any path.
  if (path.find('/') == std::string::npos) {
    return {};
  }
  if (IsProgram(path)) {
    return path;
  }
  constexpr std::string_view kExtension = ".exe";
  // Strips a trailing .exe of any case and tries again. For example, /opt/app/Tool.EXE runs
  // /opt/app/Tool when that file is executable.
  if (path.size() > kExtension.size()) {
    std::string ending = path.substr(path.size() - kExtension.size());
    for (char& character : ending) {
      character = static_cast<char>(std::tolower(character));
    }
    path.resize(path.size() - kExtension.size());
    if (ending == kExtension && IsProgram(path)) {
      return path;
    }
  }
  return {};
}

bool ManifestAsksForAdministrator(const std::filesystem::path& program) {
  std::ifstream manifest(program.string() + ".manifest");
  if (!manifest) {
    return false;
  }
  std::ostringstream text;
  // Reads the whole manifest into one string for the substring test.
  text << manifest.rdbuf();
  return ManifestRequiresAdministrator(text.str());
}

// Runs the words to their end, quietly; whether they ended with 0.
bool RunsToSuccess(std::vector<std::string> words) {
  detail::LaunchSpec spec;
  spec.arguments = std::move(words);
  spec.sessionId = ProcessSessionId();
  spec.quiet = true;
  const detail::Launched launched = detail::LaunchProgram(spec);
  if (launched.error != 0) {
    return false;
  }
  int status = 0;
  // Retries while a signal interrupts the wait.
  while (waitpid(launched.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> SplitWords(std::u16string_view parameters) {
  std::vector<std::string> words;
  std::istringstream text(ToUtf8(parameters));
  // Splits on whitespace only; quotes do not group words.
  for (std::string word; text >> word;) {
    words.push_back(word);
  }
  return words;
}

}  // namespace

void ProcessHandle::Close() noexcept {
  process_.Reset();
  inputIdle_.Close();
  processId_ = 0;
}

std::uint32_t LastShellError() noexcept { return t_lastError; }

bool ManifestRequiresAdministrator(std::string_view manifest) noexcept {
  // Either quote style for the attribute counts. This is a plain substring search, so no XML is
  // parsed.
  return manifest.find("level=\"requireAdministrator\"") != std::string_view::npos ||
         manifest.find("level='requireAdministrator'") != std::string_view::npos;
}

bool ShellExecuteEx(SHELLEXECUTEINFO& info) {
  // Cleared first so that a failure returns no handle.
  info.hProcess = {};
  const std::filesystem::path program = ProgramOf(info.lpFile);
  if (program.empty()) {
    info.hInstApp = ShellExecute(info.hwnd, info.lpVerb, info.lpFile, info.lpParameters,
                                 info.lpDirectory, info.nShow);
    // The address becomes a shell record, and a failed write is reported as ERROR_FILE_NOT_FOUND.
    return info.hInstApp > 32 || Fail(ERROR_FILE_NOT_FOUND);
  }

  const std::string idleName = std::string("Global\\platform.input-idle.") +
                               std::to_string(getpid()) + "." + std::to_string(g_nextIdleEvent++);
  // Manual reset: once set, the event stays signalled for every later wait.
  HandleResult<Event> idle = Event::Create(EventReset::Manual, false, FromUtf8(idleName));
  if (!idle.handle) {
    return Fail(idle.error);
  }

  // A program nobody here has to reap, away from this one's terminal.
  detail::LaunchSpec spec;
  spec.sessionId = ProcessSessionId();
  spec.environment = {{kInputIdleVariable, idleName},
                      {kShowCommandVariable, std::to_string(info.nShow)}};
  spec.detached = true;
  spec.ownSession = true;
  if (ManifestAsksForAdministrator(program) && geteuid() != 0) {
    // The elevation tool may not prompt: nobody may be there to answer.
    if (!RunsToSuccess({"sudo", "-n", "true"})) {
      return Fail(ERROR_CANCELLED);
    }
    // It starts the program with an environment of its own: the layer's variables pass by name.
    spec.arguments = {"sudo", "-n", "env"};
    for (std::string& entry : detail::ProgramEnvironment(spec)) {
      if (entry.starts_with("PLATFORM_") || entry.starts_with("XDG_")) {
        spec.arguments.push_back(std::move(entry));
      }
    }
  }
  spec.arguments.push_back(program.string());
  for (std::string& word : SplitWords(info.lpParameters)) {
    spec.arguments.push_back(std::move(word));
  }

  const detail::Launched started = detail::LaunchProgram(spec);
  if (started.error != 0) {
    return Fail(ERROR_FILE_NOT_FOUND);
  }
  // Callers read any value above 32 as success.
  info.hInstApp = 42;
  if ((info.fMask & SEE_MASK_NOCLOSEPROCESS) != 0) {
    // A program that has ended already leaves no descriptor; its idle event still tells.
    const int process = static_cast<int>(syscall(SYS_pidfd_open, started.pid, 0));
    info.hProcess = ProcessHandle(detail::UniqueFd(process), std::move(idle.handle),
                                  static_cast<std::uint32_t>(started.pid));
  }
  t_lastError = ERROR_SUCCESS;
  return true;
}

std::uint32_t WaitForInputIdle(const ProcessHandle& process, Timeout timeout) {
  // A handle without an idle event, such as a closed one, cannot be waited on.
  if (process.InputIdleRef().IsNull()) {
    return WAIT_FAILED;
  }
  const WaitResult result = WaitForObject(process.InputIdleRef(), timeout);
  if (result.Signalled(0)) {
    return WAIT_OBJECT_0;
  }
  return result.status == WaitStatus::TimedOut ? WAIT_TIMEOUT : WAIT_FAILED;
}

int StartupShowCommand() noexcept {
  const char* text = std::getenv(kShowCommandVariable);
  if (text == nullptr || *text == '\0') {
    return SW_SHOWNORMAL;
  }
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // The whole text must be a decimal number: "3" gives 3, while "3x" gives SW_SHOWNORMAL.
  return *end == '\0' ? static_cast<int>(value) : SW_SHOWNORMAL;
}

namespace detail {

void NoteInputIdle() {
  static std::once_flag noted;
  // Runs once per process, so the event is set a single time and later calls cost nothing.
  std::call_once(noted, [] {
    if (const char* name = std::getenv(kInputIdleVariable); name != nullptr && *name != '\0') {
      Event::Open(FromUtf8(name)).handle.Set();
    }
  });
}

}  // namespace detail
}  // namespace platform
