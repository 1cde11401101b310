#include "service/session/SessionWaitLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/kernel/Wait.h"
#include "service/device/DisplayState.h"
#include "service/device/ServiceEvents.h"
#include "service/device/tests/FullWaiterTable.h"
#include "service/menu/CurrentTrack.h"
#include "service/session/EventProcessing.h"
#include "service/session/tests/SessionFixture.h"

namespace session_test {
namespace {

constexpr std::uint32_t kSession = 3;

// A tree whose moves answer the result the test sets.
class CScriptedLibrary final : public CMusicLibrary {
 public:
  using CMusicLibrary::CMusicLibrary;
  std::int32_t OnButtonUp() override { return m_nResult; }
  std::int32_t OnButtonDown() override { return m_nResult; }
  std::int32_t OnPageDown() override { return m_nResult; }
  std::int32_t OnPageUp() override { return m_nResult; }
  std::int32_t OnPagesDown() override { return m_nResult; }
  std::int32_t OnPagesUp() override { return m_nResult; }
  std::int32_t m_nResult = 0;
};

// A session whose passes run one at a time on a thread of its own, as they run on the session's
// player-control thread; the test's thread waits for each.
class SessionOnItsThread {
 public:
  SessionOnItsThread(std::uint32_t p_dwSessionId, const ComPtr<IWMPPlayer4>& p_spPlayer,
                     CMusicLibrary& p_Root, const ComPtr<IWMPProxy>& p_pProxy,
                     const platform::Event& p_hOutput) {
    m_Events.m_dwSessionId = p_dwSessionId;
    for (platform::Event& l_hEvent : m_Events.m_hWaitEvents) {
      l_hEvent = CreateAutoResetEvent();
    }
    m_pLoop =
        std::make_unique<CSessionWaitLoop>(m_Events, p_spPlayer, &p_Root, p_pProxy, p_hOutput);
    m_Thread = std::thread([this] { Serve(); });
  }
  SessionOnItsThread(const SessionOnItsThread&) = delete;
  SessionOnItsThread& operator=(const SessionOnItsThread&) = delete;
  ~SessionOnItsThread() {
    {
      std::lock_guard l_Lock(m_Lock);
      m_bQuit = true;
    }
    m_Changed.notify_all();
    m_Thread.join();
  }

  // Sets one wait event and runs the pass it wakes on the session's thread; what it queued.
  std::vector<DeviceOutput> Press(std::size_t p_nWaitIndex) {
    m_Events.m_hWaitEvents[p_nWaitIndex].Set();
    std::unique_lock l_Lock(m_Lock);
    m_bPassAsked = true;
    m_Changed.notify_all();
    m_Changed.wait(l_Lock, [this] { return !m_bPassAsked; });
    return TakeOutputs();
  }

 private:
  void Serve() {
    std::unique_lock l_Lock(m_Lock);
    for (;;) {
      m_Changed.wait(l_Lock, [this] { return m_bPassAsked || m_bQuit; });
      if (m_bQuit) {
        return;
      }
      m_pLoop->RunPass();
      m_bPassAsked = false;
      m_Changed.notify_all();
    }
  }

  CSessionEvents m_Events;
  std::unique_ptr<CSessionWaitLoop> m_pLoop;
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  bool m_bPassAsked = false;  // guarded by m_Lock
  bool m_bQuit = false;       // guarded by m_Lock
  std::thread m_Thread;
};

class SessionWaitLoop : public SessionTest {
 protected:
  SessionWaitLoop() : m_hOutput(CreateAutoResetEvent()) {
    m_Events.m_dwSessionId = kSession;
    for (platform::Event& l_hEvent : m_Events.m_hWaitEvents) {
      l_hEvent = CreateAutoResetEvent();
    }
    g_bCurrentlyPlayingDisplayed = false;
    g_bPlayerScreenShown = false;
    g_nAutoHomeState = kAutoHomeNone;
  }
  ~SessionWaitLoop() override { g_bCurrentlyPlayingDisplayed = false; }

