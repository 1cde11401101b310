#pragma once

// A player application that a test or the benchmark starts, and its windows as another process
// finds them. The process ends with the object: asked with WM_CLOSE, killed by its id when it
// does not end.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/player/app/PlayerWindow.h"
#include "platform/user/UserRegistry.h"
#include "platform/user/Window.h"

namespace player_app_test {

using namespace std::chrono_literals;

inline constexpr auto kPatience = 30s;  // real time a start or an end may take at most
inline constexpr auto kRetry = 10ms;

// Waits, looking again every little while, until `ready` answers a non-empty value.
template <class Ready>
auto Await(Ready ready, std::chrono::steady_clock::duration limit = kPatience) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto value = ready();
    if (value || std::chrono::steady_clock::now() > end) {
      return value;
    }
    std::this_thread::sleep_for(kRetry);
  }
}

// The first player window whose record `wanted` accepts, or 0. Read from the windows' records, as
// a tool does: a search sees only the windows of its own session, and the applications of the
// tests run in sessions of their own.
template <class Wanted>
HWND PlayerWindowWhere(Wanted wanted) {
  for (const platform::detail::WindowRecord& window :
       platform::detail::UserRegistry::Instance().Windows()) {
    if (window.parent == 0 && window.className == platform::player::kPlayerWindowClass &&
        wanted(window)) {
      return window.handle;
    }
  }
  return 0;
}

// The main window of the process, or 0.
inline HWND MainWindowOf(pid_t pid) {
  return PlayerWindowWhere(
      [pid](const platform::detail::WindowRecord& window) { return window.process.pid == pid; });
}

class AppProcess {
 public:
  AppProcess(std::uint32_t session, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), WMPLAYER);
    std::vector<char*> argv;
    for (std::string& word : arguments) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment{"PLATFORM_SESSION=" + std::to_string(session)};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      // The application keeps real time: its tracks play as long as they last.
      const std::string_view variable(*entry);
      if (!variable.starts_with("PLATFORM_SESSION=") &&
          !variable.starts_with("PLATFORM_TIME_SCALE=")) {
        environment.push_back(*entry);
      }
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // A test that dies takes its application with it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
  }
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;
  ~AppProcess() {
    if (pid_ <= 0 || Exited()) {
      return;
    }
    if (const HWND window = MainWindowOf(pid_); window != 0) {
      platform::PostMessage(window, WM_CLOSE, 0, 0);
    }
    if (!WaitExit()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t Pid() const noexcept { return pid_; }

  // The main window once the application shows it; 0 when it never does.
  HWND MainWindow() const {
    return Await([this] { return MainWindowOf(pid_); });
  }

  // The exit status once the process has ended within the limit.
  std::optional<int> WaitExit(std::chrono::steady_clock::duration limit = kPatience) {
    const auto status = Await([this] { return Exited() ? status_ : std::nullopt; }, limit);
    return status;
  }

 private:
  bool Exited() {
    if (status_) {
      return true;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) {
      return false;
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace player_app_test
