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
    : core_(core),
      descriptor_(socket.Get()),
      socket_(std::move(socket)),
      user_(user),
      id_(id),
      anchor_(core.NewAnchor()),
      marshaller_(core, anchor_, this) {}

bool ServerConnection::Holds(std::uint64_t object) {
  const std::scoped_lock lock(mutex_);
  return held_.contains(object);
}

void ServerConnection::Hold(std::uint64_t object) {
  const std::scoped_lock lock(mutex_);
  ++held_[object];
}

detail::ReactorConnection::Next ServerConnection::Readable() {
  for (int frame = 0; frame < kFramesPerTurn; ++frame) {
    if (!read_) {
      const Next next = ReadFrame();
      if (next != Next::Watch || !read_) {
        return next;
      }
    }
    if (!core_.Reactor().Take(user_, kRequestShare, 1, id_)) {
      return Next::Pause;
    }
    auto request = std::make_shared<HeldRequest>(core_.Reactor(), user_,
                                                 reserved_ ? frameLength_ : 0, std::move(*read_));
    read_.reset();
    reserved_ = false;  // the request holds the frame's bytes from here on
    frameLength_ = 0;
    Dispatch(std::move(request));
  }
  return Next::Watch;
}

void ServerConnection::Ended() noexcept {
  {
    // The descriptor goes with the client, not when the next client comes; answers still on
    // their way find it closed.
    const std::unique_lock closing(socketLife_);
    shutdown(socket_.Get(), SHUT_RDWR);
    socket_.Reset();
  }
  // A frame read in part, or read and waiting for a request's share, goes with the client.
  if (reserved_) {
    core_.Reactor().Give(user_, kByteShare, frameLength_);
  }
  read_.reset();
  // The client is gone: what it held and what travelled through it is given back, on a worker,
  // as a final release may run an object's destructor.
  core_.Workers().Queue([self = shared_from_this()] { self->GiveBack(); });
}

detail::ReactorConnection::Next ServerConnection::ReadFrame() {
  std::byte buffer[64 * 1024];
  for (;;) {
    std::size_t wanted = 0;
    std::byte* into = buffer;
    if (headerRead_ < sizeof header_) {
      wanted = sizeof header_ - headerRead_;
      into = header_ + headerRead_;
    } else {
      if (frameLength_ == 0) {
        std::uint32_t length = 0;
        std::memcpy(&length, header_, sizeof length);
        if (length == 0 || length > wire::kMaxBodyLength) {
          return Next::End;
        }
        // The user's bytes are taken for a whole long frame before its body is read.
        if (length > kShortFrame) {
          if (!core_.Reactor().Take(user_, kByteShare, length, id_)) {
            return Next::Pause;
          }
          reserved_ = true;
        }
        frameLength_ = length;
        // Whatever its length, the frame's bytes are in the bounds the moment they are read.
        body_.reserve(length);
      }
      if (body_.size() == frameLength_) {
        read_ = wire::DecodeBody(body_);
        if (!read_) {
          return Next::End;
        }
        body_ = {};
        headerRead_ = 0;
        return Next::Watch;
      }
      wanted = std::min(sizeof buffer, frameLength_ - body_.size());
    }
    const ssize_t received = recv(descriptor_, into, wanted, MSG_DONTWAIT);
    if (received < 0 && errno == EINTR) {
      continue;
    }
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return Next::Watch;
    }
    if (received <= 0) {
      return Next::End;
    }
    const auto count = static_cast<std::size_t>(received);
    if (headerRead_ < sizeof header_) {
      headerRead_ += count;
    } else {
      body_.insert(body_.end(), buffer, buffer + count);
    }
  }
}

void ServerConnection::Dispatch(std::shared_ptr<HeldRequest> request) {
  // What touches an object runs in its apartment; the references run on the workers.
  const MessageKind kind = request->message.kind;
  const bool inApartment = kind == MessageKind::Call || kind == MessageKind::QueryInterface;
  const auto apartment =
      inApartment ? core_.Table().DispatcherOf(request->message.object) : nullptr;
  std::function<void()> answer = RunOrRefuse(
      [self = shared_from_this(), request] { self->Answer(request->message); },
      [self = shared_from_this(), request] { self->Refuse(request->message, RPC_E_DISCONNECTED); });
  if (apartment != nullptr) {
    apartment->Deliver(std::move(answer));
  } else {
    core_.Workers().Queue(std::move(answer));
  }
}

