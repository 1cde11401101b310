#include "platform/com/calls/LayerMarshaller.h"

#include "platform/com/Apartment.h"
#include "platform/com/calls/CallLayerCore.h"

namespace platform::calls {

HRESULT LayerMarshaller::Export(IUnknown* object, REFIID iid, wire::ObjectReference& reference) {
  if (ComPtr<IRemoteIdentity> proxy;
      SUCCEEDED(object->QueryInterface(IidOf<IRemoteIdentity>, proxy.put_void()))) {
    return proxy->Remote().PassOn(iid, anchor_, reference);
  }
  return core_.ExportLocal(object, iid, CurrentApartmentDispatcher(), anchor_, false, reference,
                           peer_);
}

HRESULT LayerMarshaller::Import(const wire::ObjectReference& reference, REFIID iid, void** object) {
  return core_.Import(reference, iid, object, anchor_, peer_);
}

}  // namespace platform::calls
