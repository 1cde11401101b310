// Drennick as its own process: started hidden by the second build's tray for its first request,
// found by its window class, carrying out the tray's requests; by itself, its about dialog by
// the accelerator, its menu's exit and its end through the terminate request.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/kernel/Event.h"
#include "platform/kernel/Root.h"
#include "platform/kernel/tests/HelperProcess.h"
#include "proxy/ProxyResources.h"
#include "tray/TrayResources.h"
#include "tray/tests/TraySystem.h"

namespace {

using namespace tray_test;
using platform::testing::ChildProgram;

// The tray icons the tests wait for: one is shown while the service runs, the other while it is
// stopped.
constexpr unsigned kRunning = IDI_SERVICE_RUNNING;
constexpr unsigned kStopped = IDI_SERVICE_STOPPED;

class ProxyProcess : public ::testing::Test {
 protected:
  // The system is built with every program these tests start or watch. SetUp ends each test at
  // once, printing the system's problem text, when the system is not ready.
  ProxyProcess()
      : m_System({PESKARIN, TAMSVARD, RUVELLO, PLATFORMCTL, WMPLAYER, PLAYER_SAMPLE_LIBRARY}) {}
  void SetUp() override { ASSERT_TRUE(m_System.Ready()) << m_System.Problem(); }

  // Drennick's window line, once there is one.
  std::string WaitForProxyWindow() const {
    // When Eventually gives up, the last list read is returned, and it is empty; callers check for
    // that.
    std::string l_Window;
    Eventually([&] {
      l_Window = m_System.WindowsOfClass("DRENNICK");
      return !l_Window.empty();
    });
    return l_Window;
  }

  TraySystem m_System;
};

TEST_F(ProxyProcess, TheTrayStartsDrennickForItsFirstRequestAndDrennickCarriesEachOut) {
  auto l_pTray = m_System.StartTray(m_System.Session());
  // There is no proxy window yet, so the one found below must have been started by the tray's
  // request.
  ASSERT_TRUE(m_System.WindowsOfClass("DRENNICK").empty());
  // Drennick has just started when the request is set: the request waits for it.
  ASSERT_TRUE(m_System.Pick(m_System.WaitForIcon(kStopped), ID_SERVICE_START));
  const std::string l_Window = WaitForProxyWindow();
  EXPECT_NE(l_Window.find("title \"Drennick\""), std::string::npos) << l_Window;
  // The start counts as done when the running icon shows, the service reports running and a player
  // window exists.
  ASSERT_FALSE(m_System.WaitForIcon(kRunning).empty());
  EXPECT_EQ(m_System.ServiceState(), "running");
  ASSERT_TRUE(Eventually([this] { return !m_System.WindowsOfClass("WMPlayerApp").empty(); }));

  // A restart shows as exactly one more service start: for example, 1 before the pick and 2 after
  // it.
  const std::size_t l_nStarts = m_System.ServiceStarts();
  ASSERT_TRUE(m_System.Pick(m_System.WaitForIcon(kRunning), ID_SERVICE_RESTART));
  EXPECT_TRUE(Eventually([&] { return m_System.ServiceStarts() == l_nStarts + 1; }));
  ASSERT_FALSE(m_System.WaitForIcon(kRunning).empty());
  EXPECT_FALSE(m_System.WindowsOfClass("WMPlayerApp").empty()) << "a restart leaves the player";

  ASSERT_TRUE(m_System.Pick(m_System.WaitForIcon(kRunning), ID_SERVICE_STOP));
  EXPECT_FALSE(m_System.WaitForIcon(kStopped).empty());
  EXPECT_TRUE(Eventually([this] { return m_System.ServiceState() == "stopped"; }));
  EXPECT_TRUE(Eventually([this] { return m_System.WindowsOfClass("WMPlayerApp").empty(); }));
  // The same window line as before, handle included, shows that one proxy served both the restart
  // and the stop, with no second proxy started.
  EXPECT_EQ(m_System.WindowsOfClass("DRENNICK"), l_Window) << "one Drennick serves every request";

  // "-Stop" ends the tray and Drennick.
  EXPECT_EQ(m_System.StopTrays(m_System.Session()), 0);
  // The tray must end with the shutdown code, and the proxy's window must then go away.
  EXPECT_EQ(l_pTray->Wait(kPatience), kExitShutdownRequested);
  EXPECT_TRUE(Eventually([this] { return m_System.WindowsOfClass("DRENNICK").empty(); }));
}

// Drennick in the session of a user with an account of the machine: that user may set its
// requests; another user who is not the administrator may not even open them.
TEST_F(ProxyProcess, OnlyTheSessionsUserMaySetItsRequests) {
  // Running helpers under other uids needs root. Without root the test is skipped, not failed.
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to run helpers as other users";
  }
  // The user gets a session of its own; 0 means no session could be made.
  const std::uint32_t l_nSession = m_System.LogonAnother("nobody");
  ASSERT_NE(l_nSession, 0u);
  // Lets helpers running under other uids read and enter the platform root.
  ASSERT_EQ(chmod(platform::PlatformRoot().c_str(), 0755), 0);
  const std::map<std::string, std::string> l_InSession{
      {"PLATFORM_SESSION", std::to_string(l_nSession)}};
  // The environment places the proxy in the new session, so its request events belong to that
  // session.
  ChildProgram l_Proxy({DRENNICK}, l_InSession);
  ASSERT_FALSE(WaitForProxyWindow().empty());

