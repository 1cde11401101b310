/*
 * Each request goes over the shared connection and waits for its reply; Exchange folds a failed
 * transport and the exporter's result into one HRESULT. The destructor posts, with no reply, the
 * release of the one reference this proxy holds there.
 */
#include "platform/com/calls/RemoteReference.h"

namespace platform::calls {

using wire::Message;
using wire::MessageKind;

RemoteReference::RemoteReference(CallLayerCore& core, std::shared_ptr<ClientConnection> connection,
                                 std::string exporter, std::uint64_t object, const IID& iid)
    : connection_(std::move(connection)),
      exporter_(std::move(exporter)),
      object_(object),
      iid_(iid),
      marshaller_(core, connection_->Anchor()),
      core_(core) {}

RemoteReference::~RemoteReference() {
  Message release;
  release.kind = MessageKind::Release;
  release.object = object_;
  // The exporter reads `method` as the count of references to drop.
  release.method = 1;
  connection_->Post(release);
}

HRESULT RemoteReference::PassOn(REFIID iid, std::uint64_t anchor,
                                wire::ObjectReference& reference) {
  // Back to its exporter over this reference's own connection: held there already.
  if (anchor == connection_->Anchor()) {
    // Token 0: there is no grant to claim.
    reference = {exporter_, object_, iid, 0};
    return S_OK;
  }
  Message grant;
  grant.kind = MessageKind::Grant;
  grant.object = object_;
  Message reply;
  if (const HRESULT hr = Exchange(std::move(grant), reply); FAILED(hr)) {
    return hr;
  }
  // The receiver claims the exporter's grant with this token.
  reference = {exporter_, object_, iid, reply.token};
  return S_OK;
}

HRESULT RemoteReference::Call(std::uint32_t method, std::vector<wire::Value> in,
                              std::vector<wire::Value>& out) {
  Message call;
  call.kind = MessageKind::Call;
  call.object = object_;
  call.iid = iid_;
  call.method = method;
  call.values = std::move(in);
  Message reply;
  if (const HRESULT hr = connection_->Request(std::move(call), reply); FAILED(hr)) {
    return hr;
  }
  // The out values are taken even when the exporter's result is a failure.
  out = std::move(reply.values);
  return reply.result;
}

HRESULT RemoteReference::QueryInterface(REFIID iid, std::unique_ptr<RemoteObject>& other) {
  Message query;
  query.kind = MessageKind::QueryInterface;
  query.object = object_;
  query.iid = iid;
  Message reply;
  if (const HRESULT hr = Exchange(std::move(query), reply); FAILED(hr)) {
    return hr;
  }
  // The exporter added a reference held for this connection; the new proxy shares the connection
  // and object number, and releases that reference when it is destroyed.
  other = std::make_unique<RemoteReference>(core_, connection_, exporter_, object_, iid);
  return S_OK;
}

HRESULT RemoteReference::Exchange(Message request, Message& reply) {
  if (const HRESULT hr = connection_->Request(std::move(request), reply); FAILED(hr)) {
    return hr;
  }
  return reply.result;
}

}  // namespace platform::calls
