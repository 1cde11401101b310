#pragma once

// One client process connected to this one: its requests, and the references it holds.
//
// The reactor's thread reads its frames (Readable, Ended), each only once the user's shares have
// room for it (a long frame's bytes before its body is read, then a request), and hands them to
// the workers or to the object's apartment, which answer them; each request gives its shares back
// once answered. What the client held is given back on a worker once it has gone.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "platform/com/Wire.h"
#include "platform/com/calls/LayerMarshaller.h"
#include "platform/kernel/KernelHandle.h"
#include "platform/kernel/Posix.h"
#include "platform/kernel/SocketReactor.h"

namespace platform::calls {

// The shares of a user's requests that the reactor counts.
inline constexpr std::size_t kRequestShare = 0;  // requests read and not yet answered
inline constexpr std::size_t kByteShare = 1;     // bytes of their long frames
// Each user's bounds: requests enough for calls that wait on callbacks several deep, and one
// frame as long as any may be. A frame up to kShortFrame takes none of the bytes, so that short
// calls never wait for a long frame that comes slowly; a connection reads one frame at a time, so
// short frames hold at most that much a connection.
inline constexpr std::size_t kConnectionsPerUser = 128;
inline constexpr std::size_t kRequestsPerUser = 32;
inline constexpr std::size_t kBytesPerUser = wire::kMaxBodyLength;
inline constexpr std::size_t kShortFrame = 64 * 1024;
// How many frames one turn of a connection reads before the others get theirs.
inline constexpr int kFramesPerTurn = 16;

class ServerConnection final : public detail::ReactorConnection,
                               public std::enable_shared_from_this<ServerConnection> {
 public:
  ServerConnection(CallLayerCore& core, detail::UniqueFd socket, uid_t user,
                   detail::ConnectionId id);
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // Whether the client holds a reference to the object. Any thread.
  bool Holds(std::uint64_t object);
  // One more reference for the client. Any thread.
  void Hold(std::uint64_t object);

  int Descriptor() const noexcept override { return descriptor_; }
  Next Readable() override;
  void Ended() noexcept override;

 private:
  struct HeldRequest;

  // Reads the next frame as far as the socket has it: its length, then (once the user's bytes
  // have room for it) its body, decoded into read_ when whole.
  Next ReadFrame();
  // Hands the request to the object's apartment (calls and queries) or to the workers.
  void Dispatch(std::shared_ptr<HeldRequest> request);
  // Gives back what the client held and what travelled through it. On a worker.
  void GiveBack();
  void Refuse(const wire::Message& request, HRESULT result);
  // Sends the reply and wakes the caller that waits for it, also whenever the socket is full.
  void Reply(const wire::Message& reply, const wire::Message& request);
  ObjectRef CallerWake(const wire::Message& request) const;
  void Drop(std::uint64_t object, std::uint64_t count);
  // The request's answer, in the apartment or on the worker that Dispatch chose.
  void Answer(wire::Message& request);
  HRESULT Handle(wire::Message& request, wire::Message& reply);

  CallLayerCore& core_;
  const int descriptor_;
  detail::UniqueFd socket_;  // reset, under socketLife_ alone, once the reactor has let go
  std::shared_mutex socketLife_;
  const uid_t user_;
  const detail::ConnectionId id_;
  std::uint64_t anchor_;
  LayerMarshaller marshaller_;
  std::mutex sendMutex_;
  std::mutex mutex_;
  std::map<std::uint64_t, std::uint64_t> held_;  // object → references this client holds

  // The reactor's thread alone: the frame being read.
  std::byte header_[sizeof(std::uint32_t)] = {};
  std::size_t headerRead_ = 0;
  std::size_t frameLength_ = 0;  // 0 until the length has been read
  bool reserved_ = false;        // the user's bytes are taken for the frame read, or being read
  std::vector<std::byte> body_;
  std::optional<wire::Message> read_;  // whole, waiting for the user's request share
};

}  // namespace platform::calls
