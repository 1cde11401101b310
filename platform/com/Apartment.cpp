/*
 * Tracks each thread's apartment (its kind and a count of nested initializations), records the
 * process's call security once, and carries interface pointers between threads in one-shot
 * streams. CoInitializeEx enters a single-threaded apartment only on a thread's first call. The
 * balancing last CoUninitialize, or the end of the thread, leaves it. CurrentApartmentDispatcher
 * exposes that apartment, and CoMarshalInterThreadInterfaceInStream uses it to choose how a
 * pointer travels. CoGetInterfaceAndReleaseStream then takes the pointer out once.
 */
#include "platform/com/Apartment.h"

#include <string>
#include <utility>

#include "platform/base/NoDestructor.h"
#include "platform/com/CallInterface.h"
#include "platform/com/CallLayer.h"
#include "platform/com/Object.h"
#include "platform/com/SingleThreadedApartment.h"

namespace platform {

namespace {

enum class ApartmentKind { None, SingleThreaded, MultiThreaded };

// The apartment of one thread; used by that thread only. A thread that ends inside its
// single-threaded apartment leaves it.
struct ThreadApartment {
  ThreadApartment() = default;
  ThreadApartment(const ThreadApartment&) = delete;
  ThreadApartment& operator=(const ThreadApartment&) = delete;
  ~ThreadApartment() { Leave(); }
  // Resets all three fields so a later CoInitializeEx starts afresh. Calling it again, as the
  // destructor does after CoUninitialize, does nothing more because the apartment is already null.
  void Leave() {
    if (apartment != nullptr) {
      apartment->Leave();
    }
    apartment = nullptr;
    kind = ApartmentKind::None;
    count = 0;
  }

  ApartmentKind kind = ApartmentKind::None;
  std::uint32_t count = 0;
  std::shared_ptr<detail::SingleThreadedApartment> apartment;
};

thread_local ThreadApartment t_apartment;

// The stream of one interface pointer between threads: it keeps the object alive until taken.
// An object that may be called from any thread travels itself; one of a single-threaded
// apartment travels as a reference that the taking thread turns into a proxy calling into it.
class CInterfaceStream final : public ComObject<IStream> {
 public:
  explicit CInterfaceStream(ComPtr<IUnknown> object) : object_(std::move(object)) {}
  explicit CInterfaceStream(std::string reference) : reference_(std::move(reference)) {}
  CInterfaceStream(const CInterfaceStream&) = delete;
  CInterfaceStream& operator=(const CInterfaceStream&) = delete;
  // A stream released without being taken still withdraws its published reference here.
  ~CInterfaceStream() override {
    if (!reference_.empty()) {
      RevokeReference(reference_);
    }
  }
  // Works only once: the reference is revoked and cleared whatever the unmarshal returned, and the
  // object is moved out. A second call finds both empty and answers E_UNEXPECTED.
  HRESULT Take(REFIID iid, void** object) {
    if (!reference_.empty()) {
      const HRESULT hr = UnmarshalReference(reference_, iid, object);
      RevokeReference(std::exchange(reference_, {}));
      return hr;
    }
    if (object_ == nullptr) {
      return E_UNEXPECTED;
    }
    const ComPtr<IUnknown> taken = std::move(object_);
    return taken->QueryInterface(iid, object);
  }

 private:
  ComPtr<IUnknown> object_;
  std::string reference_;
};

// Any object that answers IRemoteIdentity counts as a proxy.
bool IsProxy(IUnknown* object) {
  ComPtr<IRemoteIdentity> proxy;
  return SUCCEEDED(object->QueryInterface(IidOf<IRemoteIdentity>, proxy.put_void()));
}

}  // namespace

// Null for a thread in the multithreaded apartment or in none.
std::shared_ptr<CallDispatcher> CurrentApartmentDispatcher() { return t_apartment.apartment; }

}  // namespace platform

