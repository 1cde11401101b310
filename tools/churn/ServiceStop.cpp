/*
 * Stops or starts a named service through the service manager, then polls the state the manager
 * reports until it matches. Both public calls first open the service with start, stop and query
 * rights, logging and giving up when that fails. The stop sends a stop control and the start calls
 * the manager's start, and each then hands the handle to the same polling loop. That loop looks
 * every 50 ms for up to 60 s. Every failure writes one line to `p_Log` and returns false.
 */
#include "tools/churn/ServiceStop.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/base/Text.h"
#include "platform/services/ServiceControl.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A stop waits up to 10 s for the listener, which waits up to 20 s for the session threads.
constexpr auto kStateBound = 60s;
// The polling interval, so the 60 s bound allows about 1200 queries before giving up.
constexpr auto kLook = 50ms;

// Waits until the service's state is `p_nState`.
bool ReachesState(const platform::ScHandle& p_Service, std::uint32_t p_nState) {
  // The deadline is fixed once, before the first query. A query that fails is treated like a wrong
  // state, so the loop sleeps and asks again instead of ending the wait early.
  for (const auto l_By = Clock::now() + kStateBound; Clock::now() < l_By;
       std::this_thread::sleep_for(kLook)) {
    platform::SERVICE_STATUS l_Status;
    if (platform::QueryServiceStatus(p_Service, l_Status) == ERROR_SUCCESS &&
        l_Status.dwCurrentState == p_nState) {
      return true;
    }
  }
  return false;
}

// The service opened for its start, stop and state; none, after saying why, when it does not
// open.
std::optional<platform::ScHandle> OpenForControl(std::u16string_view p_Service,
                                                 std::ostream& p_Log) {
  const platform::HandleResult<platform::ScHandle> l_Manager =
      platform::OpenSCManager({}, {}, platform::SC_MANAGER_ALL_ACCESS);
  // Both failures return no handle after logging the error code, so callers only need to test the
  // optional.
  if (!l_Manager.handle) {
    p_Log << "the service manager does not open (" << l_Manager.error << ")\n";
    return std::nullopt;
  }
  platform::HandleResult<platform::ScHandle> l_Service = platform::OpenService(
      l_Manager.handle, p_Service,
      platform::SERVICE_START | platform::SERVICE_STOP | platform::SERVICE_QUERY_STATUS);
  if (!l_Service.handle) {
    p_Log << platform::ToUtf8(p_Service) << " does not open (" << l_Service.error << ")\n";
    return std::nullopt;
  }
  return std::move(l_Service.handle);
}

bool StopOpened(const platform::ScHandle& p_Service, const std::string& p_Name,
                std::ostream& p_Log) {
  platform::SERVICE_STATUS l_Status;
  // If the manager refuses the stop control, this returns without waiting; only an accepted
  // control is followed by the wait for SERVICE_STOPPED.
  if (const std::uint32_t l_nError =
          platform::ControlService(p_Service, platform::SERVICE_CONTROL_STOP, l_Status);
      l_nError != ERROR_SUCCESS) {
    p_Log << "the stop of " << p_Name << " fails with " << l_nError << "\n";
    return false;
  }
  if (!ReachesState(p_Service, platform::SERVICE_STOPPED)) {
    p_Log << p_Name << " does not stop\n";
    return false;
  }
  return true;
}

}  // namespace

bool StopService(std::u16string_view p_Service, std::ostream& p_Log) {
  const std::optional<platform::ScHandle> l_Service = OpenForControl(p_Service, p_Log);
  // Short-circuits: when opening fails, nothing more is tried, and the reason has already been
  // logged.
  return l_Service && StopOpened(*l_Service, platform::ToUtf8(p_Service), p_Log);
}

bool StartStoppedService(std::u16string_view p_Service, std::ostream& p_Log) {
  const std::optional<platform::ScHandle> l_Service = OpenForControl(p_Service, p_Log);
  if (!l_Service) {
    return false;
  }
  // A start that the manager rejects is logged with its code and never waited on; only an accepted
  // start is polled for SERVICE_RUNNING.
  if (const std::uint32_t l_nError = platform::StartService(*l_Service);
      l_nError != ERROR_SUCCESS) {
    p_Log << "the start of " << platform::ToUtf8(p_Service) << " fails with " << l_nError << "\n";
    return false;
  }
  if (!ReachesState(*l_Service, platform::SERVICE_RUNNING)) {
    p_Log << platform::ToUtf8(p_Service) << " does not start\n";
    return false;
  }
  return true;
}
