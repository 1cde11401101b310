#pragma once

// The service's handle of one user session's player-control thread: the session's per-session
// named events, the thread that waits on them, and the button codes (ButtonRoutes.h) by which
// the session listener passes it a button press, a player event, a refresh, an album deletion or a
// media collection change. The session's server sets the album-deleted event itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/kernel/Event.h"
#include "platform/kernel/Thread.h"
#include "service/session/ButtonRoutes.h"

// The base names of the per-session events, in wait-index order, then the initialized event's;
// each event's name is its base name followed by the session id in decimal.
extern const std::array<const char16_t*, kSessionWaitEventCount + 1> g_SessionEventBaseNames;

// What the session's thread uses of its block. The thread holds it as long as it runs, so a
// thread that outlives its stop never uses a closed handle. Written before the thread starts,
// then only read; Set may be called from any thread.
struct CSessionEvents {
  std::uint32_t m_dwSessionId = 0;
  std::array<platform::Event, kSessionWaitEventCount> m_hWaitEvents;
  platform::Event m_hThreadInitialized;
};

// The session thread's procedure; its result is the thread's exit code.
using SessionThreadProcedure = std::uint32_t (*)(const CSessionEvents& p_Events);

// The player-control thread of one session: binds the session's server, builds the menu tree,
// connects the sinks, runs the wait loop until the terminate event and releases what it holds.
// Always 0.
std::uint32_t UserWindowsMediaPlayer(const CSessionEvents& p_Events);

// How long the stop of a block waits for its thread.
inline constexpr platform::Timeout kSessionThreadStopWait{10000};

// Called on the listener's thread only (construction, start, signal, stop and deletion never
// overlap). The block owns its thread until the thread has been joined or taken: a thread that
// did not end within its stop's wait is taken by the listener (TakeThread), to be joined once it
// has ended; one that its block still owns when the block goes is left running. What the thread
// uses it holds itself, so the block may go before it.
class CUserControlBlock {
 public:
  CUserControlBlock(std::uint32_t p_dwSessionId,
                    SessionThreadProcedure p_pProcedure = UserWindowsMediaPlayer);
  CUserControlBlock(const CUserControlBlock&) = delete;
  CUserControlBlock& operator=(const CUserControlBlock&) = delete;
  ~CUserControlBlock();

  // Creates the 25 events in index order and starts the thread; always true.
  bool StartSessionThread();
  // Sets the event of a code from 1 to 22; logs any other code and sets nothing. Always true.
  bool SignalButton(std::uint32_t p_nButton);
  // Sets the terminate event, so that the thread begins to end; the stop of many blocks tells
  // every thread before it waits for any.
  void RequestStop() const;
  // Sets the terminate event, waits up to `p_Wait` for the thread, closes the block's handles and
  // sets `p_hDone` whatever the wait gave. Always true.
  bool StopSessionThread(const platform::Event& p_hDone,
                         platform::Timeout p_Wait = kSessionThreadStopWait);
  // The thread, while it has not been joined; the block no longer owns it.
  platform::Thread TakeThread() { return std::move(m_hThread); }
  std::uint32_t GetSessionId() const { return m_dwSessionId; }

 private:
  std::shared_ptr<CSessionEvents> m_pEvents;  // null before the start and after the stop
  const std::uint32_t m_dwSessionId;
  platform::Thread m_hThread;
  const SessionThreadProcedure m_pProcedure;
};
