#pragma once

// One reference to an object of another process, as one proxy holds it: its calls go over the
// process's connection to the exporter, and its release is posted there when the proxy lets it
// go. Any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/CallInterface.h"
#include "platform/com/calls/ClientConnection.h"
#include "platform/com/calls/LayerMarshaller.h"

namespace platform::calls {

class RemoteReference final : public RemoteObject {
 public:
  RemoteReference(CallLayerCore& core, std::shared_ptr<ClientConnection> connection,
                  std::string exporter, std::uint64_t object, const IID& iid);
  ~RemoteReference() override;

  const IID& Iid() const noexcept override { return m_iid; }
  // The exporter grants the reference, anchored to its side of the connection.
  HRESULT PassOn(REFIID iid, std::uint64_t anchor, wire::ObjectReference& reference) override;
  HRESULT Call(std::uint32_t method, std::vector<wire::Value> in,
               std::vector<wire::Value>& out) override;
  HRESULT QueryInterface(REFIID iid, std::unique_ptr<RemoteObject>& other) override;
  ReferenceMarshaller& Marshaller() noexcept override { return m_marshaller; }

 private:
  HRESULT Exchange(wire::Message request, wire::Message& reply);

  std::shared_ptr<ClientConnection> m_connection;
  std::string m_exporter;
  std::uint64_t m_object;
  IID m_iid;
  LayerMarshaller m_marshaller;
  CallLayerCore& m_core;
};

}  // namespace platform::calls
