/*
 * Turns an object into a reference for this marshaller's connection, and a reference back into an
 * object, through the core.
 */
#include "platform/com/calls/LayerMarshaller.h"

#include "platform/com/Apartment.h"
#include "platform/com/calls/CallLayerCore.h"

namespace platform::calls {

HRESULT LayerMarshaller::Export(IUnknown* object, REFIID iid, wire::ObjectReference& reference) {
  // A proxy passes on its exporter's reference instead of being exported itself from this process.
  if (ComPtr<IRemoteIdentity> proxy;
      SUCCEEDED(object->QueryInterface(IidOf<IRemoteIdentity>, proxy.put_void()))) {
    return proxy->Remote().PassOn(iid, m_anchor, reference);
  }
  return m_core.ExportLocal(object, iid, CurrentApartmentDispatcher(), m_anchor, false, reference,
                            m_peer);
}

HRESULT LayerMarshaller::Import(const wire::ObjectReference& reference, REFIID iid, void** object) {
  return m_core.Import(reference, iid, object, m_anchor, m_peer);
}

}  // namespace platform::calls
