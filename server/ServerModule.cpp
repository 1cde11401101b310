/*
 * Runs the server process. WinMain handles the registration and stop switches and then, when the
 * command line asks the server to run, registers the class factory, creates the tray if asked, and
 * serves messages until the process lock count reaches zero. Lock and Unlock count clients through
 * the COM server-process count, and the last Unlock posts WM_QUIT to the thread that entered
 * WinMain. PostMessageLoop runs after every run attempt: it revokes the factory, joins the
 * terminate monitor and destroys the tray.
 */
#include "server/ServerModule.h"

#include "common/ProgramLogger.h"
#include "platform/base/Process.h"
#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/kernel/Event.h"
#include "platform/user/Window.h"
#include "server/CommandLine.h"
#include "server/Registration.h"
#include "server/RemotePlayerHost.h"

std::uint32_t CServerModule::Lock() {
  const std::uint32_t l_nCount = CoAddRefServerProcess();
  g_Logger->Log(LOG_TO_FILE, "Lock() Lock Count = %d", l_nCount);
  return l_nCount;
}

std::uint32_t CServerModule::Unlock() {
  const std::uint32_t l_nCount = CoReleaseServerProcess();
  g_Logger->Log(LOG_TO_FILE, "Unlock() Lock Count = %d", l_nCount);
  // No delayed shutdown: the last lock ends the message loop at once.
  if (l_nCount == 0) {
    // WM_QUIT is posted to the thread recorded in WinMain, so Unlock may be called from any
    // thread. With counts of 2, 1 and 0, only the third Unlock ends the loop.
    platform::PostThreadMessage(m_nMainThread, WM_QUIT, 0, 0);
  }
  return l_nCount;
}

CProxyServices CServerModule::Services() {
  // The factory gets lock and unlock calls bound to this module, a function that makes remote
  // player hosts, and a shared module loader.
  return {[this] { Lock(); }, [this] { Unlock(); },
          [] { return std::make_unique<CRemotePlayerHost>(); }, std::make_shared<CModuleLoader>()};
}

int CServerModule::WinMain(std::span<const std::string_view> p_Arguments) {
  g_Logger->Log(LOG_TO_FILE, "_AtlModule.WinMain Enter");
  m_nMainThread = platform::CurrentThreadId();
  const CServerCommandLine l_CommandLine = ParseServerCommandLine(p_Arguments);
  int l_nResult = 0;
  if (l_CommandLine.registration == ServerRegistration::Register) {
    // Register and unregister only set the exit code; a later failure to run still changes it to
    // 1.
    l_nResult = RegisterServer() ? 0 : 1;
  } else if (l_CommandLine.registration == ServerRegistration::Unregister) {
    l_nResult = UnregisterServer() ? 0 : 1;
  }
  if (l_CommandLine.stop) {
    CreateServerTerminateEvent().Set();
  }
  if (l_CommandLine.Runs()) {
    const platform::ApartmentScope l_Apartment;
    // If entering the apartment or registering the factory fails, the result is 1 and no loop
    // runs, but the cleanup below still runs.
    if (SUCCEEDED(l_Apartment.Result()) && PreMessageLoop(l_CommandLine.tray)) {
      RunMessageLoop();
    } else {
      l_nResult = 1;
    }
    PostMessageLoop();
  }
  g_Logger->Log(LOG_TO_FILE, "_AtlModule.WinMain Leave");
  return l_nResult;
}

bool CServerModule::PreMessageLoop(bool p_bTray) {
  const platform::ComPtr<CWMPProxyFactory> l_spFactory =
      platform::MakeObject<CWMPProxyFactory>(Services());
  if (FAILED(CoRegisterClassObject(CLSID_WMPProxy, l_spFactory->Identity(), CLSCTX_LOCAL_SERVER,
                                   REGCLS_MULTIPLEUSE, &m_nClassCookie))) {
    return false;
  }
  if (p_bTray && !m_pTrayWindow) {
    auto l_pTray = std::make_unique<CServerTrayWindow>();
    if (l_pTray->Create()) {
      m_pTrayWindow = std::move(l_pTray);
      // Tray mode lives without clients until it is told to stop.
      Lock();
      m_hServerTerminateMonitor = StartServerTerminateMonitor(*m_pTrayWindow, [this] { Unlock(); });
    }
  }
  return true;
}

void CServerModule::RunMessageLoop() {
  MSG l_Message;
  while (platform::GetMessage(l_Message, 0, 0, 0) > 0) {
    platform::DispatchMessage(l_Message);
  }
}

void CServerModule::PostMessageLoop() {
  if (m_nClassCookie != 0) {
    CoRevokeClassObject(m_nClassCookie);
  }
  m_nClassCookie = 0;
  // In tray mode the loop ends only after the monitor's Unlock, so the monitor thread is already
  // finishing. The join comes before the tray that the thread reads is destroyed.
  m_hServerTerminateMonitor.Join();
  m_pTrayWindow.reset();
}
