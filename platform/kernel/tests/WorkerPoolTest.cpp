#include "platform/kernel/WorkerPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace {

using platform::detail::WorkerPool;

// Generous: the machine is loaded, and only a fault makes a wait run out.
constexpr std::chrono::seconds kPatience{30};

// The pool's threads, each held back at its start until the test lets it go and running `exit`
// as it ends, and the steps that the tasks and threads have reached. Outlives the pool.
class Steps {
 public:
  WorkerPool::Starter Starter(std::function<void()> exit = [] {}) {
    return [this, exit = std::move(exit)](std::function<void()> body) {
      std::size_t index = 0;
      {
        const std::scoped_lock lock(mutex_);
        index = started_++;
      }
      return std::thread([this, index, body = std::move(body), exit] {
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] { return allGo_ || going_.contains(index); });
        }
        body();
        {
          const std::scoped_lock lock(mutex_);
          ++ended_;
          changed_.notify_all();
        }
        exit();
      });
    };
  }

  void LetGo(std::size_t thread) {
    const std::scoped_lock lock(mutex_);
    going_.insert(thread);
    changed_.notify_all();
  }
  void LetAllGo() {
    const std::scoped_lock lock(mutex_);
    allGo_ = true;
    changed_.notify_all();
  }
  std::size_t Started() {
    const std::scoped_lock lock(mutex_);
    return started_;
  }

  void Raise(int step) {
    const std::scoped_lock lock(mutex_);
    raised_.insert(step);
    changed_.notify_all();
  }
  bool Await(int step) {
    return AwaitThat([&] { return raised_.contains(step); });
  }
  bool AwaitEnded(std::size_t threads) {
    return AwaitThat([&] { return ended_ == threads; });
  }

 private:
  bool AwaitThat(const std::function<bool()>& reached) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, reached);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t started_ = 0;
  std::set<std::size_t> going_;
  bool allGo_ = false;
  std::size_t ended_ = 0;
  std::set<int> raised_;
};

class WorkerPoolTest : public ::testing::Test {
 protected:
  // The pool's threads must be free to end before it joins them.
  void TearDown() override { m_Steps.LetAllGo(); }

  Steps m_Steps;
  WorkerPool m_Pool{m_Steps.Starter()};
};

// Threads started for a burst whose tasks another thread took before they started find nothing
// to do; each ends, but for one that waits and takes the next task.
TEST_F(WorkerPoolTest, ABurstLeavesOneWaitingThreadWhateverOrderItsThreadsStartIn) {
  enum { kFirstRuns, kFirstMayEnd, kBurstRan = 10, kNextRan = 20 };
  m_Pool.Queue([this] {
    m_Steps.Raise(kFirstRuns);
    m_Steps.Await(kFirstMayEnd);
  });
  m_Steps.LetGo(0);
  ASSERT_TRUE(m_Steps.Await(kFirstRuns));
  constexpr int kBurst = 3;
  for (int task = 0; task < kBurst; ++task) {
    m_Pool.Queue([this, task] { m_Steps.Raise(kBurstRan + task); });
  }
  ASSERT_EQ(m_Steps.Started(), 1u + kBurst);
  // The first thread runs the whole burst while the others are held back.
  m_Steps.Raise(kFirstMayEnd);
  for (int task = 0; task < kBurst; ++task) {
    ASSERT_TRUE(m_Steps.Await(kBurstRan + task)) << task;
  }
  m_Steps.LetAllGo();
  EXPECT_TRUE(m_Steps.AwaitEnded(kBurst));

  m_Pool.Queue([this] { m_Steps.Raise(kNextRan); });
  EXPECT_TRUE(m_Steps.Await(kNextRan));
  EXPECT_EQ(m_Steps.Started(), 1u + kBurst) << "the waiting thread takes the next task";
}

// Two tasks queued while one thread waits: the first must not hold the second up behind it.
TEST_F(WorkerPoolTest, TwoTasksQueuedForTheOneWaitingThreadRunAtOnce) {
  enum { kOneRuns, kOtherRuns, kOneMayEnd, kOtherMayEnd, kSecondRan, kFirstEnded };
  m_Steps.LetAllGo();
  // Two threads, of which the one that ends second finds the other waiting and ends.
  m_Pool.Queue([this] {
    m_Steps.Raise(kOneRuns);
    m_Steps.Await(kOneMayEnd);
  });
  m_Pool.Queue([this] {
    m_Steps.Raise(kOtherRuns);
    m_Steps.Await(kOtherMayEnd);
  });
  ASSERT_TRUE(m_Steps.Await(kOneRuns));
  ASSERT_TRUE(m_Steps.Await(kOtherRuns));
  m_Steps.Raise(kOneMayEnd);
  m_Steps.Raise(kOtherMayEnd);
  ASSERT_TRUE(m_Steps.AwaitEnded(1));

  m_Pool.Queue([this] {
    if (m_Steps.Await(kSecondRan)) {
      m_Steps.Raise(kFirstEnded);
    }
  });
  m_Pool.Queue([this] { m_Steps.Raise(kSecondRan); });
  EXPECT_TRUE(m_Steps.Await(kFirstEnded));
}

// A thread's exit may wait, even for the pool: here for a task queued after its work has ended.
// The queue that joins the ended thread must not hold the pool meanwhile.
TEST(WorkerPool, AThreadWhoseExitWaitsForTheNextTaskDoesNotHoldItUp) {
  enum { kOneRuns, kOtherRuns, kMayEnd, kNextRan, kExitSawNext };
  Steps steps;
  WorkerPool pool(steps.Starter([&steps] {
    if (steps.Await(kNextRan)) {
      steps.Raise(kExitSawNext);
    }
  }));
  steps.LetAllGo();
  for (const int runs : {kOneRuns, kOtherRuns}) {
    pool.Queue([&steps, runs] {
      steps.Raise(runs);
      steps.Await(kMayEnd);
    });
  }
  ASSERT_TRUE(steps.Await(kOneRuns));
  ASSERT_TRUE(steps.Await(kOtherRuns));
  steps.Raise(kMayEnd);
  // One thread waits for the next task; the other has ended, and its exit waits for that task.
  ASSERT_TRUE(steps.AwaitEnded(1));
  pool.Queue([&steps] { steps.Raise(kNextRan); });
  EXPECT_TRUE(steps.Await(kExitSawNext));
}

// Stop runs what was queued before it, even when the task's thread starts only after the stop.
TEST_F(WorkerPoolTest, StopRunsATaskWhoseThreadStartsLate) {
  enum { kRan };
  m_Pool.Queue([this] { m_Steps.Raise(kRan); });
  std::thread stopping([this] { m_Pool.Stop(); });
  m_Steps.LetAllGo();
  stopping.join();
  EXPECT_TRUE(m_Steps.Await(kRan));
}

}  // namespace
