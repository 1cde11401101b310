/*
 * Moves a one-byte token through a chain of threads. Pass writes the token into m_In. Stage 0
 * reads it and sets the first event, each middle stage waits on its event and sets the next, and
 * the last stage writes to m_Out for Pass to read. N hand-offs give N-1 stage threads and N-2
 * events.
 */
#include "tools/run-system/bench/BareChain.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/kernel/Wait.h"

namespace {

bool SocketPair(platform::detail::UniqueFd (&p_Ends)[2]) {
  int l_Ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, l_Ends) != 0) {
    return false;
  }
  p_Ends[0] = platform::detail::UniqueFd(l_Ends[0]);
  p_Ends[1] = platform::detail::UniqueFd(l_Ends[1]);
  return true;
}

}  // namespace

// For example, 6 gives 5 stages and 4 events; 2 gives one stage that reads m_In and writes m_Out
// directly.
BareChain::BareChain(int p_nHandOffs) : m_nHandOffs(std::max(p_nHandOffs, 2)) {
  if (!SocketPair(m_In) || !SocketPair(m_Out)) {
    // On any failure here no thread is started, so Pass returns -1 and the destructor has nothing
    // to join.
    return;
  }
  // Stage 0 reads the socket, each later stage waits on its event, the last writes the socket.
  const std::size_t l_nStages = static_cast<std::size_t>(m_nHandOffs) - 1;
  for (std::size_t l_nStage = 1; l_nStage < l_nStages; ++l_nStage) {
    m_Events.push_back(platform::Event::Create(platform::EventReset::Auto, false).handle);
    if (!m_Events.back()) {
      return;
    }
  }
  for (std::size_t l_nStage = 0; l_nStage < l_nStages; ++l_nStage) {
    m_Stages.emplace_back(
        [this, l_nStage, l_nStages] { Relay(l_nStage, l_nStage + 1 == l_nStages); });
  }
}

BareChain::~BareChain() {
  m_bStopping.store(true);
  // The extra token wakes stage 0, which passes it on, so every stage sees the flag and returns.
  if (m_In[0]) {
    const char l_Token = 0;
    (void)write(m_In[0].Get(), &l_Token, 1);
  }
  for (std::thread& l_Stage : m_Stages) {
    l_Stage.join();
  }
}

double BareChain::Pass() {
  const char l_Token = 0;
  char l_Back = 0;
  const auto l_Start = std::chrono::steady_clock::now();
  if (m_Stages.empty() || write(m_In[0].Get(), &l_Token, 1) != 1 ||
      read(m_Out[0].Get(), &l_Back, 1) != 1) {
    return -1;
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - l_Start)
      .count();
}

void BareChain::Relay(std::size_t p_nStage, bool p_bLast) {
  for (;;) {
    char l_Token = 0;
    if (p_nStage == 0) {
      if (read(m_In[1].Get(), &l_Token, 1) != 1) {
        // A failed read or wait still passes the token on, so the later stages wake and stop too.
        m_bStopping.store(true);
      }
    } else if (platform::WaitForObject(m_Events[p_nStage - 1].Ref(), platform::kInfinite).status !=
               platform::WaitStatus::Signalled) {
      m_bStopping.store(true);
    }
    if (p_bLast) {
      (void)write(m_Out[1].Get(), &l_Token, 1);
    } else {
      m_Events[p_nStage].Set();
    }
    // The flag is checked only after passing the token, so the last token reaches every later
    // stage before its thread returns.
    if (m_bStopping.load()) {
      return;
    }
  }
}
