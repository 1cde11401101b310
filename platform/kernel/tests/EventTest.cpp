/*
 * Tests of named events: creating and opening them across processes and session namespaces, the
 * names that are refused, auto and manual reset seen by waiting helper processes, the lowest
 * signalled index of a multiple wait, and creators of one name that race. Helper processes run one
 * command line at a time, and each answer names whether the object was new or existed, together
 * with the index the helper gives that handle. The helpers inherit the test's platform root, so a
 * name made in this process is there for them to find.
 */
#include "platform/kernel/Event.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>

#include "platform/kernel/Mutex.h"
#include "platform/kernel/Wait.h"
#include "platform/kernel/tests/HelperProcess.h"

namespace platform {
namespace {

using testing::HelperProcess;

TEST(Event, CreateOrOpenAcrossProcessesAndSessions) {
  // The test process runs in session 0 (PLATFORM_SESSION unset).
  auto mine = Event::Create(EventReset::Auto, false, u"RemoteButtonUp");
  auto global = Event::Create(EventReset::Auto, false, u"Global\\WMPAlbumDeletedEvent");
  ASSERT_TRUE(mine.handle);
  EXPECT_FALSE(mine.alreadyExisted);
  ASSERT_TRUE(global.handle);
  EXPECT_FALSE(global.alreadyExisted);

  // Each helper takes its session from PLATFORM_SESSION, which is added to the environment it
  // inherits.
  HelperProcess sameSession(testing::Environment{{"PLATFORM_SESSION", "0"}});
  HelperProcess otherSession(testing::Environment{{"PLATFORM_SESSION", "1"}});
  struct Case {
    HelperProcess& helper;
    const char* command;
    const char* answer;
  };
  const Case cases[] = {
      {sameSession, "event RemoteButtonUp auto reset", "existed 0"},
      {sameSession, "event Local\\RemoteButtonUp auto reset", "existed 1"},
      {sameSession, "event Global\\RemoteButtonUp auto reset", "new 2"},
      {sameSession, "event Global\\WMPAlbumDeletedEvent auto reset", "existed 3"},
      {otherSession, "session", "1"},
      {otherSession, "event RemoteButtonUp auto reset", "new 0"},
      {otherSession, "event Global\\WMPAlbumDeletedEvent auto reset", "existed 1"},
      {otherSession, "open-event RemoteButtonDown", "error 2"},
  };
  for (const Case& testCase : cases) {
    EXPECT_EQ(testCase.helper.Command(testCase.command), testCase.answer) << testCase.command;
  }

  // The session-1 event is another object: setting it leaves ours unset.
  EXPECT_EQ(otherSession.Command("set 0"), "ok");
  // Timeout(0) only looks: it returns at once with TimedOut when the event is unset.
  EXPECT_EQ(WaitForObject(mine.handle.Ref(), Timeout(0)).status, WaitStatus::TimedOut);
  EXPECT_EQ(otherSession.Command("set 1"), "ok");
  // Handle 1 of the session-1 helper is the global event, so this process's handle sees it set, as
  // index 0 of a single-object wait.
  EXPECT_TRUE(WaitForObject(global.handle.Ref(), Timeout(0)).Signalled(0));
}

TEST(Event, OpenOnlyNeedsAnExistingEventOfThatKind) {
  const auto missing = Event::Open(u"Missing");
  EXPECT_FALSE(missing.handle);
  EXPECT_EQ(missing.error, ERROR_FILE_NOT_FOUND);

  const auto mutex = Mutex::Create(false, u"LOCAL_WMP_TRAY_IN_USE1");
  ASSERT_TRUE(mutex.handle);
  // A name already held by a mutex gives no event and ERROR_INVALID_HANDLE rather than opening the
  // mutex.
  const auto clash = Event::Create(EventReset::Auto, false, u"LOCAL_WMP_TRAY_IN_USE1");
  EXPECT_FALSE(clash.handle);
  EXPECT_EQ(clash.error, ERROR_INVALID_HANDLE);

  // Created set and manual-reset, so a wait through the opened handle finds it signalled.
  const auto created = Event::Create(EventReset::Manual, true, u"Present");
  const auto opened = Event::Open(u"Present");
  ASSERT_TRUE(opened.handle);
  EXPECT_TRUE(opened.alreadyExisted);
  EXPECT_TRUE(WaitForObject(opened.handle.Ref(), Timeout(0)).Signalled(0));
}

// Refused are an empty name after a prefix, a backslash inside the name, a NUL inside it and a
// length of 256; the check below accepts 255.
TEST(Event, BadNamesAreRefused) {
  const struct {
    std::u16string name;
    std::uint32_t error;
  } cases[] = {
      {u"Global\\", ERROR_INVALID_NAME},
      {u"Local\\", ERROR_INVALID_NAME},
      {u"Folder\\Name", ERROR_INVALID_NAME},
      {std::u16string(u"Nul\0Inside", 10), ERROR_INVALID_NAME},
      {std::u16string(256, u'x'), ERROR_FILENAME_EXCED_RANGE},
  };
  for (const auto& testCase : cases) {
    const auto result = Event::Create(EventReset::Auto, false, testCase.name);
    EXPECT_FALSE(result.handle);
    EXPECT_EQ(result.error, testCase.error);
  }
  EXPECT_TRUE(Event::Create(EventReset::Auto, false, std::u16string(255, u'x')).handle);
}

TEST(Event, NullEventIgnoresEverything) {
  // A default-constructed event has no handle: Set and Reset return false and Close leaves it
  // empty.
  Event none;
  EXPECT_FALSE(none.Set());
  EXPECT_FALSE(none.Reset());
  none.Close();
  EXPECT_FALSE(none);
}

// An event of this process that two helper processes have opened and wait on.
class TwoWaiters : public ::testing::Test {
 protected:
  // Both helpers open the event before either is told to wait; Send does not read the answer, so
  // they sit in the wait while the test sets the event. The timeout is the helper's wait argument,
  // in milliseconds or "inf".
  void Start(EventReset reset, const std::string& waitTimeout) {
    event_ = Event::Create(reset, false, u"Global\\Waited").handle;
    ASSERT_TRUE(event_);
    const std::string kind = reset == EventReset::Auto ? "auto" : "manual";
    for (HelperProcess* helper : {&first_, &second_}) {
      // "existed 0": the event was made by this process, and it is each helper's first handle.
      ASSERT_EQ(helper->Command("event Global\\Waited " + kind + " reset"), "existed 0");
      helper->Send("wait 0 " + waitTimeout);
    }
  }

