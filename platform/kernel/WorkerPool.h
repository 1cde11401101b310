#pragma once

// Threads that run queued tasks: a waiting thread takes each task, and a new thread is started
// when the queued tasks outnumber the threads that wait or are still starting, so that a task that
// waits on another never blocks a third. At most one thread waits: one that finds no task while
// another waits ends, and the next queue joins it, so a burst leaves no crowd of idle threads
// behind, whatever order its threads start in. How many tasks run at once is bounded by whoever
// queues them. Internal to the layer.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform::detail {

// Any thread may queue; Stop (and the destructor) from a thread that is none of the pool's.
class WorkerPool {
 public:
  // Starts a thread that runs `body`; tests hold a thread back to choose when it starts.
  using Starter = std::function<std::thread(std::function<void()> body)>;

  explicit WorkerPool(Starter starter = StartThread) : starter_(std::move(starter)) {}
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() { Stop(); }

  // Runs `task` on a thread of the pool; a task queued after Stop is destroyed unrun.
  void Queue(std::function<void()> task);
  // Runs what is queued, then joins every thread (waiting for a queuer that joins some).
  void Stop();

 private:
  static std::thread StartThread(std::function<void()> body) {
    return std::thread(std::move(body));
  }
  void Work();
  // Under mutex_: takes out the threads that have ended (each has let go of the lock for good),
  // for the caller to join once it has let go of the lock too.
  std::vector<std::thread> TakeEnded();

  const Starter starter_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> ended_;  // threads that ended and are still to be joined
  std::size_t joining_ = 0;             // ended threads that a queuer joins without the lock
  std::condition_variable joined_;      // a queuer has joined the last of them
  std::size_t idle_ = 0;                // threads that wait for a task
  std::size_t starting_ = 0;            // threads started that have not yet looked for one
  bool stopping_ = false;
};

}  // namespace platform::detail
