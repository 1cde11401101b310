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
    : m_socket(std::move(socket)),
      m_modeChanged(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_table(std::move(table)),
      m_anchor(anchor) {}

ClientConnection::~ClientConnection() {
  Shutdown();
  // The watch's last act may release an object whose proxies held this connection last;
  // it cannot join itself, and touches nothing of the connection after that act.
  if (m_watch.get_id() == std::this_thread::get_id()) {
    m_watch.detach();
  } else if (m_watch.joinable()) {
    m_watch.join();
  }
}

bool ClientConnection::Closed() {
  const std::scoped_lock lock(m_mutex);
  return m_closed;
}

void ClientConnection::Shutdown() noexcept { shutdown(m_socket.Get(), SHUT_RDWR); }

void ClientConnection::WakeCallersDirectly() {
  m_direct.store(true);
  const std::uint64_t one = 1;
  static_cast<void>(write(m_modeChanged.Get(), &one, sizeof one));
}

HRESULT ClientConnection::Request(Message request, Message& reply) {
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

void ClientConnection::Post(const Message& message) {
  const std::scoped_lock sending(m_sendMutex);
  SendFrame(m_socket.Get(), wire::EncodeFrame(message));
}

void ClientConnection::TakeReplies(bool wake) {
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

void ClientConnection::Watch() {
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

}  // namespace platform::calls
