// The whole system's figures, with a generated library of 100 000 tracks: how long after the
// player application starts the menu answers its first press; the time from the virtual
// remote's button report to the last LCD packet of the page that answers it (median and 99th
// percentile) for menu moves, Right into a category and Play, each beside a bare chain of the
// button's hand-offs measured between the presses and beside the device's own floor for the
// reports that answered it (one report per 1 ms frame); the idle CPU of all the system's processes
// together over a minute; the resident memory of each process.
//
//   system_benchmark [--second] [--tracks N] [--presses N] [--idle-seconds N] [--hand-offs N]
//
// --hand-offs is the length of the bare chain: the wakes a press passes through on its way to
// the display (6: the service's device input thread, its session listener, the session's
// thread, the device output thread and the report writer, and the remote's reader).

#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/Text.h"
#include "platform/player/LibraryGenerator.h"
#include "platform/sessions/RootProcesses.h"
#include "tools/run-system/BuiltPrograms.h"
#include "tools/run-system/RemoteButtons.h"
#include "tools/run-system/RemoteLink.h"
#include "tools/run-system/SystemRun.h"
#include "tools/run-system/bench/BareChain.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  bool m_bSecond = false;
  std::size_t m_nTracks = 100'000;
  int m_nPresses = 200;
  int m_nIdleSeconds = 60;
  int m_nHandOffs = 6;
};

// A page answers within this much real time.
constexpr int kAnswerMilliseconds = 10000;
// The first page, which waits for the session's menu, within this much.
constexpr int kFirstPageMilliseconds = 600000;

int Code(const char* p_pWord) { return ButtonNamed(p_pWord)->m_nCode; }

// The device takes one output report per 1 ms frame: its own floor for a page of N reports.
constexpr double kFrameMilliseconds = 1.0;

struct Answered {
  double m_dMilliseconds = 0;  // from the button's report to the page's last packet
  double m_dReports = 0;       // the output reports that answered the button
};

// Presses the button and waits for its page, and then for the display to settle.
std::optional<Answered> Answer(RemoteLink& p_Remote, int p_nCode) {
  const std::uint64_t l_nReports = p_Remote.Reports();
  const int l_nScreens = p_Remote.Screen().m_nScreensEnded;
  const auto l_Pressed = Clock::now();
  p_Remote.Press(static_cast<std::uint8_t>(p_nCode));
  p_Remote.Settle(l_nReports, kAnswerMilliseconds, -1);
  const std::optional<Clock::time_point> l_Ended = p_Remote.ScreenEndedAt(l_nScreens + 1);
  if (!l_Ended) {
    return std::nullopt;
  }
  return Answered{std::chrono::duration<double, std::milli>(*l_Ended - l_Pressed).count(),
                  static_cast<double>(p_Remote.Reports() - l_nReports)};
}

// A button's answers.
struct Samples {
  std::vector<double> m_Times;
  std::vector<double> m_Reports;
};

struct Spread {
  double m_dMedian = 0;
  double m_dP99 = 0;
  double m_dMax = 0;
};

Spread SpreadOf(std::vector<double> p_Times) {
  std::sort(p_Times.begin(), p_Times.end());
  const auto At = [&p_Times](double p_dShare) {
    return p_Times[std::min(
        p_Times.size() - 1,
        static_cast<std::size_t>(p_dShare * static_cast<double>(p_Times.size())))];
  };
  return {At(0.5), At(0.99), p_Times.back()};
}

