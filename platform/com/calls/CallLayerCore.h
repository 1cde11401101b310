#pragma once

// The process's part of the call layer: its exports, its listening socket and the reactor's
// thread that serves it, its connections to other exporters, and the workers that answer the
// requests of no apartment. One for the process (Core), made at its first use and ended with the
// process, which joins its threads. Any thread.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/com/Apartment.h"
#include "platform/com/Wire.h"
#include "platform/com/calls/ExportTable.h"
#include "platform/kernel/PeerSocket.h"
#include "platform/kernel/Posix.h"
#include "platform/kernel/SocketReactor.h"
#include "platform/kernel/WorkerPool.h"

namespace platform::calls {

class ClientConnection;
class ServerConnection;

class CallLayerCore {
 public:
  CallLayerCore() = default;
  CallLayerCore(const CallLayerCore&) = delete;
  CallLayerCore& operator=(const CallLayerCore&) = delete;
  ~CallLayerCore();

  ExportTable& Table() { return *m_table; }
  std::uint64_t NewAnchor() { return ++m_lastAnchor; }
  detail::WorkerPool& Workers() { return m_workers; }

  // This process's exporter name, listening from the first call on; empty when it cannot listen.
  const std::string& Name();
  // Whether `exporter` is this process, without starting to listen.
  bool IsThisProcess(const std::string& exporter);
  HRESULT Connect(const std::string& exporter, std::shared_ptr<ClientConnection>& connection);
  // A received reference; one without a token is taken only over the connection of `anchor`,
  // and only when its client holds the object there (`peer`, the exporter's end).
  HRESULT Import(const wire::ObjectReference& reference, REFIID iid, void** object,
                 std::uint64_t anchor = 0, ServerConnection* peer = nullptr);
  detail::SocketReactor& Reactor() { return *m_reactor; }
  // A reference to an object of this process, whose calls run in `home` (null: on the workers):
  // granted under a token anchored to `anchor`, or held at once for the client of `heldFor`.
  HRESULT ExportLocal(IUnknown* object, REFIID iid, std::shared_ptr<CallDispatcher> home,
                      std::uint64_t anchor, bool reusable, wire::ObjectReference& reference,
                      ServerConnection* heldFor = nullptr);

 private:
  // The connection of a peer that may call this process; null refuses it, with a refusal of its
  // first request and nothing read. On the reactor's thread.
  std::shared_ptr<detail::ReactorConnection> Admit(detail::UniqueFd socket,
                                                   const PeerCredentials& peer,
                                                   detail::ConnectionId id);
  // Whether the user may call this process: root, this process's own user, the user of its
  // session, and the users of the processes it has called (whose callbacks it expects).
  bool MayCall(uid_t user);

  std::shared_ptr<ExportTable> m_table = std::make_shared<ExportTable>();
  std::atomic<std::uint64_t> m_lastAnchor{0};
  std::mutex m_mutex;
  std::string m_name;
  std::string m_socketPath;  // kept: the root's own value may be gone when the layer ends
  detail::UniqueFd m_listener;
  std::unique_ptr<detail::SocketReactor> m_reactor;
  std::thread m_serving;  // runs the reactor
  bool m_stopping = false;
  std::map<std::string, std::weak_ptr<ClientConnection>> m_clients;
  std::set<uid_t> m_calledUsers;       // guarded by m_mutex
  std::optional<uid_t> m_sessionUser;  // guarded by m_mutex; found once
  detail::WorkerPool m_workers;
};

// The process's layer.
CallLayerCore& Core();

}  // namespace platform::calls
