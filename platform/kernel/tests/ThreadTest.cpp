/*
 * Tests that threads start, report their ids and exit codes, and can be joined with a bound or by
 * their destructor. They also check that a critical section and a named mutex can be taken again
 * by their owner, that late threads are joined or left running, and that a thread handed over with
 * its library keeps that library mapped until it ends. FullWaiterTable takes every waiter record
 * of the shared object table so that one test can run with the table full.
 */
#include "platform/kernel/Thread.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

#include "platform/base/Module.h"
#include "platform/base/Process.h"
#include "platform/kernel/CriticalSection.h"
#include "platform/kernel/Mutex.h"
#include "platform/kernel/ObjectTable.h"
#include "platform/kernel/Posix.h"

namespace platform {
namespace {

// Thread procedure whose argument is an Event. It returns its own thread id once the event is
// signalled, and 0 if the wait ends any other way, so a test can compare ExitCode with Id.
std::uint32_t WaitForGo(void* argument) {
  const auto* go = static_cast<const Event*>(argument);
  return WaitForObject(go->Ref(), kInfinite).Signalled(0) ? CurrentThreadId() : 0u;
}

TEST(Thread, ExitWakesAWaitAndJoinTakesATimeOut) {
  const Event go = Event::Create(EventReset::Auto, false).handle;
  const Event other = Event::Create(EventReset::Auto, false).handle;
  // Start takes a non-const pointer; WaitForGo only reads the event back through a const pointer.
  Thread thread = Thread::Start(&WaitForGo, const_cast<Event*>(&go));
  ASSERT_TRUE(thread.Joinable());
  EXPECT_NE(thread.Id(), 0u);
  EXPECT_NE(thread.Id(), CurrentThreadId());

  // The thread is still blocked on go, so a 50 ms join times out and no exit code exists yet.
  EXPECT_FALSE(thread.Join(Timeout(50)));
  EXPECT_FALSE(thread.ExitCode());
  // other is never set, so only the thread's exit, at index 1, can end this wait.
  const std::array<ObjectRef, 2> objects{other.Ref(), thread.ExitRef()};
  EXPECT_EQ(WaitForObjects(objects, Timeout(50)).status, WaitStatus::TimedOut);

  ASSERT_TRUE(go.Set());
  EXPECT_TRUE(WaitForObjects(objects, kInfinite).Signalled(1));
  // A thread's exit stays signalled for every later wait.
  EXPECT_TRUE(WaitForObjects(objects, kInfinite).Signalled(1));
  // WaitForGo saw go signalled, so it returned its own id.
  EXPECT_EQ(thread.ExitCode(), thread.Id());
  // The thread has already ended, so a zero timeout is enough, and a successful join leaves the
  // thread no longer joinable.
  EXPECT_TRUE(thread.Join(Timeout(0)));
  EXPECT_FALSE(thread.Joinable());
}

TEST(Thread, DestructorJoinsAThreadThatWasNotJoined) {
  std::atomic<bool> ran{false};
  {
    // The thread sleeps for 100 ms before setting ran. Only a destructor that waits for it makes
    // ran true when the block is left.
    Thread thread = Thread::Start([&ran] {
      Sleep(Timeout(100));
      ran = true;
      return 0u;
    });
  }
  EXPECT_TRUE(ran);
}

// Takes every free waiter record of the table for its lifetime, as that many sleeping waits would.
class FullWaiterTable {
 public:
  // Adds empty waiter records under the table lock until AddWaiter gives no value, keeping each
  // record number so it can be returned.
  FullWaiterTable() {
    detail::ObjectTable::Lock lock(table_);
    while (const std::optional<std::uint32_t> record = table_.AddWaiter(lock, {})) {
      records_.push_back(*record);
    }
  }
  FullWaiterTable(const FullWaiterTable&) = delete;
  FullWaiterTable& operator=(const FullWaiterTable&) = delete;
  // Returns every record taken, so that later waits find the table as it was before.
  ~FullWaiterTable() {
    detail::ObjectTable::Lock lock(table_);
    for (const std::uint32_t record : records_) {
      table_.RemoveWaiter(lock, record);
    }
  }

