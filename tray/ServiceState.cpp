/*
 * Asks the service manager about Tamsvard with query rights only. TamsvardState reads the state
 * once. WaitUntilServiceStopped polls every kStopCheck until the stop ends or kServiceStopLimit
 * has passed.
 */
#include "tray/ServiceState.h"

#include "platform/base/Time.h"

namespace {

constexpr platform::Timeout kStopCheck{100};

}  // namespace

std::optional<std::uint32_t> TamsvardState() {
  const platform::HandleResult<platform::ScHandle> l_Manager =
      platform::OpenSCManager(u"", u"ServicesActive", platform::SC_MANAGER_CONNECT);
  if (!l_Manager.handle) {
    return std::nullopt;
  }
  const platform::HandleResult<platform::ScHandle> l_Service =
      platform::OpenService(l_Manager.handle, kTamsvardServiceName, platform::SERVICE_QUERY_STATUS);
  platform::SERVICE_STATUS l_Status{};
  if (!l_Service.handle ||
      platform::QueryServiceStatus(l_Service.handle, l_Status) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return l_Status.dwCurrentState;
}

bool WaitUntilServiceStopped(const platform::ScHandle& p_hService) {
  const std::uint32_t l_nStart = platform::TickCount();
  for (;;) {
    platform::SERVICE_STATUS l_Status{};
    if (platform::QueryServiceStatus(p_hService, l_Status) != ERROR_SUCCESS ||
        l_Status.dwCurrentState == platform::SERVICE_STOPPED) {
      return true;
    }
    // Unsigned subtraction keeps the elapsed time right even when the tick count wraps between the
    // two readings.
    if (platform::Timeout(platform::TickCount() - l_nStart) >= kServiceStopLimit) {
      return false;
    }
    platform::Sleep(kStopCheck);
  }
}
