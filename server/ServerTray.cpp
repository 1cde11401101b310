/*
 * Drives the server's tray icon, which shows whether the service runs and offers a menu to restart
 * or stop it, open a support page or show an about box. Menu commands run on a worker thread; it
 * stops the service, starts it again when asked, and posts probe requests back to the window. The
 * window's Probe reads the service state again and updates the icon. A separate monitor thread
 * checks the state every second and posts a probe when the state differs from the window's flag
 * while the menu is closed. That thread ends on the session's terminate event by calling its
 * unlock callback, and it reads the window's ready and menu-open flags from its own thread.
 */
#include "server/ServerTray.h"

#include <array>
#include <cstring>

#include "common/ObjectNames.h"
#include "common/ProgramLogger.h"
#include "platform/base/StringTable.h"
#include "platform/base/Text.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Session.h"
#include "platform/kernel/Wait.h"
#include "platform/services/ServiceControl.h"
#include "platform/user/Resources.h"
#include "platform/user/Window.h"
#include "server/ServerResources.h"
#include "tray/ServiceState.h"

namespace {

using platform::SC_MANAGER_ALL_ACCESS;
using platform::SERVICE_CONTROL_STOP;
using platform::SERVICE_QUERY_STATUS;
using platform::SERVICE_START;
using platform::SERVICE_STATUS;
using platform::SERVICE_STOP;

constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;
constexpr int SW_SHOWNORMAL = 1;
constexpr std::u16string_view kSupportPage = u"https://support.calvora.example/remote";
// The rights the worker uses: query status for the wait, plus start and stop.
constexpr std::uint32_t kServiceAccess = SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_STOP;
constexpr platform::Timeout kProbeStep{1000};
constexpr platform::Timeout kRetryPause{500};
// With retries, IsLogonInitializationComplete checks up to 10 times, 500 ms apart, so it gives up
// after about 5 s.
constexpr int kProbeTries = 10;

// Asks the tray window to probe the service and show what it finds.
void RequestProbe(HWND p_hTray) {
  // wParam 0 is not the icon id; the probe value in lParam is what lets the message through
  // ProcessWindowMessage.
  platform::PostMessage(p_hTray, WM_SERVER_TRAY_NOTIFY, 0, kServerTrayProbe);
}

// Stops the service and, with `p_bStartAgain`, starts it again once it has stopped, asking the
// tray to show each outcome. Runs on a thread of its own, so that the waits hold no apartment.
void CarryOutServiceCommand(HWND p_hTray, bool p_bStartAgain) {
  const auto l_Manager = platform::OpenSCManager(u"", u"ServicesActive", SC_MANAGER_ALL_ACCESS);
  if (!l_Manager.handle) {
    g_Logger->Log(LOG_TO_FILE, "OpenSCManager Error = %d", l_Manager.error);
    // Even on failure a probe is requested, so the icon still shows the service's actual state.
    RequestProbe(p_hTray);
    return;
  }
  const auto l_Service =
      platform::OpenService(l_Manager.handle, kTamsvardServiceName, kServiceAccess);
  if (!l_Service.handle) {
    g_Logger->Log(LOG_TO_FILE, "OpenService Error = %d", l_Service.error);
    RequestProbe(p_hTray);
    return;
  }
  SERVICE_STATUS l_Status{};
  const std::uint32_t l_nStopError =
      platform::ControlService(l_Service.handle, SERVICE_CONTROL_STOP, l_Status);
  if (l_nStopError != ERROR_SUCCESS) {
    g_Logger->Log(LOG_TO_FILE, "StopService fails with %d", l_nStopError);
  } else {
    g_Logger->Log(LOG_TO_FILE, "StopService Succeeds");
  }
  if (!p_bStartAgain) {
    RequestProbe(p_hTray);
    return;
  }
  // After the pause, a probe shows the service as stopping or stopped while the start is still
  // pending.
  platform::Sleep(kRetryPause);
  RequestProbe(p_hTray);
  // A start while the service still stops would fail; a stop it did not take leaves nothing to
  // wait for.
  if (l_nStopError == ERROR_SUCCESS) {
    // Only a stop that the service accepted is waited for.
    WaitUntilServiceStopped(l_Service.handle);
  }
  const std::uint32_t l_nStartError = platform::StartService(l_Service.handle);
  if (l_nStartError != ERROR_SUCCESS) {
    g_Logger->Log(LOG_TO_FILE, "StartService fails with %d", l_nStartError);
  } else {
    g_Logger->Log(LOG_TO_FILE, "StartService Succeeds");
    // The icon follows once the service runs.
    IsLogonInitializationComplete(true);
  }
  RequestProbe(p_hTray);
}

}  // namespace

