/*
 * The shared Once outlives every copy of the returned task, so `refuse` runs when the last copy is
 * destroyed without having run.
 */
#include "platform/com/calls/RunOrRefuse.h"

#include <memory>

namespace platform::calls {

std::function<void()> RunOrRefuse(std::function<void()> run, std::function<void()> refuse) {
  class Once {
   public:
    Once(std::function<void()> run, std::function<void()> refuse)
        : run_(std::move(run)), refuse_(std::move(refuse)) {}
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;
    ~Once() {
      if (refuse_) {
        refuse_();
      }
    }
    void Run() {
      // Cleared first, so the destructor refuses nothing once the task has started, even if `run`
      // throws.
      refuse_ = nullptr;
      run_();
    }

   private:
    std::function<void()> run_;
    std::function<void()> refuse_;
  };
  auto once = std::make_shared<Once>(std::move(run), std::move(refuse));
  return [once] { once->Run(); };
}

}  // namespace platform::calls
