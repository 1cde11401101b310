/*
 * Helpers and a fixture for the whole-system tests. The predicates match the screen that the
 * remote decodes, and a lookup finds root processes by image name and session. The fixture starts
 * the system of one build, opens an apartment and plugs in the remote. Press and Await note how
 * many screens have ended, act, and then have PageAfter poll until a later page ends that matches.
 * SetUp succeeds at most once per process, and every later test in the same process is skipped.
 */
#include "tools/run-system/tests/SystemTestSupport.h"

#include <poll.h>

#include <algorithm>
#include <sstream>

#include "platform/base/Text.h"
#include "platform/base/Time.h"
#include "platform/sessions/RootProcesses.h"
#include "tools/run-system/BuiltPrograms.h"
#include "tools/run-system/RemoteButtons.h"

namespace {

constexpr int kWakeMilliseconds = 100;

}  // namespace

std::string Drawn(const LcdScreen& p_Screen) {
  std::string l_Text;
  for (const std::string& l_Line : DrawLcd(p_Screen)) {
    l_Text += l_Line;
    l_Text += "\n";
  }
  return l_Text;
}

Shows MenuPage(std::string p_Title, std::vector<std::string> p_Rows, std::optional<int> p_nCursor,
               bool p_bAllRows) {
  return [=](const LcdScreen& p_Screen) {
    // Only a prefix of the rows must match: a screen with six rows that starts with "Playlists",
    // "Albums" matches those two rows unless p_bAllRows asks for the same count. The cursor is
    // checked only when one is given.
    if (p_Screen.m_Title != p_Title || (p_nCursor && p_Screen.m_nCursorRow != *p_nCursor) ||
        p_Screen.m_Rows.size() < p_Rows.size() ||
        (p_bAllRows && p_Screen.m_Rows.size() != p_Rows.size())) {
      return false;
    }
    // The size check above keeps std::equal from reading past the end of m_Rows.
    return std::equal(p_Rows.begin(), p_Rows.end(), p_Screen.m_Rows.begin());
  };
}

Shows RootMenu(int p_nCursor) { return MenuPage("Music Library", kCategories, p_nCursor, true); }

Shows PlayerPage(int p_nIcon) {
  return [=](const LcdScreen& p_Screen) {
    // value_or(0) makes a missing duration fail the match, just as a zero duration does.
    return p_Screen.m_bTimesShown && p_Screen.m_nPlayIcon == p_nIcon &&
           p_Screen.m_nDuration.value_or(0) > 0;
  };
}

std::optional<platform::detail::ProcessIdentity> RunningProgram(const std::string& p_Image,
                                                                std::uint32_t p_nSession) {
  // Processes are checked in the order the list gives them, and the first match wins.
  for (const platform::detail::RootProcess& l_Process : platform::detail::ListRootProcesses()) {
    if (l_Process.sessionId == p_nSession && platform::ToUtf8(l_Process.imageName) == p_Image) {
      return l_Process.identity;
    }
  }
  return std::nullopt;
}

std::string BuildName(const ::testing::TestParamInfo<bool>& p_Info) {
  return p_Info.param ? "Second" : "First";
}

void SystemFixture::SetUp() {
  // The flag is set before Start is tried, so a failed start still makes every later test in this
  // process skip.
  static bool s_bRootTaken = false;
  if (s_bRootTaken) {
    GTEST_SKIP() << "one system per process: run each test on its own (ctest, --gtest_filter)";
  }
  s_bRootTaken = true;
  platform::SetTimeScale(1);
  // The system starts before the apartment and the remote, and TearDown undoes them in reverse
  // order.
  m_pSystem = std::make_unique<SystemRun>(Programs());
  std::ostringstream l_Progress;
  ASSERT_TRUE(m_pSystem->Start(l_Progress)) << l_Progress.str();
  m_pApartment = std::make_unique<platform::ApartmentScope>();
  ASSERT_TRUE(m_Remote.Plug());
}

SystemPrograms SystemFixture::Programs() const { return BuiltPrograms(GetParam(), "mara"); }

void SystemFixture::TearDown() {
  m_Remote.Unplug();
  m_Players.clear();
  m_pApartment.reset();
  // m_pSystem is null when SetUp skipped or failed before creating it.
  if (m_pSystem) {
    m_pSystem->Stop();
  }
}

std::optional<LcdScreen> SystemFixture::PageAfter(int p_nScreens, const Shows& p_Shows,
                                                  std::chrono::milliseconds p_Limit,
                                                  LcdScreen& p_Last) {
  const bool l_bShown = Eventually(
      [&] {
        pollfd l_Wake{m_Remote.WakeDescriptor(), POLLIN, 0};
        // Each check waits at most 100 ms for the remote's wake descriptor, so the screen is read
        // at least that often even when no wake comes.
        poll(&l_Wake, 1, kWakeMilliseconds);
        m_Remote.TakeWake();
        p_Last = m_Remote.Screen();
        // The count must be strictly greater. With 3 screens ended before the act, only the 4th or
        // a later one counts, so a page that was already shown before the act never satisfies the
        // wait.
        return p_Last.m_nScreensEnded > p_nScreens && p_Shows(p_Last);
      },
      p_Limit);
  return l_bShown ? std::optional(p_Last) : std::nullopt;
}

LcdScreen SystemFixture::Await(const std::string& p_What, const std::function<void()>& p_Act,
                               const Shows& p_Shows) {
  // The count is taken before p_Act so a page ending during the act is not missed.
  const int l_nScreens = m_Remote.Screen().m_nScreensEnded;
  p_Act();
  LcdScreen l_Screen;
  // l_Screen keeps the last screen read even on timeout, so the failure message draws it.
  EXPECT_TRUE(PageAfter(l_nScreens, p_Shows, kPatience, l_Screen))
      << "after " << p_What << " the display shows\n"
      << Drawn(l_Screen);
  return l_Screen;
}

LcdScreen SystemFixture::Press(const std::string& p_Word, const Shows& p_Shows) {
  const std::optional<RemoteButton> l_Button = ButtonNamed(p_Word);
  EXPECT_TRUE(l_Button) << p_Word;
  return Await(
      p_Word,
      [&] {
        // An unknown word fails the expectation and sends nothing, but the wait still runs until
        // kPatience.
        EXPECT_TRUE(l_Button && m_Remote.Press(static_cast<std::uint8_t>(l_Button->m_nCode)));
      },
      p_Shows);
}

std::string SystemFixture::PlayerState(std::uint32_t p_nSession) {
  // operator[] creates a line for a session on first use, and it stays for the fixture's life.
  return m_Players[p_nSession].Read(p_nSession);
}

std::optional<int> SystemFixture::Control(std::vector<std::string> p_Words) {
  return ControlIn(Console(), std::move(p_Words));
}

std::optional<int> SystemFixture::ControlIn(std::uint32_t p_nSession,
                                            std::vector<std::string> p_Words) {
  // The control program's path goes in front of the words as their first word.
  p_Words.insert(p_Words.begin(), m_pSystem->Programs().m_PlatformControl.string());
  return m_pSystem->RunToEnd(std::move(p_Words), p_nSession);
}

std::optional<platform::detail::ProcessIdentity> SystemFixture::PlayerApplication() const {
  return RunningProgram("wmplayer.exe", Console());
}
