#include "platform/com/CallInterfaces.h"

#include <map>
#include <mutex>

namespace platform {

namespace {

// Registration happens while programs start; the lock keeps later look-ups safe anyway.
class CallInterfaceTable {
 public:
  static CallInterfaceTable& Instance() {
    static CallInterfaceTable table;
    return table;
  }
  const CallInterface* Find(REFIID iid) {
    const std::scoped_lock lock(mutex_);
    const auto found = entries_.find(iid);
    return found == entries_.end() ? nullptr : &found->second;
  }
  void Add(REFIID iid, CallInterface entry) {
    const std::scoped_lock lock(mutex_);
    entries_.emplace(iid, entry);  // the first registration stays: readers hold its address
  }

 private:
  // The layer's own interfaces are there before any program registers its own.
  CallInterfaceTable() {
    entries_.emplace(IidOf<IUnknown>, MakeCallInterface<IUnknown, CUnknownProxy>());
    entries_.emplace(IidOf<IDispatch>, MakeCallInterface<IDispatch, CDispatchProxy>());
    entries_.emplace(IidOf<IClassFactory>, MakeCallInterface<IClassFactory, CClassFactoryProxy>());
    entries_.emplace(IidOf<IConnectionPoint>,
                     MakeCallInterface<IConnectionPoint, CConnectionPointProxy>());
    entries_.emplace(
        IidOf<IConnectionPointContainer>,
        MakeCallInterface<IConnectionPointContainer, CConnectionPointContainerProxy>());
  }

  std::mutex mutex_;
  std::map<IID, CallInterface> entries_;  // node-based: found entries stay where they are
};

}  // namespace

const CallInterface* FindCallInterface(REFIID iid) {
  return CallInterfaceTable::Instance().Find(iid);
}

void AddCallInterface(REFIID iid, CallInterface entry) {
  CallInterfaceTable::Instance().Add(iid, entry);
}

void AddEventInterface(REFIID events) {
  const CallInterface* dispatch = FindCallInterface(IidOf<IDispatch>);
  AddCallInterface(events, *dispatch);
}

}  // namespace platform
