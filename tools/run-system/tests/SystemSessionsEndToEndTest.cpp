// The whole system in each build with more than one user: a second user logs on in a session of
// its own, the console switches between the two, a session logs off while the other goes on, a
// library changes in one session, the trays of both sessions stop and start the service, and the
// remote is plugged out and in again. Everything runs as the main command runs it; the test
// acts as the session manager's users do and as a person with the remote does, and looks at the
// system only from outside: the display, the player applications, the processes of each session
// and the per-session events that the system's programs share.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Text.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Wait.h"
#include "platform/sessions/RootProcesses.h"
#include "platform/sessions/SessionManager.h"
#include "tools/run-system/RemoteButtons.h"
#include "tools/run-system/TrayLink.h"
#include "tools/run-system/tests/SystemTestSupport.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kSecondUser = "tove";

const std::vector<std::string> kArtists = {"Mara Venn", "The Quiet Engines", "Tolan Brisk"};
const std::vector<std::string> kAlbums = {"Blue Harbour", "Night Ferry", "Iron Orchard"};
const std::vector<std::string> kBlueHarbour = {"Salt on the Rail", "Lanterns", "Tidewater"};
const std::vector<std::string> kNothingPlaying = {"No song", "currently", "playing"};

// A per-session event of the system, created or opened by its name and the session's number.
platform::Event SessionEvent(const char* p_pName, std::uint32_t p_nSession,
                             platform::EventReset p_Reset) {
  std::string l_Name = p_pName;
  l_Name += std::to_string(p_nSession);
  return platform::Event::Create(p_Reset, false, platform::FromUtf8(l_Name)).handle;
}

std::vector<platform::detail::RootProcess> ProcessesOf(std::uint32_t p_nSession) {
  std::vector<platform::detail::RootProcess> l_Processes = platform::detail::ListRootProcesses();
  std::erase_if(l_Processes, [p_nSession](const platform::detail::RootProcess& p_Process) {
    return p_Process.sessionId != p_nSession;
  });
  return l_Processes;
}

bool Runs(std::uint32_t p_nSession, std::u16string_view p_Image) {
  const std::vector<platform::detail::RootProcess> l_Processes = ProcessesOf(p_nSession);
  return std::any_of(l_Processes.begin(), l_Processes.end(),
                     [p_Image](const platform::detail::RootProcess& p_Process) {
                       return p_Process.imageName == p_Image;
                     });
}

std::string Named(const std::vector<platform::detail::RootProcess>& p_Processes) {
  std::string l_Names;
  for (const platform::detail::RootProcess& l_Process : p_Processes) {
    l_Names +=
        platform::ToUtf8(l_Process.imageName) + " " + std::to_string(l_Process.identity.pid) + "\n";
  }
  return l_Names;
}

bool Plays(const std::string& p_Line, const std::string& p_Track) {
  std::string l_Start = "player: playing \"";
  l_Start.append(p_Track).append("\"");
  return p_Line.starts_with(l_Start);
}

class SystemSessions : public SystemFixture {
 protected:
  // Logs the second user on away from the console; its session once the service's thread for it
  // has told that its start-up is over (the server and the player application run there then).
  std::uint32_t LogonSecond() {
    std::optional<platform::SessionControl> l_Control = platform::SessionControl::Connect();
    EXPECT_TRUE(l_Control);
    if (!l_Control) {
      return 0;
    }
    const platform::SessionControl::Result l_Logon = l_Control->Logon(kSecondUser, false);
    EXPECT_EQ(l_Logon.error, 0u);
    if (l_Logon.error != 0) {
      return 0;
    }
    const auto l_nSession = static_cast<std::uint32_t>(std::stoul(l_Logon.value));
    // Made with the kind the session thread makes it, in case it is not there yet: a manual one
    // would stay set and hide the service's end from the session's tray.
    const platform::Event l_Started = SessionEvent("Global\\WTS_LOGON_INITIALIZATION_COMPLETE",
                                                   l_nSession, platform::EventReset::Auto);
    EXPECT_TRUE(platform::WaitForObject(l_Started.Ref(), kPatience).Signalled(0))
        << "the service's thread for session " << l_nSession << " did not start";
    EXPECT_TRUE(Eventually([&] { return Runs(l_nSession, u"wmplayer.exe"); }))
        << Named(ProcessesOf(l_nSession));
    return l_nSession;
  }
  // Logs the second user on, switches the console to its session once its server draws there
  // and opens that session's albums; the session, or 0 when the logon failed.
  std::uint32_t LogonSecondAtItsAlbums() {
    const std::uint32_t l_nSession = LogonSecond();
    if (l_nSession == 0) {
      return 0;
    }
    Await(
        "the switch to the second session", [&] { SwitchConsole(l_nSession); }, RootMenu(0));
    Press("down", RootMenu(1));
    Press("right", MenuPage("Albums", kAlbums, 0));
    return l_nSession;
  }
  void SwitchConsole(std::uint32_t p_nSession) {
    std::optional<platform::SessionControl> l_Control = platform::SessionControl::Connect();
    ASSERT_TRUE(l_Control);
    ASSERT_EQ(l_Control->SwitchConsole(p_nSession).error, 0u);
  }
  void Logoff(std::uint32_t p_nSession) {
    std::optional<platform::SessionControl> l_Control = platform::SessionControl::Connect();
    ASSERT_TRUE(l_Control);
    ASSERT_EQ(l_Control->Logoff(p_nSession).error, 0u);
  }
  // Picks the tray's command in its menu once the service is in the state in which the menu offers
  // it, and waits until the icon shows the outcome.
  void FromTray(TrayLink& p_Tray, const char* p_pCommand) {
    const std::optional<TrayCommand> l_Command = TrayCommandNamed(p_pCommand);
    ASSERT_TRUE(l_Command);
    const TrayLink::Outcome l_Outcome =
        p_Tray.CarryOut(*l_Command, static_cast<int>(kPatience.count()));
    EXPECT_TRUE(l_Outcome.m_bShown) << p_pCommand << ": " << l_Outcome.m_Done;
  }
};

