/*
 * Runs owned threads, each with a manual-reset exit event, and collects threads whose owners
 * stopped waiting. Start launches a std::thread and blocks until it reports its id. The thread
 * body stores the exit code, then sets `ended` under endMutex, notifies, and last sets the exit
 * event. Join waits on that condition and then joins the std::thread. Threads given up on go into
 * a never-destroyed LateThreads guarded by one mutex, while library threads go to a lazily started
 * reaper that joins each thread and then resets its module.
 */
#include "platform/kernel/Thread.h"

#include <algorithm>
#include <deque>
#include <future>
#include <system_error>
#include <utility>

#include "platform/base/NoDestructor.h"
#include "platform/base/Process.h"
#include "platform/base/Time.h"

namespace platform {
namespace {

// Joins the threads handed over to it and then frees their libraries, one after the other, on a
// thread of its own that starts with the first hand-over and is joined by the destructor, at the
// process's end. Any thread hands over.
class LibraryThreadReaper {
 public:
  static LibraryThreadReaper& Instance() {
    static LibraryThreadReaper s_Reaper;
    return s_Reaper;
  }
  LibraryThreadReaper(const LibraryThreadReaper&) = delete;
  LibraryThreadReaper& operator=(const LibraryThreadReaper&) = delete;
  // Clearing reaper_ and setting stopping_ under the lock keeps a later HandOver from starting a
  // second reaper. Run returns only once handed_ is empty, so this join waits for every pair
  // handed over before it.
  ~LibraryThreadReaper() {
    std::thread reaper;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      reaper = std::move(reaper_);
    }
    changed_.notify_one();
    if (reaper.joinable()) {
      reaper.join();
    }
  }

  void HandOver(Thread thread, Module library) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      handed_.emplace_back(std::move(thread), std::move(library));
      // Once the process ends, what comes late is joined and freed with the list.
      if (!reaper_.joinable() && !stopping_) {
        // The reaper thread starts with the first hand-over.
        reaper_ = std::thread([this] { Run(); });
      }
    }
    changed_.notify_one();
  }

 private:
  LibraryThreadReaper() = default;

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || !handed_.empty(); });
      if (handed_.empty()) {
        return;
      }
      std::pair<Thread, Module> next = std::move(handed_.front());
      handed_.pop_front();
      // The pair is joined and freed without the lock, so a HandOver during a long Join does not
      // block.
      lock.unlock();
      next.first.Join();
      // The library's unload code may run here; nothing of the reaper is held then.
      next.second.Reset();
      lock.lock();
    }
  }

  std::mutex mutex_;  // guards the members below
  std::condition_variable changed_;
  std::deque<std::pair<Thread, Module>> handed_;
  bool stopping_ = false;
  std::thread reaper_;
};

// The threads left running: never destroyed, as the process may end while they run.
struct LeftRunning {
  std::mutex mutex;  // guards `threads` and its use
  LateThreads threads;
};
LeftRunning& TheLeftRunning() {
  static NoDestructor<LeftRunning> s_LeftRunning;
  return *s_LeftRunning;
}

}  // namespace

// A destroyed local LateThreads moves whatever it still holds into the process-wide list instead
// of joining it.
LateThreads::~LateThreads() { LeaveAllRunning(); }

void LateThreads::LeaveAllRunning() {
  for (Thread& thread : threads_) {
    LeaveRunning(std::move(thread));
  }
  threads_.clear();
}

void LateThreads::Add(Thread thread) {
  if (thread.Joinable()) {
    threads_.push_back(std::move(thread));
  }
}

std::size_t LateThreads::JoinEnded(Timeout timeout) {
  const Countdown countdown(timeout);
  // One Countdown spans every Join, and Join returning true erases the thread. With 100 ms, if the
  // first join waits 60 ms, the next gets at most 40 ms and later ones get zero, so only threads
  // that have already ended are joined.
  std::erase_if(threads_, [&countdown](Thread& thread) { return thread.Join(countdown.Left()); });
  return threads_.size();
}

void LeaveRunning(Thread thread) {
  LeftRunning& left = TheLeftRunning();
  const std::lock_guard lock(left.mutex);
  left.threads.Add(std::move(thread));
}

bool JoinLeftRunning(Timeout timeout) {
  LeftRunning& left = TheLeftRunning();
  const std::lock_guard lock(left.mutex);
  return left.threads.JoinEnded(timeout) == 0;
}

void FreeLibraryOnceEnded(Thread thread, Module library) {
  LibraryThreadReaper::Instance().HandOver(std::move(thread), std::move(library));
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // The thread this object owned is joined, with no time-out, before its state is replaced.
    Join();
    state_ = std::move(other.state_);
  }
  return *this;
}

Thread::~Thread() { Join(); }

Thread Thread::Start(Procedure procedure, void* argument) {
  return Start([procedure, argument] { return procedure(argument); });
}

Thread Thread::Start(std::function<std::uint32_t()> body) {
  auto state = std::make_unique<State>();
  state->exit = Event::Create(EventReset::Manual, false).handle;
  if (!state->exit) {
    // No std::thread is started when the exit event cannot be made.
    return Thread();
  }
  std::promise<std::uint32_t> started;
  std::future<std::uint32_t> id = started.get_future();
  try {
    state->thread = std::thread([raw = state.get(), &started, body = std::move(body)] {
      started.set_value(CurrentThreadId());
      raw->exitCode = body();
      {
        const std::lock_guard<std::mutex> lock(raw->endMutex);
        // Storing under endMutex keeps AwaitEnd from missing the notify between its check and its
        // sleep.
        raw->ended.store(true, std::memory_order_release);
      }
      raw->endChanged.notify_all();
      // The event is set after `ended`, so ExitCode already has a value for anyone woken by
      // ExitRef.
      raw->exit.Set();
    });
  } catch (const std::system_error&) {
    return Thread();
  }
  // This blocks until the new thread has run set_value, so Id is valid once Start returns.
  state->id = id.get();
  return Thread(std::move(state));
}

ObjectRef Thread::ExitRef() const noexcept { return state_ ? state_->exit.Ref() : ObjectRef{}; }

std::uint32_t Thread::Id() const noexcept { return state_ ? state_->id : 0; }

std::optional<std::uint32_t> Thread::ExitCode() const noexcept {
  // The acquire load pairs with the release store made after exitCode was written.
  if (!state_ || !state_->ended.load(std::memory_order_acquire)) {
    return std::nullopt;
  }
  return state_->exitCode;
}

bool Thread::Join(Timeout timeout) {
  if (!Joinable()) {
    return true;
  }
  if (!AwaitEnd(timeout)) {
    // On a time-out the thread stays owned and joinable.
    return false;
  }
  state_->thread.join();
  return true;
}

bool Thread::AwaitEnd(Timeout timeout) {
  std::unique_lock<std::mutex> lock(state_->endMutex);
  const auto ended = [this] { return state_->ended.load(std::memory_order_acquire); };
  // kInfinite takes the untimed wait, and a negative time-out is treated as zero, which only
  // checks `ended`.
  if (timeout == kInfinite) {
    state_->endChanged.wait(lock, ended);
    return true;
  }
  return state_->endChanged.wait_for(lock, RealDuration(std::max(timeout, Timeout::zero())), ended);
}

}  // namespace platform
