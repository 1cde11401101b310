#include "service/host/SessionListener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>

#include "common/MenuTexts.h"
#include "platform/base/Format.h"
#include "platform/base/Text.h"
#include "platform/base/Time.h"
#include "platform/kernel/Mutex.h"
#include "platform/kernel/Wait.h"
#include "platform/sessions/SessionRecords.h"
#include "platform/sessions/Sessions.h"
#include "platform/user/Messages.h"
#include "service/device/DisplayState.h"
#include "service/device/PageLists.h"
#include "service/device/ServiceEvents.h"
#include "service/device/tests/FullWaiterTable.h"
#include "service/host/tests/ListenerFixture.h"
#include "service/records/MediaPlayerEvents.h"

namespace listener_test {
namespace {

using platform::Event;
using platform::Timeout;

// Each routed event of the listener, and the console block's event it must reach.
struct RoutedEvent {
  const char16_t* m_szName;
  std::size_t m_nSessionIndex;
};
constexpr RoutedEvent kRoutedEvents[] = {
    {u"RemoteButtonUp", kWaitUp},
    {u"RemoteButtonDown", kWaitDown},
    {u"RemoteButtonLeft", kWaitLeft},
    {u"RemoteButtonRight", kWaitRight},
    {u"RemoteButtonOk", kWaitOk},
    {u"RemoteButtonPlay", kWaitPlay},
    {u"RemoteButtonPause", kWaitPause},
    {u"RemoteButtonStop", kWaitStop},
    {u"RemoteButtonPower", kWaitPower},
    {u"RemoteMediaPlayerEvent", kWaitMediaPlayerEvent},
    {u"WTS_USER_SESSION_LOGOFF", kWaitUserLogoff},
    {u"RefreshScreen", kWaitRefreshScreen},
    {u"RemoteButtonPrev", kWaitPrev},
    {u"RemoteButtonNext", kWaitNext},
    {u"RemoteButtonRewind", kWaitRewind},
    {u"RemoteButtonFastForward", kWaitFastForward},
    {u"RemoteButtonPageDown", kWaitPageDown},
    {u"RemoteButtonPageUp", kWaitPageUp},
    {u"RemoteButtonHome", kWaitHome},
    {u"RemoteButtonPagesDown", kWaitPagesDown},
    {u"RemoteButtonPagesUp", kWaitPagesUp},
    {u"Global\\WMPAlbumDeletedEvent", kWaitAlbumDeleted},
    {u"OnMediaCollectionChange", kWaitMediaCollectionChange},
};

// The listener's "WTS_USER_SESSION_LOGOFF" signal reaches UserLogoffedOffSession, which logs;
// once it has, every event set before it has been served.
void AwaitEventsSetSoFar(const LogRecorder& p_Log, std::uint32_t p_dwConsole) {
  SetListenerEvent(u"WTS_USER_SESSION_LOGOFF");
  ASSERT_TRUE(p_Log.AwaitText(
      platform::Format(std::u16string_view(u"UserLogoffedOffSession %d"), p_dwConsole), kSettle));
}

void QueueRecords(int p_nCount) {
  for (int l_n = 0; l_n < p_nCount; ++l_n) {
    AppendMediaPlayerEvent(std::make_unique<CPlayerIdleTimeout>(kPlayerIdleTimeoutEventId));
  }
}

TEST_F(ListenerTest, EveryRoutedEventReachesTheConsoleSessionsBlockOnly) {
  const std::uint32_t l_dwAlice = sessions.Logon("alice", true);
  const std::uint32_t l_dwBob = sessions.Logon("bob", false);
  ASSERT_NO_FATAL_FAILURE(StartListener());

  std::vector<std::size_t> l_Expected;
  for (const RoutedEvent& l_Event : kRoutedEvents) {
    SetListenerEvent(l_Event.m_szName);
    ASSERT_TRUE(Wakes().Await({l_dwAlice, l_Event.m_nSessionIndex})) << l_Event.m_nSessionIndex;
    l_Expected.push_back(l_Event.m_nSessionIndex);
  }
  StopListener();
  l_Expected.push_back(kWaitTerminate);
  EXPECT_EQ(Wakes().Of(l_dwAlice), l_Expected);
  EXPECT_EQ(Wakes().Of(l_dwBob), std::vector<std::size_t>{kWaitTerminate});
  EXPECT_TRUE(g_UserControlBlocks.empty());
}

// A routed event with no block at the console: with no block at all nothing could take the
// queued records, so they go; with another session's block they stay for it.
TEST_F(ListenerTest, ARoutedEventWithoutAConsoleBlockIsDropped) {
  struct Case {
    bool m_bOtherSession;
    std::size_t m_nRecordsLeft;
  };
  for (const Case l_Case : {Case{false, 0}, Case{true, 3}}) {
    SCOPED_TRACE(l_Case.m_bOtherSession);
    const std::uint32_t l_dwOther =
        l_Case.m_bOtherSession ? sessions.Logon("bob", false) : kNoSession;
    ASSERT_NO_FATAL_FAILURE(StartListener());
    QueueRecords(3);
    SetListenerEvent(u"RemoteButtonOk");
    ASSERT_NO_FATAL_FAILURE(AwaitEventsSetSoFar(log, platform::WTSGetActiveConsoleSessionId()));
    EXPECT_EQ(PurgeMediaPlayerEvents(), l_Case.m_nRecordsLeft);
    StopListener();
    EXPECT_EQ(Wakes().Of(l_dwOther), l_Case.m_bOtherSession
                                         ? std::vector<std::size_t>{kWaitTerminate}
                                         : std::vector<std::size_t>{});
  }
}

// Set before the listener opens them: one event a pass, lowest index first, and nothing after
// the stop.
TEST_F(ListenerTest, EventsSetTogetherAreServedInIndexOrderUpToTheStop) {
  const std::uint32_t l_dwAlice = sessions.Logon("alice", true);
  std::vector<Event> l_hSet;
  for (const char16_t* l_szName :
       {u"OnMediaCollectionChange", u"RemoteButtonPower", u"TERMINATE_WTS_SESSION_THREAD",
        u"RemoteButtonOk", u"RemoteButtonUp"}) {
    l_hSet.push_back(CreateAutoResetEvent(l_szName));
    ASSERT_TRUE(l_hSet.back().Set());
  }
  ASSERT_NO_FATAL_FAILURE(StartListener());
  EXPECT_TRUE(listener.Join(Timeout(600000)));
  // The block's thread takes its terminate event before a button that came just before it.
  std::vector<std::size_t> l_Reached = Wakes().Of(l_dwAlice);
  std::sort(l_Reached.begin(), l_Reached.end());
  EXPECT_EQ(l_Reached, (std::vector<std::size_t>{kWaitTerminate, kWaitUp, kWaitOk}));
}

TEST_F(ListenerTest, SessionsActiveOrDisconnectedAtStartGetABlock) {
  const std::uint32_t l_dwAlice = sessions.Logon("alice", true);
  const std::uint32_t l_dwBob = sessions.Logon("bob", false);
  // Carol takes the console, which leaves Alice's session disconnected.
  const std::uint32_t l_dwCarol = sessions.Logon("carol", true);
  ASSERT_NO_FATAL_FAILURE(StartListener());
  std::vector<std::uint32_t> l_Blocks;
  for (const auto& l_pBlock : g_UserControlBlocks) {
    l_Blocks.push_back(l_pBlock->GetSessionId());
  }
  // The services' own session, which idles, gets none.
  EXPECT_EQ(l_Blocks, (std::vector<std::uint32_t>{l_dwAlice, l_dwBob, l_dwCarol}));
  SetListenerEvent(u"RemoteButtonUp");
  EXPECT_TRUE(Wakes().Await({l_dwCarol, kWaitUp}));
}

TEST_F(ListenerTest, ALogonMakesOneBlockPerSessionAndALogoffEndsIt) {
  const std::uint32_t l_dwAlice = sessions.Logon("alice", true);
  ASSERT_NO_FATAL_FAILURE(StartListener());

  const std::uint32_t l_dwBob = sessions.Logon("bob", true);
  ASSERT_TRUE(Wakes().Await({l_dwBob, kStarted}));
  SetListenerEvent(u"RemoteButtonUp");
  ASSERT_TRUE(Wakes().Await({l_dwBob, kWaitUp}));

  // A logon notice for a session that has its block, and a logoff of a session without one,
  // change nothing.
  PostSessionChange(WTS_SESSION_LOGON, l_dwAlice);
  PostSessionChange(WTS_SESSION_LOGOFF, 77);
  ASSERT_EQ(sessions.Control().Logoff(l_dwBob).error, ERROR_SUCCESS);
  ASSERT_TRUE(log.AwaitText(StandInEnd(l_dwBob), kSettle));
  // Bob's logon at the console was logged as a console connect too: only the one to come counts.
  log.Clear();
  ASSERT_EQ(sessions.Control().SwitchConsole(l_dwAlice).error, ERROR_SUCCESS);
  ASSERT_TRUE(log.AwaitText(u"WTSLogonListener WTS_CONSOLE_CONNECT", kSettle));
  SetListenerEvent(u"RemoteButtonDown");
  ASSERT_TRUE(Wakes().Await({l_dwAlice, kWaitDown}));
  StopListener();

  const std::vector<Wake> l_Wakes = Wakes().All();
  EXPECT_EQ(std::count(l_Wakes.begin(), l_Wakes.end(), Wake{l_dwAlice, kStarted}), 1);
  // Bob's logon at the console and Alice's return to it each have that session redraw its page
  // whole, as the display still held the other session's; the redraw and the button race.
  const auto l_Sorted = [](std::vector<std::size_t> p_Wakes) {
    std::sort(p_Wakes.begin(), p_Wakes.end());
    return p_Wakes;
  };
  EXPECT_EQ(l_Sorted(Wakes().Of(l_dwBob)),
            (std::vector<std::size_t>{kWaitTerminate, kWaitUp, kWaitMediaPlayerEvent,
                                      kWaitRefreshScreen}));
  EXPECT_EQ(l_Sorted(Wakes().Of(l_dwAlice)),
            (std::vector<std::size_t>{kWaitTerminate, kWaitDown, kWaitMediaPlayerEvent,
                                      kWaitRefreshScreen}));
}

// The session that comes to the console applies the records that waited for it and then draws its
// page whole, after the output thread (the only one that draws) has left the player screen that
// the other session may have left: the listener asks for that through the output list and writes
// no display state itself.
TEST_F(ListenerTest, AConsoleSwitchLeavesThePlayerScreenThroughTheOutputList) {
  sessions.Logon("alice", true);
  const std::uint32_t l_dwBob = sessions.Logon("bob", false);
  ASSERT_NO_FATAL_FAILURE(StartListener());
  while (TakeFirstDeviceOutput()) {
  }
  g_bPlayerScreenShown = true;
  ASSERT_EQ(sessions.Control().SwitchConsole(l_dwBob).error, ERROR_SUCCESS);
  ASSERT_TRUE(Wakes().Await({l_dwBob, kWaitRefreshScreen}));
  EXPECT_EQ(Wakes().Of(l_dwBob),
            (std::vector<std::size_t>{kWaitMediaPlayerEvent, kWaitRefreshScreen}));
  EXPECT_TRUE(g_bPlayerScreenShown);
  const std::optional<DeviceOutput> l_Output = TakeFirstDeviceOutput();
  ASSERT_TRUE(l_Output);
  EXPECT_EQ(l_Output->m_Kind, DeviceOutput::Kind::ConsoleSwitch);
  EXPECT_FALSE(TakeFirstDeviceOutput());
  StopListener();
  g_bPlayerScreenShown = false;
}

// A stand-in that, told to end, stays until the test opens the gate, and then still uses its
// events.
Event& Gate() {
  static Event s_hGate = platform::Event::Create(platform::EventReset::Manual, false).handle;
  return s_hGate;
}
std::atomic<int> g_nLateThreadsWithEvents{0};
std::uint32_t GatedSessionThread(const CSessionEvents& p_Events) {
  NoteWakesUntilTerminate(p_Events);
  platform::WaitForObject(Gate().Ref(), platform::kInfinite);
  if (p_Events.m_hThreadInitialized.Set()) {
    ++g_nLateThreadsWithEvents;
  }
  LogStandInEnd(p_Events);
  return 0;
}

// The layer's clock at this speed for the scope, so that the listener's 10 s stop waits last long
// enough in real time for the session manager's notices to arrive within them.
class SlowerClock {
 public:
  explicit SlowerClock(double p_fScale) : m_fScale(platform::TimeScale()) {
    platform::SetTimeScale(p_fScale);
  }
  SlowerClock(const SlowerClock&) = delete;
  SlowerClock& operator=(const SlowerClock&) = delete;
  ~SlowerClock() { platform::SetTimeScale(m_fScale); }

