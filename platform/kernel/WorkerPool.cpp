#include "platform/kernel/WorkerPool.h"

#include <algorithm>

namespace platform::detail {

void WorkerPool::Queue(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    lock.unlock();
    return;  // `task` goes here, outside the lock
  }
  JoinEnded();
  tasks_.push_back(std::move(task));
  // Each waiting or starting thread takes one task; a task beyond them gets a thread of its own.
  if (tasks_.size() > idle_ + starting_) {
    threads_.push_back(starter_([this] { Work(); }));
    ++starting_;  // before the thread can take the lock
  } else {
    wake_.notify_one();
  }
}

void WorkerPool::Stop() {
  std::vector<std::thread> threads;
  {
    const std::scoped_lock lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (std::thread& thread : threads) {
    thread.join();
  }
}

void WorkerPool::Work() {
  std::unique_lock lock(mutex_);
  --starting_;
  for (;;) {
    if (tasks_.empty() && !stopping_) {
      // One waiting thread is enough for the next task; a second would wait for good.
      if (idle_ > 0) {
        ended_.push_back(std::this_thread::get_id());
        return;
      }
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      --idle_;
    }
    if (tasks_.empty()) {
      return;
    }
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
}

void WorkerPool::JoinEnded() {
  for (const std::thread::id ended : ended_) {
    const auto found =
        std::find_if(threads_.begin(), threads_.end(),
                     [ended](const std::thread& each) { return each.get_id() == ended; });
    found->join();
    threads_.erase(found);
  }
  ended_.clear();
}

}  // namespace platform::detail