// A button's figures beside the bare chain's, sampled between the same presses, and beside the
// device's own floor for the reports that answered it.
void Report(const char* p_pWhat, const Samples& p_Samples, int p_nAsked,
            const std::vector<double>& p_Chain, int p_nHandOffs) {
  const std::vector<double>& p_Times = p_Samples.m_Times;
  if (p_Times.empty() || p_Chain.empty()) {
    std::printf("%-24s no answers\n", p_pWhat);
    return;
  }
  const Spread l_Times = SpreadOf(p_Times);
  const Spread l_Chain = SpreadOf(p_Chain);
  std::printf("%-24s median %.3f ms  p99 %.3f ms  max %.3f ms  (%zu of %d answered)\n", p_pWhat,
              l_Times.m_dMedian, l_Times.m_dP99, l_Times.m_dMax, p_Times.size(), p_nAsked);
  std::printf("%-24s median %.3f ms  p99 %.3f ms: the button %.2fx the chain's median\n",
              ("  bare chain of " + std::to_string(p_nHandOffs)).c_str(), l_Chain.m_dMedian,
              l_Chain.m_dP99, l_Times.m_dMedian / l_Chain.m_dMedian);
  const double l_dReports = SpreadOf(p_Samples.m_Reports).m_dMedian;
  std::printf("%-24s %.0f reports, %.0f ms at one a frame: the software's median %.0f %% of it\n",
              "  device floor", l_dReports, l_dReports * kFrameMilliseconds,
              100.0 * l_Times.m_dMedian / (l_dReports * kFrameMilliseconds));
}

// One process of the root: its name, the CPU time it has used so far in clock ticks, and its
// resident memory.
struct ProcessFigures {
  pid_t m_nPid = 0;
  std::string m_Name;
  std::uint64_t m_nTicks = 0;
  std::uint64_t m_nResidentKilobytes = 0;
};