std::u16string ServerTerminateEventName() {
  return SessionObjectName(kServerTerminateEvent, platform::ProcessSessionId());
}

platform::Event CreateServerTerminateEvent() {
  // "-Stop" may come from another user.
  const platform::SecurityDescriptor l_EveryUser = platform::SecurityDescriptor::NullDacl();
  return platform::Event::Create(platform::EventReset::Auto, false, ServerTerminateEventName(),
                                 &l_EveryUser)
      .handle;
}

bool IsLogonInitializationComplete(bool p_bRetry) {
  const int l_nTries = p_bRetry ? kProbeTries : 1;
  for (int l_nTry = 1; l_nTry <= l_nTries; ++l_nTry) {
    // Not the readiness event: a tray keeps it open while the service is stopped, and its signal
    // is the tray's.
    if (TamsvardState() == platform::SERVICE_RUNNING) {
      return true;
    }
    if (p_bRetry) {
      g_Logger->Log(LOG_TO_FILE, "Service not started yet = %d", l_nTry);
      platform::Sleep(kRetryPause);
    }
  }
  return false;
}

CServerTrayWindow::~CServerTrayWindow() {
  // Waits for any running command to finish before the icon is removed, because that thread posts
  // to this window.
  m_ServiceCommand.Join();
  if (Handle() != 0) {
    NOTIFYICONDATAA l_Data;
    l_Data.hWnd = Handle();
    l_Data.uID = kTrayIconId;
    platform::Shell_NotifyIconA(NIM_DELETE, l_Data);
  }
  if (m_hMenu != 0) {
    platform::DestroyMenu(m_hMenu);
  }
}

bool CServerTrayWindow::Create() {
  if (!CServerWindow::Create(u"CServerTrayWindow", WS_POPUP)) {
    return false;
  }
  // A single check with no retries, so creating the window never blocks.
  m_bServiceReady = IsLogonInitializationComplete(false);
  UpdateIcon(NIM_ADD);
  return true;
}

bool CServerTrayWindow::ProcessWindowMessage(UINT p_nMessage, WPARAM p_wParam, LPARAM p_lParam,
                                             LRESULT& p_lResult) {
  p_lResult = 0;
  switch (p_nMessage) {
    case WM_SERVER_TRAY_NOTIFY:
      // Icon notifications carry the icon id in wParam. Probe requests carry 0 there and the probe
      // value in lParam.
      if (p_wParam == kTrayIconId || p_lParam == kServerTrayProbe) {
        OnTrayNotify(p_lParam);
      }
      return true;
    case WM_COMMAND:
      // The command id is the low word of wParam: 0x00010123 gives 0x0123.
      OnCommand(static_cast<UINT>(p_wParam & 0xFFFF));
      return true;
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
      // Button presses on the window itself are swallowed.
      return true;
    default:
      return false;
  }
}

void CServerTrayWindow::OnTrayNotify(LPARAM p_lParam) {
  if (p_lParam == WM_LBUTTONDOWN || p_lParam == WM_RBUTTONDOWN) {
    ShowMenu();
  } else if (p_lParam == kServerTrayProbe && !m_bMenuOpen) {
    Probe();
  }
}

void CServerTrayWindow::ShowMenu() {
  // TrackPopupMenu returns only when the menu closes, so the flag stays set for as long as the
  // menu is on screen. The loaded menu is kept until the destructor.
  m_bMenuOpen = true;
  if (m_hMenu == 0) {
    m_hMenu = platform::LoadMenu(IDR_TRAY_MENU);
  }
  // Submenu 1 when the service is ready, submenu 0 otherwise.
  const HMENU l_hSubMenu = platform::GetSubMenu(m_hMenu, m_bServiceReady ? 1 : 0);
  if (l_hSubMenu != 0) {
    platform::TrackPopupMenu(l_hSubMenu, TPM_BOTTOMALIGN | TPM_RIGHTALIGN, 0, 0, Handle());
  }
  m_bMenuOpen = false;
}

