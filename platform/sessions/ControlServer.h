#pragma once

// Serves the callers of a manager's control socket. One thread watches every caller, so that an
// idle caller costs a descriptor and no thread; each request runs on a thread of a pool while
// its caller's connection waits for the answer. A user holds at most so many connections and has
// at most so many requests answered at once; what is over waits, so one user's callers never
// hold up another's.

#include <functional>
#include <memory>
#include <string>

#include "platform/kernel/PeerSocket.h"
#include "platform/kernel/SocketReactor.h"
#include "platform/kernel/WorkerPool.h"
#include "platform/sessions/ControlChannel.h"

namespace platform {

// Run by one thread; Stop from any thread, also from a caller's request.
class ControlServer {
 public:
  // What the manager answers one caller, request after request; one request at a time.
  class Caller {
   public:
    struct Answer {
      std::string reply;
      bool stop = false;  // the server stops once the reply is sent
    };
    virtual ~Caller() = default;
    virtual Answer Respond(const std::string& request) = 0;
  };
  // The caller of a peer that connects, told before anything of the peer is read; null refuses
  // the peer, whose connection closes unread.
  using Admit = std::function<std::unique_ptr<Caller>(const PeerCredentials& peer)>;
  // A caller that `respond` answers, keeping what it needs of the caller itself.
  static std::unique_ptr<Caller> AnsweredBy(
      std::function<Caller::Answer(const std::string& request)> respond);

  // Each user's bounds.
  static constexpr std::size_t kConnectionsPerUser = 64;
  static constexpr std::size_t kRequestsPerUser = 8;

  explicit ControlServer(ControlListener listener);
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;
  ~ControlServer();

  // Serves callers until Stop; every request has been answered or dropped, and every thread of
  // the server joined, when it returns.
  void Run(const Admit& admit);
  void Stop();

 private:
  ControlListener listener_;
  detail::SocketReactor reactor_;
  detail::WorkerPool workers_;
};

}  // namespace platform
