/*
 * Runs this process's side of the call layer. Name starts listening lazily under a random name,
 * with a reactor thread whose Admit answers a refused peer with an access-denied reply and wraps
 * an admitted one in a ServerConnection. Connect keeps one live ClientConnection per exporter,
 * opening each with a hello. ExportLocal turns local objects into wire references; Import turns
 * wire references into the object itself, an apartment proxy or a remote proxy. The destructor
 * stops the reactor, shuts down clients, stops the workers, removes the socket file and clears the
 * table.
 */
#include "platform/com/calls/CallLayerCore.h"

#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <sstream>
#include <vector>

#include "platform/com/CallLayer.h"
#include "platform/com/calls/ApartmentReference.h"
#include "platform/com/calls/ClientConnection.h"
#include "platform/com/calls/RemoteReference.h"
#include "platform/com/calls/ServerConnection.h"
#include "platform/com/calls/Sockets.h"
#include "platform/kernel/Session.h"
#include "platform/sessions/ProcessLaunch.h"

namespace platform::calls {

using detail::UniqueFd;
using wire::Message;
using wire::MessageKind;

const std::string& CallLayerCore::Name() {
  const std::scoped_lock lock(mutex_);
  // Once stopping has begun, no listener is started; whatever name exists, possibly empty, is
  // returned.
  if (!name_.empty() || stopping_) {
    return name_;
  }
  MakeSocketFolder();
  RemoveSocketsOfEndedExporters();
  std::ostringstream name;
  // The hex manipulator stays in effect, so both parts are hex: process 4660 gives "1234-"
  // followed by the random number in hex.
  name << std::hex << getpid() << '-' << std::mt19937_64{std::random_device{}()}();
  const auto address = AddressOf(name.str());
  // Each failure returns with nothing stored, so a later call tries again.
  if (!address) {
    return name_;
  }
  // Any user may connect: the credentials are checked on each connection.
  UniqueFd listener = detail::ListenAt(address->sun_path, SOCK_STREAM, 0666, SOMAXCONN);
  if (!listener) {
    return name_;
  }
  auto reactor = std::make_unique<detail::SocketReactor>(
      listener.Get(),
      detail::ReactorLimits{kConnectionsPerUser, {kRequestsPerUser, kBytesPerUser}});
  if (!*reactor) {
    return name_;
  }
  // State is stored only after every step succeeded; the thread starts last because it uses
  // `reactor_`.
  listener_ = std::move(listener);
  reactor_ = std::move(reactor);
  name_ = name.str();
  socketPath_ = address->sun_path;
  serving_ = std::thread([this] {
    reactor_->Run([this](UniqueFd socket, const PeerCredentials& peer, detail::ConnectionId id) {
      return Admit(std::move(socket), peer, id);
    });
  });
  return name_;
}

bool CallLayerCore::IsThisProcess(const std::string& exporter) {
  const std::scoped_lock lock(mutex_);
  return !name_.empty() && exporter == name_;
}

bool CallLayerCore::MayCall(uid_t user) {
  // Root and this process's own user pass without taking the lock.
  if (user == 0 || user == geteuid()) {
    return true;
  }
  const std::scoped_lock lock(mutex_);
  if (calledUsers_.contains(user)) {
    return true;
  }
  if (!sessionUser_) {
    const auto sessionUser = detail::SessionAccount(ProcessSessionId());
    // A failed lookup stores 0; user 0 has already returned true above, so 0 then matches no
    // caller.
    sessionUser_ = sessionUser ? sessionUser->account.uid : 0;
  }
  return sessionUser_ == user;
}

std::shared_ptr<detail::ReactorConnection> CallLayerCore::Admit(UniqueFd socket,
                                                                const PeerCredentials& peer,
                                                                detail::ConnectionId id) {
  if (!MayCall(peer.uid)) {
    // The client's first request is its hello: it hears why, and nothing it says is read.
    Message refusal;
    refusal.kind = MessageKind::Reply;
    // Call id 1 makes the refusal the reply to that first request.
    refusal.callId = 1;
    refusal.result = E_ACCESSDENIED;
    return std::make_shared<detail::FarewellConnection>(std::move(socket),
                                                        wire::EncodeFrame(refusal));
  }
  return std::make_shared<ServerConnection>(*this, std::move(socket), peer.uid, id);
}

CallLayerCore::~CallLayerCore() {
  // Clients are collected under the lock and shut down outside it.
  std::vector<std::shared_ptr<ClientConnection>> clients;
  {
    const std::scoped_lock lock(mutex_);
    stopping_ = true;
    for (const auto& [name, weak] : clients_) {
      if (auto client = weak.lock()) {
        clients.push_back(std::move(client));
      }
    }
  }
  // Stopping the reactor and joining its thread first ends Admit before the rest is torn down.
  if (reactor_) {
    reactor_->Stop();
  }
  if (serving_.joinable()) {
    serving_.join();
  }
  for (const auto& client : clients) {
    client->Shutdown();
  }
  workers_.Stop();
  clients.clear();
  if (!socketPath_.empty()) {
    unlink(socketPath_.c_str());
  }
  table_->Clear();
}

HRESULT CallLayerCore::Connect(const std::string& exporter,
                               std::shared_ptr<ClientConnection>& connection) {
  {
    const std::scoped_lock lock(mutex_);
    // No new connections once destruction has begun.
    if (stopping_) {
      return RPC_E_DISCONNECTED;
    }
    if (const auto found = clients_.find(exporter); found != clients_.end()) {
      connection = found->second.lock();
      // A closed or expired entry falls through to a new dial; the entry is overwritten below.
      if (connection != nullptr && !connection->Closed()) {
        return S_OK;
      }
    }
  }
  const auto address = AddressOf(exporter);
  if (!address) {
    return E_INVALIDARG;
  }
  UniqueFd socketFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socketFd) {
    return E_OUTOFMEMORY;
  }
  if (connect(socketFd.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return RPC_E_DISCONNECTED;
  }
  // Recorded before the hello, so MayCall admits that user's callbacks from then on.
  if (const std::optional<PeerCredentials> server = detail::PeerOf(socketFd.Get())) {
    // The process called may call back: an object passed to it is called from its process.
    const std::scoped_lock lock(mutex_);
    calledUsers_.insert(server->uid);
  }
  // Each connection gets a new anchor, which ties held references and granted tokens to it.
  auto made = std::make_shared<ClientConnection>(std::move(socketFd), table_, NewAnchor());
  Message hello;
  hello.kind = MessageKind::Hello;
  Message reply;
  if (const HRESULT hr = made->Request(hello, reply); FAILED(hr)) {
    return hr;
  }
  // A refusal from Admit arrives as a successful request whose reply carries E_ACCESSDENIED.
  if (FAILED(reply.result)) {
    return reply.result;
  }
  // A token of 1 in the hello's reply switches the connection to waking its callers directly.
  if (reply.token == 1) {
    made->WakeCallersDirectly();
  }
  const std::scoped_lock lock(mutex_);
  // Two threads may have connected at once; the first one's connection serves both.
  if (const auto found = clients_.find(exporter); found != clients_.end()) {
    if (auto existing = found->second.lock(); existing != nullptr && !existing->Closed()) {
      connection = std::move(existing);
      return S_OK;
    }
  }
  // The losing connection `made` is used only if no live one was stored meanwhile; otherwise it is
  // dropped.
  clients_.insert_or_assign(exporter, made);
  connection = std::move(made);
  return S_OK;
}

HRESULT CallLayerCore::ExportLocal(IUnknown* object, REFIID iid,
                                   std::shared_ptr<CallDispatcher> home, std::uint64_t anchor,
                                   bool reusable, wire::ObjectReference& reference,
                                   ServerConnection* heldFor) {
  // Checked before Name, so an unknown interface never starts the listener.
  if (FindCallInterface(iid) == nullptr) {
    return E_NOINTERFACE;
  }
  const std::string& name = Name();
  if (name.empty()) {
    return E_FAIL;
  }
  ComPtr<IUnknown> identity;
  if (const HRESULT hr = object->QueryInterface(IidOf<IUnknown>, identity.put_void()); FAILED(hr)) {
    return hr;
  }
  // Exported under the object's IUnknown identity, not the pointer passed in.
  const std::uint64_t id = table_->Export(identity.get(), std::move(home));
  // Held path: a count is added and recorded on the server connection, and token 0 marks the
  // reference as held for that client.
  if (heldFor != nullptr) {
    if (!table_->AddReference(id)) {
      return RPC_E_DISCONNECTED;
    }
    heldFor->Hold(id);
    reference = {name, id, iid, 0};
    return S_OK;
  }
  const std::uint64_t token = table_->Grant(id, anchor, reusable);
  // Grant answers 0 when it cannot issue a token.
  if (token == 0) {
    return RPC_E_DISCONNECTED;
  }
  reference = {name, id, iid, token};
  return S_OK;
}

HRESULT CallLayerCore::Import(const wire::ObjectReference& reference, REFIID iid, void** object,
                              std::uint64_t anchor, ServerConnection* peer) {
  *object = nullptr;
  if (reference.IsNull()) {
    return S_OK;
  }
  const bool held = reference.token == 0;
  if (IsThisProcess(reference.exporter)) {
    // Back home, and the travelling reference is given back (or the client that passes it holds
    // one): the object itself in its own apartment, a proxy that calls into it elsewhere.
    const ComPtr<IUnknown> local = table_->Find(reference.object);
    // A held reference needs its client to hold the object on `peer`; a tokened one must be
    // claimed.
    if (local == nullptr || (held ? peer == nullptr || !peer->Holds(reference.object)
                                  : !table_->Claim(reference.token, reference.object))) {
      return RPC_E_DISCONNECTED;
    }
    std::shared_ptr<CallDispatcher> home = table_->DispatcherOf(reference.object);
    // No apartment or the caller's own apartment gets the object itself; any other apartment gets
    // an ApartmentReference proxy.
    const HRESULT hr = home == nullptr || home == CurrentApartmentDispatcher()
                           ? local->QueryInterface(iid, object)
                           : ApartmentReference::Make(*this, local, std::move(home), iid, object);
    if (!held) {
      // The claimed count served only the trip; the pointer or proxy returned holds its own.
      table_->Release(reference.object, 1);
    }
    return hr;
  }
  const CallInterface* entry = FindCallInterface(iid);
  if (entry == nullptr) {
    return E_NOINTERFACE;
  }
  std::shared_ptr<ClientConnection> connection;
  if (const HRESULT hr = Connect(reference.exporter, connection); FAILED(hr)) {
    return hr;
  }
  if (held) {
    // Held for this process on the connection it came over, and on no other.
    if (connection->Anchor() != anchor) {
      return RPC_E_DISCONNECTED;
    }
    *object = entry->proxy(std::make_unique<RemoteReference>(
        *this, std::move(connection), reference.exporter, reference.object, iid));
    return S_OK;
  }
  Message claim;
  claim.kind = MessageKind::Claim;
  claim.object = reference.object;
  claim.token = reference.token;
  Message reply;
  // The claim goes to the exporter, whose reply result decides whether a proxy is made.
  if (const HRESULT hr = connection->Request(claim, reply); FAILED(hr)) {
    return hr;
  }
  if (FAILED(reply.result)) {
    return reply.result;
  }
  *object = entry->proxy(std::make_unique<RemoteReference>(
      *this, std::move(connection), reference.exporter, reference.object, iid));
  return S_OK;
}

CallLayerCore& Core() {
  // Built on first use and destroyed at process exit, which runs the destructor's joins.
  static CallLayerCore core;
  return core;
}

}  // namespace platform::calls
