#include "platform/com/CallLayer.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/com/Apartment.h"
#include "platform/com/CallInterface.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/PeerSocket.h"
#include "platform/kernel/Posix.h"
#include "platform/kernel/Root.h"
#include "platform/kernel/Session.h"
#include "platform/kernel/SocketReactor.h"
#include "platform/kernel/Wait.h"
#include "platform/kernel/WorkerPool.h"
#include "platform/sessions/ProcessLaunch.h"

namespace platform {

namespace {

using detail::UniqueFd;
using wire::Message;
using wire::MessageKind;

// The objects this process exports, with the references that other processes (and published
// texts) hold on them. Any thread; final releases run outside the lock.
class ExportTable {
 public:
  // The number of `identity` here, exporting it when it is new (with no reference yet) from its
  // apartment `home`, where its calls run.
  std::uint64_t Export(IUnknown* identity, std::shared_ptr<CallDispatcher> home) {
    const std::scoped_lock lock(m_mutex);
    if (const auto found = m_ids.find(identity); found != m_ids.end()) return found->second;
    const std::uint64_t id = ++m_lastId;
    m_entries.emplace(id, Entry{ComPtr<IUnknown>(identity), 0, std::move(home)});
    m_ids.emplace(identity, id);
    return id;
  }
  ComPtr<IUnknown> Find(std::uint64_t id) {
    const std::scoped_lock lock(m_mutex);
    const auto found = m_entries.find(id);
    return found == m_entries.end() ? nullptr : found->second.object;
  }
  // The dispatcher of the object's apartment; null for the multithreaded apartment.
  std::shared_ptr<CallDispatcher> DispatcherOf(std::uint64_t id) {
    const std::scoped_lock lock(m_mutex);
    const auto found = m_entries.find(id);
    return found == m_entries.end() ? nullptr : found->second.dispatcher;
  }
  // One reference more on an exported object; false when it is not exported.
  bool AddReference(std::uint64_t id) {
    const std::scoped_lock lock(m_mutex);
    const auto found = m_entries.find(id);
    if (found == m_entries.end()) return false;
    ++found->second.references;
    return true;
  }
  void Release(std::uint64_t id, std::uint64_t count) {
    ComPtr<IUnknown> leaving;
    std::shared_ptr<CallDispatcher> apartment;
    {
      const std::scoped_lock lock(m_mutex);
      const auto found = m_entries.find(id);
      if (found == m_entries.end()) return;
      Entry& entry = found->second;
      entry.references -= std::min(entry.references, count);
      if (entry.references > 0) return;
      leaving = std::move(entry.object);
      apartment = std::move(entry.dispatcher);
      m_ids.erase(leaving.get());
      m_entries.erase(found);
    }
    // An object of a single-threaded apartment is also released there, as its calls run there.
    if (apartment)
      apartment->Deliver([leaving = std::move(leaving)]() mutable { leaving.Release(); });
  }
  // A reference that travels to a receiver under a token; it stays with `anchor` (a connection)
  // until claimed, and goes when the anchor ends first. A reusable grant is claimed any number
  // of times, each claim a new reference.
  std::uint64_t Grant(std::uint64_t id, std::uint64_t anchor, bool reusable) {
    const std::scoped_lock lock(m_mutex);
    const auto found = m_entries.find(id);
    if (found == m_entries.end()) return 0;
    ++found->second.references;
    const std::uint64_t token = m_tokens();
    m_grants.emplace(token, Granted{id, anchor, reusable});
    return token;
  }
  // Takes the reference of a grant; false for an unknown token or another object.
  bool Claim(std::uint64_t token, std::uint64_t id) {
    const std::scoped_lock lock(m_mutex);
    const auto found = m_grants.find(token);
    if (found == m_grants.end() || found->second.object != id) return false;
    if (found->second.reusable) {
      ++m_entries.at(id).references;
    } else {
      m_grants.erase(found);
    }
    return true;
  }
  void Revoke(std::uint64_t token) {
    std::optional<std::uint64_t> object;
    {
      const std::scoped_lock lock(m_mutex);
      const auto found = m_grants.find(token);
      if (found == m_grants.end()) return;
      object = found->second.object;
      m_grants.erase(found);
    }
    Release(*object, 1);
  }
  void DropAnchor(std::uint64_t anchor) {
    std::vector<std::uint64_t> objects;
    {
      const std::scoped_lock lock(m_mutex);
      std::erase_if(m_grants, [&](const auto& grant) {
        if (grant.second.anchor != anchor) return false;
        objects.push_back(grant.second.object);
        return true;
      });
    }
    for (const std::uint64_t object : objects) Release(object, 1);
  }
  std::size_t Count() {
    const std::scoped_lock lock(m_mutex);
    return m_entries.size();
  }
  // Releases every object, at the end of the layer.
  void Clear() {
    std::map<std::uint64_t, Entry> leaving;
    {
      const std::scoped_lock lock(m_mutex);
      leaving.swap(m_entries);
      m_ids.clear();
      m_grants.clear();
    }
  }

 private:
  struct Entry {
    ComPtr<IUnknown> object;
    std::uint64_t references;
    std::shared_ptr<CallDispatcher> dispatcher;
  };
  struct Granted {
    std::uint64_t object;
    std::uint64_t anchor;
    bool reusable;
  };

