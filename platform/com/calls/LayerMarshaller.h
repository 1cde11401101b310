#pragma once

// The marshaller of the messages that go over one connection: local objects are exported with a
// grant anchored to it, proxies pass on their original reference. A reference that travels
// between the connection's two ends needs no grant: an object of the exporter's that a reply
// hands to its client is held for the client at once (`peer`, the exporter's end), and an object
// that the client passes back to its exporter is one the client holds there; such a reference
// carries no token, and each end checks it against the connection it came over. Used on the
// thread that marshals a call or its reply.

#include <cstdint>

#include "platform/com/CallInterface.h"

namespace platform::calls {

class CallLayerCore;
class ServerConnection;

class LayerMarshaller final : public ReferenceMarshaller {
 public:
  LayerMarshaller(CallLayerCore& core, std::uint64_t anchor, ServerConnection* peer = nullptr)
      : m_core(core), m_anchor(anchor), m_peer(peer) {}
  HRESULT Export(IUnknown* object, REFIID iid, wire::ObjectReference& reference) override;
  HRESULT Import(const wire::ObjectReference& reference, REFIID iid, void** object) override;

 private:
  CallLayerCore& m_core;
  std::uint64_t m_anchor;
  ServerConnection* m_peer;
};

}  // namespace platform::calls
