/*
 * Keeps one copy of each distinct UTF-16 text and hands out 32-bit numbers for them, counting the
 * holders of each so that a text's room is given back when its last holder releases it. Entries
 * and text units live in fixed tables of lazily allocated chunks and blocks that never move, which
 * lets Text read without the lock. A linear-probing table of slots, each holding a number plus one
 * with a hash byte beside it, finds a text's number; releases leave tombstones that Grow clears.
 * Each public method except Text takes the mutex, and the private helpers assume it is held.
 */
#include "platform/player/StringPool.h"

#include <algorithm>
#include <functional>
#include <new>

#include "platform/base/NoDestructor.h"

namespace platform::player {

StringPool& StringPool::Shared() {
  // NoDestructor keeps the pool alive past static destruction, so items released late still find
  // it.
  static NoDestructor<StringPool> pool;
  return *pool;
}

StringPool::StringPool()
    : chunks_(std::make_unique<std::atomic<Entry*>[]>(kChunks)),
      blocks_(std::make_unique<std::atomic<char16_t*>[]>(kBlocks)),
      slots_(1024, kFreeSlot),
      tags_(1024, 0) {
  // Chunk 0 exists from the start so that number 0 (kEmpty) and the first numbers handed out,
  // which start at 1, need no allocation; the 1024 slots are a power of two, as the masks in Probe
  // and Grow require.
  chunks_[0].store(new Entry[kChunkSize], std::memory_order_release);  // kEmpty's
}

StringPool::~StringPool() {
  for (std::size_t chunk = 0; chunk < kChunks; ++chunk) {
    // Chunks and blocks never allocated are null, and delete[] on null does nothing.
    delete[] chunks_[chunk].load(std::memory_order_relaxed);
  }
  for (std::size_t block = 0; block < kBlocks; ++block) {
    delete[] blocks_[block].load(std::memory_order_relaxed);
  }
}

std::uint32_t StringPool::HashOf(std::u16string_view text) noexcept {
  const std::size_t hash = std::hash<std::u16string_view>{}(text);
  // Folds the high half of the hash into the low 32 bits so that both halves affect the slot and
  // the tag.
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

std::size_t StringPool::Probe(std::u16string_view text, std::uint32_t hash,
                              bool& found) const noexcept {
  const std::size_t mask = slots_.size() - 1;
  const std::uint8_t tag = TagOf(hash);
  // Example: with 1024 slots, hash 0x12345678 starts at slot 0x278 (632) with tag 0x12.
  std::size_t slot = hash & mask;
  std::optional<std::size_t> reusable;
  // The loop ends only at a free slot or a match; HoldLocked's growth rule keeps at least a
  // quarter of the slots free, so one is always reached.
  for (;; slot = (slot + 1) & mask) {
    const std::uint32_t held = slots_[slot];
    if (held == kFreeSlot) {
      found = false;
      // A new text goes to the first tombstone passed, if any, so deleted slots are reused before
      // free ones.
      return reusable.value_or(slot);
    }
    if (held == kDeletedSlot) {
      if (!reusable) {
        reusable = slot;
      }
      continue;
    }
    // The tag check skips most mismatches without reading the entry and its units.
    if (tags_[slot] != tag) {
      continue;
    }
    const Entry& entry = At(held - 1);
    if (entry.length == text.size() && std::equal(text.begin(), text.end(), Units(entry))) {
      found = true;
      return slot;
    }
  }
}

void StringPool::Grow() {
  // Twice as many slots when live texts fill half; as many again when deleted ones crowd them.
  const std::size_t size = live_ * 4 >= slots_.size() ? slots_.size() * 2 : slots_.size();
  std::vector<std::uint32_t> slots(size, kFreeSlot);
  std::vector<std::uint8_t> tags(size, 0);
  for (const std::uint32_t held : slots_) {
    if (held == kFreeSlot || held == kDeletedSlot) {
      continue;
    }
    const Entry& entry = At(held - 1);
    // Hashes are not stored, so each is recomputed from the text's units.
    const std::uint32_t hash = HashOf({Units(entry), entry.length});
    std::size_t slot = hash & (size - 1);
    while (slots[slot] != kFreeSlot) {
      slot = (slot + 1) & (size - 1);
    }
    slots[slot] = held;
    tags[slot] = TagOf(hash);
  }
  slots_ = std::move(slots);
  tags_ = std::move(tags);
  // After the rebuild no tombstones remain, so the slots in use are exactly the live texts.
  used_ = live_;
}

std::uint32_t StringPool::NewBlock(std::size_t units) {
  std::uint32_t block;
  if (!freeBlocks_.empty()) {
    block = freeBlocks_.back();
    freeBlocks_.pop_back();
  } else {
    // A 32-bit offset keeps 16 bits for the block number, so at most kBlocks blocks can be
    // numbered.
    if (nextBlock_ == kBlocks) {
      throw std::bad_alloc();
    }
    block = nextBlock_++;
  }
  blocks_[block].store(new char16_t[units], std::memory_order_release);
  return block;
}

std::uint32_t StringPool::Store(std::u16string_view text) {
  const auto length = static_cast<std::uint32_t>(text.size());
  std::uint32_t offset;
  // Texts of 16384 units (a quarter block) or more get an exactly sized block of their own, at
  // offset 0 in it.
  if (length >= kBlockUnits / 4) {
    // A long text has a block of its own, given back with it.
    offset = NewBlock(length) << kBlockBits;
  } else if (auto reused = freeTexts_.find(length);
             reused != freeTexts_.end() && !reused->second.empty()) {
    offset = reused->second.back();
    reused->second.pop_back();
  } else {
    // When the current block lacks room, its remainder is abandoned and a fresh block is started;
    // filled_ starts at kBlockUnits, so the first short text always opens a block. Example: 65530
    // units taken and a 10-unit text leaves 6 units, too few, so the text goes to offset 0 of a
    // new block.
    if (kBlockUnits - filled_ < length) {
      filling_ = NewBlock(kBlockUnits);
      filled_ = 0;
    }
    offset = filling_ << kBlockBits | filled_;
    filled_ += length;
  }
  std::copy(
      text.begin(), text.end(),
      blocks_[offset >> kBlockBits].load(std::memory_order_relaxed) + (offset & (kBlockUnits - 1)));
  return offset;
}

void StringPool::Unstore(std::uint32_t offset, std::uint32_t length) noexcept {
  // The same threshold as in Store tells a text with its own block from one sharing a block.
  if (length >= kBlockUnits / 4) {
    const std::uint32_t block = offset >> kBlockBits;
    delete[] blocks_[block].exchange(nullptr, std::memory_order_relaxed);
    freeBlocks_.push_back(block);
    return;
  }
  // The room waits for the next text of its length.
  try {
    // If recording the room fails, the room is simply never reused, keeping the method noexcept.
    freeTexts_[length].push_back(offset);
  } catch (const std::bad_alloc&) {
  }
}

StringId StringPool::HoldLocked(std::u16string_view text, std::uint32_t hash) {
  if (text.empty()) {
    // The empty text is never stored or counted; kEmpty stands for it.
    return kEmpty;
  }
  bool found = false;
  std::size_t slot = Probe(text, hash, found);
  if (found) {
    ++At(slots_[slot] - 1).holders;
    return slots_[slot] - 1;
  }
  // Grows before the table would pass three quarters used. Example: 1024 slots with 768 used gives
  // 769 * 4 = 3076 > 3072, so Grow runs; the slot must then be probed again, as Grow moved every
  // entry.
  if ((used_ + 1) * 4 > slots_.size() * 3) {
    Grow();
    slot = Probe(text, hash, found);
  }
  const std::uint32_t offset = Store(text);
  StringId id;
  // Numbers of released entries are reused before new ones, keeping the chunk tables dense.
  if (!free_.empty()) {
    id = free_.back();
    free_.pop_back();
  } else {
    if (nextId_ == kChunks * kChunkSize) {
      throw std::bad_alloc();
    }
    id = nextId_++;
    std::atomic<Entry*>& chunk = chunks_[id >> kChunkBits];
    // The chunk is allocated when the first number of a new chunk (every 16384th) is given, and
    // published with release so that lock-free readers in At see it filled.
    if (chunk.load(std::memory_order_relaxed) == nullptr) {
      chunk.store(new Entry[kChunkSize], std::memory_order_release);
    }
  }
  At(id) = {static_cast<std::uint32_t>(text.size()), 1, offset};
  // Taking a tombstone leaves used_ unchanged; only a free slot adds to it.
  if (slots_[slot] == kFreeSlot) {
    ++used_;
  }
  // The number is stored plus one, so that number 0 never reads as kFreeSlot.
  slots_[slot] = id + 1;
  tags_[slot] = TagOf(hash);
  ++live_;
  return id;
}

void StringPool::Hold(std::span<const std::u16string_view> texts, std::span<StringId> ids) {
  const std::scoped_lock lock(mutex_);
  // The slots of all the texts are fetched at once, not one after another (the ids hold the
  // hashes meanwhile).
  const std::size_t mask = slots_.size() - 1;
  // ids must have at least as many elements as texts; each first holds its text's hash.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ids[i] = HashOf(texts[i]);
    // The mask is taken before the second loop may grow the table, but a prefetch is only a hint,
    // so a stale slot address changes nothing.
    __builtin_prefetch(&slots_[ids[i] & mask]);
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ids[i] = HoldLocked(texts[i], ids[i]);
  }
}

StringId StringPool::Hold(std::u16string_view text) {
  const std::scoped_lock lock(mutex_);
  return HoldLocked(text, HashOf(text));
}

void StringPool::HoldAgain(std::span<const StringId> ids) noexcept {
  const std::scoped_lock lock(mutex_);
  for (const StringId id : ids) {
    // kEmpty has no entry holding a count, so it is skipped, as in Release.
    if (id != kEmpty) {
      ++At(id).holders;
    }
  }
}

void StringPool::Release(std::span<const StringId> ids) noexcept {
  const std::scoped_lock lock(mutex_);
  for (const StringId id : ids) {
    if (id == kEmpty) {
      continue;
    }
    Entry& entry = At(id);
    if (--entry.holders > 0) {
      continue;
    }
    bool found = false;
    // The view is built before Unstore and the entry reset, while its units are still there.
    const std::u16string_view text(Units(entry), entry.length);
    const std::size_t slot = Probe(text, HashOf(text), found);
    if (found) {
      // A tombstone rather than a free slot keeps later texts of the same probe chain reachable.
      slots_[slot] = kDeletedSlot;
    }
    Unstore(entry.offset, entry.length);
    entry = Entry{};
    free_.push_back(id);
    --live_;
  }
}

std::optional<StringId> StringPool::Find(std::u16string_view text) const {
  if (text.empty()) {
    // The empty text needs no lookup, so the lock is not taken.
    return kEmpty;
  }
  const std::scoped_lock lock(mutex_);
  bool found = false;
  const std::size_t slot = Probe(text, HashOf(text), found);
  if (!found) {
    return std::nullopt;
  }
  return slots_[slot] - 1;
}

std::u16string_view StringPool::Text(StringId id) const noexcept {
  // No lock is taken: a held text's entry and units do not move, and At and Units load the tables
  // with acquire.
  if (id == kEmpty) {
    return {};
  }
  const Entry& entry = At(id);
  return {Units(entry), entry.length};
}

std::size_t StringPool::Count() const {
  const std::scoped_lock lock(mutex_);
  return live_;
}

}  // namespace platform::player