  std::mutex m_mutex;
  std::map<std::uint64_t, Entry> m_entries;
  std::map<IUnknown*, std::uint64_t> m_ids;
  std::map<std::uint64_t, Granted> m_grants;
  std::uint64_t m_lastId = 0;
  std::mt19937_64 m_tokens{std::random_device{}()};
};

// Sends a whole frame, waiting for room on a non-blocking socket; false once the peer has gone
// (or the socket has been shut down).
bool SendFrame(int descriptor, const std::vector<std::byte>& frame) {
  std::size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t written =
        send(descriptor, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd room{descriptor, POLLOUT, 0};
      if (poll(&room, 1, -1) < 0 && errno != EINTR) return false;
      if ((room.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return false;
      continue;
    }
    if (written <= 0) return false;
    sent += static_cast<std::size_t>(written);
  }
  return true;
}

std::filesystem::path SocketFolder() { return PlatformRoot() / "com"; }

}  // namespace

void MakeSocketFolder() {
  std::error_code ignored;
  // Every user's processes put their sockets here; none removes another's.
  if (std::filesystem::create_directories(SocketFolder(), ignored)) {
    chmod(SocketFolder().c_str(), 01777);
  }
}

void RemoveSocketsOfEndedExporters() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(SocketFolder(), error)) {
    // A socket is named after its process: its id in hexadecimal, a dash and a random number.
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid, 16);
    if (parsed == std::errc{} && end != name.data() + name.size() && *end == '-' && pid > 0 &&
        kill(pid, 0) != 0 && errno == ESRCH) {
      unlink(entry.path().c_str());
    }
  }
}

