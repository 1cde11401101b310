/*
 * Starts a session manager for a test on a thread of its own, with a window delivery that posts no
 * change and ends no window, then connects a session control that Logon and Logoff go through.
 * When the manager fails to start, no thread or control exists: Running is false, every call
 * answers nothing or false, and the destructor does nothing.
 */
#include "platform/com/tests/TestSessions.h"

#include <thread>

#include "platform/sessions/SessionManager.h"

namespace {

class NoWindows final : public platform::SessionWindowDelivery {
 public:
  void PostSessionChange(std::uint32_t, std::uint32_t, std::uint32_t) override {}
  std::size_t EndSession(std::uint32_t) override { return 0; }
};

}  // namespace

struct TestSessions::State {
  std::unique_ptr<platform::SessionManager> manager;
  std::optional<platform::SessionControl> control;
  std::thread serving;
};

TestSessions::TestSessions() : state_(std::make_unique<State>()) {
  state_->manager = platform::SessionManager::Start(std::make_unique<NoWindows>());
  if (!state_->manager) {
    return;
  }
  state_->serving = std::thread([this] { state_->manager->Run(); });
  state_->control = platform::SessionControl::Connect();
}

TestSessions::~TestSessions() {
  if (!state_->manager) {
    return;
  }
  state_->manager->Stop();
  state_->serving.join();
}

bool TestSessions::Running() const noexcept { return state_->control.has_value(); }

std::optional<std::uint32_t> TestSessions::Logon(const std::string& user) {
  if (!state_->control) {
    return std::nullopt;
  }
  const auto result = state_->control->Logon(user, false);
  if (result.error != 0) {
    return std::nullopt;
  }
  // The logon's value is read as a decimal session number; std::stoul throws when it holds none.
  return static_cast<std::uint32_t>(std::stoul(result.value));
}

bool TestSessions::Logoff(std::uint32_t session) {
  return state_->control && state_->control->Logoff(session).error == 0;
}
