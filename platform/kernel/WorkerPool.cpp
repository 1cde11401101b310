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
  if (idle_ == 0) {
    threads_.emplace_back([this] { Work(); });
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
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    --idle_;
    if (tasks_.empty()) {
      return;
    }
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    if (idle_ > 0 && tasks_.empty() && !stopping_) {
      ended_.push_back(std::this_thread::get_id());
      return;
    }
  }
}

void WorkerPool::JoinEnded() {
  for (const std::thread::id ended : ended_) {
    const auto found = std::find_if(threads_.begin(), threads_.end(), [ended](const std::thread& each) {
      return each.get_id() == ended;
    });
    found->join();
    threads_.erase(found);
  }
  ended_.clear();
}

}  // namespace platform::detail