namespace {

std::optional<sockaddr_un> AddressOf(const std::string& exporter) {
  // A name is made by this layer: digits, letters and a dash, nothing that leaves the folder.
  if (exporter.empty() || exporter.find_first_not_of("0123456789abcdef-") != std::string::npos) {
    return std::nullopt;
  }
  return detail::LocalSocketAddress(SocketFolder() / exporter);
}

// Waits under `lock` until `answered`: serving the calling thread's single-threaded apartment
// meanwhile when it has one (the answer wakes it), otherwise on `changed`.
void AwaitAnswer(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                 CallDispatcher* apartment, const std::function<bool()>& answered) {
  if (apartment != nullptr) {
    lock.unlock();
    apartment->WaitServing([&] {
      const std::scoped_lock looking(*lock.mutex());
      return answered();
    });
    lock.lock();
  }
  changed.wait(lock, answered);
}

// A task for an apartment or the workers that runs `run` once, or `refuse` when it is destroyed
// unrun (its apartment has ended), so that nobody waits for it in vain.
std::function<void()> RunOrRefuse(std::function<void()> run, std::function<void()> refuse) {
  class Once {
   public:
    Once(std::function<void()> run, std::function<void()> refuse)
        : m_run(std::move(run)), m_refuse(std::move(refuse)) {}
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;
    ~Once() {
      if (m_refuse) m_refuse();
    }
    void Run() {
      m_refuse = nullptr;
      m_run();
    }

   private:
    std::function<void()> m_run;
    std::function<void()> m_refuse;
  };
  auto once = std::make_shared<Once>(std::move(run), std::move(refuse));
  return [once] { once->Run(); };
}

class CallLayerCore;

// The kernel event that the calling thread waits on for its replies when it has no apartment of
// its own to serve: made at the thread's first call, gone with the thread.
const Event& ThreadWake() {
  thread_local const Event wake = Event::Create(EventReset::Auto, false).handle;
  return wake;
}

// This process's connection to one exporting process, shared by every proxy of its objects.
// Requests from any thread. A request carries the kernel event its caller waits on (its
// apartment's, or its thread's). An exporter that can set events of this process (its hello's
// reply says so) sets it once the reply is on the socket, and the caller reads the socket itself,
// taking the replies of other callers to them too: a reply then wakes its caller and nobody else,
// and the watch thread sleeps through every reply, looking only for the exporter's going.
// Otherwise the watch reads the replies and sets the callers' events. The watch is joined by the
// destructor (unless the destructor runs on the watch itself, at its very end).
class ClientConnection {
 public:
  ClientConnection(UniqueFd socket, std::shared_ptr<ExportTable> table, std::uint64_t anchor)
      : m_socket(std::move(socket)),
        m_modeChanged(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        m_table(std::move(table)),
        m_anchor(anchor) {}
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;
  ~ClientConnection() {
    Shutdown();
    // The watch's last act may release an object whose proxies held this connection last;
    // it cannot join itself, and touches nothing of the connection after that act.
    if (m_watch.get_id() == std::this_thread::get_id()) {
      m_watch.detach();
    } else if (m_watch.joinable()) {
      m_watch.join();
    }
  }

  std::uint64_t Anchor() const noexcept { return m_anchor; }
  bool Closed() {
    const std::scoped_lock lock(m_mutex);
    return m_closed;
  }
  // Wakes every waiting request and fails later ones.
  void Shutdown() noexcept { shutdown(m_socket.Get(), SHUT_RDWR); }
  // The exporter sets the callers' events itself from now on.
  void WakeCallersDirectly() {
    m_direct.store(true);
    const std::uint64_t one = 1;
    static_cast<void>(write(m_modeChanged.Get(), &one, sizeof one));
  }

  // Sends a request and waits for its reply; RPC_E_DISCONNECTED when the connection ends first.
  // A thread of a single-threaded apartment serves its apartment while it waits.
  HRESULT Request(Message request, Message& reply) {
    const std::shared_ptr<CallDispatcher> apartment = CurrentApartmentDispatcher();
    const ObjectRef apartmentWake = apartment ? apartment->WakeReference() : ObjectRef{};
    const ObjectRef wake = apartmentWake.IsNull() ? ThreadWake().Ref() : apartmentWake;
    std::unique_lock lock(m_mutex);
    if (m_closed) return RPC_E_DISCONNECTED;
    request.callId = ++m_lastCallId;
    request.wakeSlot = wake.slot;
    request.wakeGeneration = wake.generation;
    const std::uint64_t id = request.callId;
    m_replies.emplace(id, Pending{std::nullopt, wake});
    // Watched from the first request on, so that no reply comes before its request is known.
    if (!m_watch.joinable()) m_watch = std::thread([this] { Watch(); });
    {
      const std::scoped_lock sending(m_sendMutex);
      lock.unlock();
      if (!SendFrame(m_socket.Get(), wire::EncodeFrame(request))) Shutdown();
    }
    const auto answered = [&] {
      if (m_direct.load()) TakeReplies(false);
      const std::scoped_lock looking(m_mutex);
      return m_closed || m_replies.at(id).reply.has_value();
    };
    if (apartmentWake.IsNull() || !apartment->WaitServing(answered)) {
      while (!answered()) static_cast<void>(WaitForObject(wake, kInfinite));
    }
    lock.lock();
    std::optional<Message> answer = std::move(m_replies.at(id).reply);
    m_replies.erase(id);
    if (!answer) return RPC_E_DISCONNECTED;
    reply = std::move(*answer);
    return S_OK;
  }
  // Sends a message that has no reply.
  void Post(const Message& message) {
    const std::scoped_lock sending(m_sendMutex);
    SendFrame(m_socket.Get(), wire::EncodeFrame(message));
  }

 private:
  // Reads what the socket holds, without waiting, and hands each reply to its request, setting
  // its caller's event when `wake`. At the end of the stream (or a malformed frame) the
  // connection is closed and every waiting caller is woken to see it.
  void TakeReplies(bool wake) {
    const std::scoped_lock reading(m_readMutex);
    for (;;) {
      const ssize_t received = recv(m_socket.Get(), m_buffer.data(), m_buffer.size(), MSG_DONTWAIT);
      if (received < 0 && errno == EINTR) continue;
      if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (received > 0) {
        m_frames.Append(std::span(m_buffer).first(static_cast<std::size_t>(received)));
      }
      bool ended = received <= 0 || m_frames.Malformed();
      while (!ended) {
        std::optional<std::vector<std::byte>> body = m_frames.Next();
        if (!body) break;
        std::optional<Message> message = wire::DecodeBody(*body);
        if (!message) {
          ended = true;
          break;
        }
        if (message->kind != MessageKind::Reply) continue;
        const std::scoped_lock lock(m_mutex);
        const auto found = m_replies.find(message->callId);
        if (found == m_replies.end()) continue;
        found->second.reply = std::move(*message);
        if (wake) Event::Set(found->second.wake);
      }
      if (ended) {
        Shutdown();
        const std::scoped_lock lock(m_mutex);
        m_closed = true;
        for (const auto& [id, pending] : m_replies) Event::Set(pending.wake);
        return;
      }
    }
  }

  // Reads the replies until the exporter sets its callers' events itself, then sleeps through
  // them; ends with the connection.
  void Watch() {
    for (;;) {
      const bool direct = m_direct.load();
      pollfd watched[2] = {
          {m_socket.Get(), static_cast<short>(direct ? POLLRDHUP : POLLIN | POLLRDHUP), 0},
          {m_modeChanged.Get(), POLLIN, 0}};
      if (poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (watched[1].revents != 0) {
        std::uint64_t count = 0;
        static_cast<void>(read(m_modeChanged.Get(), &count, sizeof count));
        continue;
      }
      if ((watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) break;
      TakeReplies(true);
    }
    // The replies sent before the end are still taken by their callers.
    TakeReplies(true);
    {
      const std::scoped_lock lock(m_mutex);
      m_closed = true;
      for (const auto& [id, pending] : m_replies) Event::Set(pending.wake);
    }
    // References on their way to receivers through this connection go with it.
    m_table->DropAnchor(m_anchor);
  }

  UniqueFd m_socket;
  UniqueFd m_modeChanged;  // an eventfd: the watch looks at m_direct again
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
    std::optional<Message> reply;
    ObjectRef wake;
  };
  std::map<std::uint64_t, Pending> m_replies;
  std::uint64_t m_lastCallId = 0;
  bool m_closed = false;
  std::thread m_watch;  // started under m_mutex
};

class ServerConnection;

// The marshaller of the messages that go over one connection: local objects are exported with
// a grant anchored to it, proxies pass on their original reference. A reference that travels
// between the connection's two ends needs no grant: an object of the exporter's that a reply
// hands to its client is held for the client at once (`peer`, the exporter's end), and an object
// that the client passes back to its exporter is one the client holds there; such a reference
// carries no token, and each end checks it against the connection it came over.
class LayerMarshaller final : public ReferenceMarshaller {
 public:
  LayerMarshaller(CallLayerCore& core, std::uint64_t anchor, ServerConnection* peer = nullptr)
      : m_core(core), m_anchor(anchor), m_peer(peer) {}
  HRESULT Export(IUnknown* object, REFIID iid, wire::ObjectReference& reference) override;
  HRESULT Import(const wire::ObjectReference& reference, REFIID iid, void** object) override;

 private:
  CallLayerCore& m_core;
  std::uint64_t m_anchor;
  ServerConnection* m_peer;
};

// One reference to a remote object, as one proxy holds it.
class RemoteReference final : public RemoteObject {
 public:
  RemoteReference(CallLayerCore& core, std::shared_ptr<ClientConnection> connection,
                  std::string exporter, std::uint64_t object, const IID& iid)
      : m_connection(std::move(connection)),
        m_exporter(std::move(exporter)),
        m_object(object),
        m_iid(iid),
        m_marshaller(core, m_connection->Anchor()),
        m_core(core) {}
  ~RemoteReference() override {
    Message release;
    release.kind = MessageKind::Release;
    release.object = m_object;
    release.method = 1;
    m_connection->Post(release);
  }

  const IID& Iid() const noexcept override { return m_iid; }
  // The exporter grants the reference, anchored to its side of the connection.
  HRESULT PassOn(REFIID iid, std::uint64_t anchor, wire::ObjectReference& reference) override {
    // Back to its exporter over this reference's own connection: held there already.
    if (anchor == m_connection->Anchor()) {
      reference = {m_exporter, m_object, iid, 0};
      return S_OK;
    }
    Message grant;
    grant.kind = MessageKind::Grant;
    grant.object = m_object;
    Message reply;
    if (const HRESULT hr = Exchange(std::move(grant), reply); FAILED(hr)) return hr;
    reference = {m_exporter, m_object, iid, reply.token};
    return S_OK;
  }
  HRESULT Call(std::uint32_t method, std::vector<wire::Value> in,
               std::vector<wire::Value>& out) override {
    Message call;
    call.kind = MessageKind::Call;
    call.object = m_object;
    call.iid = m_iid;
    call.method = method;
    call.values = std::move(in);
    Message reply;
    if (const HRESULT hr = m_connection->Request(std::move(call), reply); FAILED(hr)) return hr;
    out = std::move(reply.values);
    return reply.result;
  }
  HRESULT QueryInterface(REFIID iid, std::unique_ptr<RemoteObject>& other) override {
    Message query;
    query.kind = MessageKind::QueryInterface;
    query.object = m_object;
    query.iid = iid;
    Message reply;
    if (const HRESULT hr = Exchange(std::move(query), reply); FAILED(hr)) return hr;
    other = std::make_unique<RemoteReference>(m_core, m_connection, m_exporter, m_object, iid);
    return S_OK;
  }
  ReferenceMarshaller& Marshaller() noexcept override { return m_marshaller; }

 private:
  HRESULT Exchange(Message request, Message& reply) {
    if (const HRESULT hr = m_connection->Request(std::move(request), reply); FAILED(hr)) return hr;
    return reply.result;
  }

  std::shared_ptr<ClientConnection> m_connection;
  std::string m_exporter;
  std::uint64_t m_object;
  IID m_iid;
  LayerMarshaller m_marshaller;
  CallLayerCore& m_core;
};

// The process's part of the layer: its exports, its listening socket, its connections.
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
  bool IsThisProcess(const std::string& exporter) {
    const std::scoped_lock lock(m_mutex);
    return !m_name.empty() && exporter == m_name;
  }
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
  // first request and nothing read.
  std::shared_ptr<detail::ReactorConnection> Admit(UniqueFd socket, const PeerCredentials& peer,
                                                   detail::ConnectionId id);
  // Whether the user may call this process: root, this process's own user, the user of its
  // session, and the users of the processes it has called (whose callbacks it expects).
  bool MayCall(uid_t user);

  std::shared_ptr<ExportTable> m_table = std::make_shared<ExportTable>();
  std::atomic<std::uint64_t> m_lastAnchor{0};
  std::mutex m_mutex;
  std::string m_name;
  std::string m_socketPath;  // kept: the root's own value may be gone when the layer ends
  UniqueFd m_listener;
  std::unique_ptr<detail::SocketReactor> m_reactor;
  std::thread m_serving;  // runs the reactor
  bool m_stopping = false;
  std::map<std::string, std::weak_ptr<ClientConnection>> m_clients;
  std::set<uid_t> m_calledUsers;       // guarded by m_mutex
  std::optional<uid_t> m_sessionUser;  // guarded by m_mutex; found once
  detail::WorkerPool m_workers;
};

// A reference, held by a proxy on another thread of this process, to an object of a
// single-threaded apartment: each call runs in that apartment while the caller waits (serving its
// own apartment, if it has one), and the object's last release runs there too. Any thread.
class ApartmentReference final : public RemoteObject {
 public:
  // A proxy for `iid` of `object`, whose apartment is `home` (one reference for the caller).
  static HRESULT Make(CallLayerCore& core, ComPtr<IUnknown> object,
                      std::shared_ptr<CallDispatcher> home, REFIID iid, void** proxy) {
    std::unique_ptr<RemoteObject> reference;
    if (const HRESULT hr = Refer(core, std::move(object), std::move(home), iid, reference);
        FAILED(hr)) {
      return hr;
    }
    *proxy = FindCallInterface(iid)->proxy(std::move(reference));
    return S_OK;
  }

