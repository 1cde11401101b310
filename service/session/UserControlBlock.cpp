/*
 * Builds and drives one session's control block: the table of per-session event base names, the
 * creation of the 25 named auto-reset events, the start of the session thread with a shared hold
 * on those events, and the setting of them for buttons and for the stop. SignalButton and
 * RequestStop only act once StartSessionThread has stored the events in m_pEvents; before that,
 * and after StopSessionThread resets it, both do nothing. The stop drops the block's share of the
 * events after its wait, while a thread still running keeps its own share through the lambda's
 * copy.
 */
#include "service/session/UserControlBlock.h"

#include <string>

#include "common/ObjectNames.h"
#include "common/ProgramLogger.h"
#include "platform/base/Process.h"
#include "service/device/ServiceEvents.h"

namespace {

// Each routed signal's event bears its service event's name; the others are named here.
constexpr std::array<const char16_t*, kSessionWaitEventCount + 1> SessionEventBaseNames() {
  // Value-initialized, so any index that neither a route nor one of the named slots below fills
  // stays a null pointer.
  std::array<const char16_t*, kSessionWaitEventCount + 1> l_Names{};
  // When two routes name the same wait index, the later route's name is the one kept.
  for (const CButtonRoute& l_Route : kButtonRoutes) {
    l_Names[l_Route.m_nWait] = l_Route.m_szEventName;
  }
  l_Names[kWaitTerminate] = u"TERMINATE_USER_PLAYER_THREAD";
  l_Names[kWaitUserLogoff] = kUserSessionLogoffEvent;
  // The slot past the last wait index names the initialized event, which is kept apart from the
  // wait array.
  l_Names[kSessionWaitEventCount] = u"USER_SESSION_THREAD_INITIALIZED";
  return l_Names;
}

// Logged by StopSessionThread in place of a wait result, the first when the join runs out of time,
// the second when there is no thread to join.
constexpr std::int32_t kWaitTimeout = 258;
constexpr std::int32_t kWaitFailed = -1;

platform::Event CreateSessionEvent(const char16_t* p_szBaseName, std::uint32_t p_dwSessionId,
                                   const platform::SecurityDescriptor* p_pSecurity = nullptr) {
  // The object name joins the base name with the session id, so each session opens its own set of
  // events.
  return CreateAutoResetEvent(SessionObjectName(p_szBaseName, p_dwSessionId), p_pSecurity);
}

}  // namespace

const std::array<const char16_t*, kSessionWaitEventCount + 1> g_SessionEventBaseNames =
    SessionEventBaseNames();

CUserControlBlock::CUserControlBlock(std::uint32_t p_dwSessionId,
                                     SessionThreadProcedure p_pProcedure)
    : m_dwSessionId(p_dwSessionId), m_pProcedure(p_pProcedure) {}

CUserControlBlock::~CUserControlBlock() {
  g_Logger->Log(LOG_TO_FILE, u"CUserControlBlock::~CUserControlBlock");
  platform::LeaveRunning(std::move(m_hThread));
}

bool CUserControlBlock::StartSessionThread() {
  // Made in a local shared pointer so that m_pEvents and the thread's lambda share one set of
  // events.
  auto l_pEvents = std::make_shared<CSessionEvents>();
  l_pEvents->m_dwSessionId = m_dwSessionId;
  // The session's server, running as the session's user, sets its album-deleted event itself.
  const platform::SecurityDescriptor l_EveryUser = platform::SecurityDescriptor::NullDacl();
  for (std::size_t l_nIndex = 0; l_nIndex < kSessionWaitEventCount; ++l_nIndex) {
    // Only the album-deleted index gets the null-DACL descriptor; l_EveryUser outlives the loop,
    // so the pointer stays valid for every creation call.
    l_pEvents->m_hWaitEvents[l_nIndex] =
        CreateSessionEvent(g_SessionEventBaseNames[l_nIndex], m_dwSessionId,
                           l_nIndex == kWaitAlbumDeleted ? &l_EveryUser : nullptr);
  }
  l_pEvents->m_hThreadInitialized =
      CreateSessionEvent(g_SessionEventBaseNames[kSessionWaitEventCount], m_dwSessionId);
  m_pEvents = l_pEvents;
  // The thread holds the events for as long as it runs.
  m_hThread = platform::Thread::Start(
      [l_pEvents, l_pProcedure = m_pProcedure]() { return l_pProcedure(*l_pEvents); });
  return true;
}

bool CUserControlBlock::SignalButton(std::uint32_t p_nButton) {
  // Codes are 1-based: 0 and anything above the route count are refused. With 22 routes, 22 passes
  // (22 > 22 is false) and 23 is logged.
  if (p_nButton == 0 || p_nButton > kButtonRoutes.size()) {
    g_Logger->Log(LOG_TO_FILE, u"Unknown Button Event %d", p_nButton);
    return true;
  }
  // Before the start or after the stop a valid code sets nothing, and the result is still true.
  if (m_pEvents) {
    m_pEvents->m_hWaitEvents[ButtonRoute(static_cast<ButtonCode>(p_nButton)).m_nWait].Set();
  }
  return true;
}

void CUserControlBlock::RequestStop() const {
  if (m_pEvents) {
    m_pEvents->m_hWaitEvents[kWaitTerminate].Set();
  }
}

bool CUserControlBlock::StopSessionThread(const platform::Event& p_hDone,
                                          platform::Timeout p_Wait) {
  g_Logger->Log(LOG_TO_FILE, u"StopSessionThread %x", platform::CurrentThreadId());
  // The terminate event is set first so that the thread can end within the join's wait.
  RequestStop();
  if (!m_hThread.Joinable()) {
    // A thread that never started has nothing to wait for.
    g_Logger->Log(LOG_TO_FILE, u"Wait on thread shutdown sees %d", kWaitFailed);
  } else if (m_hThread.Join(p_Wait)) {
    g_Logger->Log(LOG_TO_FILE, u"Wait on thread shutdown succeeds");
  } else {
    g_Logger->Log(LOG_TO_FILE, u"Wait on thread shutdown sees %d", kWaitTimeout);
  }
  // A thread still running keeps its own reference to the events.
  m_pEvents.reset();
  // Set on every path, including a timed-out join and a block that had no thread.
  p_hDone.Set();
  return true;
}
