#pragma once

// The objects this process exports, with the references that other processes (and published
// texts) hold on them, and the grants under which references travel to their receivers. Any
// thread: one lock guards the table, and final releases run outside it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>

#include "platform/com/Apartment.h"
#include "platform/com/ComPtr.h"

namespace platform::calls {

class ExportTable {
 public:
  // The number of `identity` here, exporting it when it is new (with no reference yet) from its
  // apartment `home`, where its calls run.
  std::uint64_t Export(IUnknown* identity, std::shared_ptr<CallDispatcher> home);
  ComPtr<IUnknown> Find(std::uint64_t id);
  // The dispatcher of the object's apartment; null for the multithreaded apartment.
  std::shared_ptr<CallDispatcher> DispatcherOf(std::uint64_t id);
  // One reference more on an exported object; false when it is not exported.
  bool AddReference(std::uint64_t id);
  // Drops `count` references; the last one unexports the object and releases it, in its
  // apartment when it has one, as its calls run there.
  void Release(std::uint64_t id, std::uint64_t count);
  // A reference that travels to a receiver under a token; it stays with `anchor` (a connection)
  // until claimed, and goes when the anchor ends first. A reusable grant is claimed any number
  // of times, each claim a new reference. 0 when the object is not exported.
  std::uint64_t Grant(std::uint64_t id, std::uint64_t anchor, bool reusable);
  // Takes the reference of a grant; false for an unknown token or another object.
  bool Claim(std::uint64_t token, std::uint64_t id);
  void Revoke(std::uint64_t token);
  // The grants anchored to a connection that has ended go, with their references.
  void DropAnchor(std::uint64_t anchor);
  std::size_t Count();
  // Releases every object, at the end of the layer.
  void Clear();

 private:
  struct Entry {
    ComPtr<IUnknown> object;
    std::uint64_t references;
    std::shared_ptr<CallDispatcher> dispatcher;
  };
  struct Granted {
    std::uint64_t object;
    std::uint64_t anchor;
    bool reusable;
  };

  std::mutex m_mutex;
  std::map<std::uint64_t, Entry> m_entries;
  std::map<IUnknown*, std::uint64_t> m_ids;
  std::map<std::uint64_t, Granted> m_grants;
  std::uint64_t m_lastId = 0;
  std::mt19937_64 m_tokens{std::random_device{}()};
};

}  // namespace platform::calls
