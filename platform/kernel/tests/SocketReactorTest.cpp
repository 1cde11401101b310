// The reactor's shares: a connection that has read a request and waits for its user's share to
// have room must be served once the share has room again, even when its peer, waiting for the
// answer, says nothing more.

#include "platform/kernel/SocketReactor.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/Root.h"

namespace {

using platform::detail::ConnectionId;
using platform::detail::ReactorConnection;
using platform::detail::SocketReactor;
using platform::detail::UniqueFd;

// What the connections did, in order; any thread.
class Notes {
 public:
  void Add(std::string note) {
    {
      const std::scoped_lock lock(m_mutex);
      m_notes.push_back(std::move(note));
    }
    m_added.notify_all();
  }
  // Whether `note` is among them within a bound that only a failing test reaches.
  bool Await(const std::string& note) {
    std::unique_lock lock(m_mutex);
    return m_added.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::find(m_notes.begin(), m_notes.end(), note) != m_notes.end();
    });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_added;
  std::vector<std::string> m_notes;  // guarded by m_mutex
};

// Each byte its peer sends is a request that takes one of the user's share 0 for as long as the
// test says; without room it keeps the byte it has read and pauses.
class ByteRequests final : public ReactorConnection {
 public:
  ByteRequests(UniqueFd socket, SocketReactor& reactor, uid_t user, ConnectionId id, Notes& notes)
      : m_socket(std::move(socket)), m_reactor(reactor), m_user(user), m_id(id), m_notes(notes) {}

  int Descriptor() const noexcept override { return m_socket.Get(); }
  Next Readable() override {
    if (!m_held) {
      char byte = 0;
      const ssize_t got = recv(m_socket.Get(), &byte, 1, MSG_DONTWAIT);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return Next::Watch;
      }
      if (got <= 0) {
        return Next::End;
      }
      m_held = byte;
    }
    if (!m_reactor.Take(m_user, 0, 1, m_id)) {
      m_notes.Add(std::string("paused ") + *m_held);
      return Next::Pause;
    }
    m_notes.Add(std::string("served ") + *m_held);
    m_held.reset();
    return Next::Watch;
  }
  void Ended() noexcept override { m_socket.Reset(); }

 private:
  UniqueFd m_socket;
  SocketReactor& m_reactor;
  uid_t m_user;
  ConnectionId m_id;
  Notes& m_notes;
  std::optional<char> m_held;  // the reactor's thread's
};

UniqueFd Connect(const sockaddr_un& address) {
  UniqueFd client(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (connect(client.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return {};
  }
  return client;
}

TEST(SocketReactor, ARequestReadBeforeItsSharePausedIsServedWhenTheShareHasRoom) {
  const std::filesystem::path path = platform::PlatformRoot() / "reactor.socket";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener.Get(), 8), 0);

  // One request of the user at a time.
  SocketReactor reactor(listener.Get(), {8, {1}});
  ASSERT_TRUE(reactor);
  Notes notes;
  std::thread serving([&] {
    reactor.Run([&](UniqueFd socket, const platform::PeerCredentials& peer,
                    ConnectionId id) -> std::shared_ptr<ReactorConnection> {
      return std::make_shared<ByteRequests>(std::move(socket), reactor, peer.uid, id, notes);
    });
  });

  const UniqueFd first = Connect(address);
  ASSERT_EQ(write(first.Get(), "a", 1), 1);
  EXPECT_TRUE(notes.Await("served a"));
  // The second peer's request is read, finds the share full, and its peer waits in silence.
  const UniqueFd second = Connect(address);
  ASSERT_EQ(write(second.Get(), "b", 1), 1);
  EXPECT_TRUE(notes.Await("paused b"));
  // The first request is answered.
  reactor.Give(getuid(), 0, 1);
  EXPECT_TRUE(notes.Await("served b"));

  reactor.Stop();
  serving.join();
  std::filesystem::remove(path);
}

}  // namespace
