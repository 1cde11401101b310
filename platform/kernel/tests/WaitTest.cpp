/*
 * Tests the waits over kernel objects. These cover timeouts measured with TickCount, failing at
 * once on bad input, the index that a signalled wait reports, objects closed during a wait, and
 * waiter records left in the public table. They also check the per-thread message input, which a
 * wait reports at the index just past its objects, and Sleep. Each test makes its own events with
 * NewEvent and uses threads to set or close objects while the test thread waits.
 */
#include "platform/kernel/Wait.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "platform/base/Time.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/MessageInput.h"
#include "platform/kernel/ObjectTable.h"
#include "platform/kernel/Security.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/tests/Eventually.h"

namespace platform {
namespace {

// An unsignalled event, auto-reset unless the caller asks otherwise; only the handle of Create's
// result is kept.
Event NewEvent(EventReset reset = EventReset::Auto) { return Event::Create(reset, false).handle; }

TEST(Wait, TimesOutOnTheLayersClock) {
  const Event never = NewEvent();
  const std::uint32_t start = TickCount();
  const WaitResult result = WaitForObject(never.Ref(), Timeout(60000));
  // Unsigned subtraction gives the right span even if the tick count wraps during the wait.
  const std::uint32_t elapsed = TickCount() - start;
  EXPECT_EQ(result.status, WaitStatus::TimedOut);
  // The 60 s wait may end up to a second early on the TickCount clock, but no earlier.
  EXPECT_GE(elapsed, 59000u);
  EXPECT_EQ(WaitForObject(never.Ref(), Timeout(0)).status, WaitStatus::TimedOut);
}

TEST(Wait, FailsAtOnceOnNullClosedOrTooManyObjects) {
  Event first = NewEvent();
  Event closed = NewEvent();
  const ObjectRef stale = closed.Ref();
  closed.Close();
  // Auto-reset and set, so a wait that succeeded would consume it; the last check shows that none
  // of the failing waits did.
  ASSERT_TRUE(first.Set());

  const std::array<ObjectRef, 2> withNull{ObjectRef{}, first.Ref()};
  // The null reference fails the whole wait even though the object at index 1 is signalled.
  const WaitResult nullResult = WaitForObjects(withNull, kInfinite);
  EXPECT_EQ(nullResult.status, WaitStatus::Failed);
  EXPECT_EQ(nullResult.error, ERROR_INVALID_HANDLE);

  const std::array<ObjectRef, 1> withClosed{stale};
  EXPECT_EQ(WaitForObjects(withClosed, kInfinite).status, WaitStatus::Failed);

  // One more than kMaxWaitObjects fails with ERROR_INVALID_PARAMETER before any object is looked
  // at.
  const std::vector<ObjectRef> tooMany(kMaxWaitObjects + 1, first.Ref());
  const WaitResult tooManyResult = WaitForObjects(tooMany, kInfinite);
  EXPECT_EQ(tooManyResult.status, WaitStatus::Failed);
  EXPECT_EQ(tooManyResult.error, ERROR_INVALID_PARAMETER);

  // The failures consumed nothing.
  EXPECT_TRUE(WaitForObject(first.Ref(), Timeout(0)).Signalled(0));
}

TEST(Wait, FailsWhenTheObjectDiesDuringTheWait) {
  Event event = NewEvent();
  const ObjectRef reference = event.Ref();
  // Closes the event 200 ms into the test thread's unbounded wait, which must then fail rather
  // than hang.
  Thread closer = Thread::Start([&event] {
    Sleep(Timeout(200));
    event.Close();
    return 0u;
  });
  EXPECT_EQ(WaitForObject(reference, kInfinite).status, WaitStatus::Failed);
  EXPECT_TRUE(closer.Join());
}

TEST(Wait, SixtyFourObjectsAndTheLastOneWins) {
  std::vector<Event> events;
  std::vector<ObjectRef> references;
  // Exactly kMaxWaitObjects objects are allowed, and the reported index is that of the only set
  // one, the last.
  for (std::size_t index = 0; index < kMaxWaitObjects; ++index) {
    events.push_back(NewEvent());
    references.push_back(events.back().Ref());
  }
  ASSERT_TRUE(events.back().Set());
  EXPECT_TRUE(WaitForObjects(references, kInfinite).Signalled(kMaxWaitObjects - 1));
}

TEST(Wait, WakesWhenAnotherThreadSets) {
  const Event wake = NewEvent();
  const Event other = NewEvent();
  // Sets the event after 100 ms, so the wait has to sleep and be woken; index 1 is the event named
  // wake.
  Thread setter = Thread::Start([&wake] {
    Sleep(Timeout(100));
    wake.Set();
    return 0u;
  });
  const std::array<ObjectRef, 2> objects{other.Ref(), wake.Ref()};
  EXPECT_TRUE(WaitForObjects(objects, kInfinite).Signalled(1));
  EXPECT_TRUE(setter.Join());
}

// A wait over this account's table and the public one that ends on its own object while the public
// table's lock is held leaves no waiter record there once the lock is free: a long-lived process
// whose waits end so under load would otherwise fill the table with records of no wait.
TEST(Wait, LeavesNoRecordInATableWhoseLockWasHeldAsItEnded) {
  const SecurityDescriptor everyUser = SecurityDescriptor::NullDacl();
  const Event shared =
      Event::Create(EventReset::Auto, false, u"Global\\HeldAsAWaitEnds", &everyUser).handle;
  const Event own = NewEvent();
  ASSERT_EQ(shared.Ref().domain, detail::kPublicDomain);
  detail::ObjectTable& publicTable = *detail::ObjectTable::ForDomain(detail::kPublicDomain);
  // Reads the public table's waiter count under its lock.
  const auto waiters = [&publicTable] {
    const detail::ObjectTable::Lock lock(publicTable);
    return publicTable.Census(lock).waiters;
  };
  const std::uint32_t before = waiters();
  bool ownWoke = false;
  Thread waiter = Thread::Start([&] {
    const std::array<ObjectRef, 2> objects{own.Ref(), shared.Ref()};
    ownWoke = WaitForObjects(objects, kInfinite).Signalled(0);
    return 0u;
  });
  // The waiter's record exists in the public table only once its wait is sleeping.
  ASSERT_TRUE(testing::Eventually([&] { return waiters() == before + 1; }));
  // Holds the public table's lock so that the waiter's wait ends on own, index 0, while that lock
  // is taken.
  std::optional<detail::ObjectTable::Lock> held(std::in_place, publicTable);
  ASSERT_TRUE(own.Set());
  // The waiter ends and is joined while the public lock is still held.
  ASSERT_TRUE(waiter.Join());
  EXPECT_TRUE(ownWoke);
  held.reset();
  // Once the lock is free, the public table's waiter count is back to what it was before the
  // waiter started.
  EXPECT_EQ(waiters(), before);
}

TEST(MessageInput, WakesTheWaitAfterTheObjectsAndStaysUntilConsumed) {
  const MessageInput& input = MessageInput::ForThisThread();
  ASSERT_FALSE(input.Ref().IsNull());
  const Event event = NewEvent();
  const std::array<ObjectRef, 1> objects{event.Ref()};

  // No event and no input are set, so a zero timeout times out.
  EXPECT_EQ(WaitForObjectsOrInput(objects, Timeout(0)).status, WaitStatus::TimedOut);

  // Input that another thread posts wakes this thread's wait.
  Thread poster = Thread::Start([&input] {
    Sleep(Timeout(100));
    return input.Set() ? 0u : 1u;
  });
  // Index 1, one past the single object, stands for this thread's message input.
  EXPECT_TRUE(WaitForObjectsOrInput(objects, kInfinite).Signalled(1));
  EXPECT_TRUE(poster.Join());
  EXPECT_EQ(poster.ExitCode(), 0u);

  // It stays set until consumed, and the objects come first.
  EXPECT_TRUE(WaitForObjectsOrInput(objects, kInfinite).Signalled(1));
  ASSERT_TRUE(event.Set());
  // With both set, the event's index 0 is reported; being auto-reset, the event is consumed.
  EXPECT_TRUE(WaitForObjectsOrInput(objects, kInfinite).Signalled(0));
  ASSERT_TRUE(input.Consume());
  // With input consumed and the event reset, nothing wakes the wait.
  EXPECT_EQ(WaitForObjectsOrInput(objects, Timeout(10)).status, WaitStatus::TimedOut);
}

TEST(MessageInput, EachThreadHasItsOwn) {
  const ObjectRef mine = MessageInput::ForThisThread().Ref();
  ObjectRef theirs;
  Thread other = Thread::Start([&theirs] {
    const MessageInput& input = MessageInput::ForThisThread();
    theirs = input.Ref();
    input.Set();
    // With no objects, index 0 is the thread's own input, which it has just set.
    return WaitForObjectsOrInput({}, kInfinite).Signalled(0) ? 0u : 1u;
  });
  EXPECT_TRUE(other.Join());
  EXPECT_EQ(other.ExitCode(), 0u);
  EXPECT_NE(mine, theirs);
  // The other thread's Set did not touch this thread's input.
  EXPECT_EQ(WaitForObjectsOrInput({}, Timeout(0)).status, WaitStatus::TimedOut);
  // The other thread's input died with it.
  EXPECT_EQ(WaitForObject(theirs, Timeout(0)).status, WaitStatus::Failed);
}

TEST(Sleep, RunsOnTheLayersClock) {
  const std::uint32_t start = TickCount();
  Sleep(Timeout(5000));
  // A 5000 ms sleep may end up to 100 ms early on the TickCount clock.
  EXPECT_GE(TickCount() - start, 4900u);
  Sleep(Timeout(0));
}

}  // namespace
}  // namespace platform
