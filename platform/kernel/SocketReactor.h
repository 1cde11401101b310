#pragma once

// One thread that serves a listening local socket and every connection it accepts, so that an
// idle connection costs its descriptor and no thread. The reactor learns each peer's user from
// the kernel before anything of the peer is read, and the server admits or refuses it then; each
// user holds at most so many connections; a shortage of descriptors pauses the accepting for a
// moment instead of ending it. A connection reads its input when the reactor finds it readable
// and may pause until it is resumed. Each user's shares of the server (requests in hand, bytes
// held for it, as the server counts them) are bounded: a connection that would go over waits
// until another of the same user gives some back, so one user's load never holds up another's.
// Internal to the layer.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/kernel/PeerSocket.h"
#include "platform/kernel/Posix.h"

namespace platform::detail {

using ConnectionId = std::uint64_t;

// What a server does with one accepted connection. The reactor's thread calls Readable and
// Ended; the object lives on for as long as the server's own work holds it.
class ReactorConnection {
 public:
  enum class Next { Watch, Pause, End };
  virtual ~ReactorConnection() = default;
  // The connected socket, which the connection owns and closes no sooner than in Ended.
  virtual int Descriptor() const noexcept = 0;
  // The socket has input, or its peer has gone: reads what it may without blocking. Watch: the
  // reactor watches it again; Pause: not until Resume, which calls it again at once; End: the
  // connection is over.
  virtual Next Readable() = 0;
  // Once the reactor watches the socket no more: the connection has ended or the reactor stops.
  virtual void Ended() noexcept = 0;
};

// A connection of a refused peer: once the peer says something it answers `farewell` (a refusal
// that the peer, waiting for an answer by then, reads) and shuts its side, and it throws away
// whatever the peer says until the peer goes. Closing at once instead would reset the connection
// and lose the farewell.
class FarewellConnection final : public ReactorConnection {
 public:
  FarewellConnection(UniqueFd socket, std::vector<std::byte> farewell) noexcept
      : socket_(std::move(socket)), farewell_(std::move(farewell)) {}
  int Descriptor() const noexcept override { return socket_.Get(); }
  Next Readable() override;
  void Ended() noexcept override { socket_.Reset(); }

 private:
  UniqueFd socket_;
  std::vector<std::byte> farewell_;  // said once, then empty
};

struct ReactorLimits {
  std::size_t connectionsPerUser = 128;
  // Each user's bound of each share that the server counts.
  std::vector<std::size_t> shares;
};

// Run on one thread; Stop, Resume, Take and Give from any thread.
class SocketReactor {
 public:
  // The connection of an admitted peer; null refuses the peer, whose socket then closes unread.
  using Admit = std::function<std::shared_ptr<ReactorConnection>(
      UniqueFd socket, const PeerCredentials& peer, ConnectionId id)>;

  // Serves `listener`, a listening socket that outlives the reactor (made non-blocking here).
  SocketReactor(int listener, ReactorLimits limits);
  SocketReactor(const SocketReactor&) = delete;
  SocketReactor& operator=(const SocketReactor&) = delete;
  ~SocketReactor();

  // False when the reactor could not be made.
  explicit operator bool() const noexcept { return static_cast<bool>(poller_); }

  // Serves until Stop; every connection has Ended when it returns.
  void Run(const Admit& admit);
  // Run returns soon, or at once when it starts later.
  void Stop();
  // Watches a paused connection again and lets it read at once; nothing for one that has ended.
  void Resume(ConnectionId id);
  // Takes `amount` of the user's share when it has room (an amount over the whole bound when the
  // user holds none of it); otherwise `waiter` is resumed the next time the user gives some of
  // that share back, and nothing is taken.
  bool Take(uid_t user, std::size_t share, std::size_t amount, ConnectionId waiter);
  void Give(uid_t user, std::size_t share, std::size_t amount);

 private:
  struct Watched {
    std::shared_ptr<ReactorConnection> connection;
    uid_t user = 0;
    bool paused = false;
  };
  struct UserLoad {
    std::size_t connections = 0;
    std::vector<std::size_t> held;
    std::vector<std::set<ConnectionId>> waiters;  // by share
  };

  // Takes the peers that wait, a round's worth; how the last try went (Later when none waits any
  // more or the round is over; with a Shortage the peer waits in the backlog until there are
  // descriptors again).
  AcceptStatus AcceptWaiting(const Admit& admit);
  // Lets a watched connection read what it may, and watches it again, pauses it or ends it as it
  // answers; nothing for one that has ended or is paused.
  void Serve(ConnectionId id);
  void Watch(int descriptor, ConnectionId id);
  void Unwatch(int descriptor);
  void End(ConnectionId id);
  // Under mutex_: the user's load, made when missing.
  UserLoad& LoadOf(uid_t user);
  // Under mutex_: forgets a user that holds nothing.
  void ForgetIfIdle(uid_t user);
  // Under mutex_.
  void WakeLocked();

  const int listener_;
  UniqueFd poller_;
  UniqueFd wake_;
  const ReactorLimits limits_;

  std::mutex mutex_;
  bool stopping_ = false;              // guarded by mutex_
  std::vector<ConnectionId> resumed_;  // guarded by mutex_
  std::map<uid_t, UserLoad> users_;    // guarded by mutex_

  std::map<ConnectionId, Watched> connections_;  // the running thread's
  ConnectionId lastId_ = kFirstConnection - 1;   // the running thread's

  static constexpr ConnectionId kListener = 0;
  static constexpr ConnectionId kWake = 1;
  static constexpr ConnectionId kFirstConnection = 2;
};

}  // namespace platform::detail
