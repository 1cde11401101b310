/*
 * Lets a thread call an object that lives in another single-threaded apartment of the same
 * process. Make and QueryInterface both go through Refer, which finds the interface's stub and
 * queries the object for the interface; Make then wraps the reference in a proxy. Each Call hands
 * the stub's work to the home dispatcher as a task and parks the caller on a shared PendingCall
 * until an answer is recorded. The destructor moves the held pointers into a task for the home
 * dispatcher.
 */
#include "platform/com/calls/ApartmentReference.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/com/calls/CallLayerCore.h"
#include "platform/com/calls/RunOrRefuse.h"

namespace platform::calls {

namespace {

// The answer of one call, and the apartment its caller serves while it waits.
struct PendingCall {
  explicit PendingCall(CallDispatcher* caller) : waiter(caller) {}
  // Result and values are stored under the mutex before the notify, so a waiter that sees `result`
  // set also sees `out`; Wake makes a serving apartment check its predicate again.
  void Finish(HRESULT answer, std::vector<wire::Value> values) {
    const std::scoped_lock lock(mutex);
    result = answer;
    out = std::move(values);
    finished.notify_all();
    if (waiter != nullptr) {
      waiter->Wake();
    }
  }

  std::mutex mutex;
  std::condition_variable finished;
  std::optional<HRESULT> result;  // guarded by mutex
  std::vector<wire::Value> out;   // guarded by mutex
  // Null when the caller is in no apartment; then only `finished` is notified.
  CallDispatcher* const waiter;   // held by the waiting caller
};

// Waits under `lock` until `answered`: serving the calling thread's single-threaded apartment
// meanwhile when it has one (the answer wakes it), otherwise on `changed`.
void AwaitAnswer(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                 CallDispatcher* apartment, const std::function<bool()>& answered) {
  // The lock is dropped while serving so that Finish, which takes the same mutex, can run; the
  // predicate takes the mutex again for each check.
  if (apartment != nullptr) {
    lock.unlock();
    apartment->WaitServing([&] {
      const std::scoped_lock looking(*lock.mutex());
      return answered();
    });
    lock.lock();
  }
  // After serving, `answered` is normally already true and this returns at once; without an
  // apartment it blocks until Finish notifies.
  changed.wait(lock, answered);
}

}  // namespace

HRESULT ApartmentReference::Make(CallLayerCore& core, ComPtr<IUnknown> object,
                                 std::shared_ptr<CallDispatcher> home, REFIID iid, void** proxy) {
  std::unique_ptr<RemoteObject> reference;
  if (const HRESULT hr = Refer(core, std::move(object), std::move(home), iid, reference);
      FAILED(hr)) {
    return hr;
  }
  *proxy = FindCallInterface(iid)->proxy(std::move(reference));
  return S_OK;
}

ApartmentReference::ApartmentReference(CallLayerCore& core, ComPtr<IUnknown> object,
                                       ComPtr<IUnknown> target,
                                       std::shared_ptr<CallDispatcher> home, const IID& iid,
                                       CallInterface::StubFunction stub)
    : core_(core),
      object_(std::move(object)),
      target_(std::move(target)),
      home_(std::move(home)),
      iid_(iid),
      stub_(stub),
      marshaller_(core, 0) {}

// Moving both pointers into the task leaves this object holding neither, so their releases follow
// the task's lifetime rather than this destructor.
ApartmentReference::~ApartmentReference() {
  // Unrun when the apartment has ended: then the references go here.
  home_->Deliver([object = std::move(object_), target = std::move(target_)] {});
}

HRESULT ApartmentReference::PassOn(REFIID iid, std::uint64_t anchor,
                                   wire::ObjectReference& reference) {
  // Exports the whole object with `home_`, not `target_`, so calls through the new reference also
  // run in the home apartment.
  return core_.ExportLocal(object_.get(), iid, home_, anchor, false, reference);
}

HRESULT ApartmentReference::Call(std::uint32_t method, std::vector<wire::Value> in,
                                 std::vector<wire::Value>& out) {
  const std::shared_ptr<CallDispatcher> caller = CurrentApartmentDispatcher();
  // Shared so that the task and this waiting thread both keep the call alive, whichever finishes
  // last.
  const auto call = std::make_shared<PendingCall>(caller.get());
  // The caller waits for the answer, so the call may use this reference's marshaller.
  home_->Deliver(RunOrRefuse(
      [this, call, method, in = std::move(in)] {
        std::vector<wire::Value> values;
        // The stub gets `target_`, the pointer for `iid_`.
        const HRESULT result = stub_(target_.get(), method, in, values, marshaller_);
        call->Finish(result, std::move(values));
      },
      [call] { call->Finish(RPC_E_DISCONNECTED, {}); }));
  std::unique_lock lock(call->mutex);
  AwaitAnswer(lock, call->finished, caller.get(), [&] { return call->result.has_value(); });
  // Reached only once `result` is set, so the dereference below has a value.
  out = std::move(call->out);
  return *call->result;
}

HRESULT ApartmentReference::QueryInterface(REFIID iid, std::unique_ptr<RemoteObject>& other) {
  // Asks the full object again, keeping the same home, so the new reference also calls into that
  // apartment.
  return Refer(core_, object_, home_, iid, other);
}

HRESULT ApartmentReference::Refer(CallLayerCore& core, ComPtr<IUnknown> object,
                                  std::shared_ptr<CallDispatcher> home, REFIID iid,
                                  std::unique_ptr<RemoteObject>& reference) {
  const CallInterface* entry = FindCallInterface(iid);
  // An interface with no stub is refused before the object is asked; the object's own failure is
  // passed on unchanged.
  if (entry == nullptr) {
    return E_NOINTERFACE;
  }
  ComPtr<IUnknown> target;
  if (const HRESULT hr = object->QueryInterface(iid, target.put_void()); FAILED(hr)) {
    return hr;
  }
  reference = std::make_unique<ApartmentReference>(core, std::move(object), std::move(target),
                                                   std::move(home), iid, entry->stub);
  return S_OK;
}

}  // namespace platform::calls
