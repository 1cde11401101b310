#include "platform/kernel/SocketReactor.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

namespace platform::detail {
namespace {

using Clock = std::chrono::steady_clock;

// How long the accepting rests after a shortage of descriptors before it tries again.
constexpr std::chrono::milliseconds kShortageRest{100};
// How many peers one round accepts before the connections' input (the ends of those that have
// gone among them) is read, so that peers gone while they waited leave room for those behind.
constexpr int kAcceptsPerRound = 16;

}  // namespace

ReactorConnection::Next FarewellConnection::Readable() {
  if (!farewell_.empty()) {
    // A few bytes into an empty socket: they always fit.
    send(socket_.Get(), farewell_.data(), farewell_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    shutdown(socket_.Get(), SHUT_WR);
    farewell_.clear();
  }
  // A turn's worth at most, so that a peer that talks on holds up no other.
  char discarded[4096];
  for (int read = 0; read < 16; ++read) {
    const ssize_t got = recv(socket_.Get(), discarded, sizeof discarded, MSG_DONTWAIT);
    if (got > 0 || (got < 0 && errno == EINTR)) {
      continue;
    }
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Next::Watch : Next::End;
  }
  return Next::Watch;
}

SocketReactor::SocketReactor(int listener, ReactorLimits limits)
    : listener_(listener),
      poller_(epoll_create1(EPOLL_CLOEXEC)),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      limits_(std::move(limits)) {
  if (!wake_ || fcntl(listener_, F_SETFL, fcntl(listener_, F_GETFL) | O_NONBLOCK) != 0) {
    poller_.Reset();
    return;
  }
  Watch(wake_.Get(), kWake);
  Watch(listener_, kListener);
}

SocketReactor::~SocketReactor() = default;

void SocketReactor::Watch(int descriptor, ConnectionId id) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = id;
  epoll_ctl(poller_.Get(), EPOLL_CTL_ADD, descriptor, &event);
}

void SocketReactor::Unwatch(int descriptor) {
  epoll_ctl(poller_.Get(), EPOLL_CTL_DEL, descriptor, nullptr);
}

void SocketReactor::Run(const Admit& admit) {
  if (!poller_) {
    return;
  }
  // When a resting listener is watched again; max while it is watched.
  Clock::time_point acceptAgain = Clock::time_point::max();
  std::array<epoll_event, 64> events{};
  for (;;) {
    int timeout = -1;
    if (acceptAgain != Clock::time_point::max()) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(acceptAgain - Clock::now()).count();
      timeout = static_cast<int>(std::max<std::int64_t>(left, 0));
    }
    const int count =
        epoll_wait(poller_.Get(), events.data(), static_cast<int>(events.size()), timeout);
    if (count < 0 && errno != EINTR) {
      break;
    }
    if (acceptAgain != Clock::time_point::max() && Clock::now() >= acceptAgain) {
      acceptAgain = Clock::time_point::max();
      Watch(listener_, kListener);
    }
    std::vector<ConnectionId> resumed;
    {
      const std::scoped_lock lock(mutex_);
      if (stopping_) {
        break;
      }
      resumed.swap(resumed_);
      std::uint64_t ignored = 0;
      while (read(wake_.Get(), &ignored, sizeof ignored) > 0) {
      }
    }
    for (const ConnectionId id : resumed) {
      const auto found = connections_.find(id);
      if (found != connections_.end() && found->second.paused) {
        found->second.paused = false;
        Watch(found->second.connection->Descriptor(), id);
        // A connection may have paused with input already read (a request waiting for its
        // share): it is served now, as its socket may have nothing more to say.
        Serve(id);
      }
    }
    for (int index = 0; index < count; ++index) {
      const ConnectionId id = events[static_cast<std::size_t>(index)].data.u64;
      if (id == kWake) {
        continue;
      }
      if (id == kListener) {
        const AcceptStatus status = AcceptWaiting(admit);
        if (status != AcceptStatus::Later) {
          // A shortage rests the listener a moment; a broken one is watched no more.
          Unwatch(listener_);
          if (status == AcceptStatus::Shortage) {
            acceptAgain = Clock::now() + kShortageRest;
          }
        }
        continue;
      }
      Serve(id);
    }
  }
  while (!connections_.empty()) {
    End(connections_.begin()->first);
  }
}

