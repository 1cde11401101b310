/*
 * Keeps each exported object under a number from a counter, with a map back from its identity
 * pointer, a count of the references held on it, and grants under random tokens that each hold one
 * reference until claimed, revoked or dropped with their anchor. Every method takes the one lock;
 * where a last reference goes, the object is moved out and released only after the lock is let go,
 * in its apartment when it has a dispatcher.
 */
#include "platform/com/calls/ExportTable.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace platform::calls {

// A second export of the same identity returns its first number and keeps its first dispatcher;
// numbers start at 1, so 0 never names an object.
std::uint64_t ExportTable::Export(IUnknown* identity, std::shared_ptr<CallDispatcher> home) {
  const std::scoped_lock lock(mutex_);
  if (const auto found = ids_.find(identity); found != ids_.end()) {
    return found->second;
  }
  const std::uint64_t id = ++lastId_;
  entries_.emplace(id, Entry{ComPtr<IUnknown>(identity), 0, std::move(home)});
  ids_.emplace(identity, id);
  return id;
}

ComPtr<IUnknown> ExportTable::Find(std::uint64_t id) {
  const std::scoped_lock lock(mutex_);
  const auto found = entries_.find(id);
  return found == entries_.end() ? nullptr : found->second.object;
}

std::shared_ptr<CallDispatcher> ExportTable::DispatcherOf(std::uint64_t id) {
  const std::scoped_lock lock(mutex_);
  const auto found = entries_.find(id);
  return found == entries_.end() ? nullptr : found->second.dispatcher;
}

bool ExportTable::AddReference(std::uint64_t id) {
  const std::scoped_lock lock(mutex_);
  const auto found = entries_.find(id);
  if (found == entries_.end()) {
    return false;
  }
  ++found->second.references;
  return true;
}

void ExportTable::Release(std::uint64_t id, std::uint64_t count) {
  ComPtr<IUnknown> leaving;
  std::shared_ptr<CallDispatcher> apartment;
  {
    const std::scoped_lock lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) {
      return;
    }
    Entry& entry = found->second;
    // Clamped so that a count above what is held empties the entry instead of wrapping: with 2
    // held, dropping 5 leaves 0.
    entry.references -= std::min(entry.references, count);
    if (entry.references > 0) {
      return;
    }
    leaving = std::move(entry.object);
    apartment = std::move(entry.dispatcher);
    // With the identity unmapped, a later Export of the same object gets a new number.
    ids_.erase(leaving.get());
    entries_.erase(found);
  }
  // An object of a single-threaded apartment is also released there, as its calls run there.
  if (apartment) {
    apartment->Deliver([leaving = std::move(leaving)]() mutable { leaving.Release(); });
  }
}

std::uint64_t ExportTable::Grant(std::uint64_t id, std::uint64_t anchor, bool reusable) {
  const std::scoped_lock lock(mutex_);
  const auto found = entries_.find(id);
  if (found == entries_.end()) {
    return 0;
  }
  ++found->second.references;
  const std::uint64_t token = tokens_();
  grants_.emplace(token, Granted{id, anchor, reusable});
  return token;
}

bool ExportTable::Claim(std::uint64_t token, std::uint64_t id) {
  const std::scoped_lock lock(mutex_);
  const auto found = grants_.find(token);
  if (found == grants_.end() || found->second.object != id) {
    return false;
  }
  // A reusable grant keeps its own reference and adds one for each claim; any other grant hands
  // its reference to the claimer and is gone.
  if (found->second.reusable) {
    ++entries_.at(id).references;
  } else {
    grants_.erase(found);
  }
  return true;
}

void ExportTable::Revoke(std::uint64_t token) {
  std::optional<std::uint64_t> object;
  {
    const std::scoped_lock lock(mutex_);
    const auto found = grants_.find(token);
    if (found == grants_.end()) {
      return;
    }
    object = found->second.object;
    grants_.erase(found);
  }
  // Outside the lock, since Release takes it again.
  Release(*object, 1);
}

void ExportTable::DropAnchor(std::uint64_t anchor) {
  std::vector<std::uint64_t> objects;
  {
    const std::scoped_lock lock(mutex_);
    std::erase_if(grants_, [&](const auto& grant) {
      if (grant.second.anchor != anchor) {
        return false;
      }
      objects.push_back(grant.second.object);
      return true;
    });
  }
  for (const std::uint64_t object : objects) {
    Release(object, 1);
  }
}

std::size_t ExportTable::Count() {
  const std::scoped_lock lock(mutex_);
  return entries_.size();
}

void ExportTable::Clear() {
  std::map<std::uint64_t, Entry> leaving;
  {
    const std::scoped_lock lock(mutex_);
    // The entries are destroyed with `leaving`, after the lock is let go, on this thread.
    leaving.swap(entries_);
    ids_.clear();
    grants_.clear();
  }
}

}  // namespace platform::calls
