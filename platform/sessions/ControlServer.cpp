/*
 * Connects a ControlServer's listener, a socket reactor and a worker pool. The reactor admits each
 * peer through the Admit callback and wraps an admitted one in a ControlClient. On the reactor
 * thread the client takes one request off its socket and hands it to a worker, then stops being
 * watched until the worker has sent the answer and resumed it. The reactor's per-user count in
 * share kRequests bounds how many of one user's requests are in hand at once. Each client's
 * connection sits behind a mutex because the reactor thread reads and closes it while a worker
 * writes to it.
 */
#include "platform/sessions/ControlServer.h"

#include <sys/socket.h>

#include <mutex>

namespace platform {
namespace {

using detail::ConnectionId;
using detail::ReactorConnection;

// Index 0 of the per-user shares the constructor passes to the reactor, {kRequestsPerUser}.
constexpr std::size_t kRequests = 0;  // the reactor's share that counts requests in hand

// One caller: its next request is read once the one before has been answered.
class ControlClient final : public ReactorConnection,
                            public std::enable_shared_from_this<ControlClient> {
 public:
  ControlClient(ControlServer& server, detail::SocketReactor& reactor, detail::WorkerPool& workers,
                ControlConnection connection, uid_t user, ConnectionId id,
                std::unique_ptr<ControlServer::Caller> caller)
      : server_(server),
        reactor_(reactor),
        workers_(workers),
        descriptor_(connection.Descriptor()),
        connection_(std::move(connection)),
        user_(user),
        id_(id),
        caller_(std::move(caller)) {}

  int Descriptor() const noexcept override { return descriptor_; }

  // A unit of the user's request share is taken before anything is read, so a request is only read
  // once there is room to answer it; after queueing the answer, Pause keeps a second request of
  // this caller unread until Answer resumes it.
  Next Readable() override {
    if (!reactor_.Take(user_, kRequests, 1, id_)) {
      return Next::Pause;  // resumed when another request of the user has been answered
    }
    bool ended = false;
    std::optional<std::string> request;
    {
      const std::scoped_lock lock(mutex_);
      request = connection_.ReceiveWaiting(ended);
    }
    if (!request) {
      // Nothing was read, so the unit goes back; End drops a caller that has gone or sent too long
      // a message, and Watch waits for more bytes.
      reactor_.Give(user_, kRequests, 1);
      return ended ? Next::End : Next::Watch;
    }
    // The shared pointer keeps the client alive on the worker even if the reactor lets go of it
    // meanwhile.
    workers_.Queue(
        [self = shared_from_this(), request = std::move(*request)] { self->Answer(request); });
    return Next::Pause;
  }

  void Ended() noexcept override {
    // A request still in hand finds the connection closed; its caller has gone.
    const std::scoped_lock lock(mutex_);
    // Replacing the connection closes the socket under the mutex, so a worker's later Send finds
    // an empty connection rather than a descriptor that is being closed.
    connection_ = ControlConnection();
  }

 private:
  void Answer(const std::string& request) {
    const ControlServer::Caller::Answer answer = caller_->Respond(request);
    {
      const std::scoped_lock lock(mutex_);
      connection_.Send(answer.reply);
    }
    // The stop comes after the send, so the reply that asked for it goes out first.
    if (answer.stop) {
      server_.Stop();
    }
    // The unit is given back before the resume, so the Readable that the resume leads to can take
    // it again.
    reactor_.Give(user_, kRequests, 1);
    reactor_.Resume(id_);
  }

  ControlServer& server_;
  detail::SocketReactor& reactor_;
  detail::WorkerPool& workers_;
  // Copied at construction so that Descriptor needs no lock and still answers after Ended has
  // emptied connection_.
  const int descriptor_;
  std::mutex mutex_;
  ControlConnection connection_;  // guarded by mutex_; closed once the reactor has let go
  const uid_t user_;
  const ConnectionId id_;
  const std::unique_ptr<ControlServer::Caller> caller_;  // one request at a time
};

}  // namespace

std::unique_ptr<ControlServer::Caller> ControlServer::AnsweredBy(
    std::function<Caller::Answer(const std::string& request)> respond) {
  class Answering final : public Caller {
   public:
    explicit Answering(std::function<Answer(const std::string&)> respond)
        : respond_(std::move(respond)) {}
    Answer Respond(const std::string& request) override { return respond_(request); }

   private:
    std::function<Answer(const std::string&)> respond_;
  };
  return std::make_unique<Answering>(std::move(respond));
}

// listener_ is initialized before reactor_, which is handed the listener's descriptor and each
// user's bounds.
ControlServer::ControlServer(ControlListener listener)
    : listener_(std::move(listener)),
      reactor_(listener_.Descriptor(), {kConnectionsPerUser, {kRequestsPerUser}}) {}

ControlServer::~ControlServer() {
  Stop();
  workers_.Stop();
}

void ControlServer::Run(const Admit& admit) {
  reactor_.Run([this, &admit](detail::UniqueFd socket, const PeerCredentials& peer,
                              ConnectionId id) -> std::shared_ptr<ReactorConnection> {
    std::unique_ptr<Caller> caller = admit(peer);
    if (!caller) {
      // A null caller refuses the peer; nothing of its connection is read.
      return nullptr;
    }
    return std::make_shared<ControlClient>(*this, reactor_, workers_,
                                           ControlConnection(std::move(socket)), peer.uid, id,
                                           std::move(caller));
  });
  // Once the reactor returns, the pool is stopped, so every queued answer has run or been dropped
  // before Run returns.
  workers_.Stop();
}

void ControlServer::Stop() { reactor_.Stop(); }

}  // namespace platform
