#include "platform/com/calls/ClientConnection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/com/Apartment.h"
#include "platform/com/calls/Sockets.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Wait.h"

namespace platform::calls {

using wire::Message;
using wire::MessageKind;

namespace {

// The kernel event that the calling thread waits on for its replies when it has no apartment of
// its own to serve: made at the thread's first call, gone with the thread.
const Event& ThreadWake() {
  thread_local const Event wake = Event::Create(EventReset::Auto, false).handle;
  return wake;
}

}  // namespace

ClientConnection::ClientConnection(detail::UniqueFd socket, std::shared_ptr<ExportTable> table,
                                   std::uint64_t anchor)
    : socket_(std::move(socket)),
      modeChanged_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      table_(std::move(table)),
      anchor_(anchor) {}

ClientConnection::~ClientConnection() {
  Shutdown();
  // The watch's last act may release an object whose proxies held this connection last;
  // it cannot join itself, and touches nothing of the connection after that act.
  if (watch_.get_id() == std::this_thread::get_id()) {
    watch_.detach();
  } else if (watch_.joinable()) {
    watch_.join();
  }
}

bool ClientConnection::Closed() {
  const std::scoped_lock lock(mutex_);
  return closed_;
}

void ClientConnection::Shutdown() noexcept { shutdown(socket_.Get(), SHUT_RDWR); }

void ClientConnection::WakeCallersDirectly() {
  direct_.store(true);
  const std::uint64_t one = 1;
  static_cast<void>(write(modeChanged_.Get(), &one, sizeof one));
}

HRESULT ClientConnection::Request(Message request, Message& reply) {
  const std::shared_ptr<CallDispatcher> apartment = CurrentApartmentDispatcher();
  const ObjectRef apartmentWake = apartment ? apartment->WakeReference() : ObjectRef{};
  const ObjectRef wake = apartmentWake.IsNull() ? ThreadWake().Ref() : apartmentWake;
  std::unique_lock lock(mutex_);
  if (closed_) {
    return RPC_E_DISCONNECTED;
  }
  request.callId = ++lastCallId_;
  request.wakeSlot = wake.slot;
  request.wakeGeneration = wake.generation;
  const std::uint64_t id = request.callId;
  replies_.emplace(id, Pending{std::nullopt, wake});
  // Watched from the first request on, so that no reply comes before its request is known.
  if (!watch_.joinable()) {
    watch_ = std::thread([this] { Watch(); });
  }
  {
    const std::scoped_lock sending(sendMutex_);
    lock.unlock();
    if (!SendFrame(socket_.Get(), wire::EncodeFrame(request))) {
      Shutdown();
    }
  }
  const auto answered = [&] {
    if (direct_.load()) {
      TakeReplies(false);
    }
    const std::scoped_lock looking(mutex_);
    return closed_ || replies_.at(id).reply.has_value();
  };
  if (apartmentWake.IsNull() || !apartment->WaitServing(answered)) {
    while (!answered()) {
      static_cast<void>(WaitForObject(wake, kInfinite));
    }
  }
  lock.lock();
  std::optional<Message> answer = std::move(replies_.at(id).reply);
  replies_.erase(id);
  if (!answer) {
    return RPC_E_DISCONNECTED;
  }
  reply = std::move(*answer);
  return S_OK;
}

void ClientConnection::Post(const Message& message) {
  const std::scoped_lock sending(sendMutex_);
  SendFrame(socket_.Get(), wire::EncodeFrame(message));
}

void ClientConnection::TakeReplies(bool wake) {
  const std::scoped_lock reading(readMutex_);
  for (;;) {
    const ssize_t received = recv(socket_.Get(), buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    if (received < 0 && errno == EINTR) {
      continue;
    }
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    }
    if (received > 0) {
      frames_.Append(std::span(buffer_).first(static_cast<std::size_t>(received)));
    }
    bool ended = received <= 0 || frames_.Malformed();
    while (!ended) {
      std::optional<std::vector<std::byte>> body = frames_.Next();
      if (!body) {
        break;
      }
      std::optional<Message> message = wire::DecodeBody(*body);
      if (!message) {
        ended = true;
        break;
      }
      if (message->kind != MessageKind::Reply) {
        continue;
      }
      const std::scoped_lock lock(mutex_);
      const auto found = replies_.find(message->callId);
      if (found == replies_.end()) {
        continue;
      }
      found->second.reply = std::move(*message);
      if (wake) {
        Event::Set(found->second.wake);
      }
    }
    if (ended) {
      Shutdown();
      const std::scoped_lock lock(mutex_);
      closed_ = true;
      for (const auto& [id, pending] : replies_) {
        Event::Set(pending.wake);
      }
      return;
    }
  }
}

void ClientConnection::Watch() {
  for (;;) {
    const bool direct = direct_.load();
    pollfd watched[2] = {
        {socket_.Get(), static_cast<short>(direct ? POLLRDHUP : POLLIN | POLLRDHUP), 0},
        {modeChanged_.Get(), POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    if (watched[1].revents != 0) {
      std::uint64_t count = 0;
      static_cast<void>(read(modeChanged_.Get(), &count, sizeof count));
      continue;
    }
    if ((watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) {
      break;
    }
    TakeReplies(true);
  }
  // The replies sent before the end are still taken by their callers.
  TakeReplies(true);
  {
    const std::scoped_lock lock(mutex_);
    closed_ = true;
    for (const auto& [id, pending] : replies_) {
      Event::Set(pending.wake);
    }
  }
  // References on their way to receivers through this connection go with it.
  table_->DropAnchor(anchor_);
}

}  // namespace platform::calls