void SocketReactor::Serve(ConnectionId id) {
  const auto found = connections_.find(id);
  if (found == connections_.end() || found->second.paused) {
    return;  // ended or paused earlier in this round
  }
  switch (found->second.connection->Readable()) {
    case ReactorConnection::Next::Watch:
      break;
    case ReactorConnection::Next::Pause:
      found->second.paused = true;
      Unwatch(found->second.connection->Descriptor());
      break;
    case ReactorConnection::Next::End:
      End(id);
      break;
  }
}

AcceptStatus SocketReactor::AcceptWaiting(const Admit& admit) {
  for (int accepted = 0; accepted < kAcceptsPerRound; ++accepted) {
    Accepted peer = AcceptPeer(listener_);
    if (peer.status != AcceptStatus::Accepted) {
      return peer.status;
    }
    const uid_t user = peer.peer.uid;
    {
      const std::scoped_lock lock(mutex_);
      UserLoad& load = LoadOf(user);
      if (load.connections >= limits_.connectionsPerUser) {
        ForgetIfIdle(user);
        continue;  // over the user's bound: closed unread
      }
      ++load.connections;
    }
    const ConnectionId id = ++lastId_;
    std::shared_ptr<ReactorConnection> connection = admit(std::move(peer.socket), peer.peer, id);
    if (!connection) {
      const std::scoped_lock lock(mutex_);
      --LoadOf(user).connections;
      ForgetIfIdle(user);
      continue;
    }
    Watch(connection->Descriptor(), id);
    connections_.emplace(id, Watched{std::move(connection), user, false});
  }
  return AcceptStatus::Later;  // the listener stays readable for the rest
}

void SocketReactor::End(ConnectionId id) {
  const auto found = connections_.find(id);
  Watched watched = std::move(found->second);
  connections_.erase(found);
  if (!watched.paused) {
    Unwatch(watched.connection->Descriptor());
  }
  {
    const std::scoped_lock lock(mutex_);
    UserLoad& load = LoadOf(watched.user);
    --load.connections;
    for (std::set<ConnectionId>& waiting : load.waiters) {
      waiting.erase(id);
    }
    ForgetIfIdle(watched.user);
  }
  watched.connection->Ended();
}

void SocketReactor::Stop() {
  const std::scoped_lock lock(mutex_);
  stopping_ = true;
  WakeLocked();
}

void SocketReactor::Resume(ConnectionId id) {
  const std::scoped_lock lock(mutex_);
  resumed_.push_back(id);
  WakeLocked();
}

bool SocketReactor::Take(uid_t user, std::size_t share, std::size_t amount, ConnectionId waiter) {
  const std::scoped_lock lock(mutex_);
  UserLoad& load = LoadOf(user);
  std::size_t& held = load.held.at(share);
  if (held == 0 || held + amount <= limits_.shares.at(share)) {
    held += amount;
    return true;
  }
  load.waiters.at(share).insert(waiter);
  return false;
}

void SocketReactor::Give(uid_t user, std::size_t share, std::size_t amount) {
  const std::scoped_lock lock(mutex_);
  UserLoad& load = LoadOf(user);
  std::size_t& held = load.held.at(share);
  held -= std::min(held, amount);
  std::set<ConnectionId>& waiting = load.waiters.at(share);
  if (!waiting.empty()) {
    resumed_.insert(resumed_.end(), waiting.begin(), waiting.end());
    waiting.clear();
    WakeLocked();
  }
  ForgetIfIdle(user);
}

SocketReactor::UserLoad& SocketReactor::LoadOf(uid_t user) {
  UserLoad& load = users_[user];
  if (load.held.size() != limits_.shares.size()) {
    load.held.assign(limits_.shares.size(), 0);
    load.waiters.assign(limits_.shares.size(), {});
  }
  return load;
}

void SocketReactor::ForgetIfIdle(uid_t user) {
  const auto found = users_.find(user);
  if (found == users_.end() || found->second.connections != 0) {
    return;
  }
  for (const std::size_t held : found->second.held) {
    if (held != 0) {
      return;
    }
  }
  users_.erase(found);
}

void SocketReactor::WakeLocked() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wake_.Get(), &one, sizeof one);
}

}  // namespace platform::detail