 private:
  // The process-wide table that WaitForObject also uses.
  detail::ObjectTable& table_ = *detail::ObjectTable::Instance();
  std::vector<std::uint32_t> records_;
};

TEST(Thread, JoinsWhileEveryWaiterRecordIsTaken) {
  const Event never = Event::Create(EventReset::Auto, false).handle;
  const Event set = Event::Create(EventReset::Manual, true).handle;
  // The latch holds both threads running until the table is full and the starved waits have been
  // checked.
  std::latch release(1);
  Thread joined = Thread::Start([&release] {
    release.wait();
    return 5u;
  });
  std::optional<Thread> unjoined = Thread::Start([&release] {
    release.wait();
    return 0u;
  });
  const FullWaiterTable full;

  // A wait that would sleep fails so that its caller can retry; one that need not sleep works.
  const WaitResult starved = WaitForObject(never.Ref(), Timeout(50));
  EXPECT_EQ(starved.status, WaitStatus::Failed);
  EXPECT_EQ(starved.error, ERROR_NO_SYSTEM_RESOURCES);
  // A null reference fails with ERROR_INVALID_HANDLE.
  EXPECT_EQ(WaitForObject(ObjectRef{}, Timeout(50)).error, ERROR_INVALID_HANDLE);
  // A manual-reset event that is already set is signalled without sleeping, so it needs no record.
  EXPECT_TRUE(WaitForObject(set.Ref(), Timeout(50)).Signalled(0));

  // Still blocked on the latch, so the bounded join times out even with the table full, and the
  // thread stays joinable.
  EXPECT_FALSE(joined.Join(Timeout(20)));
  EXPECT_TRUE(joined.Joinable());
  release.count_down();
  EXPECT_TRUE(joined.Join());
  EXPECT_EQ(joined.ExitCode(), 5u);
  // The destructor joins too, and does not end the process.
  unjoined.reset();
}

TEST(CriticalSection, OwnerReentersWhileOthersWait) {
  CriticalSection section;
  std::atomic<bool> otherGotIn{false};
  // The owner enters once here and once more through the lock below, so it holds the section
  // twice.
  section.Enter();
  {
    const CriticalSectionLock again(section);
    Thread other = Thread::Start([&] {
      // TryEnter must fail from another thread while the owner holds the section; if it ever
      // succeeds, the section is left again at once.
      const bool entered = section.TryEnter();
      if (entered) {
        section.Leave();
      }
      otherGotIn = entered;
      return 0u;
    });
    EXPECT_TRUE(other.Join());
    EXPECT_FALSE(otherGotIn);
  }
  // The lock's destructor has already dropped one entry; this Leave drops the last one, so the
  // next thread's lock can enter.
  section.Leave();
  Thread after = Thread::Start([&] {
    const CriticalSectionLock lock(section);
    otherGotIn = true;
    return 0u;
  });
  EXPECT_TRUE(after.Join());
  EXPECT_TRUE(otherGotIn);
}

TEST(Mutex, OwnerTakesItAgainOthersWaitForTheLastRelease) {
  // Created owned by this thread, so this thread's own wait below succeeds at once and raises its
  // hold to two.
  const auto created = Mutex::Create(true, u"Counted");
  ASSERT_TRUE(created.handle);
  const Mutex& mutex = created.handle;
  EXPECT_TRUE(WaitForObject(mutex.Ref(), Timeout(0)).Signalled(0));

  const ObjectRef reference = mutex.Ref();
  // Runs a thread that waits for the mutex and answers 0 if the wait was not signalled. Otherwise
  // it answers 1 if releasing through a handle opened by name succeeds and 2 if it fails, and 3 if
  // the thread left no exit code.
  const auto tryTake = [reference](Timeout timeout) {
    Thread other = Thread::Start([reference, timeout] {
      const WaitResult result = WaitForObject(reference, timeout);
      if (result.status != WaitStatus::Signalled) {
        return 0u;
      }
      const auto opened = Mutex::Open(u"Counted");
      return opened.handle.Release() ? 1u : 2u;
    });
    other.Join();
    return other.ExitCode().value_or(3u);
  };
  // Held twice: the other thread times out.
  EXPECT_EQ(tryTake(Timeout(20)), 0u);
  EXPECT_TRUE(mutex.Release());
  // One release leaves one hold, so the mutex is still not free.
  EXPECT_EQ(tryTake(Timeout(20)), 0u);
  EXPECT_TRUE(mutex.Release());
  // After the second release this thread no longer owns it, so a third release fails.
  EXPECT_FALSE(mutex.Release());
  // Now free: the other thread takes it and can release it through its own handle opened by name.
  EXPECT_EQ(tryTake(kInfinite), 1u);
}

// A late thread is joined once it has ended, never waited for beyond the bound given; one that
// still runs when its owner goes is left running, and its owner's going does not wait for it.
TEST(Thread, LateThreadsAreJoinedOnceEndedAndLeftRunningWhenTheirOwnerGoes) {
  // Manual reset, so the thread left running still sees go set after the LateThreads object has
  // gone.
  const Event go = Event::Create(EventReset::Manual, false).handle;
  {
    LateThreads late;
    Thread ended = Thread::Start([] { return 0u; });
    // Waits until this thread has ended before it is handed over, so JoinEnded below has exactly
    // one ended thread.
    ASSERT_TRUE(WaitForObject(ended.ExitRef(), kInfinite).Signalled(0));
    late.Add(std::move(ended));
    late.Add(Thread::Start(&WaitForGo, const_cast<Event*>(&go)));
    late.Add(Thread());
    EXPECT_EQ(late.Count(), 2u) << "a thread that never started is nothing to wait for";
    // Only the ended thread is joined; the one waiting for go still runs.
    EXPECT_EQ(late.JoinEnded(Timeout(200)), 1u);
  }
  // Nothing that was left running has ended yet, since go is not set.
  EXPECT_FALSE(JoinLeftRunning(Timeout(0)));
  ASSERT_TRUE(go.Set());
  EXPECT_TRUE(JoinLeftRunning(kInfinite));
}

// Whether the library is mapped into this process now.
bool ProbeLoaded() {
  // With RTLD_NOLOAD, dlopen gives a handle only if the library is already mapped and never loads
  // it; the extra reference is dropped at once.
  void* const library = ::dlopen(THREAD_LIBRARY_PROBE, RTLD_NOW | RTLD_NOLOAD);
  if (library != nullptr) {
    ::dlclose(library);
  }
  return library != nullptr;
}

TEST(Thread, ALibrarysThreadHandedOverKeepsItsLibraryUntilItHasEndedAndThenFreesIt) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Owns the writing end; the reading end goes to the thread.
  const detail::UniqueFd writing(ends[1]);
  Module library = Module::Load(THREAD_LIBRARY_PROBE);
  ASSERT_TRUE(library);
  const auto procedure = library.Find<Thread::Procedure>("ProbeReadsOneByte");
  ASSERT_NE(procedure, nullptr);
  // The thread closes the reading end once it has read.
  Thread thread = Thread::Start(procedure, reinterpret_cast<void*>(std::intptr_t{ends[0]}));
  ASSERT_TRUE(thread.Joinable());
  // From here the library is freed only through the handed-over thread, since the test's own
  // Module has been moved away.
  FreeLibraryOnceEnded(std::move(thread), std::move(library));

  // Its code still runs, waiting for the byte: the library stays.
  EXPECT_TRUE(ProbeLoaded());
  // The byte lets the thread finish its read and end.
  ASSERT_EQ(write(writing.Get(), "x", 1), 1);
  const auto by = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The library is freed after the thread ends, on another thread's time, so the test polls for up
  // to 60 seconds.
  while (ProbeLoaded() && std::chrono::steady_clock::now() < by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(ProbeLoaded());
}

}  // namespace
}  // namespace platform