HRESULT CoInitializeEx(void* /*reserved*/, std::uint32_t flags) {
  using platform::ApartmentKind;
  const ApartmentKind wanted = (flags & COINIT_APARTMENTTHREADED) != 0
                                   ? ApartmentKind::SingleThreaded
                                   : ApartmentKind::MultiThreaded;
  platform::ThreadApartment& apartment = platform::t_apartment;
  // A repeated call of the same kind only counts. For example, two apartment-threaded calls answer
  // S_OK then S_FALSE, and two CoUninitialize calls are needed to leave. A call of the other kind
  // fails and leaves the count as it was.
  if (apartment.count > 0) {
    if (apartment.kind != wanted) {
      return RPC_E_CHANGED_MODE;
    }
    ++apartment.count;
    return S_FALSE;
  }
  // The multithreaded kind needs no apartment object, only the kind and the count.
  if (wanted == ApartmentKind::SingleThreaded) {
    apartment.apartment = platform::detail::SingleThreadedApartment::Enter();
    if (apartment.apartment == nullptr) {
      return E_OUTOFMEMORY;
    }
  }
  apartment.kind = wanted;
  apartment.count = 1;
  return S_OK;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

namespace {

struct ProcessSecurityRecord {
  std::mutex mutex;
  std::optional<platform::ProcessCallSecurity> security;
};

ProcessSecurityRecord& TheProcessSecurity() {
  static NoDestructor<ProcessSecurityRecord> record;
  return *record;
}

}  // namespace

HRESULT CoInitializeSecurity(void* securityDescriptor, std::int32_t authenticationServiceCount,
                             void* authenticationServices, void* /*reserved1*/,
                             DWORD authenticationLevel, DWORD impersonationLevel, void* authList,
                             DWORD capabilities, void* /*reserved3*/) {
  // Only null descriptors, service lists and authentication lists are accepted.
  if (securityDescriptor != nullptr || authenticationServiceCount > 0 ||
      authenticationServices != nullptr || authList != nullptr) {
    return E_INVALIDARG;
  }
  ProcessSecurityRecord& record = TheProcessSecurity();
  const std::lock_guard lock(record.mutex);
  // The first successful call fixes the security; any later call fails, even one with the same
  // values.
  if (record.security) {
    return RPC_E_TOO_LATE;
  }
  record.security =
      platform::ProcessCallSecurity{authenticationLevel, impersonationLevel, capabilities};
  return S_OK;
}

// Empty until CoInitializeSecurity has succeeded.
std::optional<platform::ProcessCallSecurity> platform::ProcessSecurity() {
  ProcessSecurityRecord& record = TheProcessSecurity();
  const std::lock_guard lock(record.mutex);
  return record.security;
}

void CoUninitialize() {
  platform::ThreadApartment& apartment = platform::t_apartment;
  // An unbalanced call is ignored, so the count never wraps below zero.
  if (apartment.count == 0) {
    return;
  }
  if (--apartment.count == 0) {
    apartment.Leave();
  }
}

HRESULT CoMarshalInterThreadInterfaceInStream(REFIID iid, IUnknown* object, IStream** stream) {
  if (object == nullptr || stream == nullptr) {
    return E_POINTER;
  }
  *stream = nullptr;
  platform::ComPtr<IUnknown> asked;
  if (const HRESULT hr = object->QueryInterface(iid, asked.put_void()); FAILED(hr)) {
    return hr;
  }
  // Objects outside single-threaded apartments and proxies may be called from any thread.
  if (platform::CurrentApartmentDispatcher() == nullptr || platform::IsProxy(asked.get())) {
    *stream = platform::MakeObject<platform::CInterfaceStream>(std::move(asked)).Detach();
    return S_OK;
  }
  // A single-threaded apartment's object travels as a published reference. The taking thread
  // unmarshals it into a proxy that calls back into this apartment.
  std::string reference;
  if (const HRESULT hr = platform::PublishReference(asked.get(), iid, reference); FAILED(hr)) {
    return hr;
  }
  *stream = platform::MakeObject<platform::CInterfaceStream>(std::move(reference)).Detach();
  return S_OK;
}

HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, REFIID iid, void** object) {
  if (stream == nullptr || object == nullptr) {
    return E_POINTER;
  }
  *object = nullptr;
  platform::ComPtr<IStream> owned;
  owned.Attach(stream);  // released whatever happens
  // A stream that this file did not make is rejected, though it has still been released.
  auto* ours = dynamic_cast<platform::CInterfaceStream*>(stream);
  if (ours == nullptr) {
    return E_INVALIDARG;
  }
  return ours->Take(iid, object);
}
