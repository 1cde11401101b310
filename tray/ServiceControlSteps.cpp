/*
 * Carries out the tray's start, stop and restart of Tamsvard through the service manager. Each
 * step opens the service afresh through OpenTamsvard and logs the outcome instead of returning it.
 * A restart calls the shared Stop helper with m_bRestarting set, so the player window stays open.
 * It then pauses, waits through WaitUntilServiceStopped only when the stop was taken, and starts
 * the service again.
 */
#include "tray/ServiceControlSteps.h"

#include <string_view>

#include "common/ProgramLogger.h"
#include "platform/kernel/Wait.h"
#include "platform/services/ServiceControl.h"
#include "platform/user/Window.h"
#include "tray/ServiceState.h"

namespace {

// The three rights the steps use: start for StartService, stop for Stop, and query for the
// restart's wait on the stop.
constexpr std::uint32_t kServiceAccess =
    platform::SERVICE_START | platform::SERVICE_STOP | platform::SERVICE_QUERY_STATUS;
constexpr platform::Timeout kRestartPause{500};

// The service, opened for starting, stopping and querying; null after logging why.
platform::ScHandle OpenTamsvard() {
  const platform::HandleResult<platform::ScHandle> l_Manager =
      platform::OpenSCManager(u"", u"ServicesActive", platform::SC_MANAGER_CONNECT);
  if (!l_Manager.handle) {
    g_Logger->Log(LOG_TO_FILE, u"OpenSCManager Error = %d", l_Manager.error);
    return {};
  }
  platform::HandleResult<platform::ScHandle> l_Service =
      platform::OpenService(l_Manager.handle, kTamsvardServiceName, kServiceAccess);
  if (!l_Service.handle) {
    g_Logger->Log(LOG_TO_FILE, u"OpenService Error = %d", l_Service.error);
  }
  // A null handle is also passed back, after logging, and every caller tests it before use.
  return std::move(l_Service.handle);
}

}  // namespace

void CServiceControlSteps::StartService() const {
  const platform::ScHandle l_hService = OpenTamsvard();
  if (!l_hService) {
    return;
  }
  if (const std::uint32_t l_nError = platform::StartService(l_hService);
      l_nError != ERROR_SUCCESS) {
    g_Logger->Log(LOG_TO_FILE, u"StartService fails with %d", l_nError);
  } else {
    g_Logger->Log(LOG_TO_FILE, u"StartService Succeeds");
  }
}

void CServiceControlSteps::StopService() const {
  if (const platform::ScHandle l_hService = OpenTamsvard()) {
    Stop(l_hService);
  }
}

bool CServiceControlSteps::Stop(const platform::ScHandle& p_hService) const {
  platform::SERVICE_STATUS l_Status{};
  if (const std::uint32_t l_nError =
          platform::ControlService(p_hService, platform::SERVICE_CONTROL_STOP, l_Status);
      l_nError != ERROR_SUCCESS) {
    g_Logger->Log(LOG_TO_FILE, u"StopService fails with %d", l_nError);
    return false;
  }
  g_Logger->Log(LOG_TO_FILE, u"StopService Succeeds");
  // RestartService sets this around its own Stop call, so only a plain stop posts WM_CLOSE to the
  // player window.
  if (!m_bRestarting) {
    if (const HWND l_hPlayer = platform::FindWindow(u"WMPlayerApp", nullptr); l_hPlayer != 0) {
      platform::PostMessage(l_hPlayer, WM_CLOSE, 0, 0);
    }
  }
  return true;
}

void CServiceControlSteps::RestartService() {
  const platform::ScHandle l_hService = OpenTamsvard();
  // Cleared straight after Stop, so a later StopService on the same object closes the player
  // window again.
  m_bRestarting = true;
  // Short-circuits: with no service handle, Stop is never called and l_bStopping stays false, so
  // no wait follows.
  const bool l_bStopping = l_hService && Stop(l_hService);
  m_bRestarting = false;
  platform::Sleep(kRestartPause);
  // A start while the service still stops would fail; a stop it did not take leaves nothing to
  // wait for.
  if (l_bStopping) {
    WaitUntilServiceStopped(l_hService);
  }
  // StartService opens its own handle instead of reusing l_hService, so it still runs, and logs
  // its failure, when the open above failed.
  StartService();
}
