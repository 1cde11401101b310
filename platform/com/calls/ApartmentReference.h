#pragma once

// A reference, held by a proxy on another thread of this process, to an object of a
// single-threaded apartment: each call runs in that apartment while the caller waits (serving its
// own apartment, if it has one), and the object's last release runs there too. Any thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/Apartment.h"
#include "platform/com/CallInterface.h"
#include "platform/com/calls/LayerMarshaller.h"

namespace platform::calls {

class ApartmentReference final : public RemoteObject {
 public:
  // A proxy for `iid` of `object`, whose apartment is `home` (one reference for the caller).
  static HRESULT Make(CallLayerCore& core, ComPtr<IUnknown> object,
                      std::shared_ptr<CallDispatcher> home, REFIID iid, void** proxy);

  ApartmentReference(CallLayerCore& core, ComPtr<IUnknown> object, ComPtr<IUnknown> target,
                     std::shared_ptr<CallDispatcher> home, const IID& iid,
                     CallInterface::StubFunction stub);
  ApartmentReference(const ApartmentReference&) = delete;
  ApartmentReference& operator=(const ApartmentReference&) = delete;
  ~ApartmentReference() override;

  const IID& Iid() const noexcept override { return m_iid; }
  HRESULT PassOn(REFIID iid, std::uint64_t anchor, wire::ObjectReference& reference) override;
  HRESULT Call(std::uint32_t method, std::vector<wire::Value> in,
               std::vector<wire::Value>& out) override;
  HRESULT QueryInterface(REFIID iid, std::unique_ptr<RemoteObject>& other) override;
  ReferenceMarshaller& Marshaller() noexcept override { return m_marshaller; }

 private:
  static HRESULT Refer(CallLayerCore& core, ComPtr<IUnknown> object,
                       std::shared_ptr<CallDispatcher> home, REFIID iid,
                       std::unique_ptr<RemoteObject>& reference);

  CallLayerCore& m_core;
  ComPtr<IUnknown> m_object;
  ComPtr<IUnknown> m_target;  // the interface `m_iid` of the object, as its stub takes it
  std::shared_ptr<CallDispatcher> m_home;
  IID m_iid;
  CallInterface::StubFunction m_stub;
  LayerMarshaller m_marshaller;
};

}  // namespace platform::calls