// One session shown its track in Now Playing leaves the other's pages alone: the session that
// comes to the console draws its own menu with its cursor and moves it, and the first one's view
// is as it left it when the console comes back to it.
TEST_P(SystemSessions, EachSessionAtTheConsoleShowsItsOwnView) {
  Press("home", RootMenu(0));
  for (int l_nRow = 1; l_nRow <= 4; ++l_nRow) {
    Press("down", RootMenu(l_nRow));
  }
  const Shows l_NowPlaying = MenuPage("Now Playing", kNothingPlaying, std::nullopt, true);
  Press("right", l_NowPlaying);

  const std::uint32_t l_nSecond = LogonSecondAtItsAlbums();
  ASSERT_NE(l_nSecond, 0u);
  Press("down", MenuPage("Albums", kAlbums, 1));

  Await(
      "the switch back", [&] { SwitchConsole(Console()); }, l_NowPlaying);
  Press("left", RootMenu(4));
  Await(
      "the switch to the second session again", [&] { SwitchConsole(l_nSecond); },
      MenuPage("Albums", kAlbums, 1));
}

// A library change in the second session, an album gone with it, waits for that session: the
// first session's display and menu stay as they are, and the second session's menu shows the
// change once it comes to the console.
TEST_P(SystemSessions, ALibraryChangeReachesOnlyItsOwnSession) {
  Press("home", RootMenu(0));
  Press("down", RootMenu(1));
  const LcdScreen l_Albums = Press("right", MenuPage("Albums", kAlbums, 0));
  const std::uint32_t l_nSecond = LogonSecondAtItsAlbums();
  ASSERT_NE(l_nSecond, 0u);
  Await(
      "the switch back", [&] { SwitchConsole(Console()); }, MenuPage("Albums", kAlbums, 0));

  const int l_nScreens = m_Remote.Screen().m_nScreensEnded;
  ASSERT_EQ(ControlIn(l_nSecond, {"player", "remove-track", "Harbour Lights (Reprise)"}), 0);
  // Longer than the second session's server takes to count its albums again and tell of the one
  // that went.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(m_Remote.Screen().m_nScreensEnded, l_nScreens) << Drawn(m_Remote.Screen());
  Press("down", MenuPage("Albums", kAlbums, 1));
  Press("right", MenuPage("Night Ferry", {"Harbour Lights (Reprise)"}, 0, true));

  const std::vector<std::string> l_Left = {"Blue Harbour", "Iron Orchard"};
  Await(
      "the switch to the second session again", [&] { SwitchConsole(l_nSecond); },
      MenuPage("Albums", l_Left, 0));
  Press("down", MenuPage("Albums", l_Left, 1));
}

