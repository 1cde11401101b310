#pragma once

// The media library that the engine serves: media items with their attributes, playlists with
// their entries, and the indexes that keep every query and change within the size of what it
// answers or touches, however large the library.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/player/StringPool.h"

namespace platform::player {

using AttributeId = std::uint32_t;
using Attributes = std::vector<std::pair<std::u16string, std::u16string>>;

class Library;
class MediaRef;

// One media item: a track, or the item by which a playlist appears among the media. Its
// attributes never change. An item is one allocation, its texts numbers into the process's
// string pool. Any thread may read, copy and drop it; its library changes only the count of its
// playlist entries, on the library's thread.
class MediaItem {
 public:
  MediaItem(const MediaItem&) = delete;
  MediaItem& operator=(const MediaItem&) = delete;

  // Library order: a later item has a larger sequence.
  std::uint64_t Sequence() const noexcept { return sequence_; }
  // The attribute's text; empty when the item does not have it.
  std::u16string_view Value(AttributeId attribute) const noexcept;
  // Whether the item stands for a playlist.
  bool IsPlaylistItem() const noexcept { return playlistItem_; }

 private:
  friend class Library;
  friend class MediaRef;

  // An item without values yet; its maker writes them and counts them in count_.
  MediaItem(std::uint64_t sequence, bool playlistItem) noexcept;
  ~MediaItem();
  // The values' texts, then their attributes in ascending order, follow the item in its
  // allocation.
  const StringId* ValueIds() const noexcept {
    return reinterpret_cast<const StringId*>(reinterpret_cast<const std::byte*>(this) +
                                             sizeof(MediaItem));
  }
  const std::uint16_t* AttributeIds() const noexcept {
    return reinterpret_cast<const std::uint16_t*>(ValueIds() + count_);
  }
  static std::size_t AllocationSize(std::uint16_t count) noexcept {
    return sizeof(MediaItem) + count * (sizeof(StringId) + sizeof(std::uint16_t));
  }
  StringId ValueId(AttributeId attribute) const noexcept;

  // How many entries of the library's playlists name the item, up to kManyEntries, after which
  // it is not counted down; the library's to keep.
  static constexpr std::uint8_t kManyEntries = 255;

  std::atomic<std::uint32_t> references_{0};
  std::uint16_t count_;
  bool playlistItem_;
  std::uint8_t entries_ = 0;
  std::uint64_t sequence_;
};
static_assert(sizeof(MediaItem) % alignof(StringId) == 0);

// A counted reference to an item, as small as a pointer.
class MediaRef {
 public:
  MediaRef() noexcept = default;
  MediaRef(std::nullptr_t) noexcept {}
  MediaRef(const MediaRef& other) noexcept : item_(other.item_) { Hold(); }
  MediaRef(MediaRef&& other) noexcept : item_(std::exchange(other.item_, nullptr)) {}
  MediaRef& operator=(MediaRef other) noexcept {
    std::swap(item_, other.item_);
    return *this;
  }
  ~MediaRef() { Drop(); }

  const MediaItem* get() const noexcept { return item_; }
  const MediaItem* operator->() const noexcept { return item_; }
  const MediaItem& operator*() const noexcept { return *item_; }
  explicit operator bool() const noexcept { return item_ != nullptr; }
  friend bool operator==(const MediaRef& left, const MediaRef& right) noexcept {
    return left.item_ == right.item_;
  }
  friend bool operator==(const MediaRef& left, std::nullptr_t) noexcept {
    return left.item_ == nullptr;
  }

 private:
  friend class Library;
  // Takes the item's first reference.
  explicit MediaRef(MediaItem* item) noexcept : item_(item) { Hold(); }
  void Hold() noexcept {
    if (item_ != nullptr) {
      item_->references_.fetch_add(1, std::memory_order_relaxed);
    }
  }
  void Drop() noexcept;

  MediaItem* item_ = nullptr;
};

using MediaList = std::vector<MediaRef>;
using SharedMediaList = std::shared_ptr<const MediaList>;
// The texts of a string list: numbers into the pool, which the list holds while it lives.
class StringList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::u16string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::u16string_view;

