/*
 * Tests a per-session control block that creates named events for a session's thread, turns button
 * codes into sets of those events, and stops that thread. The helpers rebuild each event's name
 * from its base name and the session number, open it by name, and poll it with a zero timeout,
 * which also consumes an auto-reset event. The thread bodies given to a block either return at
 * once or wait on a shared manual-reset gate, so that a stop can run out of time. Each test starts
 * the session thread before it signals or stops it.
 */
#include "service/session/UserControlBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "common/tests/support/LogRecorder.h"
#include "platform/base/Format.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/Wait.h"
#include "service/device/ServiceEvents.h"

namespace {

using platform::Event;
using platform::Timeout;

std::u16string SessionEventName(std::size_t p_nIndex, std::uint32_t p_dwSessionId) {
  // Joins the base name and the session number with no separator; for session 12 the name ends in
  // "12".
  return platform::Format(std::u16string_view(u"%s%d"), g_SessionEventBaseNames[p_nIndex],
                          p_dwSessionId);
}

// The wait index whose event is set (consuming it), or nothing; fails when more than one is.
std::optional<std::size_t> SetWaitIndex(std::uint32_t p_dwSessionId) {
  std::optional<std::size_t> l_Found;
  // Checks every wait index rather than stopping at the first set one, so a code that sets two
  // events is reported.
  for (std::size_t l_nIndex = 0; l_nIndex < kSessionWaitEventCount; ++l_nIndex) {
    const Event l_hEvent = Event::Open(SessionEventName(l_nIndex, p_dwSessionId)).handle;
    EXPECT_TRUE(l_hEvent) << l_nIndex;
    if (platform::WaitForObject(l_hEvent.Ref(), Timeout(0)).Signalled(0)) {
      EXPECT_FALSE(l_Found.has_value()) << "also " << l_nIndex;
      l_Found = l_nIndex;
    }
  }
  return l_Found;
}

// The thread ends at once, so a later stop finds it already gone; the block's events stay open
// until that stop.
std::uint32_t EndAtOnce(const CSessionEvents& /*p_Events*/) { return 0; }

// A thread that stays until the test lets it go, then uses its events.
Event& Gate() {
  // Manual reset, so the single Set in the last test releases both gated threads and stays set.
  static Event s_Gate = platform::Event::Create(platform::EventReset::Manual, false).handle;
  return s_Gate;
}
std::atomic<int> g_nLateThreadsWithEvents{0};
// Waits on the gate with no timeout, then uses its own events. It counts a thread only when both
// Sets succeed, which the last test expects for both threads.
std::uint32_t StayUntilGate(const CSessionEvents& p_Events) {
  const platform::ObjectRef l_Gate[] = {Gate().Ref()};
  platform::WaitForObjects(l_Gate, platform::kInfinite);
  if (p_Events.m_hThreadInitialized.Set() && p_Events.m_hWaitEvents[kWaitTerminate].Set()) {
    ++g_nLateThreadsWithEvents;
  }
  return 0;
}

TEST(UserControlBlock, EachButtonCodeSetsItsOwnEvent) {
  struct Case {
    std::uint32_t code;
    std::optional<std::size_t> index;
  };
  // Codes 0 and 23 map to no event; each should set nothing and log the unknown-button line, while
  // SignalButton still returns true.
  const Case l_Cases[] = {
      {0, std::nullopt},
      {kButtonUp, kWaitUp},
      {kButtonDown, kWaitDown},
      {kButtonLeft, kWaitLeft},
      {kButtonRight, kWaitRight},
      {kButtonOk, kWaitOk},
      {kButtonPlay, kWaitPlay},
      {kButtonPause, kWaitPause},
      {kButtonStop, kWaitStop},
      {kButtonPrev, kWaitPrev},
      {kButtonNext, kWaitNext},
      {kButtonRewind, kWaitRewind},
      {kButtonFastForward, kWaitFastForward},
      {kButtonPageDown, kWaitPageDown},
      {kButtonPageUp, kWaitPageUp},
      {kButtonHome, kWaitHome},
      {kButtonPagesDown, kWaitPagesDown},
      {kButtonPagesUp, kWaitPagesUp},
      {kButtonPower, kWaitPower},
      {kButtonMediaPlayerEvent, kWaitMediaPlayerEvent},
      {kButtonRefreshScreen, kWaitRefreshScreen},
      {kButtonAlbumDeleted, kWaitAlbumDeleted},
      {kButtonMediaCollectionChange, kWaitMediaCollectionChange},
      {23, std::nullopt},
  };
  LogRecorder l_Log;
  CUserControlBlock l_Block(7, EndAtOnce);
  ASSERT_TRUE(l_Block.StartSessionThread());
  for (const Case& l_Case : l_Cases) {
    // Clearing the log per case ties the unknown-code check to this code alone.
    l_Log.Clear();
    EXPECT_TRUE(l_Block.SignalButton(l_Case.code));
    // SetWaitIndex consumes the event it finds, so the next case starts with no event set.
    EXPECT_EQ(SetWaitIndex(7), l_Case.index) << l_Case.code;
    EXPECT_EQ(l_Log.Contains(
                  platform::Format(std::u16string_view(u"Unknown Button Event %d"), l_Case.code)),
              !l_Case.index.has_value())
        << l_Case.code;
  }
  const Event l_hDone = CreateAutoResetEvent();
  l_Block.StopSessionThread(l_hDone);
}

TEST(UserControlBlock, EventNamesCarryTheSessionNumber) {
  for (const std::uint32_t l_dwSession : {0u, 12u}) {
    CUserControlBlock l_Block(l_dwSession, EndAtOnce);
    l_Block.StartSessionThread();
    EXPECT_TRUE(
        Event::Open(u"RemoteButtonUp" + platform::Format(std::u16string_view(u"%d"), l_dwSession))
            .handle);
    // kSessionWaitEventCount is one past the last wait index, so this opens a named event beyond
    // the wait events, also made per session.
    EXPECT_TRUE(Event::Open(SessionEventName(kSessionWaitEventCount, l_dwSession)).handle);
    // The one that the session's server sets.
    EXPECT_TRUE(Event::Open(u"Global\\WMPAlbumDeletedEvent" +
                            platform::Format(std::u16string_view(u"%d"), l_dwSession))
                    .handle);
    const Event l_hDone = CreateAutoResetEvent();
    l_Block.StopSessionThread(l_hDone);
  }
}

// A thread that has already ended (its start-up failed) is stopped at once; the events are
// closed afterwards and the caller's event is set.
TEST(UserControlBlock, StoppingAnEndedThreadCompletesAndClosesTheEvents) {
  LogRecorder l_Log;
  CUserControlBlock l_Block(31, EndAtOnce);
  l_Block.StartSessionThread();
  const Event l_hDone = CreateAutoResetEvent();
  EXPECT_TRUE(l_Block.StopSessionThread(l_hDone));
  // The zero timeout requires the caller's event to be set already when StopSessionThread returns.
  EXPECT_TRUE(platform::WaitForObject(l_hDone.Ref(), Timeout(0)).Signalled(0));
  EXPECT_TRUE(l_Log.Contains(u"Wait on thread shutdown succeeds"));
  // Opening by name fails once the block has closed its events.
  EXPECT_FALSE(Event::Open(SessionEventName(kWaitUp, 31)).handle);
  // A button after the stop reaches nothing and harms nothing.
  EXPECT_TRUE(l_Block.SignalButton(kButtonUp));
}

// The stop gives up after 10 s and the blocks go at once, whether the thread was taken from its
// block, to be joined later, or left with it; each thread goes on with its own events.
TEST(UserControlBlock, BlocksGoAtOnceWhileTheirThreadsOutliveTheirStops) {
  LogRecorder l_Log;
  platform::Thread l_Taken;
  // Both blocks live on another thread, so a stop that hangs shows as a future that is not ready
  // instead of hanging the test.
  std::future<void> l_Gone = std::async(std::launch::async, [&l_Taken] {
    CUserControlBlock l_Taking(32, StayUntilGate);
    CUserControlBlock l_Keeping(33, StayUntilGate);
    for (CUserControlBlock* l_pBlock : {&l_Taking, &l_Keeping}) {
      l_pBlock->StartSessionThread();
      const Event l_hDone = CreateAutoResetEvent();
      l_pBlock->StopSessionThread(l_hDone);
      EXPECT_TRUE(platform::WaitForObject(l_hDone.Ref(), Timeout(0)).Signalled(0));
    }
    l_Taken = l_Taking.TakeThread();
  });
  // Twenty seconds covers two stops that each give up after ten.
  const bool l_bGoneAtOnce = l_Gone.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // The gate opens only after the timing check, so both threads stay blocked through both stops.
  ASSERT_TRUE(Gate().Set());
  l_Gone.wait();
  EXPECT_TRUE(l_bGoneAtOnce);
  const std::vector<std::u16string> l_Texts = l_Log.Texts();
  // Each of the two stops logs the same wait result once.
  EXPECT_EQ(std::count(l_Texts.begin(), l_Texts.end(), u"Wait on thread shutdown sees 258"), 2);
  // The taken thread is joined here, and the kept one through JoinLeftRunning; the long timeouts
  // allow for threads that run only after the gate opens.
  EXPECT_TRUE(l_Taken.Join(Timeout(600000)));
  EXPECT_TRUE(platform::JoinLeftRunning(Timeout(600000)));
  EXPECT_EQ(g_nLateThreadsWithEvents, 2);
}

}  // namespace
