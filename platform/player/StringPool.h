#pragma once

// The texts of the process's media items, each distinct text kept once however many items of
// however many libraries hold it: an item holds numbers into the pool, and the pool counts the
// holders of each text so that a text goes with its last holder. Any thread: holding and
// releasing take the pool's lock; reading a text that the reader holds takes none, as a held
// text never moves.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::player {

using StringId = std::uint32_t;

class StringPool {
 public:
  // The empty text: always there, never counted.
  static constexpr StringId kEmpty = 0;

  // The process's pool, never destroyed (items may outlive every static object).
  static StringPool& Shared();

  StringPool();
  StringPool(const StringPool&) = delete;
  StringPool& operator=(const StringPool&) = delete;
  ~StringPool();

  // The numbers of `texts` into `ids`, each with one holder more (a text is kept from now on if
  // it is new).
  void Hold(std::span<const std::u16string_view> texts, std::span<StringId> ids);
  StringId Hold(std::u16string_view text);
  // One holder more of each text held already.
  void HoldAgain(std::span<const StringId> ids) noexcept;
  // One holder less of each; a text goes with its last.
  void Release(std::span<const StringId> ids) noexcept;
  void Release(StringId id) noexcept { Release(std::span(&id, 1)); }
  // The number of `text` when the pool holds it.
  std::optional<StringId> Find(std::u16string_view text) const;
  // The text of a number that the caller holds.
  std::u16string_view Text(StringId id) const noexcept;

  // The distinct texts held, the empty one aside.
  std::size_t Count() const;

 private:
  // One text: its units in a block of the arena, found by its offset (the block's number, then
  // the place in it). A block holds kBlockUnits units; a longer text has a block of its own.
  struct Entry {
    std::uint32_t length = 0;
    std::uint32_t holders = 0;  // 0: a free entry
    std::uint32_t offset = 0;
  };
  // Entries live in chunks that never move, and so do the arena's blocks; both tables are fixed.
  static constexpr std::size_t kChunkBits = 14;
  static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;
  static constexpr std::size_t kChunks = std::size_t{1} << 16;
  static constexpr std::uint32_t kBlockBits = 16;
  static constexpr std::uint32_t kBlockUnits = std::uint32_t{1} << kBlockBits;
  static constexpr std::size_t kBlocks = std::size_t{1} << (32 - kBlockBits);
  // The open-addressing table: the text's number + 1 (or kFreeSlot, kDeletedSlot), and beside it
  // a byte of its hash, so that a probe reads an entry only when that byte agrees.
  static constexpr std::uint32_t kFreeSlot = 0;
  static constexpr std::uint32_t kDeletedSlot = 0xFFFFFFFFu;

  static std::uint32_t HashOf(std::u16string_view text) noexcept;
  static std::uint8_t TagOf(std::uint32_t hash) noexcept {
    return static_cast<std::uint8_t>(hash >> 24);
  }
  Entry& At(StringId id) const noexcept {
    return chunks_[id >> kChunkBits].load(std::memory_order_acquire)[id & (kChunkSize - 1)];
  }
  const char16_t* Units(const Entry& entry) const noexcept {
    return blocks_[entry.offset >> kBlockBits].load(std::memory_order_acquire) +
           (entry.offset & (kBlockUnits - 1));
  }
  // Under the lock: the slot that holds `text`, or the one where it would go.
  std::size_t Probe(std::u16string_view text, std::uint32_t hash, bool& found) const noexcept;
  StringId HoldLocked(std::u16string_view text, std::uint32_t hash);
  // Under the lock: room for a text of `length` units, and giving it back.
  std::uint32_t Store(std::u16string_view text);
  void Unstore(std::uint32_t offset, std::uint32_t length) noexcept;
  std::uint32_t NewBlock(std::size_t units);
  void Grow();

  mutable std::mutex mutex_;
  std::unique_ptr<std::atomic<Entry*>[]> chunks_;     // kChunks of them, null until used
  std::unique_ptr<std::atomic<char16_t*>[]> blocks_;  // kBlocks of them, null until used
  StringId nextId_ = 1;                               // the first number never given
  std::vector<StringId> free_;                        // numbers of free entries
  std::vector<std::uint32_t> freeBlocks_;             // numbers of blocks given back
  std::uint32_t nextBlock_ = 0;                       // the first block number never given
  std::uint32_t filling_ = 0;                         // the block texts go to
  std::uint32_t filled_ = kBlockUnits;                // its units taken
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> freeTexts_;  // by length
  std::vector<std::uint32_t> slots_;  // a power of two of them
  std::vector<std::uint8_t> tags_;    // one a slot
  std::size_t used_ = 0;              // slots that are not free
  std::size_t live_ = 0;
};

}  // namespace platform::player
