#pragma once

// This process's connection to one exporting process, shared by every proxy of its objects.
//
// Requests come from any thread. A request carries the kernel event its caller waits on (its
// apartment's, or its thread's). An exporter that can set events of this process (its hello's
// reply says so) sets it once the reply is on the socket, and the caller reads the socket itself,
// taking the replies of other callers to them too: a reply then wakes its caller and nobody else,
// and the watch thread sleeps through every reply, looking only for the exporter's going.
// Otherwise the watch reads the replies and sets the callers' events. The watch thread starts
// with the first request and is joined by the destructor (unless the destructor runs on the watch
// itself, at its very end).

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/com/Wire.h"
#include "platform/com/calls/ExportTable.h"
#include "platform/kernel/KernelHandle.h"
#include "platform/kernel/Posix.h"

namespace platform::calls {

class ClientConnection {
 public:
  ClientConnection(detail::UniqueFd socket, std::shared_ptr<ExportTable> table,
                   std::uint64_t anchor);
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;
  ~ClientConnection();

  std::uint64_t Anchor() const noexcept { return m_anchor; }
  bool Closed();
  // Wakes every waiting request and fails later ones.
  void Shutdown() noexcept;
  // The exporter sets the callers' events itself from now on.
  void WakeCallersDirectly();

  // Sends a request and waits for its reply; RPC_E_DISCONNECTED when the connection ends first.
  // A thread of a single-threaded apartment serves its apartment while it waits.
  HRESULT Request(wire::Message request, wire::Message& reply);
  // Sends a message that has no reply.
  void Post(const wire::Message& message);

 private:
  // Reads what the socket holds, without waiting, and hands each reply to its request, setting
  // its caller's event when `wake`. At the end of the stream (or a malformed frame) the
  // connection is closed and every waiting caller is woken to see it.
  void TakeReplies(bool wake);
  // The watch thread: reads the replies until the exporter sets its callers' events itself, then
  // sleeps through them; ends with the connection.
  void Watch();

  detail::UniqueFd m_socket;
  detail::UniqueFd m_modeChanged;  // an eventfd: the watch looks at m_direct again
  std::atomic<bool> m_direct{false};
  std::shared_ptr<ExportTable> m_table;
  std::uint64_t m_anchor;
  std::mutex m_sendMutex;  // one frame at a time on the stream
  std::mutex m_readMutex;  // one reader of the stream at a time
  std::vector<std::byte> m_buffer = std::vector<std::byte>(64 * 1024);  // under m_readMutex
  wire::FrameReader m_frames;                                           // under m_readMutex
  std::mutex m_mutex;
  // A request's reply once it is in, and the event its caller waits on.
  struct Pending {
    std::optional<wire::Message> reply;
    ObjectRef wake;
  };
  std::map<std::uint64_t, Pending> m_replies;
  std::uint64_t m_lastCallId = 0;
  bool m_closed = false;
  std::thread m_watch;  // started under m_mutex
};

}  // namespace platform::calls