    const_iterator() = default;
    explicit const_iterator(const StringId* at) : at_(at) {}
    std::u16string_view operator*() const noexcept { return StringPool::Shared().Text(*at_); }
    const_iterator& operator++() noexcept {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) noexcept { return const_iterator(at_++); }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;

   private:
    const StringId* at_ = nullptr;
  };

  StringList() = default;
  // Holds each text once more.
  explicit StringList(std::vector<StringId> ids);
  StringList(const StringList&) = delete;
  StringList& operator=(const StringList&) = delete;
  ~StringList();

  std::size_t size() const noexcept { return ids_.size(); }
  bool empty() const noexcept { return ids_.empty(); }
  std::u16string_view operator[](std::size_t index) const noexcept {
    return StringPool::Shared().Text(ids_[index]);
  }
  const_iterator begin() const noexcept { return const_iterator(ids_.data()); }
  const_iterator end() const noexcept { return const_iterator(ids_.data() + ids_.size()); }

 private:
  std::vector<StringId> ids_;
};

// A playlist: of the library (with its media item), or detached (a query's answer, a new
// playlist). Entries are shared until a change copies them; the library changes the entries of
// its own playlists itself (InsertEntry, RemoveEntry, AppendEntry).
struct PlaylistData {
  std::u16string name;
  MediaRef item;  // null for a detached playlist
  SharedMediaList entries;
  bool inLibrary = false;  // set and cleared by the library
};
using PlaylistRef = std::shared_ptr<PlaylistData>;