 private:
  const double m_fScale;
};

std::ptrdiff_t Position(const std::vector<std::u16string>& p_Texts, std::u16string_view p_Text) {
  return std::find(p_Texts.begin(), p_Texts.end(), p_Text) - p_Texts.begin();
}

// The late session threads that the listener has joined, by its log.
int LateThreadsJoined(const LogRecorder& p_Log) {
  constexpr std::u16string_view kJoins = u"WTSLogonListener joins ";
  int l_nJoined = 0;
  for (const std::u16string& l_Text : p_Log.Texts()) {
    if (l_Text.starts_with(kJoins)) {
      l_nJoined += std::stoi(platform::ToUtf8(l_Text.substr(kJoins.size())));
    }
  }
  return l_nJoined;
}

// While Bob's logoff waits in vain for his thread, two logons and a logoff arrive; all reach the
// window in one pass of the pump and each is acted on, in order. Bob's thread and Erin's, which
// outlive their stops too, are set aside: the listener goes on without them and joins them once
// they have ended.
TEST_F(ListenerTest, EverySessionChangeOfOnePumpPassIsActedOn) {
  const SlowerClock l_Clock(5);
  const std::uint32_t l_dwAlice = sessions.Logon("alice", true);
  const std::uint32_t l_dwBob = sessions.Logon("bob", false);
  const std::uint32_t l_dwErin = sessions.Logon("erin", false);
  ASSERT_NO_FATAL_FAILURE(StartListener(GatedSessionThread));

  ASSERT_EQ(sessions.Control().Logoff(l_dwBob).error, ERROR_SUCCESS);
  ASSERT_TRUE(log.AwaitText(platform::Format(std::u16string_view(u"LogOffUserSession %d"), l_dwBob),
                            kSettle));
  const std::uint32_t l_dwCarol = sessions.Logon("carol", false);
  const std::uint32_t l_dwDave = sessions.Logon("dave", false);
  // Returns once the notices before it have been posted.
  ASSERT_EQ(sessions.Control().Logoff(l_dwErin).error, ERROR_SUCCESS);

  const bool l_bCarol = Wakes().Await({l_dwCarol, kStarted});
  const bool l_bDave = Wakes().Await({l_dwDave, kStarted});
  const bool l_bErin = log.AwaitText(
      platform::Format(std::u16string_view(u"WTSLogonListener sets aside the thread of session %d"),
                       l_dwErin),
      kSettle);
  ASSERT_TRUE(Gate().Set());
  EXPECT_TRUE(l_bCarol && l_bDave && l_bErin) << "the listener waited for a late thread";
  ASSERT_TRUE(log.AwaitText(StandInEnd(l_dwBob), kSettle));
  ASSERT_TRUE(log.AwaitText(StandInEnd(l_dwErin), kSettle));
  const std::vector<std::u16string> l_Texts = log.Texts();
  EXPECT_LT(Position(l_Texts,
                     platform::Format(std::u16string_view(
                                          u"WTSLogonListener sets aside the thread of session %d"),
                                      l_dwBob)),
            Position(l_Texts, u"WTSLogonListener WTS_SESSION_LOGON"));
  EXPECT_LT(Position(l_Texts, u"WTSLogonListener WTS_SESSION_LOGON"),
            Position(l_Texts, StandInEnd(l_dwBob)));
  // Both threads used their events after the stop's wait, and the listener joins them, at a later
  // pass or at its stop, leaving none running.
  EXPECT_EQ(g_nLateThreadsWithEvents, 2);
  StopListener();
  EXPECT_EQ(LateThreadsJoined(log), 2);
  std::vector<std::uint32_t> l_Started;
  for (const Wake& l_Wake : Wakes().All()) {
    if (l_Wake.m_nIndex == kStarted) {
      l_Started.push_back(l_Wake.m_dwSessionId);
    }
  }
  EXPECT_EQ(l_Started,
            (std::vector<std::uint32_t>{l_dwAlice, l_dwBob, l_dwErin, l_dwCarol, l_dwDave}));
}

// Stand-ins that end only once every one of them has been told to: told one after another, each
// with the full stop wait before the next, the first would wait in vain.
constexpr int kSlowSessions = 4;
std::atomic<int> g_nToldToEnd{0};
Event& AllTold() {
  static Event s_hAllTold = platform::Event::Create(platform::EventReset::Manual, false).handle;
  return s_hAllTold;
}
std::uint32_t EndOnceAllAreToldSessionThread(const CSessionEvents& p_Events) {
  NoteWakesUntilTerminate(p_Events);
  if (++g_nToldToEnd == kSlowSessions) {
    AllTold().Set();
  }
  platform::WaitForObject(AllTold().Ref(), Timeout(30000));
  LogStandInEnd(p_Events);
  return 0;
}

TEST_F(ListenerTest, TheStopTellsEveryBlockBeforeItWaitsForAny) {
  for (int l_n = 0; l_n < kSlowSessions; ++l_n) {
    sessions.Logon("user" + std::to_string(l_n), l_n == 0);
  }
  ASSERT_NO_FATAL_FAILURE(StartListener(EndOnceAllAreToldSessionThread));
  ASSERT_EQ(g_UserControlBlocks.size(), static_cast<std::size_t>(kSlowSessions));
  StopListener();
  EXPECT_FALSE(log.Contains(u"Wait on thread shutdown sees 258"));
  EXPECT_EQ(g_nToldToEnd, kSlowSessions);
}

// A thread that outlives the stop's wait holds the stop no longer: the listener ends, announcing
// the end, while the thread still runs with its events, which it keeps; the thread is left
// running, to end in its own time.
TEST_F(ListenerTest, AtTheStopALateThreadIsLeftRunningAndTheListenerEnds) {
  const std::uint32_t l_dwAlice = sessions.Logon("alice", true);
  const Event l_hShutdown = CreateAutoResetEvent(u"Global\\WMP_SERVICE_SHUTDOWN_COMPLETE");
  ASSERT_NO_FATAL_FAILURE(StartListener(GatedSessionThread));
  SetListenerEvent(u"TERMINATE_WTS_SESSION_THREAD");
  const bool l_bEnded = listener.Join(Timeout(600000));
  ASSERT_TRUE(Gate().Set());
  EXPECT_TRUE(l_bEnded);
  EXPECT_TRUE(platform::WaitForObject(l_hShutdown.Ref(), Timeout(0)).Signalled(0));
  EXPECT_TRUE(platform::JoinLeftRunning(Timeout(600000)));
  const std::vector<std::u16string> l_Texts = log.Texts();
  EXPECT_LT(Position(l_Texts, u"WTSLogonListener leaves 1 session threads running"),
            Position(l_Texts, u"WTSLogonListener Ends"));
  EXPECT_LT(Position(l_Texts, u"WTSLogonListener Ends"), Position(l_Texts, StandInEnd(l_dwAlice)));
  EXPECT_EQ(g_nLateThreadsWithEvents, 1);
}

TEST_F(ListenerTest, TheShutdownEventIsSetOnceAtTheVeryEnd) {
  const std::uint32_t l_dwAlice = sessions.Logon("alice", true);
  const Event l_hShutdown = CreateAutoResetEvent(u"Global\\WMP_SERVICE_SHUTDOWN_COMPLETE");
  std::vector<std::u16string> l_TextsWhenSet;
  platform::Thread l_Waiter = platform::Thread::Start([&] {
    platform::WaitForObject(l_hShutdown.Ref(), platform::kInfinite);
    l_TextsWhenSet = log.Texts();
    return 0u;
  });
  ASSERT_NO_FATAL_FAILURE(StartListener());
  StopListener();
  ASSERT_TRUE(l_Waiter.Join(Timeout(600000)));
  EXPECT_NE(std::find(l_TextsWhenSet.begin(), l_TextsWhenSet.end(),
                      u"WTSLogonListener SessionMonitorWindow Clear"),
            l_TextsWhenSet.end());
  EXPECT_NE(std::find(l_TextsWhenSet.begin(), l_TextsWhenSet.end(), StandInEnd(l_dwAlice)),
            l_TextsWhenSet.end());
  EXPECT_FALSE(platform::WaitForObject(l_hShutdown.Ref(), Timeout(0)).Signalled(0));
}

// A waiter table that is full for a moment as the listener comes to wait: it waits it out and
// routes on.
TEST_F(ListenerTest, AFullWaiterTableIsWaitedOut) {
  const std::uint32_t l_dwAlice = sessions.Logon("alice", true);
  FullWaiterTable l_Table;
  ASSERT_NO_FATAL_FAILURE(l_Table.Fill());
  ASSERT_NO_FATAL_FAILURE(StartListener());
  const bool l_bRetried = WaitsRetried(log, {u"WTSLogonListener"});
  l_Table.Release();
  EXPECT_TRUE(l_bRetried);
  SetListenerEvent(u"RemoteButtonDown");
  EXPECT_TRUE(Wakes().Await({l_dwAlice, kWaitDown}));
}

// The set-up takes the language index and the lines a page from the service's user-interface
// language (five lines for Japanese, six for every other), and clears the LCD's initialised flag.
TEST_F(ListenerTest, TheSetUpAppliesTheLanguageAndClearsTheLcdFlag) {
  struct Case {
    const char* m_szLanguage;
    int m_nIndex;
    int m_nLines;
  };
  constexpr Case kCases[] = {
      {"en_US", kLanguageEnglish, 6},  {"fr_CA", kLanguageFrench, 6},
      {"de_DE", kLanguageGerman, 6},   {"es_ES", kLanguageSpanish, 6},
      {"ja_JP", kLanguageJapanese, 5}, {"it_IT", kLanguageEnglish, 6},
  };
  for (const Case& l_Case : kCases) {
    SCOPED_TRACE(l_Case.m_szLanguage);
    setenv("PLATFORM_UI_LANGUAGE", l_Case.m_szLanguage, 1);
    g_nLanguageIndex = -1;
    g_nLinesPerPage = 0;
    g_bLcdInitialised = true;
    ASSERT_NO_FATAL_FAILURE(StartListener());
    EXPECT_EQ(g_nLanguageIndex, l_Case.m_nIndex);
    EXPECT_EQ(g_nLinesPerPage, l_Case.m_nLines);
    EXPECT_FALSE(g_bLcdInitialised);
    StopListener();
  }
  unsetenv("PLATFORM_UI_LANGUAGE");
}

// Adds a session at the logon screen, connected without a user, as a session manager has one
// before its logon; its id.
std::uint32_t AddConnectedSession() {
  std::uint32_t l_dwId = 0;
  EXPECT_TRUE(platform::detail::SessionTableFile().Update([&l_dwId](std::string& p_Text) {
    std::optional<platform::detail::SessionTableData> l_Table =
        platform::detail::ParseSessionTable(p_Text);
    if (!l_Table) {
      return false;
    }
    l_dwId = l_Table->nextId++;
    l_Table->sessions.push_back({l_dwId, platform::WTSConnected, "RDP-Tcp#1", ""});
    p_Text = platform::detail::FormatSessionTable(*l_Table);
    return true;
  }));
  return l_dwId;
}

// Started with no user's session, only one at the logon screen: no block; each session gets its
// block at its logon, the one that waited at the logon screen too, and the console's first logon
// has the remote's buttons routed to it.
TEST_F(ListenerTest, BlocksComeWithTheLogonsAfterAStartWithoutUserSessions) {
  const std::uint32_t l_dwWaiting = AddConnectedSession();
  ASSERT_NO_FATAL_FAILURE(StartListener());
  EXPECT_TRUE(g_UserControlBlocks.empty());
  EXPECT_TRUE(log.Contains(platform::Format(
      std::u16string_view(u"WTSLogonListener sees session# %d, state = WTSConnected on station "
                          u"RDP-Tcp#1"),
      l_dwWaiting)));
  PostSessionChange(WTS_SESSION_LOGON, l_dwWaiting);
  EXPECT_TRUE(Wakes().Await({l_dwWaiting, kStarted}));
  const std::uint32_t l_dwAlice = sessions.Logon("alice", true);
  ASSERT_TRUE(Wakes().Await({l_dwAlice, kStarted}));
  SetListenerEvent(u"RemoteButtonUp");
  EXPECT_TRUE(Wakes().Await({l_dwAlice, kWaitUp}));
  StopListener();
  EXPECT_EQ(Wakes().Of(l_dwWaiting), std::vector<std::size_t>{kWaitTerminate});
}

// A session change and a button that come together: the change is acted on first, so the button
// goes where the sessions are after it. Here the console's session logs off and the button,
// coming after the logoff, reaches no block.
TEST_F(ListenerTest, ASessionChangeComesBeforeAButtonSetWithIt) {
  const SlowerClock l_Clock(5);
  const std::uint32_t l_dwAlice = sessions.Logon("alice", true);
  const std::uint32_t l_dwBob = sessions.Logon("bob", false);
  ASSERT_NO_FATAL_FAILURE(StartListener(GatedSessionThread));
  // Bob's logoff holds the listener while his thread does not end.
  PostSessionChange(WTS_SESSION_LOGOFF, l_dwBob);
  ASSERT_TRUE(log.AwaitText(platform::Format(std::u16string_view(u"LogOffUserSession %d"), l_dwBob),
                            kSettle));
  PostSessionChange(WTS_SESSION_LOGOFF, l_dwAlice);
  SetListenerEvent(u"RemoteButtonUp");
  ASSERT_TRUE(log.AwaitText(
      platform::Format(std::u16string_view(u"LogOffUserSession %d"), l_dwAlice), kSettle));
  ASSERT_TRUE(Gate().Set());
  StopListener();
  EXPECT_EQ(Wakes().Of(l_dwAlice), std::vector<std::size_t>{kWaitTerminate});
  EXPECT_FALSE(
      log.Contains(platform::Format(std::u16string_view(u"ButtonEventForSession %d"), l_dwAlice)));
}

// A name held by another kind of object: the event cannot be made, and the listener waits on
// the others instead of failing every wait.
TEST_F(ListenerTest, AnEventThatCannotBeMadeIsLeftOutOfTheWait) {
  const std::uint32_t l_dwAlice = sessions.Logon("alice", true);
  const platform::Mutex l_hTaken = platform::Mutex::Create(false, u"RemoteButtonUp").handle;
  ASSERT_TRUE(l_hTaken);
  ASSERT_NO_FATAL_FAILURE(StartListener());
  EXPECT_TRUE(log.Contains(u"WTSLogonListener CreateEvent REMOTE_BUTTON_UP Fails!"));
  SetListenerEvent(u"RemoteButtonDown");
  EXPECT_TRUE(Wakes().Await({l_dwAlice, kWaitDown}));
  StopListener();
  EXPECT_EQ(Wakes().Of(l_dwAlice), (std::vector<std::size_t>{kWaitDown, kWaitTerminate}));
}

}  // namespace
}  // namespace listener_test
