/*
 * Runs a hidden popup window that registers for session-change notices, keeps each notice in a
 * queue and sets a named auto-reset event so the listener knows to collect them. During creation
 * it first waits for the terminal services' readiness event, then tries the registration until it
 * succeeds or the retries run out. Both outcomes are logged, and creation goes on either way. Each
 * notice is queued and logged before the event is set. TakeSessionChanges hands back the whole
 * queue and empties it, and WM_DESTROY unregisters the window.
 */
#include "service/host/SessionMonitorWindow.h"

#include <algorithm>
#include <array>

#include "common/ProgramLogger.h"
#include "platform/base/Time.h"
#include "platform/kernel/Wait.h"
#include "platform/sessions/Sessions.h"
#include "platform/user/Window.h"
#include "service/device/ServiceEvents.h"

namespace {

constexpr char16_t kMonitorWindowClass[] = u"CWTSSessionMonitorWindow";
constexpr char16_t kSessionEventName[] = u"HALMAVET_SESSION_EVENT";
constexpr char16_t kTerminalServicesReadyEvent[] = u"Global\\TermSrvReadyEvent";

// The whole budget for the readiness step, shared by the attempts to open the event and the wait
// on it once it is open.
constexpr platform::Timeout kReadinessWait{60000};
// How long to wait before the readiness event is looked for again while it does not exist.
constexpr platform::Timeout kReadinessOpenRetry{250};
// Registration is tried once and then up to kRegistrationRetries more times with this pause
// between tries: at most 61 tries and 60 pauses of 2000.
constexpr platform::Timeout kRegistrationRetry{2000};
constexpr int kRegistrationRetries = 60;

// The change types' names for the log, by type; types outside 1 to 9 have none.
constexpr std::array<const char16_t*, 10> kChangeTypeNames = {
    u"",
    u"WTS_CONSOLE_CONNECT",
    u"WTS_CONSOLE_DISCONNECT",
    u"WTS_REMOTE_CONNECT",
    u"WTS_REMOTE_DISCONNECT",
    u"WTS_SESSION_LOGON",
    u"WTS_SESSION_LOGOFF",
    u"WTS_SESSION_LOCK",
    u"WTS_SESSION_UNLOCK",
    u"WTS_SESSION_REMOTE_CONTROL",
};

// Type 5 gives "WTS_SESSION_LOGON". Type 0 and any type from 10 up give the empty name, so the
// table is never read past its end.
const char16_t* ChangeTypeName(std::uint32_t p_nType) {
  return p_nType < kChangeTypeNames.size() ? kChangeTypeNames[p_nType] : u"";
}

// Unsigned subtraction keeps the result right across a wrap of the tick count, as long as less
// than one full wrap has passed.
std::uint32_t MillisecondsSince(std::uint32_t p_nStartTick) {
  return platform::TickCount() - p_nStartTick;
}

}  // namespace

CWTSSessionMonitorWindow::~CWTSSessionMonitorWindow() { DestroyWindow(); }

HWND CWTSSessionMonitorWindow::Create() { return CreateOfClass(kMonitorWindowClass, WS_POPUP); }

bool CWTSSessionMonitorWindow::ProcessWindowMessage(HWND p_hWnd, UINT p_nMessage, WPARAM p_wParam,
                                                    LPARAM p_lParam, LRESULT& p_lResult,
                                                    std::uint32_t p_nMsgMapID) {
  // Only the default message map is handled; any other map id is reported as unhandled.
  if (p_nMsgMapID != 0) {
    return false;
  }
  switch (p_nMessage) {
    case WM_WTSSESSION_CHANGE:
      p_lResult = OnWTSSessionChange(static_cast<std::uint32_t>(p_wParam),
                                     static_cast<std::uint32_t>(p_lParam));
      return true;
    case WM_CREATE:
      // The handle is known only once creation is over; the registration needs it now.
      m_hWnd = p_hWnd;
      p_lResult = OnCreate();
      return true;
    case WM_DESTROY:
      p_lResult = OnDestroy();
      return true;
    default:
      return false;
  }
}