std::vector<ProcessFigures> MeasureProcesses() {
  std::vector<ProcessFigures> l_Figures;
  for (const platform::detail::RootProcess& l_Process : platform::detail::ListRootProcesses()) {
    ProcessFigures l_Figure;
    l_Figure.m_nPid = l_Process.identity.pid;
    l_Figure.m_Name = platform::ToUtf8(l_Process.imageName);
    const std::string l_Folder = "/proc/" + std::to_string(l_Process.identity.pid);
    std::ifstream l_Stat(l_Folder + "/stat");
    std::string l_Text((std::istreambuf_iterator<char>(l_Stat)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    std::istringstream l_Fields(l_Text.substr(l_Text.rfind(')') + 2));
    std::string l_Field;
    for (int l_nIndex = 0; l_nIndex < 13 && l_Fields >> l_Field; ++l_nIndex) {
      if (l_nIndex == 11 || l_nIndex == 12) {
        l_Figure.m_nTicks += std::stoull(l_Field);
      }
    }
    std::ifstream l_Status(l_Folder + "/status");
    for (std::string l_Line; std::getline(l_Status, l_Line);) {
      if (l_Line.starts_with("VmRSS:")) {
        l_Figure.m_nResidentKilobytes = std::stoull(l_Line.substr(6));
      }
    }
    l_Figures.push_back(std::move(l_Figure));
  }
  return l_Figures;
}

// The share of one core that `p_nTicks` clock ticks are over `p_nSeconds`, in percent.
double CoreShare(std::uint64_t p_nTicks, int p_nSeconds) {
  return 100.0 * static_cast<double>(p_nTicks) /
         (static_cast<double>(sysconf(_SC_CLK_TCK)) * p_nSeconds);
}

// Prints the CPU each process used between the two measurements, all of them together, and
// their resident memory. A process that started after the first counts from its start.
void ReportIdle(const std::vector<ProcessFigures>& p_Before,
                const std::vector<ProcessFigures>& p_After, int p_nSeconds, std::size_t p_nTracks) {
  std::uint64_t l_nTotal = 0;
  for (const ProcessFigures& l_After : p_After) {
    std::uint64_t l_nUsed = l_After.m_nTicks;
    for (const ProcessFigures& l_Before : p_Before) {
      if (l_Before.m_nPid == l_After.m_nPid) {
        l_nUsed -= std::min(l_nUsed, l_Before.m_nTicks);
      }
    }
    l_nTotal += l_nUsed;
    std::printf(
        "idle CPU %-16s %.3f %% of one core; resident memory %.1f MB (%.0f bytes a track)\n",
        l_After.m_Name.c_str(), CoreShare(l_nUsed, p_nSeconds),
        static_cast<double>(l_After.m_nResidentKilobytes) / 1024.0,
        static_cast<double>(l_After.m_nResidentKilobytes) * 1024.0 /
            static_cast<double>(std::max<std::size_t>(p_nTracks, 1)));
  }
  std::printf("idle CPU of the system   %.3f %% of one core over %d s (%zu processes)\n",
              CoreShare(l_nTotal, p_nSeconds), p_nSeconds, p_After.size());
}

// Seconds since the machine started, on the clock of /proc's process start times.
double BootSeconds() {
  timespec l_Now{};
  clock_gettime(CLOCK_BOOTTIME, &l_Now);
  return static_cast<double>(l_Now.tv_sec) + static_cast<double>(l_Now.tv_nsec) / 1e9;
}

// When the root's process whose image name begins with `p_pName` started, in seconds since the
// machine started; nothing when there is none.
std::optional<double> StartedAt(const char* p_pName) {
  for (const platform::detail::RootProcess& l_Process : platform::detail::ListRootProcesses()) {
    if (!platform::ToUtf8(l_Process.imageName).starts_with(p_pName)) {
      continue;
    }
    std::ifstream l_Stat("/proc/" + std::to_string(l_Process.identity.pid) + "/stat");
    std::string l_Text((std::istreambuf_iterator<char>(l_Stat)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis; starttime is the 20th.
    std::istringstream l_Fields(l_Text.substr(l_Text.rfind(')') + 2));
    std::string l_Field;
    for (int l_nIndex = 0; l_nIndex < 20 && l_Fields >> l_Field; ++l_nIndex) {
    }
    if (!l_Fields) {
      return std::nullopt;
    }
    return static_cast<double>(std::stoull(l_Field)) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return std::nullopt;
}

std::optional<Options> Parse(int p_nArguments, char** p_pArguments) {
  Options l_Options;
  for (int l_nAt = 1; l_nAt < p_nArguments; ++l_nAt) {
    const std::string l_Word = p_pArguments[l_nAt];
    const bool l_bValue = l_nAt + 1 < p_nArguments;
    if (l_Word == "--second") {
      l_Options.m_bSecond = true;
    } else if (l_Word == "--tracks" && l_bValue) {
      l_Options.m_nTracks = std::stoul(p_pArguments[++l_nAt]);
    } else if (l_Word == "--presses" && l_bValue) {
      l_Options.m_nPresses = std::stoi(p_pArguments[++l_nAt]);
    } else if (l_Word == "--idle-seconds" && l_bValue) {
      l_Options.m_nIdleSeconds = std::stoi(p_pArguments[++l_nAt]);
    } else if (l_Word == "--hand-offs" && l_bValue) {
      l_Options.m_nHandOffs = std::stoi(p_pArguments[++l_nAt]);
    } else {
      std::cerr << "usage: system_benchmark [--second] [--tracks N] [--presses N] "
                   "[--idle-seconds N] [--hand-offs N]\n";
      return std::nullopt;
    }
  }
  return l_Options;
}

}  // namespace

int main(int p_nArguments, char** p_pArguments) {
  const std::optional<Options> l_Options = Parse(p_nArguments, p_pArguments);
  if (!l_Options) {
    return 2;
  }
  // Each figure shows as it is measured, also when the output is a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::filesystem::path l_Library =
      std::filesystem::temp_directory_path() /
      ("system-benchmark-" + std::to_string(getpid()) + ".json");
  {
    platform::player::GeneratedLibraryShape l_Shape;
    l_Shape.tracks = l_Options->m_nTracks;
    std::ofstream(l_Library) << platform::player::GenerateLibraryJson(l_Shape);
  }
  const passwd* l_pUser = getpwuid(getuid());
  SystemPrograms l_Programs =
      BuiltPrograms(l_Options->m_bSecond, l_pUser ? l_pUser->pw_name : "user");
  l_Programs.m_Library = l_Library;
  SystemRun l_System(l_Programs);
  const bool l_bStarted = l_System.Start(std::cerr);
  std::filesystem::remove(l_Library);
  if (!l_bStarted) {
    return 1;
  }
  RemoteLink l_Remote;
  if (!l_Remote.Plug()) {
    std::cerr << "the virtual remote cannot be plugged in\n";
    return 1;
  }
  std::printf("library of %zu tracks, %s build\n", l_Options->m_nTracks,
              l_Options->m_bSecond ? "second" : "first");
  // The first press wakes the display and brings the root menu once the session's thread has
  // built it over the whole library, which started with the player application.
  const int l_nScreens = l_Remote.Screen().m_nScreensEnded;
  l_Remote.Press(static_cast<std::uint8_t>(Code("home")));
  if (!l_Remote.AwaitScreensEnded(l_nScreens, kFirstPageMilliseconds, -1).value_or(false)) {
    std::cerr << "the menu never answered\n";
    return 1;
  }
  const double l_dReady =
      BootSeconds() -
      std::chrono::duration<double>(Clock::now() - *l_Remote.ScreenEndedAt(l_nScreens + 1)).count();
  const std::optional<double> l_dPlayer = StartedAt("wmplayer");
  const std::optional<double> l_dService = StartedAt("Tamsvard");
  if (l_dPlayer && l_dService) {
    std::printf(
        "start-up: the menu answers %.2f s after the player application started "
        "(%.2f s after the service)\n",
        l_dReady - *l_dPlayer, l_dReady - *l_dService);
  }
  Answer(l_Remote, Code("home"));
  BareChain l_Chain(l_Options->m_nHandOffs);
  std::vector<double> l_ChainTimes;
  // A pass of the bare chain after each timed press, in the same window of the machine's load.
  const auto l_Timed = [&](const char* p_pWord, Samples& p_Samples) {
    if (const std::optional<Answered> l_Answer = Answer(l_Remote, Code(p_pWord))) {
      p_Samples.m_Times.push_back(l_Answer->m_dMilliseconds);
      p_Samples.m_Reports.push_back(l_Answer->m_dReports);
      if (const double l_dChain = l_Chain.Pass(); l_dChain >= 0) {
        l_ChainTimes.push_back(l_dChain);
      }
    }
  };
  // The session thread builds its menu over the whole library as it starts, which the first
  // move waits for: a round of moves, untimed, before any is timed.
  for (const char* l_pWord : {"down", "up"}) {
    Answer(l_Remote, Code(l_pWord));
  }

  Samples l_Moves;
  Samples l_Rights;
  Samples l_Plays;
  for (int l_nPress = 0; l_nPress < l_Options->m_nPresses; ++l_nPress) {
    // Down to Albums and back up, then into Albums, a move there, and back out.
    for (const char* l_pWord : {"down", "up", "down"}) {
      l_Timed(l_pWord, l_Moves);
    }
    l_Timed("right", l_Rights);
    l_Timed("down", l_Moves);
    Answer(l_Remote, Code("left"));
    Answer(l_Remote, Code("up"));
  }
  Report("menu move", l_Moves, l_Options->m_nPresses * 4, l_ChainTimes, l_Chain.HandOffs());
  Report("Right into Albums", l_Rights, l_Options->m_nPresses, l_ChainTimes, l_Chain.HandOffs());

  // Play on an album of the Albums list, then stop, and back to the list.
  Answer(l_Remote, Code("down"));
  Answer(l_Remote, Code("right"));
  const int l_nPlays = std::max(1, l_Options->m_nPresses / 4);
  for (int l_nPress = 0; l_nPress < l_nPlays; ++l_nPress) {
    l_Timed("play", l_Plays);
    Answer(l_Remote, Code("stop"));
    Answer(l_Remote, Code("home"));
    Answer(l_Remote, Code("down"));
    Answer(l_Remote, Code("right"));
  }
  Report("Play", l_Plays, l_nPlays, l_ChainTimes, l_Chain.HandOffs());

  // Idle: nothing plays and no key is pressed.
  Answer(l_Remote, Code("home"));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::vector<ProcessFigures> l_Before = MeasureProcesses();
  std::this_thread::sleep_for(std::chrono::seconds(l_Options->m_nIdleSeconds));
  ReportIdle(l_Before, MeasureProcesses(), l_Options->m_nIdleSeconds, l_Options->m_nTracks);
  l_Remote.Unplug();
  l_System.Stop();
  return 0;
}
