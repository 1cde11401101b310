#include "platform/player/StringPool.h"

#include <algorithm>
#include <functional>
#include <new>

#include "platform/base/NoDestructor.h"

namespace platform::player {

StringPool& StringPool::Shared() {
  static NoDestructor<StringPool> pool;
  return *pool;
}

StringPool::StringPool()
    : m_chunks(std::make_unique<std::atomic<Entry*>[]>(kChunks)),
      m_blocks(std::make_unique<std::atomic<char16_t*>[]>(kBlocks)),
      m_slots(1024, kFreeSlot),
      m_tags(1024, 0) {
  m_chunks[0].store(new Entry[kChunkSize], std::memory_order_release);  // kEmpty's
}

StringPool::~StringPool() {
  for (std::size_t chunk = 0; chunk < kChunks; ++chunk) {
    delete[] m_chunks[chunk].load(std::memory_order_relaxed);
  }
  for (std::size_t block = 0; block < kBlocks; ++block) {
    delete[] m_blocks[block].load(std::memory_order_relaxed);
  }
}

std::uint32_t StringPool::HashOf(std::u16string_view text) noexcept {
  const std::size_t hash = std::hash<std::u16string_view>{}(text);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

std::size_t StringPool::Probe(std::u16string_view text, std::uint32_t hash,
                              bool& found) const noexcept {
  const std::size_t mask = m_slots.size() - 1;
  const std::uint8_t tag = TagOf(hash);
  std::size_t slot = hash & mask;
  std::optional<std::size_t> reusable;
  for (;; slot = (slot + 1) & mask) {
    const std::uint32_t held = m_slots[slot];
    if (held == kFreeSlot) {
      found = false;
      return reusable.value_or(slot);
    }
    if (held == kDeletedSlot) {
      if (!reusable) reusable = slot;
      continue;
    }
    if (m_tags[slot] != tag) continue;
    const Entry& entry = At(held - 1);
    if (entry.length == text.size() && std::equal(text.begin(), text.end(), Units(entry))) {
      found = true;
      return slot;
    }
  }
}

void StringPool::Grow() {
  // Twice as many slots when live texts fill half; as many again when deleted ones crowd them.
  const std::size_t size = m_live * 4 >= m_slots.size() ? m_slots.size() * 2 : m_slots.size();
  std::vector<std::uint32_t> slots(size, kFreeSlot);
  std::vector<std::uint8_t> tags(size, 0);
  for (const std::uint32_t held : m_slots) {
    if (held == kFreeSlot || held == kDeletedSlot) continue;
    const Entry& entry = At(held - 1);
    const std::uint32_t hash = HashOf({Units(entry), entry.length});
    std::size_t slot = hash & (size - 1);
    while (slots[slot] != kFreeSlot) slot = (slot + 1) & (size - 1);
    slots[slot] = held;
    tags[slot] = TagOf(hash);
  }
  m_slots = std::move(slots);
  m_tags = std::move(tags);
  m_used = m_live;
}

std::uint32_t StringPool::NewBlock(std::size_t units) {
  std::uint32_t block;
  if (!m_freeBlocks.empty()) {
    block = m_freeBlocks.back();
    m_freeBlocks.pop_back();
  } else {
    if (m_nextBlock == kBlocks) throw std::bad_alloc();
    block = m_nextBlock++;
  }
  m_blocks[block].store(new char16_t[units], std::memory_order_release);
  return block;
}

std::uint32_t StringPool::Store(std::u16string_view text) {
  const auto length = static_cast<std::uint32_t>(text.size());
  std::uint32_t offset;
  if (length >= kBlockUnits / 4) {
    // A long text has a block of its own, given back with it.
    offset = NewBlock(length) << kBlockBits;
  } else if (auto reused = m_freeTexts.find(length);
             reused != m_freeTexts.end() && !reused->second.empty()) {
    offset = reused->second.back();
    reused->second.pop_back();
  } else {
    if (kBlockUnits - m_filled < length) {
      m_filling = NewBlock(kBlockUnits);
      m_filled = 0;
    }
    offset = m_filling << kBlockBits | m_filled;
    m_filled += length;
  }
  std::copy(text.begin(), text.end(),
            m_blocks[offset >> kBlockBits].load(std::memory_order_relaxed) +
                (offset & (kBlockUnits - 1)));
  return offset;
}

void StringPool::Unstore(std::uint32_t offset, std::uint32_t length) noexcept {
  if (length >= kBlockUnits / 4) {
    const std::uint32_t block = offset >> kBlockBits;
    delete[] m_blocks[block].exchange(nullptr, std::memory_order_relaxed);
    m_freeBlocks.push_back(block);
    return;
  }
  // The room waits for the next text of its length.
  try {
    m_freeTexts[length].push_back(offset);
  } catch (const std::bad_alloc&) {
  }
}

StringId StringPool::HoldLocked(std::u16string_view text, std::uint32_t hash) {
  if (text.empty()) return kEmpty;
  bool found = false;
  std::size_t slot = Probe(text, hash, found);
  if (found) {
    ++At(m_slots[slot] - 1).holders;
    return m_slots[slot] - 1;
  }
  if ((m_used + 1) * 4 > m_slots.size() * 3) {
    Grow();
    slot = Probe(text, hash, found);
  }
  const std::uint32_t offset = Store(text);
  StringId id;
  if (!m_free.empty()) {
    id = m_free.back();
    m_free.pop_back();
  } else {
    if (m_nextId == kChunks * kChunkSize) throw std::bad_alloc();
    id = m_nextId++;
    std::atomic<Entry*>& chunk = m_chunks[id >> kChunkBits];
    if (chunk.load(std::memory_order_relaxed) == nullptr) {
      chunk.store(new Entry[kChunkSize], std::memory_order_release);
    }
  }
  At(id) = {static_cast<std::uint32_t>(text.size()), 1, offset};
  if (m_slots[slot] == kFreeSlot) ++m_used;
  m_slots[slot] = id + 1;
  m_tags[slot] = TagOf(hash);
  ++m_live;
  return id;
}

void StringPool::Hold(std::span<const std::u16string_view> texts, std::span<StringId> ids) {
  const std::scoped_lock lock(m_mutex);
  // The slots of all the texts are fetched at once, not one after another (the ids hold the
  // hashes meanwhile).
  const std::size_t mask = m_slots.size() - 1;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ids[i] = HashOf(texts[i]);
    __builtin_prefetch(&m_slots[ids[i] & mask]);
  }
  for (std::size_t i = 0; i < texts.size(); ++i) ids[i] = HoldLocked(texts[i], ids[i]);
}

StringId StringPool::Hold(std::u16string_view text) {
  const std::scoped_lock lock(m_mutex);
  return HoldLocked(text, HashOf(text));
}

void StringPool::HoldAgain(std::span<const StringId> ids) noexcept {
  const std::scoped_lock lock(m_mutex);
  for (const StringId id : ids) {
    if (id != kEmpty) ++At(id).holders;
  }
}

void StringPool::Release(std::span<const StringId> ids) noexcept {
  const std::scoped_lock lock(m_mutex);
  for (const StringId id : ids) {
    if (id == kEmpty) continue;
    Entry& entry = At(id);
    if (--entry.holders > 0) continue;
    bool found = false;
    const std::u16string_view text(Units(entry), entry.length);
    const std::size_t slot = Probe(text, HashOf(text), found);
    if (found) m_slots[slot] = kDeletedSlot;
    Unstore(entry.offset, entry.length);
    entry = Entry{};
    m_free.push_back(id);
    --m_live;
  }
}

std::optional<StringId> StringPool::Find(std::u16string_view text) const {
  if (text.empty()) return kEmpty;
  const std::scoped_lock lock(m_mutex);
  bool found = false;
  const std::size_t slot = Probe(text, HashOf(text), found);
  if (!found) return std::nullopt;
  return m_slots[slot] - 1;
}

std::u16string_view StringPool::Text(StringId id) const noexcept {
  if (id == kEmpty) return {};
  const Entry& entry = At(id);
  return {Units(entry), entry.length};
}

std::size_t StringPool::Count() const {
  const std::scoped_lock lock(m_mutex);
  return m_live;
}

}  // namespace platform::player