// Each session's tray stops, starts and restarts the service; a stop closes the player
// application of the session whose tray picked it and no other. The second build's trays each
// start a Drennick of their own session and hand it their requests.
TEST_P(SystemSessions, EachSessionsTrayControlsTheServiceAndClosesOnlyItsOwnPlayer) {
  Press("home", RootMenu(0));
  const std::uint32_t l_nSecond = LogonSecond();
  ASSERT_NE(l_nSecond, 0u);
  std::ostringstream l_Progress;
  ASSERT_TRUE(m_pSystem->StartTray(l_nSecond, l_Progress)) << l_Progress.str();
  TrayLink l_First(Console());
  TrayLink l_Second(l_nSecond);
  const auto l_Player = [](std::uint32_t p_nSession) {
    return RunningProgram("wmplayer.exe", p_nSession);
  };
  const std::optional<platform::detail::ProcessIdentity> l_FirstPlayer = l_Player(Console());
  const std::optional<platform::detail::ProcessIdentity> l_SecondPlayer = l_Player(l_nSecond);
  ASSERT_TRUE(l_FirstPlayer && l_SecondPlayer);

  FromTray(l_First, "service-stop");
  EXPECT_TRUE(l_Second.WaitForState(false, static_cast<int>(kPatience.count())));
  EXPECT_TRUE(Eventually([&] { return !l_Player(Console()); }))
      << "the first session's player runs on after its tray's stop";
  EXPECT_EQ(l_Player(l_nSecond), l_SecondPlayer) << "the second session's player went";

  FromTray(l_Second, "service-start");
  EXPECT_TRUE(l_First.WaitForState(true, static_cast<int>(kPatience.count())));
  // The service's thread of the first session has the server start its player again.
  EXPECT_TRUE(Eventually([&] { return l_Player(Console()).has_value(); }));
  FromTray(l_Second, "service-restart");
  EXPECT_TRUE(l_First.WaitForState(true, static_cast<int>(kPatience.count())));
  EXPECT_EQ(l_Player(l_nSecond), l_SecondPlayer) << "a restart closes no player";

  const std::optional<platform::detail::ProcessIdentity> l_FirstAgain = l_Player(Console());
  FromTray(l_Second, "service-stop");
  EXPECT_TRUE(Eventually([&] { return !l_Player(l_nSecond); }))
      << "the second session's player runs on after its tray's stop";
  EXPECT_EQ(l_Player(Console()), l_FirstAgain) << "the first session's player went";
  FromTray(l_First, "service-start");
  EXPECT_TRUE(l_Second.WaitForState(true, static_cast<int>(kPatience.count())));

  if (GetParam()) {
    EXPECT_TRUE(RunningProgram("Drennick.exe", Console()));
    EXPECT_TRUE(RunningProgram("Drennick.exe", l_nSecond));
  }
}

// The remote drives the session at the console and only that one: the second user's menu and
// player while the console is theirs, the first user's again once it is switched back, each
// menu where its user left it. A switch has the session now at the console draw its page whole,
// so that the display never shows the other session's rows under this one's cursor.
TEST_P(SystemSessions, TheRemoteDrivesTheSessionAtTheConsole) {
  Press("home", RootMenu(0));
  Press("down", RootMenu(1));
  Press("down", RootMenu(2));
  Press("right", MenuPage("Artists", kArtists, 0));

  const std::uint32_t l_nSecond = LogonSecond();
  ASSERT_NE(l_nSecond, 0u);
  // The second session's start-up draws nothing: the display still shows the first one's page.
  EXPECT_TRUE(MenuPage("Artists", kArtists, 0)(m_Remote.Screen())) << Drawn(m_Remote.Screen());

  // The second user's menu is a new one, and what it opens and plays is theirs.
  Await(
      "the switch to the second session", [&] { SwitchConsole(l_nSecond); }, RootMenu(0));
  Press("down", RootMenu(1));
  Press("right", MenuPage("Albums", kAlbums, 0));
  Press("right", MenuPage("Blue Harbour", kBlueHarbour, 0, true));
  Press("left", MenuPage("Albums", kAlbums, 0));
  const LcdScreen l_Playing = Press("play", PlayerPage(1));
  EXPECT_EQ(l_Playing.m_nDuration, 215) << Drawn(l_Playing);
  EXPECT_TRUE(Eventually([&] { return Plays(PlayerState(l_nSecond), "Salt on the Rail"); }))
      << PlayerState(l_nSecond);
  EXPECT_FALSE(PlayerState(Console()).starts_with("player: playing")) << PlayerState(Console());

  // Back at the first session, which still has its artists open, off the second one's player
  // screen: its list moves as a list again while the second session plays on.
  const LcdScreen l_Back = Await(
      "the switch back", [&] { SwitchConsole(Console()); }, MenuPage("Artists", kArtists, 0));
  EXPECT_FALSE(l_Back.m_bTimesShown) << Drawn(l_Back);
  Press("down", MenuPage("Artists", kArtists, 1));
  Press("left", RootMenu(2));
  Press("up", RootMenu(1));
  EXPECT_TRUE(Plays(PlayerState(l_nSecond), "Salt on the Rail")) << PlayerState(l_nSecond);
  EXPECT_FALSE(PlayerState(Console()).starts_with("player: playing")) << PlayerState(Console());

  // And to the second one again, at its albums: its Stop stops its own player.
  Await(
      "the switch to the second session again", [&] { SwitchConsole(l_nSecond); },
      MenuPage("Albums", kAlbums, 0));
  ASSERT_TRUE(m_Remote.Press(static_cast<std::uint8_t>(ButtonNamed("stop")->m_nCode)));
  EXPECT_TRUE(Eventually([&] { return PlayerState(l_nSecond).starts_with("player: stopped"); }))
      << PlayerState(l_nSecond);
  Press("left", RootMenu(1));
}

