#pragma once

// What the apartment tests, the call helper and the benchmark share: a flag to wait for, a
// thread in a single-threaded apartment, and a counter that notes where it runs.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/base/Process.h"
#include "platform/com/Apartment.h"
#include "platform/com/tests/TestInterfaces.h"
#include "platform/user/Window.h"

namespace platform::testing {

// A flag that one thread raises and another waits for.
class Notice {
 public:
  void Raise() {
    const std::scoped_lock lock(mutex_);
    raised_ = true;
    raiser_ = CurrentThreadId();
    changed_.notify_all();
  }
  bool WaitFor(std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return raised_; });
  }
  bool Raised() {
    const std::scoped_lock lock(mutex_);
    return raised_;
  }
  // The thread that raised it.
  std::uint32_t Raiser() {
    const std::scoped_lock lock(mutex_);
    return raiser_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
  std::uint32_t raiser_ = 0;
};

// A thread in a single-threaded apartment: it runs `setUp` there, pumps its queue once its owner
// lets it, and runs `tearDown` there when its owner ends it (neither runs when the thread cannot
// enter the apartment). The destructor joins it.
class ApartmentThread {
 public:
  ApartmentThread(std::function<void()> setUp, std::function<void()> tearDown)
      : thread_([this, setUp = std::move(setUp), tearDown = std::move(tearDown)] {
          id_.store(CurrentThreadId());
          if (FAILED(CoInitialize(nullptr))) {
            ready_.Raise();
            return;
          }
          setUp();
          ready_.Raise();
          pumping_.WaitFor();
          MSG message;
          while (GetMessage(message, 0, 0, 0) > 0) {
            DispatchMessage(message);
          }
          tearDown();
          CoUninitialize();
        }) {
    ready_.WaitFor();
  }
  ApartmentThread(const ApartmentThread&) = delete;
  ApartmentThread& operator=(const ApartmentThread&) = delete;
  ~ApartmentThread() {
    Pump();
    PostThreadMessage(id_.load(), WM_QUIT, 0, 0);
    thread_.join();
  }

  void Pump() { pumping_.Raise(); }
  std::uint32_t Id() const noexcept { return id_.load(); }

 private:
  Notice ready_;
  Notice pumping_;
  std::atomic<std::uint32_t> id_{0};
  std::thread thread_;
};

// Notes the thread of its last call.
class CThreadNotingCounter final : public ComObject<ICounter> {
 public:
  HRESULT Increment(std::int32_t by, std::int32_t* total) override {
    ranOn.store(CurrentThreadId());
    *total = total_.fetch_add(by) + by;
    return S_OK;
  }

  std::atomic<std::uint32_t> ranOn{0};

 private:
  std::atomic<std::int32_t> total_{0};
};

}  // namespace platform::testing