  ApartmentReference(CallLayerCore& core, ComPtr<IUnknown> object, ComPtr<IUnknown> target,
                     std::shared_ptr<CallDispatcher> home, const IID& iid,
                     CallInterface::StubFunction stub)
      : m_core(core),
        m_object(std::move(object)),
        m_target(std::move(target)),
        m_home(std::move(home)),
        m_iid(iid),
        m_stub(stub),
        m_marshaller(core, 0) {}
  ApartmentReference(const ApartmentReference&) = delete;
  ApartmentReference& operator=(const ApartmentReference&) = delete;
  ~ApartmentReference() override {
    // Unrun when the apartment has ended: then the references go here.
    m_home->Deliver([object = std::move(m_object), target = std::move(m_target)] {});
  }

  const IID& Iid() const noexcept override { return m_iid; }
  HRESULT PassOn(REFIID iid, std::uint64_t anchor, wire::ObjectReference& reference) override;
  HRESULT Call(std::uint32_t method, std::vector<wire::Value> in,
               std::vector<wire::Value>& out) override {
    const std::shared_ptr<CallDispatcher> caller = CurrentApartmentDispatcher();
    const auto call = std::make_shared<PendingCall>(caller.get());
    // The caller waits for the answer, so the call may use this reference's marshaller.
    m_home->Deliver(RunOrRefuse(
        [this, call, method, in = std::move(in)] {
          std::vector<wire::Value> values;
          const HRESULT result = m_stub(m_target.get(), method, in, values, m_marshaller);
          call->Finish(result, std::move(values));
        },
        [call] { call->Finish(RPC_E_DISCONNECTED, {}); }));
    std::unique_lock lock(call->mutex);
    AwaitAnswer(lock, call->finished, caller.get(), [&] { return call->result.has_value(); });
    out = std::move(call->out);
    return *call->result;
  }
  HRESULT QueryInterface(REFIID iid, std::unique_ptr<RemoteObject>& other) override {
    return Refer(m_core, m_object, m_home, iid, other);
  }
  ReferenceMarshaller& Marshaller() noexcept override { return m_marshaller; }

 private:
  // The answer of one call, and the apartment its caller serves while it waits.
  struct PendingCall {
    explicit PendingCall(CallDispatcher* caller) : waiter(caller) {}
    void Finish(HRESULT answer, std::vector<wire::Value> values) {
      const std::scoped_lock lock(mutex);
      result = answer;
      out = std::move(values);
      finished.notify_all();
      if (waiter != nullptr) waiter->Wake();
    }