// A logoff ends the session's thread in the service, its server and its player application,
// and leaves nothing of it running; the session at the console browses and plays on.
TEST_P(SystemSessions, ALogoffEndsItsSessionWhileTheOtherGoesOn) {
  Press("home", RootMenu(0));
  const std::uint32_t l_nSecond = LogonSecondAtItsAlbums();
  ASSERT_NE(l_nSecond, 0u);
  Press("play", PlayerPage(1));
  EXPECT_TRUE(Eventually([&] { return Plays(PlayerState(l_nSecond), "Salt on the Rail"); }))
      << PlayerState(l_nSecond);
  Await(
      "the switch back", [&] { SwitchConsole(Console()); }, RootMenu(0));

  ASSERT_TRUE(Runs(l_nSecond, u"Ruvello.exe")) << Named(ProcessesOf(l_nSecond));
  // The session's thread sets this as its last step.
  const platform::Event l_ThreadEnded =
      SessionEvent("Global\\WMP_SERVICE_SHUTDOWN_COMPLETE", l_nSecond, platform::EventReset::Auto);
  Logoff(l_nSecond);
  EXPECT_TRUE(platform::WaitForObject(l_ThreadEnded.Ref(), kPatience).Signalled(0))
      << "the service's thread for session " << l_nSecond << " did not end";
  EXPECT_TRUE(Eventually([&] { return ProcessesOf(l_nSecond).empty(); }))
      << Named(ProcessesOf(l_nSecond));

  Press("down", RootMenu(1));
  Press("right", MenuPage("Albums", kAlbums, 0));
  Press("right", MenuPage("Blue Harbour", kBlueHarbour, 0, true));
  Press("left", MenuPage("Albums", kAlbums, 0));
  Press("play", PlayerPage(1));
  EXPECT_TRUE(Eventually([&] { return Plays(PlayerState(Console()), "Salt on the Rail"); }))
      << PlayerState(Console());
  Press("stop", RootMenu(1));
  EXPECT_TRUE(Eventually([&] { return PlayerState(Console()).starts_with("player: stopped"); }))
      << PlayerState(Console());
}

// After the remote is plugged out and in again the service opens the new one, and the first
// press wakes its display with the main menu (or, while a track plays, the player page); the
// presses after it are answered as before.
TEST_P(SystemSessions, APluggedInAgainRemoteAnswersTheNextPress) {
  Press("home", RootMenu(0));
  Press("down", RootMenu(1));
  struct Round {
    const char* what;
    std::chrono::milliseconds unplugged;  // how long the remote stays out
    bool playing;
  };
  const Round kRounds[] = {
      {"out and in at once", 0ms, false},
      {"out for a while", 3000ms, false},
      {"out and in while a track plays", 500ms, true},
      {"out and in at once after playing", 0ms, false},
  };
  for (const Round& l_Round : kRounds) {
    SCOPED_TRACE(l_Round.what);
    if (l_Round.playing) {
      Press("right", MenuPage("Albums", kAlbums, 0));
      Press("play", PlayerPage(1));
    }
    m_Remote.Unplug();
    std::this_thread::sleep_for(l_Round.unplugged);
    ASSERT_TRUE(m_Remote.Plug());
    ASSERT_TRUE(Eventually([&] { return m_Remote.OpenHandles() >= 2; }))
        << "the service holds " << m_Remote.OpenHandles() << " handles of the new remote";
    // The first press only wakes the display: Home's page, with the cursor where it was.
    if (l_Round.playing) {
      Press("down", PlayerPage(1));
      Press("stop", RootMenu(1));
    } else {
      Press("down", RootMenu(1));
      Press("down", RootMenu(2));
      Press("up", RootMenu(1));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, SystemSessions, ::testing::Values(false, true), BuildName);

}  // namespace