  Event event_;
  HelperProcess first_;
  HelperProcess second_;
};

TEST_F(TwoWaiters, AutoResetIsConsumedByExactlyOne) {
  Start(EventReset::Auto, "60000");
  ASSERT_TRUE(event_.Set());
  // Setting an auto-reset event releases one waiter; the other times out, and as either may win,
  // both orders are accepted.
  const std::string answers = first_.Answer() + "|" + second_.Answer();
  EXPECT_TRUE(answers == "signalled 0|timeout" || answers == "timeout|signalled 0") << answers;
}

TEST_F(TwoWaiters, ManualResetWakesBothUntilReset) {
  // With "inf" neither helper can time out. A manual event stays set, so a zero wait still finds
  // it signalled, and after Reset a 1000 ms wait times out.
  Start(EventReset::Manual, "inf");
  ASSERT_TRUE(event_.Set());
  EXPECT_EQ(first_.Answer(), "signalled 0");
  EXPECT_EQ(second_.Answer(), "signalled 0");
  EXPECT_EQ(first_.Command("wait 0 0"), "signalled 0");
  ASSERT_TRUE(event_.Reset());
  EXPECT_EQ(second_.Command("wait 0 1000"), "timeout");
}

TEST(Event, LowestSignalledIndexWinsAndOnlyItIsConsumed) {
  HelperProcess waiter;
  // The helper makes Zero, One, Two and Three as its handles 0 to 3; the test then opens Two and
  // One by name and sets both.
  for (const char* name : {"Zero", "One", "Two", "Three"}) {
    ASSERT_NE(waiter.Command(std::string("event ") + name + " auto reset").find("new"),
              std::string::npos);
  }
  auto two = Event::Open(u"Two");
  auto one = Event::Open(u"One");
  ASSERT_TRUE(two.handle.Set());
  ASSERT_TRUE(one.handle.Set());
  // With 1 and 2 set, the wait reports the lower index and consumes only that event, so the next
  // wait gets 2 and a third finds none set.
  EXPECT_EQ(waiter.Command("wait 0,1,2,3 inf"), "signalled 1");
  EXPECT_EQ(waiter.Command("wait 0,1,2,3 inf"), "signalled 2");
  EXPECT_EQ(waiter.Command("wait 0,1,2,3 100"), "timeout");
}

// A null list in the global namespace puts a new event in the public table, the default list in
// the creator's own: two creators of one name, one of each, still get one event however their
// looks and creations interleave.
TEST(Event, CreatorsOfOneNameWhoseEventsBelongInDifferentTablesGetOneEvent) {
  const SecurityDescriptor everyUser = SecurityDescriptor::NullDacl();
  // A fresh name each round; the latch lets both creators go at once, and 400 rounds vary how
  // their lookups and creations interleave.
  for (int round = 0; round < 400; ++round) {
    const std::string text = "Global\\Raced" + std::to_string(round);
    const std::u16string name(text.begin(), text.end());
    std::latch start(2);
    HandleResult<Event> open;
    std::thread other([&] {
      start.arrive_and_wait();
      open = Event::Create(EventReset::Manual, false, name, &everyUser);
    });
    start.arrive_and_wait();
    HandleResult<Event> mine = Event::Create(EventReset::Manual, false, name);
    other.join();
    ASSERT_TRUE(mine.handle);
    ASSERT_TRUE(open.handle);
    ASSERT_TRUE(mine.handle.Set());
    // A set made through one handle seen through the other shows both handles are one event.
    ASSERT_EQ(WaitForObject(open.handle.Ref(), Timeout(0)).status, WaitStatus::Signalled)
        << "two events named " << text;
    // Exactly one of the two creators made the event.
    EXPECT_NE(mine.alreadyExisted, open.alreadyExisted) << text;
  }
}

}  // namespace
}  // namespace platform
