/*
 * Stands up the whole system for a test and answers its questions by running the control tool and
 * reading what it prints. The constructor takes its set-up steps in a fixed order and stops at the
 * first that fails, leaving m_bReady false and the reason in m_Problem. Control runs the tool
 * named by g_PlatformControl, which only the constructor sets, so a TraySystem must be built
 * before Control is used. The destructor shuts the managers down and unregisters the server even
 * when the set-up stopped early.
 */
#include "tray/tests/TraySystem.h"

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "platform/base/Text.h"
#include "platform/base/Time.h"
#include "platform/kernel/Root.h"
#include "platform/player/PlayerApplication.h"
#include "platform/sessions/RootProcesses.h"

namespace tray_test {
namespace {

using platform::testing::ChildProgram;

// The variables for a child in a session: session 3 gives {"PLATFORM_SESSION", "3"}.
std::map<std::string, std::string> InSession(std::uint32_t p_nSession) {
  return {{"PLATFORM_SESSION", std::to_string(p_nSession)}};
}

// Runs the words with these variables changed and hands back what Wait gives within kPatience.
std::optional<int> RunToEnd(std::vector<std::string> p_Words,
                            const std::map<std::string, std::string>& p_Changes = {}) {
  ChildProgram l_Program(std::move(p_Words), p_Changes);
  return l_Program.Wait(kPatience);
}

// Empty until a TraySystem's constructor sets it.
std::string g_PlatformControl;

}  // namespace

// The tool's path goes first, so {"services"} runs the tool with "services"; the output is read
// whatever the exit code.
std::string Control(std::vector<std::string> p_Words) {
  p_Words.insert(p_Words.begin(), g_PlatformControl);
  ChildProgram l_Program(std::move(p_Words), {});
  l_Program.Wait(kPatience);
  return l_Program.Output();
}

TraySystem::TraySystem(BuildPrograms p_Programs) : m_Programs(std::move(p_Programs)) {
  // Set before the first Control call below, which runs the tool through it.
  g_PlatformControl = m_Programs.m_PlatformControl;
  // The server binds the player in real time: the service's binding retries a second apart.
  setenv("PLATFORM_TIME_SCALE", "1", 1);
  platform::SetTimeScale(1);
  // XDG_DATA_HOME is set in this process, so the programs started after it find the copied library
  // under data/MediaPlayer.
  const std::filesystem::path l_Data = platform::PlatformRoot() / "data";
  std::filesystem::create_directories(l_Data / "MediaPlayer");
  std::filesystem::copy_file(m_Programs.m_Library, l_Data / "MediaPlayer" / "library.json",
                             std::filesystem::copy_options::overwrite_existing);
  setenv("XDG_DATA_HOME", l_Data.c_str(), 1);

  // Without "ready" in the tool's reply, no later step is tried.
  const std::string l_Started = Control({"start", "--virtual-hid"});
  if (l_Started.find("ready") == std::string::npos) {
    m_Problem = std::string("the managers did not start: ").append(l_Started);
    return;
  }
  if (RunToEnd({m_Programs.m_Server, "-RegServer"}) != 0) {
    m_Problem = "the server did not register";
    return;
  }
  if (!platform::player::RegisterPlayerApplication(m_Programs.m_PlayerApplication)) {
    m_Problem = "the player application did not register";
    return;
  }
  const std::string l_Logon = Control({"logon", "tester", "--console"});
  // The logon's reply must begin with the session number; "4 ..." gives session 4, and a reply
  // without a leading number fails the set-up.
  std::istringstream l_Session(l_Logon);
  if (!(l_Session >> m_nSession)) {
    m_Problem = std::string("the logon failed: ").append(l_Logon);
    return;
  }
  // Installed with "-Service" and ready only on exit code 0.
  m_bReady = RunToEnd({m_Programs.m_Service, "-Service"}) == 0;
  if (!m_bReady) {
    m_Problem = "the service did not install";
  }
}

TraySystem::~TraySystem() {
  Control({"shutdown"});
  RunToEnd({m_Programs.m_Server, "-UnregServer"});
}

std::uint32_t TraySystem::LogonAnother(const std::string& p_User) {
  std::istringstream l_Logon(Control({"logon", p_User}));
  std::uint32_t l_nSession = 0;
  // The session stays 0 when the reply does not begin with a number.
  l_Logon >> l_nSession;
  return l_nSession;
}

void TraySystem::StartService() const { Control({"start-service", "Tamsvard"}); }

bool TraySystem::KillService() const {
  for (const platform::detail::RootProcess& l_Process : platform::detail::ListRootProcesses()) {
    // Only the first process with this image is killed.
    if (l_Process.imageName == u"Tamsvard.exe") {
      kill(l_Process.identity.pid, SIGKILL);
      return Eventually([this] { return ServiceState() == "stopped"; });
    }
  }
  return false;
}
void TraySystem::StopService() const { Control({"stop-service", "Tamsvard"}); }

std::string TraySystem::ServiceState() const {
  std::istringstream l_Lines(Control({"services"}));
  for (std::string l_Line; std::getline(l_Lines, l_Line);) {
    std::istringstream l_Words(l_Line);
    std::string l_Name;
    std::string l_State;
    // Each line is read as a name and a state word; the first line named Tamsvard gives its state,
    // and none gives an empty string.
    if (l_Words >> l_Name >> l_State && l_Name == "Tamsvard") {
      return l_State;
    }
  }
  return {};
}

std::size_t TraySystem::ServiceStarts() const {
  const std::string l_Log = Control({"eventlog"});
  std::size_t l_nStarts = 0;
  // The search resumes one past each match, so a log with two "Service started" gives 2.
  for (std::size_t l_nAt = l_Log.find("Service started"); l_nAt != std::string::npos;
       l_nAt = l_Log.find("Service started", l_nAt + 1)) {
    ++l_nStarts;
  }
  return l_nStarts;
}

std::unique_ptr<ChildProgram> TraySystem::StartTray(
    std::uint32_t p_nSession, const std::map<std::string, std::string>& p_Changes) const {
  std::map<std::string, std::string> l_Changes = InSession(p_nSession);
  // insert keeps keys already there, so a PLATFORM_SESSION in p_Changes gives way to p_nSession.
  l_Changes.insert(p_Changes.begin(), p_Changes.end());
  return std::make_unique<ChildProgram>(std::vector<std::string>{m_Programs.m_Tray}, l_Changes);
}

std::optional<int> TraySystem::StopTrays(std::uint32_t p_nSession) const {
  return RunToEnd({m_Programs.m_Tray, "-Stop"}, InSession(p_nSession));
}

std::string TraySystem::WaitForIcon(std::uint32_t p_nIcon) const {
  std::string l_Line;
  Eventually([&] {
    std::istringstream l_Lines(Control({"icons"}));
    for (std::string l_Icon; std::getline(l_Lines, l_Icon);) {
      // The spaces on both sides keep icon 20 from matching a line with icon 202; the line stays
      // empty when Eventually gives up.
      if (l_Icon.find(std::string(" icon ").append(std::to_string(p_nIcon)).append(" ")) !=
          std::string::npos) {
        l_Line = l_Icon;
        return true;
      }
    }
    return false;
  });
  return l_Line;
}

std::string TraySystem::OpenMenu(const std::string& p_IconLine) const {
  Control({"click", HandleOfLineWith(p_IconLine, " "), "right"});
  std::string l_Menu;
  Eventually([&] {
    l_Menu = Control({"menus"});
    return !l_Menu.empty();
  });
  // Only the first menu line, or the whole output when it has no newline.
  return l_Menu.substr(0, l_Menu.find('\n'));
}

bool TraySystem::Pick(const std::string& p_IconLine, unsigned p_nCommand) const {
  const std::string l_Menu = OpenMenu(p_IconLine);
  if (l_Menu.empty()) {
    return false;
  }
  // True says only that a menu was shown; whether the pick took effect is not checked.
  Control({"pick", HandleOfLineWith(l_Menu, " "), std::to_string(p_nCommand)});
  return true;
}

std::string TraySystem::WindowsOfClass(const std::string& p_Class) const {
  std::istringstream l_Lines(Control({"windows"}));
  std::string l_Found;
  for (std::string l_Line; std::getline(l_Lines, l_Line);) {
    // The class is matched with its quotes, so "Tray" does not match "TrayWnd"; each matching line
    // keeps its newline.
    if (l_Line.find(std::string("class \"").append(p_Class).append("\"")) != std::string::npos) {
      l_Found += l_Line + "\n";
    }
  }
  return l_Found;
}

}  // namespace tray_test