    std::mutex mutex;
    std::condition_variable finished;
    std::optional<HRESULT> result;  // guarded by mutex
    std::vector<wire::Value> out;   // guarded by mutex
    CallDispatcher* const waiter;   // held by the waiting caller
  };

  static HRESULT Refer(CallLayerCore& core, ComPtr<IUnknown> object,
                       std::shared_ptr<CallDispatcher> home, REFIID iid,
                       std::unique_ptr<RemoteObject>& reference) {
    const CallInterface* entry = FindCallInterface(iid);
    if (entry == nullptr) return E_NOINTERFACE;
    ComPtr<IUnknown> target;
    if (const HRESULT hr = object->QueryInterface(iid, target.put_void()); FAILED(hr)) return hr;
    reference = std::make_unique<ApartmentReference>(core, std::move(object), std::move(target),
                                                     std::move(home), iid, entry->stub);
    return S_OK;
  }

  CallLayerCore& m_core;
  ComPtr<IUnknown> m_object;
  ComPtr<IUnknown> m_target;  // the interface `m_iid` of the object, as its stub takes it
  std::shared_ptr<CallDispatcher> m_home;
  IID m_iid;
  CallInterface::StubFunction m_stub;
  LayerMarshaller m_marshaller;
};

HRESULT ApartmentReference::PassOn(REFIID iid, std::uint64_t anchor,
                                   wire::ObjectReference& reference) {
  return m_core.ExportLocal(m_object.get(), iid, m_home, anchor, false, reference);
}

// The shares of a user's requests that the reactor counts.
constexpr std::size_t kRequestShare = 0;  // requests read and not yet answered
constexpr std::size_t kByteShare = 1;     // bytes of their long frames
// Each user's bounds: requests enough for calls that wait on callbacks several deep, and one
// frame as long as any may be. A frame up to kShortFrame takes none of the bytes, so that short
// calls never wait for a long frame that comes slowly; a connection reads one frame at a time, so
// short frames hold at most that much a connection.
constexpr std::size_t kConnectionsPerUser = 128;
constexpr std::size_t kRequestsPerUser = 32;
constexpr std::size_t kBytesPerUser = wire::kMaxBodyLength;
constexpr std::size_t kShortFrame = 64 * 1024;
// How many frames one turn of a connection reads before the others get theirs.
constexpr int kFramesPerTurn = 16;

// One client process connected to this one: its requests, and the references it holds. The
// reactor's thread reads its frames, each only once the user's shares have room for it (a long
// frame's bytes before its body is read, then a request), and hands them to the workers or to
// the object's apartment; each request gives its shares back once answered.
class ServerConnection final : public detail::ReactorConnection,
                               public std::enable_shared_from_this<ServerConnection> {
 public:
  // Whether the client holds a reference to the object; one more for it.
  bool Holds(std::uint64_t object) {
    const std::scoped_lock lock(m_mutex);
    return m_held.contains(object);
  }
  void Hold(std::uint64_t object) {
    const std::scoped_lock lock(m_mutex);
    ++m_held[object];
  }

  ServerConnection(CallLayerCore& core, UniqueFd socket, uid_t user, detail::ConnectionId id)
      : m_core(core),
        m_descriptor(socket.Get()),
        m_socket(std::move(socket)),
        m_user(user),
        m_id(id),
        m_anchor(core.NewAnchor()),
        m_marshaller(core, m_anchor, this) {}
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  int Descriptor() const noexcept override { return m_descriptor; }

  Next Readable() override {
    for (int frame = 0; frame < kFramesPerTurn; ++frame) {
      if (!m_read) {
        const Next next = ReadFrame();
        if (next != Next::Watch || !m_read) return next;
      }
      if (!m_core.Reactor().Take(m_user, kRequestShare, 1, m_id)) return Next::Pause;
      auto request = std::make_shared<HeldRequest>(
          m_core.Reactor(), m_user, m_reserved ? m_frameLength : 0, std::move(*m_read));
      m_read.reset();
      m_reserved = false;  // the request holds the frame's bytes from here on
      m_frameLength = 0;
      Dispatch(std::move(request));
    }
    return Next::Watch;
  }

  void Ended() noexcept override {
    {
      // The descriptor goes with the client, not when the next client comes; answers still on
      // their way find it closed.
      const std::unique_lock closing(m_socketLife);
      shutdown(m_socket.Get(), SHUT_RDWR);
      m_socket.Reset();
    }
    // A frame read in part, or read and waiting for a request's share, goes with the client.
    if (m_reserved) m_core.Reactor().Give(m_user, kByteShare, m_frameLength);
    m_read.reset();
    // The client is gone: what it held and what travelled through it is given back, on a worker,
    // as a final release may run an object's destructor.
    m_core.Workers().Queue([self = shared_from_this()] { self->GiveBack(); });
  }

 private:
  // A request read from the client: the shares it holds until it has been answered.
  struct HeldRequest {
    HeldRequest(detail::SocketReactor& counting, uid_t sender, std::size_t length, Message read)
        : reactor(counting), user(sender), bytes(length), message(std::move(read)) {}
    HeldRequest(const HeldRequest&) = delete;
    HeldRequest& operator=(const HeldRequest&) = delete;
    ~HeldRequest() {
      reactor.Give(user, kRequestShare, 1);
      reactor.Give(user, kByteShare, bytes);
    }
    detail::SocketReactor& reactor;
    uid_t user;
    std::size_t bytes;
    Message message;
  };

  // Reads the next frame as far as the socket has it: its length, then (once the user's bytes
  // have room for it) its body, decoded into m_read when whole.
  Next ReadFrame() {
    std::byte buffer[64 * 1024];
    for (;;) {
      std::size_t wanted = 0;
      std::byte* into = buffer;
      if (m_headerRead < sizeof m_header) {
        wanted = sizeof m_header - m_headerRead;
        into = m_header + m_headerRead;
      } else {
        if (m_frameLength == 0) {
          std::uint32_t length = 0;
          std::memcpy(&length, m_header, sizeof length);
          if (length == 0 || length > wire::kMaxBodyLength) return Next::End;
          // The user's bytes are taken for a whole long frame before its body is read.
          if (length > kShortFrame) {
            if (!m_core.Reactor().Take(m_user, kByteShare, length, m_id)) return Next::Pause;
            m_reserved = true;
          }
          m_frameLength = length;
          // Whatever its length, the frame's bytes are in the bounds the moment they are read.
          m_body.reserve(length);
        }
        if (m_body.size() == m_frameLength) {
          m_read = wire::DecodeBody(m_body);
          if (!m_read) return Next::End;
          m_body = {};
          m_headerRead = 0;
          return Next::Watch;
        }
        wanted = std::min(sizeof buffer, m_frameLength - m_body.size());
      }
      const ssize_t received = recv(m_descriptor, into, wanted, MSG_DONTWAIT);
      if (received < 0 && errno == EINTR) continue;
      if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Next::Watch;
      if (received <= 0) return Next::End;
      const auto count = static_cast<std::size_t>(received);
      if (m_headerRead < sizeof m_header) {
        m_headerRead += count;
      } else {
        m_body.insert(m_body.end(), buffer, buffer + count);
      }
    }
  }

  void Dispatch(std::shared_ptr<HeldRequest> request) {
    // What touches an object runs in its apartment; the references run on the workers.
    const MessageKind kind = request->message.kind;
    const bool inApartment = kind == MessageKind::Call || kind == MessageKind::QueryInterface;
    const auto apartment =
        inApartment ? m_core.Table().DispatcherOf(request->message.object) : nullptr;
    std::function<void()> answer =
        RunOrRefuse([self = shared_from_this(), request] { self->Answer(request->message); },
                    [self = shared_from_this(), request] {
                      self->Refuse(request->message, RPC_E_DISCONNECTED);
                    });
    if (apartment != nullptr) {
      apartment->Deliver(std::move(answer));
    } else {
      m_core.Workers().Queue(std::move(answer));
    }
  }

  void GiveBack() {
    std::map<std::uint64_t, std::uint64_t> held;
    {
      const std::scoped_lock lock(m_mutex);
      held.swap(m_held);
    }
    for (const auto& [object, count] : held) m_core.Table().Release(object, count);
    m_core.Table().DropAnchor(m_anchor);
  }

  void Refuse(const Message& request, HRESULT result) {
    Message refusal;
    refusal.kind = MessageKind::Reply;
    refusal.callId = request.callId;
    refusal.result = result;
    Reply(refusal, request);
  }

  // Sends the reply, then wakes the caller that waits for it.
  void Reply(const Message& reply, const Message& request) {
    {
      const std::scoped_lock sending(m_sendMutex);
      const std::shared_lock open(m_socketLife);
      if (!m_socket || !SendFrame(m_socket.Get(), wire::EncodeFrame(reply))) return;
    }
    Event::Set(CallerWake(request));
  }

  // The event that the request names for its caller to wait on, in the caller's own table: the
  // caller's user is the kernel's word, so a caller names no object of another account (of root,
  // when this process runs as root) for this process to set.
  ObjectRef CallerWake(const Message& request) const {
    return ObjectRef{request.wakeSlot, request.wakeGeneration, m_user};
  }

  void Drop(std::uint64_t object, std::uint64_t count) {
    {
      const std::scoped_lock lock(m_mutex);
      const auto found = m_held.find(object);
      if (found == m_held.end()) return;
      count = std::min(count, found->second);
      found->second -= count;
      if (found->second == 0) m_held.erase(found);
    }
    m_core.Table().Release(object, count);
  }

  void Answer(Message& request) {
    if (request.kind == MessageKind::Release) {
      Drop(request.object, request.method);
      return;
    }
    Message reply;
    reply.kind = MessageKind::Reply;
    reply.callId = request.callId;
    reply.result = Handle(request, reply);
    Reply(reply, request);
  }

  HRESULT Handle(Message& request, Message& reply) {
    switch (request.kind) {
      case MessageKind::Hello:
        // Whether this process can wake its caller: then the caller reads its replies itself.
        reply.token = Event::Set(CallerWake(request)) ? 1 : 0;
        return S_OK;
      case MessageKind::Claim:
        if (!m_core.Table().Claim(request.token, request.object)) return RPC_E_DISCONNECTED;
        Hold(request.object);
        return S_OK;
      case MessageKind::Grant:
        if (!Holds(request.object)) return E_ACCESSDENIED;
        reply.token = m_core.Table().Grant(request.object, m_anchor, false);
        return reply.token != 0 ? S_OK : RPC_E_DISCONNECTED;
      case MessageKind::QueryInterface: {
        if (!Holds(request.object)) return E_ACCESSDENIED;
        const ComPtr<IUnknown> object = m_core.Table().Find(request.object);
        if (object == nullptr) return RPC_E_DISCONNECTED;
        if (FindCallInterface(request.iid) == nullptr) return E_NOINTERFACE;
        ComPtr<IUnknown> found;
        if (const HRESULT hr = object->QueryInterface(request.iid, found.put_void()); FAILED(hr)) {
          return hr;
        }
        if (!m_core.Table().AddReference(request.object)) return RPC_E_DISCONNECTED;
        Hold(request.object);
        return S_OK;
      }
      case MessageKind::Call: {
        if (!Holds(request.object)) return E_ACCESSDENIED;
        const ComPtr<IUnknown> object = m_core.Table().Find(request.object);
        if (object == nullptr) return RPC_E_DISCONNECTED;
        const CallInterface* entry = FindCallInterface(request.iid);
        if (entry == nullptr) return E_NOINTERFACE;
        ComPtr<IUnknown> target;
        if (const HRESULT hr = object->QueryInterface(request.iid, target.put_void()); FAILED(hr)) {
          return hr;
        }
        return entry->stub(target.get(), request.method, request.values, reply.values,
                           m_marshaller);
      }
      case MessageKind::Reply:
      case MessageKind::Release:
        break;
    }
    return E_UNEXPECTED;
  }

  CallLayerCore& m_core;
  const int m_descriptor;
  UniqueFd m_socket;  // reset, under m_socketLife alone, once the reactor has let go
  std::shared_mutex m_socketLife;
  const uid_t m_user;
  const detail::ConnectionId m_id;
  std::uint64_t m_anchor;
  LayerMarshaller m_marshaller;
  std::mutex m_sendMutex;
  std::mutex m_mutex;
  std::map<std::uint64_t, std::uint64_t> m_held;  // object → references this client holds

  // The reactor's thread alone: the frame being read.
  std::byte m_header[sizeof(std::uint32_t)] = {};
  std::size_t m_headerRead = 0;
  std::size_t m_frameLength = 0;  // 0 until the length has been read
  bool m_reserved = false;        // the user's bytes are taken for the frame read, or being read
  std::vector<std::byte> m_body;
  std::optional<Message> m_read;  // whole, waiting for the user's request share
};

const std::string& CallLayerCore::Name() {
  const std::scoped_lock lock(m_mutex);
  if (!m_name.empty() || m_stopping) return m_name;
  MakeSocketFolder();
  RemoveSocketsOfEndedExporters();
  std::ostringstream name;
  name << std::hex << getpid() << '-' << std::mt19937_64{std::random_device{}()}();
  const auto address = AddressOf(name.str());
  if (!address) return m_name;
  // Any user may connect: the credentials are checked on each connection.
  UniqueFd listener = detail::ListenAt(address->sun_path, SOCK_STREAM, 0666, SOMAXCONN);
  if (!listener) return m_name;
  auto reactor = std::make_unique<detail::SocketReactor>(
      listener.Get(),
      detail::ReactorLimits{kConnectionsPerUser, {kRequestsPerUser, kBytesPerUser}});
  if (!*reactor) return m_name;
  m_listener = std::move(listener);
  m_reactor = std::move(reactor);
  m_name = name.str();
  m_socketPath = address->sun_path;
  m_serving = std::thread([this] {
    m_reactor->Run([this](UniqueFd socket, const PeerCredentials& peer, detail::ConnectionId id) {
      return Admit(std::move(socket), peer, id);
    });
  });
  return m_name;
}

bool CallLayerCore::MayCall(uid_t user) {
  if (user == 0 || user == geteuid()) return true;
  const std::scoped_lock lock(m_mutex);
  if (m_calledUsers.contains(user)) return true;
  if (!m_sessionUser) {
    const auto sessionUser = detail::SessionAccount(ProcessSessionId());
    m_sessionUser = sessionUser ? sessionUser->account.uid : 0;
  }
  return m_sessionUser == user;
}

std::shared_ptr<detail::ReactorConnection> CallLayerCore::Admit(UniqueFd socket,
                                                                const PeerCredentials& peer,
                                                                detail::ConnectionId id) {
  if (!MayCall(peer.uid)) {
    // The client's first request is its hello: it hears why, and nothing it says is read.
    Message refusal;
    refusal.kind = MessageKind::Reply;
    refusal.callId = 1;
    refusal.result = E_ACCESSDENIED;
    return std::make_shared<detail::FarewellConnection>(std::move(socket),
                                                        wire::EncodeFrame(refusal));
  }
  return std::make_shared<ServerConnection>(*this, std::move(socket), peer.uid, id);
}

CallLayerCore::~CallLayerCore() {
  std::vector<std::shared_ptr<ClientConnection>> clients;
  {
    const std::scoped_lock lock(m_mutex);
    m_stopping = true;
    for (const auto& [name, weak] : m_clients) {
      if (auto client = weak.lock()) clients.push_back(std::move(client));
    }
  }
  if (m_reactor) m_reactor->Stop();
  if (m_serving.joinable()) m_serving.join();
  for (const auto& client : clients) client->Shutdown();
  m_workers.Stop();
  clients.clear();
  if (!m_socketPath.empty()) unlink(m_socketPath.c_str());
  m_table->Clear();
}

HRESULT CallLayerCore::Connect(const std::string& exporter,
                               std::shared_ptr<ClientConnection>& connection) {
  {
    const std::scoped_lock lock(m_mutex);
    if (m_stopping) return RPC_E_DISCONNECTED;
    if (const auto found = m_clients.find(exporter); found != m_clients.end()) {
      connection = found->second.lock();
      if (connection != nullptr && !connection->Closed()) return S_OK;
    }
  }
  const auto address = AddressOf(exporter);
  if (!address) return E_INVALIDARG;
  UniqueFd socketFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socketFd) return E_OUTOFMEMORY;
  if (connect(socketFd.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return RPC_E_DISCONNECTED;
  }
  if (const std::optional<PeerCredentials> server = detail::PeerOf(socketFd.Get())) {
    // The process called may call back: an object passed to it is called from its process.
    const std::scoped_lock lock(m_mutex);
    m_calledUsers.insert(server->uid);
  }
  auto made = std::make_shared<ClientConnection>(std::move(socketFd), m_table, NewAnchor());
  Message hello;
  hello.kind = MessageKind::Hello;
  Message reply;
  if (const HRESULT hr = made->Request(hello, reply); FAILED(hr)) return hr;
  if (FAILED(reply.result)) return reply.result;
  if (reply.token == 1) made->WakeCallersDirectly();
  const std::scoped_lock lock(m_mutex);
  // Two threads may have connected at once; the first one's connection serves both.
  if (const auto found = m_clients.find(exporter); found != m_clients.end()) {
    if (auto existing = found->second.lock(); existing != nullptr && !existing->Closed()) {
      connection = std::move(existing);
      return S_OK;
    }
  }
  m_clients.insert_or_assign(exporter, made);
  connection = std::move(made);
  return S_OK;
}

HRESULT CallLayerCore::ExportLocal(IUnknown* object, REFIID iid,
                                   std::shared_ptr<CallDispatcher> home, std::uint64_t anchor,
                                   bool reusable, wire::ObjectReference& reference,
                                   ServerConnection* heldFor) {
  if (FindCallInterface(iid) == nullptr) return E_NOINTERFACE;
  const std::string& name = Name();
  if (name.empty()) return E_FAIL;
  ComPtr<IUnknown> identity;
  if (const HRESULT hr = object->QueryInterface(IidOf<IUnknown>, identity.put_void()); FAILED(hr)) {
    return hr;
  }
  const std::uint64_t id = m_table->Export(identity.get(), std::move(home));
  if (heldFor != nullptr) {
    if (!m_table->AddReference(id)) return RPC_E_DISCONNECTED;
    heldFor->Hold(id);
    reference = {name, id, iid, 0};
    return S_OK;
  }
  const std::uint64_t token = m_table->Grant(id, anchor, reusable);
  if (token == 0) return RPC_E_DISCONNECTED;
  reference = {name, id, iid, token};
  return S_OK;
}

HRESULT CallLayerCore::Import(const wire::ObjectReference& reference, REFIID iid, void** object,
                              std::uint64_t anchor, ServerConnection* peer) {
  *object = nullptr;
  if (reference.IsNull()) return S_OK;
  const bool held = reference.token == 0;
  if (IsThisProcess(reference.exporter)) {
    // Back home, and the travelling reference is given back (or the client that passes it holds
    // one): the object itself in its own apartment, a proxy that calls into it elsewhere.
    const ComPtr<IUnknown> local = m_table->Find(reference.object);
    if (local == nullptr || (held ? peer == nullptr || !peer->Holds(reference.object)
                                  : !m_table->Claim(reference.token, reference.object))) {
      return RPC_E_DISCONNECTED;
    }
    std::shared_ptr<CallDispatcher> home = m_table->DispatcherOf(reference.object);
    const HRESULT hr = home == nullptr || home == CurrentApartmentDispatcher()
                           ? local->QueryInterface(iid, object)
                           : ApartmentReference::Make(*this, local, std::move(home), iid, object);
    if (!held) m_table->Release(reference.object, 1);
    return hr;
  }
  const CallInterface* entry = FindCallInterface(iid);
  if (entry == nullptr) return E_NOINTERFACE;
  std::shared_ptr<ClientConnection> connection;
  if (const HRESULT hr = Connect(reference.exporter, connection); FAILED(hr)) return hr;
  if (held) {
    // Held for this process on the connection it came over, and on no other.
    if (connection->Anchor() != anchor) return RPC_E_DISCONNECTED;
    *object = entry->proxy(std::make_unique<RemoteReference>(
        *this, std::move(connection), reference.exporter, reference.object, iid));
    return S_OK;
  }
  Message claim;
  claim.kind = MessageKind::Claim;
  claim.object = reference.object;
  claim.token = reference.token;
  Message reply;
  if (const HRESULT hr = connection->Request(claim, reply); FAILED(hr)) return hr;
  if (FAILED(reply.result)) return reply.result;
  *object = entry->proxy(std::make_unique<RemoteReference>(
      *this, std::move(connection), reference.exporter, reference.object, iid));
  return S_OK;
}

HRESULT LayerMarshaller::Export(IUnknown* object, REFIID iid, wire::ObjectReference& reference) {
  if (ComPtr<IRemoteIdentity> proxy;
      SUCCEEDED(object->QueryInterface(IidOf<IRemoteIdentity>, proxy.put_void()))) {
    return proxy->Remote().PassOn(iid, m_anchor, reference);
  }
  return m_core.ExportLocal(object, iid, CurrentApartmentDispatcher(), m_anchor, false, reference,
                            m_peer);
}

HRESULT LayerMarshaller::Import(const wire::ObjectReference& reference, REFIID iid, void** object) {
  return m_core.Import(reference, iid, object, m_anchor, m_peer);
}

CallLayerCore& Core() {
  static CallLayerCore core;
  return core;
}

std::string ToText(const wire::ObjectReference& reference) {
  std::ostringstream text;
  text << reference.exporter << ' ' << reference.object << ' ' << reference.token;
  return text.str();
}

std::optional<wire::ObjectReference> FromText(const std::string& text, REFIID iid) {
  std::istringstream words(text);
  wire::ObjectReference reference;
  if (!(words >> reference.exporter >> reference.object >> reference.token)) return std::nullopt;
  reference.iid = iid;
  return reference;
}

}  // namespace

HRESULT PublishReference(IUnknown* object, REFIID iid, std::string& text) {
  if (object == nullptr) return E_POINTER;
  wire::ObjectReference reference;
  if (ComPtr<IRemoteIdentity> proxy;
      SUCCEEDED(object->QueryInterface(IidOf<IRemoteIdentity>, proxy.put_void()))) {
    return E_INVALIDARG;  // only the implementing process publishes its objects
  }
  if (const HRESULT hr =
          Core().ExportLocal(object, iid, CurrentApartmentDispatcher(), 0, true, reference);
      FAILED(hr)) {
    return hr;
  }
  text = ToText(reference);
  return S_OK;
}

HRESULT RevokeReference(const std::string& text) {
  const auto reference = FromText(text, IID_NULL);
  if (!reference || !Core().IsThisProcess(reference->exporter)) return E_INVALIDARG;
  Core().Table().Revoke(reference->token);
  return S_OK;
}

HRESULT UnmarshalReference(const std::string& text, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  const auto reference = FromText(text, iid);
  if (!reference) return E_INVALIDARG;
  return Core().Import(*reference, iid, object);
}

std::size_t ExportedObjectCount() { return Core().Table().Count(); }

}  // namespace platform
