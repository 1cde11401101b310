#pragma once

// The bare chain of a button's hand-offs: threads that hand one token on as the system's threads
// hand a button on, doing nothing else. The first hand-off comes over a socket as the remote's
// report does, the middle ones through the layer's events as the service's threads wake each
// other, and the last goes back over a socket as the page's report does. What a press costs
// beyond this chain of as many hand-offs is the software's own share.

#include <atomic>
#include <thread>
#include <vector>

#include "platform/kernel/Event.h"
#include "platform/kernel/Posix.h"

class BareChain {
 public:
  // A chain of `p_nHandOffs` hand-offs (at least two: the sockets in and out); made in the
  // platform root of this process.
  explicit BareChain(int p_nHandOffs);
  BareChain(const BareChain&) = delete;
  BareChain& operator=(const BareChain&) = delete;
  ~BareChain();

  int HandOffs() const { return m_nHandOffs; }
  // One pass of the token: from its write into the chain to its return, in milliseconds; a
  // negative figure when the chain is broken.
  double Pass();

 private:
  void Relay(std::size_t p_nStage, bool p_bLast);

  const int m_nHandOffs;
  std::atomic<bool> m_bStopping = false;
  platform::detail::UniqueFd m_In[2];     // [0] written here, [1] read by the first stage
  platform::detail::UniqueFd m_Out[2];    // [0] read here, [1] written by the last stage
  std::vector<platform::Event> m_Events;  // m_Events[i] wakes stage i + 1
  std::vector<std::thread> m_Stages;
};
