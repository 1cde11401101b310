#include "platform/com/calls/ExportTable.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace platform::calls {

std::uint64_t ExportTable::Export(IUnknown* identity, std::shared_ptr<CallDispatcher> home) {
  const std::scoped_lock lock(m_mutex);
  if (const auto found = m_ids.find(identity); found != m_ids.end()) return found->second;
  const std::uint64_t id = ++m_lastId;
  m_entries.emplace(id, Entry{ComPtr<IUnknown>(identity), 0, std::move(home)});
  m_ids.emplace(identity, id);
  return id;
}

ComPtr<IUnknown> ExportTable::Find(std::uint64_t id) {
  const std::scoped_lock lock(m_mutex);
  const auto found = m_entries.find(id);
  return found == m_entries.end() ? nullptr : found->second.object;
}

std::shared_ptr<CallDispatcher> ExportTable::DispatcherOf(std::uint64_t id) {
  const std::scoped_lock lock(m_mutex);
  const auto found = m_entries.find(id);
  return found == m_entries.end() ? nullptr : found->second.dispatcher;
}

bool ExportTable::AddReference(std::uint64_t id) {
  const std::scoped_lock lock(m_mutex);
  const auto found = m_entries.find(id);
  if (found == m_entries.end()) return false;
  ++found->second.references;
  return true;
}

void ExportTable::Release(std::uint64_t id, std::uint64_t count) {
  ComPtr<IUnknown> leaving;
  std::shared_ptr<CallDispatcher> apartment;
  {
    const std::scoped_lock lock(m_mutex);
    const auto found = m_entries.find(id);
    if (found == m_entries.end()) return;
    Entry& entry = found->second;
    entry.references -= std::min(entry.references, count);
    if (entry.references > 0) return;
    leaving = std::move(entry.object);
    apartment = std::move(entry.dispatcher);
    m_ids.erase(leaving.get());
    m_entries.erase(found);
  }
  // An object of a single-threaded apartment is also released there, as its calls run there.
  if (apartment)
    apartment->Deliver([leaving = std::move(leaving)]() mutable { leaving.Release(); });
}

std::uint64_t ExportTable::Grant(std::uint64_t id, std::uint64_t anchor, bool reusable) {
  const std::scoped_lock lock(m_mutex);
  const auto found = m_entries.find(id);
  if (found == m_entries.end()) return 0;
  ++found->second.references;
  const std::uint64_t token = m_tokens();
  m_grants.emplace(token, Granted{id, anchor, reusable});
  return token;
}

bool ExportTable::Claim(std::uint64_t token, std::uint64_t id) {
  const std::scoped_lock lock(m_mutex);
  const auto found = m_grants.find(token);
  if (found == m_grants.end() || found->second.object != id) return false;
  if (found->second.reusable) {
    ++m_entries.at(id).references;
  } else {
    m_grants.erase(found);
  }
  return true;
}

void ExportTable::Revoke(std::uint64_t token) {
  std::optional<std::uint64_t> object;
  {
    const std::scoped_lock lock(m_mutex);
    const auto found = m_grants.find(token);
    if (found == m_grants.end()) return;
    object = found->second.object;
    m_grants.erase(found);
  }
  Release(*object, 1);
}

void ExportTable::DropAnchor(std::uint64_t anchor) {
  std::vector<std::uint64_t> objects;
  {
    const std::scoped_lock lock(m_mutex);
    std::erase_if(m_grants, [&](const auto& grant) {
      if (grant.second.anchor != anchor) return false;
      objects.push_back(grant.second.object);
      return true;
    });
  }
  for (const std::uint64_t object : objects) Release(object, 1);
}

std::size_t ExportTable::Count() {
  const std::scoped_lock lock(m_mutex);
  return m_entries.size();
}

void ExportTable::Clear() {
  std::map<std::uint64_t, Entry> leaving;
  {
    const std::scoped_lock lock(m_mutex);
    leaving.swap(m_entries);
    m_ids.clear();
    m_grants.clear();
  }
}

}  // namespace platform::calls