LRESULT CWTSSessionMonitorWindow::OnCreate() {
  // A failed creation is only logged: creation goes on, and notices are still queued.
  m_hSessionEvent = CreateAutoResetEvent(kSessionEventName);
  if (!m_hSessionEvent) {
    g_Logger->Log(LOG_TO_FILE, u"CWTSSessionMonitorWindow CreateEvent Fails!");
  }
  // One start tick times both steps, so the second log gives the total since the readiness wait
  // began, not the registration alone.
  const std::uint32_t l_nStartTick = platform::TickCount();
  // The registration is tried even after the readiness wait timed out or failed; only the log line
  // differs.
  if (AwaitTerminalServices()) {
    g_Logger->Log(LOG_TO_FILE,
                  u"CWTSSessionMonitorWindow WTSRegisterSessionNotification TermServ Event "
                  u"Succeeds in %d ms",
                  MillisecondsSince(l_nStartTick));
  } else {
    g_Logger->Log(LOG_TO_FILE,
                  u"CWTSSessionMonitorWindow WTSRegisterSessionNotification TermServ Event "
                  u"Times Out!");
  }
  if (RegisterForSessionNotices()) {
    g_Logger->Log(LOG_TO_FILE,
                  u"CWTSSessionMonitorWindow WTSRegisterSessionNotification Succeeds in %d ms",
                  MillisecondsSince(l_nStartTick));
  } else {
    g_Logger->Log(LOG_TO_FILE, u"CWTSSessionMonitorWindow WTSRegisterSessionNotification Fails!");
  }
  return 0;
}

bool CWTSSessionMonitorWindow::AwaitTerminalServices() const {
  // Each pass takes what is left of the one countdown, so the open attempts and the final wait
  // together stay within kReadinessWait.
  const platform::Countdown l_Countdown(kReadinessWait);
  for (;;) {
    const platform::Timeout l_Left = l_Countdown.Left();
    if (l_Left == platform::Timeout::zero()) {
      return false;
    }
    // The event may not exist yet; until it does, the loop sleeps and tries to open it again.
    const platform::Event l_hReady = platform::Event::Open(kTerminalServicesReadyEvent).handle;
    if (l_hReady) {
      // Once the event opens, the rest of the countdown goes to a single wait. Only a signal at
      // index 0 counts as ready; a time-out or a failed wait gives false with no further tries.
      return platform::WaitForObject(l_hReady.Ref(), l_Left).Signalled(0);
    }
    // Never sleeps past what is left, so the next pass finds zero and returns false. For example,
    // with 100 left it sleeps 100, not 250.
    platform::Sleep(std::min(l_Left, kReadinessOpenRetry));
  }
}

bool CWTSSessionMonitorWindow::RegisterForSessionNotices() const {
  for (int l_nRetry = 0;; ++l_nRetry) {
    if (platform::WTSRegisterSessionNotification(m_hWnd, platform::NOTIFY_FOR_ALL_SESSIONS)) {
      return true;
    }
    // The check comes after the attempt, so a counter equal to kRegistrationRetries means 61
    // attempts have failed.
    if (l_nRetry == kRegistrationRetries) {
      return false;
    }
    platform::Sleep(kRegistrationRetry);
  }
}

LRESULT CWTSSessionMonitorWindow::OnWTSSessionChange(std::uint32_t p_nType,
                                                     std::uint32_t p_dwSessionId) {
  // Every notice is kept: several may come before the listener looks, and each logon and logoff
  // must be acted on.
  m_Changes.push_back({p_nType, p_dwSessionId});
  g_Logger->Log(LOG_TO_FILE,
                u"CWTSSessionMonitorWindow OnWTSSessionChange Type = %s for session %d",
                ChangeTypeName(p_nType), p_dwSessionId);
  // The notice is queued before the event is set, so a waiter woken by it finds the notice.
  // Several notices may share one wake of the auto-reset event, and the queue still holds them
  // all.
  m_hSessionEvent.Set();
  return 0;
}

LRESULT CWTSSessionMonitorWindow::OnDestroy() {
  platform::WTSUnRegisterSessionNotification(m_hWnd);
  return 0;
}

std::vector<CSessionChange> CWTSSessionMonitorWindow::TakeSessionChanges() {
  // Copies the queue and then clears it, so the caller gets every notice since the last take, in
  // arrival order; an empty queue gives an empty vector.
  std::vector<CSessionChange> l_Changes(m_Changes.begin(), m_Changes.end());
  m_Changes.clear();
  return l_Changes;
}
