#include "platform/com/calls/RemoteReference.h"

namespace platform::calls {

using wire::Message;
using wire::MessageKind;

RemoteReference::RemoteReference(CallLayerCore& core, std::shared_ptr<ClientConnection> connection,
                                 std::string exporter, std::uint64_t object, const IID& iid)
    : m_connection(std::move(connection)),
      m_exporter(std::move(exporter)),
      m_object(object),
      m_iid(iid),
      m_marshaller(core, m_connection->Anchor()),
      m_core(core) {}

RemoteReference::~RemoteReference() {
  Message release;
  release.kind = MessageKind::Release;
  release.object = m_object;
  release.method = 1;
  m_connection->Post(release);
}

HRESULT RemoteReference::PassOn(REFIID iid, std::uint64_t anchor,
                                wire::ObjectReference& reference) {
  // Back to its exporter over this reference's own connection: held there already.
  if (anchor == m_connection->Anchor()) {
    reference = {m_exporter, m_object, iid, 0};
    return S_OK;
  }
  Message grant;
  grant.kind = MessageKind::Grant;
  grant.object = m_object;
  Message reply;
  if (const HRESULT hr = Exchange(std::move(grant), reply); FAILED(hr)) return hr;
  reference = {m_exporter, m_object, iid, reply.token};
  return S_OK;
}

HRESULT RemoteReference::Call(std::uint32_t method, std::vector<wire::Value> in,
                              std::vector<wire::Value>& out) {
  Message call;
  call.kind = MessageKind::Call;
  call.object = m_object;
  call.iid = m_iid;
  call.method = method;
  call.values = std::move(in);
  Message reply;
  if (const HRESULT hr = m_connection->Request(std::move(call), reply); FAILED(hr)) return hr;
  out = std::move(reply.values);
  return reply.result;
}

HRESULT RemoteReference::QueryInterface(REFIID iid, std::unique_ptr<RemoteObject>& other) {
  Message query;
  query.kind = MessageKind::QueryInterface;
  query.object = m_object;
  query.iid = iid;
  Message reply;
  if (const HRESULT hr = Exchange(std::move(query), reply); FAILED(hr)) return hr;
  other = std::make_unique<RemoteReference>(m_core, m_connection, m_exporter, m_object, iid);
  return S_OK;
}

HRESULT RemoteReference::Exchange(Message request, Message& reply) {
  if (const HRESULT hr = m_connection->Request(std::move(request), reply); FAILED(hr)) return hr;
  return reply.result;
}

}  // namespace platform::calls