  // Both helpers get the same session variables; only the helper running as uid 65534 is expected
  // to get in.
  platform::testing::HelperProcess l_User(platform::testing::RunAs{65534}, l_InSession);
  platform::testing::HelperProcess l_Other(platform::testing::RunAs{65533}, l_InSession);
  const std::string l_Denied = std::string("error ").append(std::to_string(ERROR_ACCESS_DENIED));
  // The other uid can neither open the start request nor create the terminate event ahead of the
  // proxy.
  EXPECT_EQ(l_Other.Command("open-event WMP_START_SERVICE 2"), l_Denied);
  EXPECT_EQ(l_Other.Command("event WMP_PROXY_TERMINATE manual reset"), l_Denied);
  // The session's user opens the existing start event and sets it, and the service then runs.
  EXPECT_EQ(l_User.Command("open-event WMP_START_SERVICE 2"), "existed 0");
  EXPECT_EQ(l_User.Command("set 0"), "ok");
  EXPECT_TRUE(Eventually([this] { return m_System.ServiceState() == "running"; }));
  // Setting the terminate request makes the proxy exit with code 0. The service it started is
  // stopped by hand afterwards.
  EXPECT_EQ(l_User.Command("open-event WMP_PROXY_TERMINATE 2"), "existed 1");
  EXPECT_EQ(l_User.Command("set 1"), "ok");
  EXPECT_EQ(l_Proxy.Wait(kPatience), 0);
  m_System.StopService();
}

// Drennick started by hand in the test's own session, where the test sets its events.
class ProxyByItself : public ProxyProcess {
 protected:
  void SetUp() override {
    ProxyProcess::SetUp();
    // Started with no extra environment, so the proxy lives in the test's own session and answers
    // events the test makes there.
    m_pProxy = std::make_unique<ChildProgram>(std::vector<std::string>{DRENNICK},
                                              std::map<std::string, std::string>{});
    // The window's handle is taken from its line; the Control commands below post to it.
    m_Window = HandleOfLineWith(WaitForProxyWindow(), " ");
    ASSERT_FALSE(m_Window.empty());
  }
  static void Request(const char16_t* p_Name) {
    // Opens the event of that name, or creates it if it does not exist yet, and sets it. The
    // returned Event is a temporary that is discarded at the end of the statement.
    platform::Event::Create(platform::EventReset::Manual, false, p_Name).handle.Set();
  }

  std::unique_ptr<ChildProgram> m_pProxy;
  std::string m_Window;
};

TEST_F(ProxyByItself, ItCarriesOutTheRequestEventsAndEndsOnTheTerminateRequest) {
  Request(u"WMP_START_SERVICE");
  EXPECT_TRUE(Eventually([this] { return m_System.ServiceState() == "running"; }));
  Request(u"WMP_STOP_SERVICE");
  EXPECT_TRUE(Eventually([this] { return m_System.ServiceState() == "stopped"; }));
  // After the terminate request the proxy must exit on its own with code 0.
  Request(u"WMP_PROXY_TERMINATE");
  EXPECT_EQ(m_pProxy->Wait(kPatience), 0);
}

TEST_F(ProxyByItself, ItsMenuStartsTheServiceAndAltQuestionMarkShowsTheAboutDialog) {
  // Posts the menu's start command straight to the window, as if the user had chosen it.
  Control({"post", m_Window, std::to_string(WM_COMMAND), std::to_string(IDM_START)});
  EXPECT_TRUE(Eventually([this] { return m_System.ServiceState() == "running"; }));

  // Alt+? arrives at a window as a system-character message for '?', and this post sends the same
  // message.
  Control({"post", m_Window, std::to_string(WM_SYSCHAR), std::to_string(u'?')});
  std::string l_About;
  ASSERT_TRUE(Eventually([&] {
    // #32770 is the window class of dialog boxes; the about box is the dialog titled About.
    l_About = m_System.WindowsOfClass("#32770");
    return l_About.find("title \"About\"") != std::string::npos;
  }));
  EXPECT_NE(Control({"windows"}).find("\"Drennick Version 1.48\""), std::string::npos);
  // Pressing the about box's button 1 must close every open dialog.
  Control({"press", HandleOfLineWith(l_About, "title \"About\""), "1"});
  EXPECT_TRUE(Eventually([this] { return m_System.WindowsOfClass("#32770").empty(); }));

  // The menu's exit command ends the proxy with code 0. The service it started is stopped by hand
  // afterwards.
  Control({"post", m_Window, std::to_string(WM_COMMAND), std::to_string(IDM_EXIT)});
  EXPECT_EQ(m_pProxy->Wait(kPatience), 0);
  m_System.StopService();
}

TEST_F(ProxyByItself, ClosingItsWindowEndsItsEventThreadAndTheProgram) {
  // Closing the window, with nothing else, must end the program with code 0.
  Control({"close", m_Window});
  EXPECT_EQ(m_pProxy->Wait(kPatience), 0);
}

}  // namespace