  void Start(CMusicLibrary* p_pRoot) {
    m_pLoop = std::make_unique<CSessionWaitLoop>(m_Events, player, p_pRoot,
                                                 ComPtr<IWMPProxy>(proxy.get()), m_hOutput);
  }
  // Sets one wait event and runs the pass it wakes; the pages it queued.
  std::vector<CDeviceData> Press(std::size_t p_nWaitIndex) {
    m_Events.m_hWaitEvents[p_nWaitIndex].Set();
    EXPECT_TRUE(m_pLoop->RunPass()) << p_nWaitIndex;
    return TakePages();
  }
  std::unique_ptr<CMusicLibrary> RealLibrary() {
    auto l_pLibrary = std::make_unique<CMusicLibrary>(player.get());
    l_pLibrary->InitializeLibrary();
    return l_pLibrary;
  }
  std::vector<std::string> ControlCalls() {
    std::vector<std::string> l_Calls;
    for (const std::string& l_Line : engine->Monitor().CallLines()) {
      if (l_Line.starts_with("IWMPControls::") &&
          !l_Line.starts_with("IWMPControls::get_currentPosition")) {
        l_Calls.push_back(l_Line.substr(0, l_Line.find('(')));
      }
    }
    engine->Monitor().ClearCalls();
    return l_Calls;
  }
  static bool IsSet(const platform::Event& p_hEvent) {
    return platform::WaitForObject(p_hEvent.Ref(), platform::Timeout(0)).Signalled(0);
  }