// A library file that cannot be read, with what and where.
class LibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One attribute of an item being made: its number, its text and the name it was given by (for
// a message).
struct AttributeValue {
  AttributeId attribute;
  std::u16string_view value;
  std::u16string_view name;
};

// Attribute names are exact and case-sensitive; "Artist" is another name for "Author",
// "WM/AlbumTitle" for "Album" and "WM/Genre" for "Genre". Albums are told apart by their title
// and their "WM/AlbumArtist", so two albums of one title appear twice in the album strings.
// Used by one thread (the engine's).
//
// What costs what, with n items: loading, and the first query or string list of an attribute
// (which makes its index), walk the items once; then a query costs its answer's length, a string
// list its number of strings once after each change of it, and adding or removing an item costs
// the number of attributes indexed, plus for a removal the playlists that hold the item and the
// shift of the lists it leaves.
class Library {
 public:
  Library();
  Library(Library&&) noexcept;
  Library& operator=(Library&&) noexcept;
  ~Library();

  // The library file: {"tracks": [{attribute: text, ...}, ...], "playlists": [{"Name": text,
  // attribute: text, ..., "entries": [track index, ...]}, ...]}. Each playlist also appears as a
  // media item with its attributes, "Name" and "MediaType" "playlist".
  static Library FromJson(std::string_view json);
  static Library FromFile(const std::filesystem::path& path);

  // The attribute's id, made on first use; Known only looks it up.
  AttributeId Attribute(std::u16string_view name);
  std::optional<AttributeId> Known(std::u16string_view name) const;
  AttributeId AlbumId() const noexcept { return album_; }
  AttributeId AuthorId() const noexcept { return author_; }
  AttributeId GenreId() const noexcept { return genre_; }
  AttributeId NameId() const noexcept { return name_; }
  AttributeId MediaTypeId() const noexcept { return mediaType_; }
  AttributeId DurationId() const noexcept { return duration_; }

  const MediaList& Items() const noexcept { return items_; }
  const std::vector<PlaylistRef>& Playlists() const noexcept { return playlists_; }

  // Items whose attribute equals `value` exactly, in library order; "" finds the items without
  // the attribute too.
  SharedMediaList Query(AttributeId attribute, std::u16string_view value);
  // The attribute's values among the items of `mediaType`, in the order first seen; empty
  // values included.
  std::shared_ptr<const StringList> Strings(AttributeId attribute, std::u16string_view mediaType);
  // Whether an item of `mediaType` other than `item` holds the same string of `attribute` as
  // `item` does, told apart as Strings tells them (an album by its title and album artist).
  bool HoldsString(AttributeId attribute, std::u16string_view mediaType, const MediaRef& item);

  bool Contains(const MediaRef& item) const;
  MediaRef AddItem(const Attributes& attributes);
  MediaRef AddItem(std::span<const AttributeValue> attributes);
  // Removes the item from the media and from every playlist; returns the playlists it left, in
  // library order.
  std::vector<PlaylistRef> RemoveItem(const MediaRef& item);
  PlaylistRef AddPlaylist(std::u16string_view name, const Attributes& attributes,
                          MediaList entries);
  bool RemovePlaylist(const PlaylistRef& playlist);

  // The entries of a playlist, of the library or detached (detached ones are only appended to).
  void InsertEntry(const PlaylistRef& playlist, std::size_t index, const MediaRef& item);
  void RemoveEntry(const PlaylistRef& playlist, std::size_t index);
  void AppendEntry(const PlaylistRef& playlist, const MediaRef& item);

  // Whether an entry of the list is the item of a playlist of the library (which stands for
  // that playlist's entries); without looking at the items.
  bool HoldsPlaylistItem(const MediaList& list) const noexcept;
  // The playlist of the library whose own item `item` is; null for any other item.
  PlaylistRef PlaylistOf(const MediaItem* item) const;

 private:
  struct AttributeIndex;
  struct StringSet;
  struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view text) const noexcept {
      return std::hash<std::u16string_view>{}(text);
    }
  };

  MediaRef MakeItem(std::span<const AttributeValue> attributes, bool playlistItem);
  // What makes two items' strings of `attribute` one string of Strings: the text, and for an
  // album its album artist too.
  std::uint64_t Identity(AttributeId attribute, const MediaItem& item) const noexcept;
  // Whether `item` belongs in the set: an item of its media type.
  static bool Belongs(const StringSet& set, const MediaItem& item, AttributeId mediaType) noexcept;
  void AddToSet(StringSet& set, const MediaItem& item);
  void RemoveFromSet(StringSet& set, const MediaItem& item);
  void Index(const MediaRef& item);
  void Unindex(const MediaRef& item);
  // The attribute's index, made by a walk over the items on first use; with the list of the
  // items without it when `withoutList`.
  AttributeIndex& IndexOf(AttributeId attribute, bool withoutList);
  // The items that hold the text (none: that lack the attribute), in library order.
  SharedMediaList Holding(AttributeId attribute, StringId value);
  StringSet& SetOf(AttributeId attribute, std::u16string_view mediaType);
  // Keeps the count of the library's playlist entries that name each item.
  static void CountEntry(const MediaRef& item, int change) noexcept;
  void RememberPlaylistItems();
  static MediaList& Writable(SharedMediaList& entries);

  std::unordered_map<std::u16string, AttributeId, TransparentHash, std::equal_to<>> attributeIds_;
  AttributeId album_;
  AttributeId author_;
  AttributeId genre_;
  AttributeId name_;
  AttributeId mediaType_;
  AttributeId duration_;
  AttributeId albumArtist_;

  MediaList items_;
  std::vector<PlaylistRef> playlists_;
  std::unordered_map<const MediaItem*, PlaylistRef> playlistsByItem_;
  // The playlists' items again, as a set of addresses open to a probe that reads no item: a
  // power of two of slots, null for none.
  std::vector<const MediaItem*> playlistItemSlots_;
  std::uint64_t nextSequence_ = 1;

  // Made on first use of an attribute, then kept up to date.
  std::unordered_map<AttributeId, std::unique_ptr<AttributeIndex>> indexes_;
  std::vector<std::unique_ptr<StringSet>> stringSets_;
  // Room that MakeItem uses again from one item to the next.
  std::vector<std::pair<std::uint16_t, std::u16string_view>> sortedScratch_;
  std::vector<std::u16string_view> textScratch_;
};

// The user's own library file: "MediaPlayer/library.json" in the local application-data folder;
// none when there is none.
std::optional<std::filesystem::path> UserLibraryPath();

}  // namespace platform::player