void ServerConnection::GiveBack() {
  std::map<std::uint64_t, std::uint64_t> held;
  {
    const std::scoped_lock lock(mutex_);
    held.swap(held_);
  }
  for (const auto& [object, count] : held) {
    core_.Table().Release(object, count);
  }
  core_.Table().DropAnchor(anchor_);
}

void ServerConnection::Refuse(const Message& request, HRESULT result) {
  Message refusal;
  refusal.kind = MessageKind::Reply;
  refusal.callId = request.callId;
  refusal.result = result;
  Reply(refusal, request);
}

void ServerConnection::Reply(const Message& reply, const Message& request) {
  const ObjectRef caller = CallerWake(request);
  {
    const std::scoped_lock sending(sendMutex_);
    const std::shared_lock open(socketLife_);
    // A caller that reads its replies itself reads only once woken: a reply longer than the
    // socket holds wakes it whenever the socket is full, so that it makes room for the rest.
    if (!socket_ ||
        !SendFrame(socket_.Get(), wire::EncodeFrame(reply), [&] { Event::Set(caller); })) {
      return;
    }
  }
  Event::Set(caller);
}

// The event that the request names for its caller to wait on, in the caller's own table: the
// caller's user is the kernel's word, so a caller names no object of another account (of root,
// when this process runs as root) for this process to set.
ObjectRef ServerConnection::CallerWake(const Message& request) const {
  return ObjectRef{request.wakeSlot, request.wakeGeneration, user_};
}

void ServerConnection::Drop(std::uint64_t object, std::uint64_t count) {
  {
    const std::scoped_lock lock(mutex_);
    const auto found = held_.find(object);
    if (found == held_.end()) {
      return;
    }
    count = std::min(count, found->second);
    found->second -= count;
    if (found->second == 0) {
      held_.erase(found);
    }
  }
  core_.Table().Release(object, count);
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
      reply.token = Event::Set(CallerWake(request)) ? 1 : 0;
      return S_OK;
    case MessageKind::Claim:
      if (!core_.Table().Claim(request.token, request.object)) {
        return RPC_E_DISCONNECTED;
      }
      Hold(request.object);
      return S_OK;
    case MessageKind::Grant:
      if (!Holds(request.object)) {
        return E_ACCESSDENIED;
      }
      reply.token = core_.Table().Grant(request.object, anchor_, false);
      return reply.token != 0 ? S_OK : RPC_E_DISCONNECTED;
    case MessageKind::QueryInterface: {
      if (!Holds(request.object)) {
        return E_ACCESSDENIED;
      }
      const ComPtr<IUnknown> object = core_.Table().Find(request.object);
      if (object == nullptr) {
        return RPC_E_DISCONNECTED;
      }
      if (FindCallInterface(request.iid) == nullptr) {
        return E_NOINTERFACE;
      }
      ComPtr<IUnknown> found;
      if (const HRESULT hr = object->QueryInterface(request.iid, found.put_void()); FAILED(hr)) {
        return hr;
      }
      if (!core_.Table().AddReference(request.object)) {
        return RPC_E_DISCONNECTED;
      }
      Hold(request.object);
      return S_OK;
    }
    case MessageKind::Call: {
      if (!Holds(request.object)) {
        return E_ACCESSDENIED;
      }
      const ComPtr<IUnknown> object = core_.Table().Find(request.object);
      if (object == nullptr) {
        return RPC_E_DISCONNECTED;
      }
      const CallInterface* entry = FindCallInterface(request.iid);
      if (entry == nullptr) {
        return E_NOINTERFACE;
      }
      ComPtr<IUnknown> target;
      if (const HRESULT hr = object->QueryInterface(request.iid, target.put_void()); FAILED(hr)) {
        return hr;
      }
      return entry->stub(target.get(), request.method, request.values, reply.values, marshaller_);
    }
    case MessageKind::Reply:
    case MessageKind::Release:
      break;
  }
  return E_UNEXPECTED;
}

}  // namespace platform::calls
