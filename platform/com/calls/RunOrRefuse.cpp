#include "platform/com/calls/RunOrRefuse.h"

#include <memory>

namespace platform::calls {

std::function<void()> RunOrRefuse(std::function<void()> run, std::function<void()> refuse) {
  class Once {
   public:
    Once(std::function<void()> run, std::function<void()> refuse)
        : m_run(std::move(run)), m_refuse(std::move(refuse)) {}
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;
    ~Once() {
      if (m_refuse) m_refuse();
    }
    void Run() {
      m_refuse = nullptr;
      m_run();
    }

   private:
    std::function<void()> m_run;
    std::function<void()> m_refuse;
  };
  auto once = std::make_shared<Once>(std::move(run), std::move(refuse));
  return [once] { once->Run(); };
}

}  // namespace platform::calls