void CServerTrayWindow::OnCommand(UINT p_nCommand) {
  switch (p_nCommand) {
    case ID_SERVICE_RESTART:
      StartServiceCommand(true);
      break;
    case ID_SERVICE_STOP:
      StartServiceCommand(false);
      break;
    case ID_HELP_SUPPORT:
      platform::ShellExecute(Handle(), u"open", kSupportPage, u"", u"", SW_SHOWNORMAL);
      break;
    case ID_HELP_ABOUT:
      platform::MessageBox(Handle(), platform::LoadString(IDS_ABOUT_TEXT, kEnglishUnitedStates),
                           platform::LoadString(IDS_TRAY_TIP, kEnglishUnitedStates), MB_OK);
      break;
    default:
      break;
  }
}

void CServerTrayWindow::StartServiceCommand(bool p_bStartAgain) {
  // Join with a zero timeout succeeds only if the previous command has already ended. If it is
  // still running, the new command is dropped with a log line.
  if (m_ServiceCommand.Joinable() && !m_ServiceCommand.Join(platform::Timeout(0))) {
    g_Logger->Log(LOG_TO_FILE, "A service command still runs");
    return;
  }
  const HWND l_hTray = Handle();
  // The thread captures only the window handle and reaches the window through posted messages.
  m_ServiceCommand = platform::Thread::Start([l_hTray, p_bStartAgain] {
    CarryOutServiceCommand(l_hTray, p_bStartAgain);
    return std::uint32_t{0};
  });
}

void CServerTrayWindow::Probe() {
  m_bServiceReady = IsLogonInitializationComplete(false);
  UpdateIcon(NIM_MODIFY);
}

void CServerTrayWindow::UpdateIcon(UINT p_nMessage) {
  NOTIFYICONDATAA l_Data;
  l_Data.cbSize = 88;
  l_Data.hWnd = Handle();
  l_Data.uID = kTrayIconId;
  l_Data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  l_Data.uCallbackMessage = WM_SERVER_TRAY_NOTIFY;
  l_Data.hIcon = m_bServiceReady ? IDI_SERVICE_READY : IDI_SERVICE_NOT_READY;
  const std::string l_Tip =
      platform::ToAnsi(platform::LoadString(IDS_TRAY_TIP, kEnglishUnitedStates));
  // At most 63 bytes of the tip are copied.
  std::memcpy(l_Data.szTip, l_Tip.data(), std::min<std::size_t>(l_Tip.size(), 63));
  platform::Shell_NotifyIconA(p_nMessage, l_Data);
}

platform::Thread StartServerTerminateMonitor(const CServerTrayWindow& p_Tray,
                                             std::function<void()> p_Unlock) {
  const HWND l_hTray = p_Tray.Handle();
  // The tray is captured by reference and read every second, so it must outlive the thread; the
  // module joins the thread before destroying the tray.
  return platform::Thread::Start([&p_Tray, l_hTray, p_Unlock = std::move(p_Unlock)]() {
    // The same named event that the -Stop switch sets through CreateServerTerminateEvent.
    const platform::Event l_hTerminate = CreateServerTerminateEvent();
    for (;;) {
      const platform::WaitResult l_Result = platform::WaitForObject(l_hTerminate.Ref(), kProbeStep);
      // A signal, or a failed wait, ends the loop.
      if (l_Result.status != platform::WaitStatus::TimedOut) {
        break;
      }
      // A probe is posted only on a change. For example, the service now runs while the flag is
      // still false: the probe sets the flag, and the next tick posts nothing.
      if (!p_Tray.IsMenuOpen() && IsLogonInitializationComplete(false) != p_Tray.IsServiceReady()) {
        platform::PostMessage(l_hTray, WM_SERVER_TRAY_NOTIFY, 0, kServerTrayProbe);
      }
    }
    // Releases the lock the tray took; if it was the last lock, the message loop ends.
    p_Unlock();
    return std::uint32_t{0};
  });
}
