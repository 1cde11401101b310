#include "platform/com/calls/ServerConnection.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/com/calls/CallLayerCore.h"
#include "platform/com/calls/RunOrRefuse.h"
#include "platform/com/calls/Sockets.h"
#include "platform/kernel/Event.h"

namespace platform::calls {

using wire::Message;
using wire::MessageKind;

// A request read from the client: the shares it holds until it has been answered.
struct ServerConnection::HeldRequest {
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

ServerConnection::ServerConnection(CallLayerCore& core, detail::UniqueFd socket, uid_t user,
                                   detail::ConnectionId id)
    : m_core(core),
      m_descriptor(socket.Get()),
      m_socket(std::move(socket)),
      m_user(user),
      m_id(id),
      m_anchor(core.NewAnchor()),
      m_marshaller(core, m_anchor, this) {}

bool ServerConnection::Holds(std::uint64_t object) {
  const std::scoped_lock lock(m_mutex);
  return m_held.contains(object);
}

void ServerConnection::Hold(std::uint64_t object) {
  const std::scoped_lock lock(m_mutex);
  ++m_held[object];
}

detail::ReactorConnection::Next ServerConnection::Readable() {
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

void ServerConnection::Ended() noexcept {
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

detail::ReactorConnection::Next ServerConnection::ReadFrame() {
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

void ServerConnection::Dispatch(std::shared_ptr<HeldRequest> request) {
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

void ServerConnection::GiveBack() {
  std::map<std::uint64_t, std::uint64_t> held;
  {
    const std::scoped_lock lock(m_mutex);
    held.swap(m_held);
  }
  for (const auto& [object, count] : held) m_core.Table().Release(object, count);
  m_core.Table().DropAnchor(m_anchor);
}

void ServerConnection::Refuse(const Message& request, HRESULT result) {
  Message refusal;
  refusal.kind = MessageKind::Reply;
  refusal.callId = request.callId;
  refusal.result = result;
  Reply(refusal, request);
}

void ServerConnection::Reply(const Message& reply, const Message& request) {
  {
    const std::scoped_lock sending(m_sendMutex);
    const std::shared_lock open(m_socketLife);
    if (!m_socket || !SendFrame(m_socket.Get(), wire::EncodeFrame(reply))) return;
  }
  Event::Set(ObjectRef{request.wakeSlot, request.wakeGeneration});
}

void ServerConnection::Drop(std::uint64_t object, std::uint64_t count) {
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

void ServerConnection::Answer(Message& request) {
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

HRESULT ServerConnection::Handle(Message& request, Message& reply) {
  switch (request.kind) {
    case MessageKind::Hello:
      // Whether this process can wake its caller: then the caller reads its replies itself.
      reply.token = Event::Set(ObjectRef{request.wakeSlot, request.wakeGeneration}) ? 1 : 0;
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

}  // namespace platform::calls