  CSessionEvents m_Events;
  platform::Event m_hOutput;
  std::unique_ptr<CSessionWaitLoop> m_pLoop;
};

TEST_F(SessionWaitLoop, MoveResultsPickTheScreenTypeAndUpdateMode) {
  struct Case {
    std::size_t index;
    std::int32_t result;
    ScreenType screenType;
    UpdateMode updateMode;
    bool leavesNowPlaying;
  };
  const Case l_Cases[] = {
      {kWaitUp, 2, ScreenType::Up, UpdateMode::NewTopLine, true},
      {kWaitUp, 4, ScreenType::Up, UpdateMode::CursorMove, true},
      {kWaitUp, 16, ScreenType::Up, UpdateMode::RewriteLines, true},
      {kWaitUp, 0, ScreenType::Up, UpdateMode::PlayStateOnly, false},
      {kWaitDown, 2, ScreenType::Down, UpdateMode::NewBottomLine, true},
      {kWaitDown, 4, ScreenType::Down, UpdateMode::CursorMove, true},
      {kWaitDown, 16, ScreenType::Down, UpdateMode::RewriteLines, true},
      {kWaitDown, 0, ScreenType::Down, UpdateMode::PlayStateOnly, false},
      {kWaitPageDown, 0, ScreenType::Unset, UpdateMode::PlayStateOnly, false},
      {kWaitPageDown, 2, ScreenType::PageDown, UpdateMode::RewriteLines, true},
      {kWaitPageDown, 4, ScreenType::PageDown, UpdateMode::CursorMove, true},
      {kWaitPageUp, 2, ScreenType::PageUp, UpdateMode::RewriteLines, true},
      {kWaitPageUp, 16, ScreenType::PageUp, UpdateMode::CursorMove, true},
      {kWaitPagesDown, 2, ScreenType::PageDown, UpdateMode::RewriteLines, true},
      {kWaitPagesDown, 0, ScreenType::Unset, UpdateMode::PlayStateOnly, false},
      {kWaitPagesUp, 0, ScreenType::Unset, UpdateMode::PlayStateOnly, false},
      {kWaitPagesUp, 4, ScreenType::PageUp, UpdateMode::CursorMove, true},
  };
  CScriptedLibrary l_Library(player.get());
  l_Library.InitializeLibrary();
  Start(&l_Library);
  for (const Case& l_Case : l_Cases) {
    l_Library.m_nResult = l_Case.result;
    g_bCurrentlyPlayingDisplayed = true;
    const std::vector<CDeviceData> l_Pages = Press(l_Case.index);
    ASSERT_EQ(l_Pages.size(), 1u) << l_Case.index << " " << l_Case.result;
    EXPECT_EQ(l_Pages[0].GetScreenType(), l_Case.screenType)
        << l_Case.index << " " << l_Case.result;
    EXPECT_EQ(l_Pages[0].GetUpdateMode(), l_Case.updateMode)
        << l_Case.index << " " << l_Case.result;
    EXPECT_EQ(g_bCurrentlyPlayingDisplayed, !l_Case.leavesNowPlaying)
        << l_Case.index << " " << l_Case.result;
    if (l_Case.screenType != ScreenType::Unset) {
      EXPECT_EQ(std::u16string(l_Pages[0].GetTitle().view()), u"Music Library");
      EXPECT_EQ(l_Pages[0].GetTotal(), l_Library.GetCategoryMaxLines());
    }
    EXPECT_TRUE(IsSet(m_hOutput));
  }
}

// Right enters a category as a list page, or the now-playing category as the player-status
// page; Left goes back, and Left at the root changes nothing.
TEST_F(SessionWaitLoop, RightAndLeftThroughTheTree) {
  const std::unique_ptr<CMusicLibrary> l_pLibrary = RealLibrary();
  Start(l_pLibrary.get());
  std::vector<CDeviceData> l_Pages = Press(kWaitRight);
  ASSERT_EQ(l_Pages.size(), 1u);
  EXPECT_EQ(l_Pages[0].GetScreenType(), ScreenType::Right);
  EXPECT_EQ(l_Pages[0].GetUpdateMode(), UpdateMode::FullRedrawIn);
  EXPECT_EQ(std::u16string(l_Pages[0].GetTitle().view()), u"Playlists");
  l_Pages = Press(kWaitLeft);
  ASSERT_EQ(l_Pages.size(), 1u);
  EXPECT_EQ(l_Pages[0].GetScreenType(), ScreenType::Left);
  EXPECT_EQ(l_Pages[0].GetUpdateMode(), UpdateMode::FullRedrawOut);
  l_Pages = Press(kWaitLeft);
  ASSERT_EQ(l_Pages.size(), 1u);
  EXPECT_EQ(l_Pages[0].GetUpdateMode(), UpdateMode::PlayStateOnly);

  while (l_pLibrary->GetCurrentLine() != 4) {
    Press(kWaitDown);
  }
  g_nSessionPlayState = wmppsStopped;
  l_Pages = Press(kWaitRight);
  ASSERT_EQ(l_Pages.size(), 1u);
  EXPECT_EQ(l_Pages[0].GetScreenType(), ScreenType::PlayerStatus);
  EXPECT_TRUE(g_bCurrentlyPlayingDisplayed);
  // Not playing: the now-playing page redraws whole with its cursor off the list.
  EXPECT_EQ(l_Pages[0].GetUpdateMode(), UpdateMode::FullRedraw);
  EXPECT_EQ(l_Pages[0].GetSelectedLine(), 7);
  EXPECT_EQ(l_Pages[0].GetTotal(), 3);
}

// Each session's thread keeps its own now-playing view: one session that shows the track leaves
// another's redraw a list with its cursor, and the moves that follow it, and its own redraw the
// track; each page carries its session's view to the output thread.
TEST_F(SessionWaitLoop, EachSessionThreadKeepsItsOwnNowPlayingView) {
  const std::unique_ptr<CMusicLibrary> l_pFirst = RealLibrary();
  const std::unique_ptr<CMusicLibrary> l_pSecond = RealLibrary();
  const ComPtr<IWMPProxy> l_pProxy(proxy.get());
  g_nSessionPlayState = wmppsStopped;
  SessionOnItsThread l_First(kSession, player, *l_pFirst, l_pProxy, m_hOutput);
  SessionOnItsThread l_Second(kSession + 1, player, *l_pSecond, l_pProxy, m_hOutput);
  for (int l_nDown = 0; l_nDown < 4; ++l_nDown) {
    l_First.Press(kWaitDown);
  }
  std::vector<DeviceOutput> l_Outputs = l_First.Press(kWaitRight);
  ASSERT_EQ(l_Outputs.size(), 1u);
  EXPECT_EQ(l_Outputs[0].m_Page.GetScreenType(), ScreenType::PlayerStatus);
  EXPECT_TRUE(l_Outputs[0].m_bCurrentlyPlayingDisplayed);

  l_Outputs = l_Second.Press(kWaitRefreshScreen);
  ASSERT_EQ(l_Outputs.size(), 1u);
  EXPECT_EQ(l_Outputs[0].m_Page.GetScreenType(), ScreenType::Refresh);
  EXPECT_EQ(l_Outputs[0].m_Page.GetSelectedLine(), 0);
  EXPECT_FALSE(l_Outputs[0].m_bCurrentlyPlayingDisplayed);
  l_Outputs = l_Second.Press(kWaitDown);
  ASSERT_EQ(l_Outputs.size(), 1u);
  EXPECT_EQ(l_Outputs[0].m_Page.GetScreenType(), ScreenType::Down);
  EXPECT_EQ(l_Outputs[0].m_Page.GetSelectedLine(), 1);

  l_Outputs = l_First.Press(kWaitRefreshScreen);
  ASSERT_EQ(l_Outputs.size(), 1u);
  EXPECT_EQ(l_Outputs[0].m_Page.GetScreenType(), ScreenType::PlayerStatus);
  EXPECT_TRUE(l_Outputs[0].m_bCurrentlyPlayingDisplayed);
}

TEST_F(SessionWaitLoop, TransportButtonsActOnlyWhilePlaying) {
  struct Case {
    std::size_t index;
    bool playing;
    HRESULT failure;
    std::vector<std::string> calls;
    bool filler;
  };
  const Case l_Cases[] = {
      {kWaitNext, true, S_OK, {"IWMPControls::next"}, false},
      {kWaitPrev, true, S_OK, {"IWMPControls::previous"}, false},
      {kWaitRewind, true, S_OK, {"IWMPControls::fastReverse"}, false},
      {kWaitFastForward, true, S_OK, {"IWMPControls::fastForward"}, false},
      {kWaitNext, false, S_OK, {}, true},
      {kWaitFastForward, false, S_OK, {}, true},
      {kWaitNext, true, E_FAIL, {"IWMPControls::next"}, true},
  };
  const std::unique_ptr<CMusicLibrary> l_pLibrary = RealLibrary();
  Start(l_pLibrary.get());
  for (const Case& l_Case : l_Cases) {
    PlayAlbum(u"Blue Harbour");
    if (!l_Case.playing) {
      ASSERT_EQ(controls->stop(), S_OK);
    }
    engine->Monitor().ClearFailures();
    if (FAILED(l_Case.failure)) {
      engine->Monitor().Fail<&IWMPControls::next>(l_Case.failure);
    }
    engine->Monitor().ClearCalls();
    const std::vector<CDeviceData> l_Pages = Press(l_Case.index);
    EXPECT_EQ(ControlCalls(), l_Case.calls) << l_Case.index;
    ASSERT_EQ(l_Pages.size(), l_Case.filler ? 1u : 0u) << l_Case.index;
    if (l_Case.filler) {
      EXPECT_EQ(l_Pages[0].GetUpdateMode(), UpdateMode::PlayStateOnly);
      EXPECT_EQ(l_Pages[0].GetScreenType(), ScreenType::Unset);
    }
  }
}

TEST_F(SessionWaitLoop, PauseStopAndPlayCallThePlayer) {
  const std::unique_ptr<CMusicLibrary> l_pLibrary = RealLibrary();
  Start(l_pLibrary.get());
  PlayAlbum(u"Blue Harbour");
  engine->Monitor().ClearCalls();
  EXPECT_TRUE(Press(kWaitPause).empty());
  EXPECT_EQ(ControlCalls(), std::vector<std::string>{"IWMPControls::pause"});
  EXPECT_EQ(engine->PlayState(), wmppsPaused);
  // Paused with the menu given up: Play resumes.
  EXPECT_TRUE(Press(kWaitPlay).empty());
  EXPECT_EQ(ControlCalls(), std::vector<std::string>{"IWMPControls::play"});
  EXPECT_EQ(engine->PlayState(), wmppsPlaying);
  // Stop stops, and a second Stop stops again.
  EXPECT_TRUE(Press(kWaitStop).empty());
  EXPECT_TRUE(Press(kWaitStop).empty());
  EXPECT_EQ(ControlCalls(), (std::vector<std::string>{"IWMPControls::stop", "IWMPControls::stop"}));
  // Pause while stopped pauses nothing.
  EXPECT_TRUE(Press(kWaitPause).empty());
  EXPECT_TRUE(ControlCalls().empty());
  // A play state that cannot be read leaves a filler page.
  engine->Monitor().Fail<&IWMPPlayer4::get_playState>(E_FAIL);
  const std::vector<CDeviceData> l_Pages = Press(kWaitPlay);
  ASSERT_EQ(l_Pages.size(), 1u);
  EXPECT_EQ(l_Pages[0].GetUpdateMode(), UpdateMode::PlayStateOnly);
}

// Paused with the menu not in charge (the player screen or the now-playing view shows), Play
// resumes; once the controls are had the display is the player's even when the resume fails, so
// the next Play resumes again rather than playing the menu's selection.
TEST_F(SessionWaitLoop, PausedPlayGivesTheDisplayToThePlayerOnceItHasTheControls) {
  const std::unique_ptr<CMusicLibrary> l_pLibrary = RealLibrary();
  PlayAlbum(u"Blue Harbour");
  ASSERT_EQ(controls->pause(), S_OK);
  struct Case {
    const char* what;
    bool playerScreen;
    void (*fail)(platform::player::CallMonitor&);
    HRESULT result;
    bool menuShown;
  };
  const Case l_Cases[] = {
      {"resume fails on the player screen", true,
       [](auto& p_Monitor) { p_Monitor.template Fail<&IWMPControls::play>(E_FAIL); }, E_FAIL,
       false},
      {"resume fails in the now-playing view", false,
       [](auto& p_Monitor) { p_Monitor.template Fail<&IWMPControls::play>(E_FAIL); }, E_FAIL,
       false},
      {"no controls", true,
       [](auto& p_Monitor) { p_Monitor.template Fail<&IWMPPlayer4::get_controls>(E_FAIL); }, E_FAIL,
       true},
  };
  for (const Case& l_Case : l_Cases) {
    SCOPED_TRACE(l_Case.what);
    g_bPlayerScreenShown = l_Case.playerScreen;
    g_bCurrentlyPlayingDisplayed = !l_Case.playerScreen;
    l_Case.fail(engine->Monitor());
    SessionLoopState l_State;
    EXPECT_EQ(ProcessPlayButton(player.get(), l_pLibrary.get(), l_State), l_Case.result);
    EXPECT_EQ(l_State.m_bMenuShown, l_Case.menuShown);
    engine->Monitor().ClearFailures();
  }
  EXPECT_EQ(engine->PlayState(), wmppsPaused);
}

// Play on the now-playing category while the player plays and the menu is shown shows what
// plays, instead of a filler page.
TEST_F(SessionWaitLoop, PlayOnTheNowPlayingCategoryWhilePlayingShowsTheTrack) {
  const std::unique_ptr<CMusicLibrary> l_pLibrary = RealLibrary();
  Start(l_pLibrary.get());
  while (l_pLibrary->GetCurrentLine() != 4) {
    Press(kWaitDown);
  }
  PlayAlbum(u"Blue Harbour");
  g_nSessionPlayState = wmppsPlaying;
  engine->Monitor().ClearCalls();
  const std::vector<CDeviceData> l_Pages = Press(kWaitPlay);
  ASSERT_EQ(l_Pages.size(), 1u);
  EXPECT_EQ(l_Pages[0].GetScreenType(), ScreenType::PlayerStatus);
  EXPECT_EQ(l_Pages[0].GetUpdateMode(), UpdateMode::PlayStateOnly);
  EXPECT_EQ(l_Pages[0].GetPlayState(), wmppsPlaying);
  EXPECT_EQ(l_Pages[0].GetTotal(), 3);
  EXPECT_TRUE(ControlCalls().empty());
}

TEST_F(SessionWaitLoop, HomePowerAndRefreshRedrawTheList) {
  const std::unique_ptr<CMusicLibrary> l_pLibrary = RealLibrary();
  Start(l_pLibrary.get());
  Press(kWaitDown);
  Press(kWaitDown);
  // The power page puts the cursor where Ok acts.
  std::vector<CDeviceData> l_Pages = Press(kWaitPower);
  ASSERT_EQ(l_Pages.size(), 1u);
  EXPECT_EQ(l_Pages[0].GetSelectedLine(), 2);
  EXPECT_EQ(l_Pages[0].GetPosition(), 2);
  EXPECT_EQ(l_Pages[0].GetUpdateMode(), UpdateMode::FullRedraw);
  EXPECT_EQ(l_Pages[0].GetScreenType(), ScreenType::Unset);

  l_Pages = Press(kWaitRefreshScreen);
  ASSERT_EQ(l_Pages.size(), 1u);
  EXPECT_EQ(l_Pages[0].GetScreenType(), ScreenType::Refresh);
  EXPECT_EQ(l_Pages[0].GetUpdateMode(), UpdateMode::FullRedraw);

  for (const std::int32_t l_nAutoHome : {kAutoHomeNone, kAutoHomeRaised}) {
    g_nAutoHomeState = l_nAutoHome;
    Press(kWaitRight);
    l_Pages = Press(kWaitHome);
    ASSERT_EQ(l_Pages.size(), 1u);
    EXPECT_EQ(l_Pages[0].GetScreenType(), ScreenType::Home);
    EXPECT_EQ(l_Pages[0].GetUpdateMode(), UpdateMode::FullRedraw);
    EXPECT_EQ(std::u16string(l_Pages[0].GetTitle().view()), u"Music Library");
    EXPECT_EQ(g_nAutoHomeState.load(),
              l_nAutoHome == kAutoHomeNone ? kAutoHomeNone : kAutoHomeSeen);
  }
}

// Ok opens the line under the root's cursor: a category redraws whole and gives the display back
// to the menu, so that the next Play plays the menu's selection; the now-playing line shows the
// track and leaves the display to the player.
TEST_F(SessionWaitLoop, OkOpensACategoryOrShowsTheTrack) {
  struct Case {
    const char* what;
    std::int32_t rootLine;
    ScreenType screenType;
    UpdateMode updateMode;
    std::u16string title;
    std::u16string firstLine;
    bool menuShown;
  };
  const Case l_Cases[] = {
      {"a category", 1, ScreenType::Ok, UpdateMode::FullRedrawIn, u"Albums", u"Blue Harbour", true},
      {"now playing", 4, ScreenType::PlayerStatus, UpdateMode::PlayStateOnly, u"Now Playing",
       u"Salt on the Rail", false},
  };
  PlayAlbum(u"Blue Harbour");
  ASSERT_EQ(controls->pause(), S_OK);
  g_nSessionPlayState = wmppsPaused;
  for (const Case& l_Case : l_Cases) {
    SCOPED_TRACE(l_Case.what);
    const std::unique_ptr<CMusicLibrary> l_pLibrary = RealLibrary();
    while (l_pLibrary->GetCurrentLine() != l_Case.rootLine) {
      l_pLibrary->OnButtonDown();
    }
    g_bCurrentlyPlayingDisplayed = false;
    SessionLoopState l_State;
    l_State.m_bMenuShown = false;
    ProcessOkButton(l_pLibrary.get(), l_State);
    ASSERT_TRUE(l_State.m_Page);
    const CDeviceData& l_Page = *l_State.m_Page;
    EXPECT_EQ(l_Page.GetScreenType(), l_Case.screenType);
    EXPECT_EQ(l_Page.GetUpdateMode(), l_Case.updateMode);
    EXPECT_EQ(std::u16string(l_Page.GetTitle().view()), l_Case.title);
    ASSERT_FALSE(LineTexts(l_Page).empty());
    EXPECT_EQ(LineTexts(l_Page).front(), l_Case.firstLine);
    EXPECT_EQ(l_Page.GetPlayState(), l_Case.menuShown ? 0 : wmppsPaused);
    EXPECT_EQ(l_State.m_bMenuShown, l_Case.menuShown);
  }
}

// Stop in the now-playing view leaves it: the display is the menu's again, and the next move
// moves the root's cursor.
TEST_F(SessionWaitLoop, StopLeavesTheNowPlayingView) {
  const std::unique_ptr<CMusicLibrary> l_pLibrary = RealLibrary();
  Start(l_pLibrary.get());
  while (l_pLibrary->GetCurrentLine() != 4) {
    Press(kWaitDown);
  }
  PlayAlbum(u"Blue Harbour");
  Press(kWaitRight);
  ASSERT_TRUE(g_bCurrentlyPlayingDisplayed);
  EXPECT_TRUE(Press(kWaitStop).empty());
  EXPECT_FALSE(g_bCurrentlyPlayingDisplayed);
  const std::vector<CDeviceData> l_Pages = Press(kWaitDown);
  ASSERT_EQ(l_Pages.size(), 1u);
  EXPECT_EQ(std::u16string(l_Pages[0].GetTitle().view()), u"Music Library");
  EXPECT_EQ(l_pLibrary->GetCurrentLine(), 5);
}

// Refresh reads the playing track again, also while a list shows, so that the elapsed seconds
// that the player-status pages carry are the player's.
TEST_F(SessionWaitLoop, RefreshReadsThePlayingTrackAgain) {
  const std::unique_ptr<CMusicLibrary> l_pLibrary = RealLibrary();
  Start(l_pLibrary.get());
  PlayAlbum(u"Blue Harbour");
  now += 12500;
  g_nElapsedSeconds = 0;
  const std::vector<CDeviceData> l_Pages = Press(kWaitRefreshScreen);
  ASSERT_EQ(l_Pages.size(), 1u);
  EXPECT_EQ(l_Pages[0].GetScreenType(), ScreenType::Refresh);
  EXPECT_EQ(g_nElapsedSeconds.load(), 12);
}

// The session's album-deleted event, which its own server sets whether or not the session is at
// the console, queues the deletion behind the session's earlier records and has the listener wake
// the console's session for them; a media collection change that the listener routes to the
// console applies that session's records only, its own collection change among them.
TEST_F(SessionWaitLoop, AlbumDeletionsAndCollectionChangesWaitWithTheirSessionsRecords) {
  const std::unique_ptr<CMusicLibrary> l_pLibrary = AnsweringLibrary();
  Start(l_pLibrary.get());
  const platform::Event l_hRecords = CreateAutoResetEvent(u"RemoteMediaPlayerEvent");
  AppendMediaPlayerEvent(std::make_unique<CMediaPlayerPlayStateChange>(5101, wmppsStopped),
                         kSession);
  AppendMediaPlayerEvent(std::make_unique<CMediaCollectionChange>(5807), kSession + 1);
  EXPECT_TRUE(Press(kWaitAlbumDeleted).empty());
  EXPECT_TRUE(IsSet(l_hRecords));

  // The session's records: its play state, and the deletion, which reaches the album lists of
  // the albums and the artists; no other session's record reaches this tree.
  std::vector<CDeviceData> l_Pages = Press(kWaitMediaCollectionChange);
  ASSERT_EQ(l_Pages.size(), 1u);
  EXPECT_EQ(l_Pages[0].GetPlayState(), wmppsStopped);
  EXPECT_EQ(calls, (std::vector<std::u16string>{u"Albums album removed WM/AlbumTitle",
                                                u"Artists album removed WM/AlbumTitle"}));
  EXPECT_EQ(TakeFirstMediaPlayerEvent(kSession), nullptr);
  ASSERT_NE(TakeFirstMediaPlayerEvent(kSession + 1), nullptr);

  calls.clear();
  AppendMediaPlayerEvent(std::make_unique<CMediaCollectionChange>(5807), kSession);
  l_Pages = Press(kWaitMediaCollectionChange);
  ASSERT_EQ(l_Pages.size(), 1u);
  EXPECT_EQ(l_Pages[0].GetScreenType(), ScreenType::LibraryChange);
  EXPECT_EQ(calls.size(), 4u);
}

// Without a tree the menu buttons do nothing and the player buttons still reach the player.
TEST_F(SessionWaitLoop, WithoutATreeOnlyThePlayerButtonsAct) {
  Start(nullptr);
  for (const std::size_t l_nIndex :
       {kWaitUp, kWaitDown, kWaitLeft, kWaitRight, kWaitOk, kWaitPower, kWaitRefreshScreen,
        kWaitPageDown, kWaitHome, kWaitMediaCollectionChange, kWaitUserLogoff}) {
    EXPECT_TRUE(Press(l_nIndex).empty()) << l_nIndex;
  }
  PlayAlbum(u"Blue Harbour");
  engine->Monitor().ClearCalls();
  Press(kWaitPause);
  Press(kWaitStop);
  EXPECT_EQ(ControlCalls(),
            (std::vector<std::string>{"IWMPControls::pause", "IWMPControls::stop"}));
}

// The terminate event ends the loop; so does a wait that fails, at once and with a log line.
// Only the terminate event and a handle that can never be waited end the loop; the end of a
// loop that fails is written to the log file.
TEST_F(SessionWaitLoop, TerminateOrAFailedWaitEndsTheLoop) {
  Start(nullptr);
  m_Events.m_hWaitEvents[kWaitTerminate].Set();
  EXPECT_FALSE(m_pLoop->RunPass());

  m_Events.m_hWaitEvents[kWaitStop].Close();
  Start(nullptr);
  EXPECT_FALSE(m_pLoop->RunPass());
  const std::vector<LogRecorder::Entry> l_Entries = log.Entries();
  EXPECT_TRUE(std::ranges::any_of(l_Entries, [](const LogRecorder::Entry& p_Entry) {
    return p_Entry.text.ends_with(u" wait fails with error 6") &&
           p_Entry.flags == LOG_WRITTEN_TO_FILE;
  }));
}

// A waiter table that is full for a moment: the wait is tried again until there is room, and the
// loop serves on.
TEST_F(SessionWaitLoop, AFullWaiterTableIsWaitedOut) {
  CScriptedLibrary l_Library(player.get());
  l_Library.InitializeLibrary();
  Start(&l_Library);
  FullWaiterTable l_Table;
  ASSERT_NO_FATAL_FAILURE(l_Table.Fill());
  std::future<bool> l_Pass = std::async(std::launch::async, [this] { return m_pLoop->RunPass(); });
  const bool l_bRetried = WaitsRetried(log, {u"UserWindowsMediaPlayer"});
  l_Table.Release();
  m_Events.m_hWaitEvents[kWaitUp].Set();
  EXPECT_TRUE(l_bRetried);
  EXPECT_TRUE(l_Pass.get());
  EXPECT_EQ(TakePages().size(), 1u);
}

// A tree whose Up runs out of memory once.
class COutOfMemoryOnceLibrary final : public CMusicLibrary {
 public:
  using CMusicLibrary::CMusicLibrary;
  std::int32_t OnButtonUp() override {
    if (std::exchange(m_bFail, false)) {
      throw std::bad_alloc();
    }
    return 4;
  }
  bool m_bFail = true;
};

// An allocation that fails inside a pass skips that pass's page, says so in the log file, and
// the loop serves the next event.
TEST_F(SessionWaitLoop, AnAllocationFailureSkipsThePassesPage) {
  COutOfMemoryOnceLibrary l_Library(player.get());
  l_Library.InitializeLibrary();
  Start(&l_Library);
  EXPECT_TRUE(Press(kWaitUp).empty());
  const std::vector<LogRecorder::Entry> l_Entries = log.Entries();
  EXPECT_TRUE(std::ranges::any_of(l_Entries, [](const LogRecorder::Entry& p_Entry) {
    return p_Entry.text.ends_with(u" skips its page for lack of memory") &&
           p_Entry.flags == LOG_WRITTEN_TO_FILE;
  }));
  const std::vector<CDeviceData> l_Pages = Press(kWaitUp);
  ASSERT_EQ(l_Pages.size(), 1u);
  EXPECT_EQ(l_Pages[0].GetScreenType(), ScreenType::Up);
}

}  // namespace
}  // namespace session_test
