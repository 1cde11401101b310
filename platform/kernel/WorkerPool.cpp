#include "platform/kernel/WorkerPool.h"

#include <algorithm>

namespace platform::detail {

void WorkerPool::Queue(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    lock.unlock();
    return;  // `task` goes here, outside the lock
  }
  std::vector<std::thread> ended = TakeEnded();
  tasks_.push_back(std::move(task));
  // Each waiting or starting thread takes one task; a task beyond them gets a thread of its own.
  if (tasks_.size() > idle_ + starting_) {
    threads_.push_back(starter_([this] { Work(); }));
    ++starting_;  // before the thread can take the lock
  } else {
    wake_.notify_one();
  }
  if (ended.empty()) {
    return;
  }
  // An ended thread's exit may still wait, even for the pool, so it is joined without the lock.
  lock.unlock();
  for (std::thread& thread : ended) {
    thread.join();
  }
  lock.lock();
  joining_ -= ended.size();
  if (joining_ == 0) {
    joined_.notify_all();  // under the lock: once Stop sees none left it may destroy the pool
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
  std::unique_lock lock(mutex_);
  joined_.wait(lock, [this] { return joining_ == 0; });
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

std::vector<std::thread> WorkerPool::TakeEnded() {
  std::vector<std::thread> taken;
  for (const std::thread::id ended : ended_) {
    const auto found =
        std::find_if(threads_.begin(), threads_.end(),
                     [ended](const std::thread& each) { return each.get_id() == ended; });
    taken.push_back(std::move(*found));
    threads_.erase(found);
  }
  ended_.clear();
  joining_ += taken.size();
  return taken;
}

}  // namespace platform::detail
