/*
 * Stores media items and playlists and answers lookups on them. Each item is a single allocation
 * that holds its attribute values as StringPool ids sorted by attribute id, with a sequence number
 * that fixes library order; items_ and the index lists keep that order, so lower_bound by sequence
 * finds an item in them. AttributeIndex (items by value) and StringSet (distinct strings per media
 * type) are built on first use, then kept current by Index and Unindex, which AddItem, RemoveItem,
 * AddPlaylist and RemovePlaylist call. Shared lists are changed only through Writable, and each
 * playlist's own item maps back to the playlist.
 */
#include "platform/player/Library.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <new>

#include "platform/base/Text.h"

namespace platform::player {

namespace {

// Canonical turns an alias into its stored name, so "Artist" and "Author" get the same attribute
// id and the same values.
constexpr std::pair<std::u16string_view, std::u16string_view> kAliases[] = {
    {u"Artist", u"Author"}, {u"WM/AlbumTitle", u"Album"}, {u"WM/Genre", u"Genre"}};

std::u16string_view Canonical(std::u16string_view name) {
  for (const auto& [alias, canonical] : kAliases) {
    if (name == alias) {
      return canonical;
    }
  }
  return name;
}

// Comparator for lower_bound over lists kept in ascending sequence order.
bool BySequence(const MediaRef& item, std::uint64_t sequence) {
  return item->Sequence() < sequence;
}

// The position of `item` in a list kept in library order, or end.
MediaList::iterator Locate(MediaList& list, const MediaItem& item) {
  // lower_bound only narrows the search by sequence; the pointer check rejects a different item
  // found there, and an absent item gives end.
  const auto found = std::lower_bound(list.begin(), list.end(), item.Sequence(), BySequence);
  return found != list.end() && found->get() == &item ? found : list.end();
}

// A single shared empty answer, so callers always get a non-null list.
const SharedMediaList& EmptyList() {
  static const SharedMediaList empty = std::make_shared<MediaList>();
  return empty;
}

// Where a probe for `item` starts among `slots` (a power of two of them).
std::size_t SlotOf(const MediaItem* item, std::size_t slots) noexcept {
  // Drops the four low address bits, mixes the rest with a multiply by a large odd constant, and
  // keeps bits from 32 up, masked to the table. The mask needs slots to be a power of two.
  const auto bits = reinterpret_cast<std::uintptr_t>(item) >> 4;
  return static_cast<std::size_t>(bits * 0x9E3779B97F4A7C15ull >> 32) & (slots - 1);
}

}  // namespace

// ---- items ----

MediaItem::MediaItem(std::uint64_t sequence, bool playlistItem) noexcept
    : count_(0), playlistItem_(playlistItem), sequence_(sequence) {}

// Releases the count_ value ids the item holds in the pool; count_ is 0 until MakeItem has filled
// them.
MediaItem::~MediaItem() { StringPool::Shared().Release(std::span(ValueIds(), count_)); }

// Binary search over the sorted attribute ids, with the value at the same index; an attribute the
// item lacks gives kEmpty.
StringId MediaItem::ValueId(AttributeId attribute) const noexcept {
  const std::uint16_t* attributes = AttributeIds();
  const std::uint16_t* found = std::lower_bound(attributes, attributes + count_, attribute);
  return found != attributes + count_ && *found == attribute ? ValueIds()[found - attributes]
                                                             : StringPool::kEmpty;
}

std::u16string_view MediaItem::Value(AttributeId attribute) const noexcept {
  return StringPool::Shared().Text(ValueId(attribute));
}

// The list holds each id in the pool again for as long as it lives, and the destructor gives them
// back.
StringList::StringList(std::vector<StringId> ids) : ids_(std::move(ids)) {
  StringPool::Shared().HoldAgain(ids_);
}

StringList::~StringList() { StringPool::Shared().Release(ids_); }

// Only the holder that takes the count from 1 to 0 destroys the item. It runs the destructor
// explicitly and frees with ::operator delete, to match MakeItem's placement new on raw memory;
// acq_rel makes other holders' earlier writes visible first.
void MediaRef::Drop() noexcept {
  if (item_ != nullptr && item_->references_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    item_->~MediaItem();
    ::operator delete(item_);
  }
}

// ---- indexes ----

// The items of each value of one attribute, in library order. A value that one item holds keeps
// that item alone, without a list. A value that more than half of the library's items hold is
// common: its list, as long as the library, is not kept, and its answer is a walk over the items
// (which its reader takes as long to read).
struct Library::AttributeIndex {
  // count is always the true number of holders. single is used at count 1, many at 2 or more, and
  // neither once the value is common; a value stays common after it is marked so, even when Remove
  // lowers its count.
  struct Holders {
    std::size_t count = 0;
    bool common = false;
    MediaRef single;
    SharedMediaList many;
  };
  std::unordered_map<StringId, Holders> holders;
  // Once made, Index and Unindex keep this list current as items come and go.
  SharedMediaList without;  // the items without the attribute, once asked for; null before

  // More than half, and never for a single holder: 6 of 10 items is common, while 5 of 10 is not.
  static bool Common(std::size_t count, std::size_t items) noexcept {
    return count > 1 && count * 2 > items;
  }
  // items is the library size with the new item already counted. Because the new item comes last
  // in library order, appending keeps many sorted. When the value turns common, its single or list
  // is dropped.
  void Add(StringId value, const MediaRef& item, std::size_t items) {
    Holders& held = holders[value];
    if (held.common) {
      ++held.count;
    } else if (Common(++held.count, items)) {
      held = {held.count, true, nullptr, nullptr};
    } else if (held.many) {
      Writable(held.many).push_back(item);
    } else if (held.single) {
      held.many = std::make_shared<MediaList>(MediaList{std::move(held.single), item});
      held.single = nullptr;
    } else {
      held.single = item;
    }
  }
  // For a common value or a single holder only the count changes; at 0 the value is erased.
  void Remove(StringId value, const MediaItem& item) {
    const auto found = holders.find(value);
    if (found == holders.end()) {
      return;
    }
    Holders& held = found->second;
    if (--held.count == 0) {
      holders.erase(found);
    } else if (held.many) {
      MediaList& list = Writable(held.many);
      if (const auto at = Locate(list, item); at != list.end()) {
        list.erase(at);
      }
    }
  }
};

// The strings of one attribute among the items of one media type, each with its holders' count
// and its first holder, in the order of first holders.
struct Library::StringSet {
  struct Holders {
    std::uint32_t count = 0;
    // Sequences only grow, so the smallest sequence among the holders is the earliest of them.
    std::uint64_t first = 0;  // the sequence of the first holder in library order
  };
  AttributeId attribute;
  StringId mediaType;                                  // held in the pool while the set lives
  // Keyed by Identity, which combines album with album artist.
  std::unordered_map<std::uint64_t, Holders> holders;  // by identity
  // Sorted by first holder; no two identities share one, because an item holds a single value of
  // the attribute.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> order;  // first holder, identity
  std::shared_ptr<const StringList> strings;  // made from `order` when asked; null after a change

  // Removes the entry whose first holder is given and drops the cached strings so that the next
  // Strings call rebuilds them.
  void Forget(std::uint64_t first) {
    const auto found =
        std::lower_bound(order.begin(), order.end(), std::pair(first, std::uint64_t{0}));
    if (found != order.end() && found->first == first) {
      order.erase(found);
    }
    strings = nullptr;
  }
  // Sorted insert; also drops the cached strings.
  void Place(std::uint64_t first, std::uint64_t identity) {
    order.insert(std::lower_bound(order.begin(), order.end(), std::pair(first, identity)),
                 {first, identity});
    strings = nullptr;
  }
};

Library::Library()
    : album_(Attribute(u"Album")),
      author_(Attribute(u"Author")),
      genre_(Attribute(u"Genre")),
      name_(Attribute(u"Name")),
      mediaType_(Attribute(u"MediaType")),
      duration_(Attribute(u"Duration")),
      albumArtist_(Attribute(u"WM/AlbumArtist")) {}

// The vectors and maps are moved out, so the moved-from library's destructor finds no sets and
// releases no media types that this library now holds.
Library::Library(Library&& other) noexcept
    : attributeIds_(std::move(other.attributeIds_)),
      album_(other.album_),
      author_(other.author_),
      genre_(other.genre_),
      name_(other.name_),
      mediaType_(other.mediaType_),
      duration_(other.duration_),
      albumArtist_(other.albumArtist_),
      items_(std::move(other.items_)),
      playlists_(std::move(other.playlists_)),
      playlistsByItem_(std::move(other.playlistsByItem_)),
      playlistItemSlots_(std::move(other.playlistItemSlots_)),
      nextSequence_(other.nextSequence_),
      indexes_(std::move(other.indexes_)),
      stringSets_(std::move(other.stringSets_)) {}

// Assignment destroys this library in place, which releases its sets' media types, and rebuilds it
// from other.
Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    this->~Library();
    new (this) Library(std::move(other));
  }
  return *this;
}

Library::~Library() {
  // The sets hold their media types in the pool.
  for (const auto& set : stringSets_) {
    StringPool::Shared().Release(set->mediaType);
  }
}

std::optional<AttributeId> Library::Known(std::u16string_view name) const {
  // An alias is looked up under its canonical name.
  const auto found = attributeIds_.find(Canonical(name));
  if (found == attributeIds_.end()) {
    return std::nullopt;
  }
  return found->second;
}

// Ids are handed out densely in the order names are first seen; an alias of a known name returns
// that name's id.
AttributeId Library::Attribute(std::u16string_view name) {
  if (const auto known = Known(name)) {
    return *known;
  }
  const auto id = static_cast<AttributeId>(attributeIds_.size());
  if (id > 0xFFFF) {
    throw std::invalid_argument("more than 65536 attribute names");
  }
  attributeIds_.emplace(std::u16string(Canonical(name)), id);
  return id;
}

// Copy on write: a list that anyone else holds, such as a queue or an answer returned by Holding,
// is copied before the change, so the other holders keep seeing it unchanged.
MediaList& Library::Writable(SharedMediaList& entries) {
  if (entries.use_count() != 1) {
    entries = std::make_shared<MediaList>(*entries);
  }
  // Every list is made as a changeable MediaList; the const only keeps sharers from writing.
  return const_cast<MediaList&>(*entries);
}

// Lays out one allocation as the value ids followed by the 16-bit attribute ids, both sorted by
// attribute. The two scratch vectors are reused across calls. When attributes repeat, the given
// order is scanned again so that the error names the second occurrence.
MediaRef Library::MakeItem(std::span<const AttributeValue> attributes, bool playlistItem) {
  if (attributes.size() > 0xFFFF) {
    throw std::invalid_argument("more than 65535 attributes");
  }
  std::vector<std::pair<std::uint16_t, std::u16string_view>>& sorted = sortedScratch_;
  sorted.clear();
  for (const AttributeValue& given : attributes) {
    sorted.emplace_back(static_cast<std::uint16_t>(given.attribute), given.value);
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& left, const auto& right) { return left.first < right.first; });
  if (std::adjacent_find(sorted.begin(), sorted.end(), [](const auto& left, const auto& right) {
        return left.first == right.first;
      }) != sorted.end()) {
    // The first attribute, as they were given, whose name came before.
    std::vector<bool> seen(attributeIds_.size());
    for (const AttributeValue& given : attributes) {
      if (seen[given.attribute]) {
        throw std::invalid_argument("attribute " + ToUtf8(given.name) + " given twice");
      }
      seen[given.attribute] = true;
    }
  }
  const auto count = static_cast<std::uint16_t>(sorted.size());
  std::vector<std::u16string_view>& texts = textScratch_;
  texts.resize(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    texts[i] = sorted[i].second;
  }
  void* memory = ::operator new(MediaItem::AllocationSize(count));
  auto* made = new (memory) MediaItem(nextSequence_++, playlistItem);
  // The reference owns the memory from here on, and count_ stays 0 until Hold has filled the
  // values, so if Hold fails the destructor releases nothing.
  MediaRef item(made);
  auto* values = const_cast<StringId*>(made->ValueIds());
  auto* ids = reinterpret_cast<std::uint16_t*>(values + count);
  for (std::uint16_t i = 0; i < count; ++i) {
    ids[i] = sorted[i].first;
  }
  StringPool::Shared().Hold(texts, std::span(values, count));
  made->count_ = count;
  return item;
}

std::uint64_t Library::Identity(AttributeId attribute, const MediaItem& item) const noexcept {
  const std::uint64_t text = item.ValueId(attribute);
  // An album's identity puts the album artist's id in the high 32 bits: one album title with two
  // album artists makes two identities, and Strings lists that title twice.
  return attribute == album_ ? text | std::uint64_t{item.ValueId(albumArtist_)} << 32 : text;
}

// ---- indexes ----

Library::AttributeIndex& Library::IndexOf(AttributeId attribute, bool withoutList) {
  // One index per attribute that has been asked about. It is built in three passes over items_:
  // count the holders, size each list or mark the value common, then fill. items_ is in library
  // order, so every list comes out sorted.
  std::unique_ptr<AttributeIndex>& index = indexes_[attribute];
  if (!index) {
    // Counted first, so that each list is made as long as it will be.
    index = std::make_unique<AttributeIndex>();
    for (const MediaRef& item : items_) {
      if (const StringId value = item->ValueId(attribute); value != StringPool::kEmpty) {
        ++index->holders[value].count;
      }
    }
    for (auto& [value, held] : index->holders) {
      held.common = AttributeIndex::Common(held.count, items_.size());
      if (!held.common && held.count > 1) {
        auto list = std::make_shared<MediaList>();
        list->reserve(held.count);
        held.many = std::move(list);
      }
    }
    for (const MediaRef& item : items_) {
      const StringId value = item->ValueId(attribute);
      if (value == StringPool::kEmpty) {
        continue;
      }
      AttributeIndex::Holders& held = index->holders.at(value);
      if (held.many) {
        Writable(held.many).push_back(item);
      } else if (!held.common) {
        held.single = item;
      }
    }
  }
  // The list of items without the attribute is built only when a kEmpty value is asked for.
  if (withoutList && !index->without) {
    auto without = std::make_shared<MediaList>();
    std::copy_if(items_.begin(), items_.end(), std::back_inserter(*without),
                 [attribute](const MediaRef& item) {
                   return item->ValueId(attribute) == StringPool::kEmpty;
                 });
    index->without = std::move(without);
  }
  return *index;
}

SharedMediaList Library::Holding(AttributeId attribute, StringId value) {
  // Asking for kEmpty returns the items that lack the attribute.
  if (value == StringPool::kEmpty) {
    return IndexOf(attribute, true).without;
  }
  const AttributeIndex& index = IndexOf(attribute, false);
  const auto found = index.holders.find(value);
  if (found == index.holders.end()) {
    return EmptyList();
  }
  const AttributeIndex::Holders& held = found->second;
  // The index's own list is returned shared, and later changes copy it through Writable. A single
  // holder gets a fresh one-item list, and a common value walks all items, taking time in
  // proportion to the library.
  if (held.many) {
    return held.many;
  }
  if (held.single) {
    return std::make_shared<MediaList>(MediaList{held.single});
  }
  auto walked = std::make_shared<MediaList>();
  walked->reserve(held.count);
  std::copy_if(items_.begin(), items_.end(), std::back_inserter(*walked),
               [&](const MediaRef& item) { return item->ValueId(attribute) == value; });
  return walked;
}

bool Library::Belongs(const StringSet& set, const MediaItem& item, AttributeId mediaType) noexcept {
  return item.ValueId(mediaType) == set.mediaType;
}

// Called in library order only, from Index with the newest item and from SetOf walking items_, so
// a new string's entry in order can go at the end.
void Library::AddToSet(StringSet& set, const MediaItem& item) {
  const std::uint64_t identity = Identity(set.attribute, item);
  StringSet::Holders& holders = set.holders[identity];
  if (holders.count++ == 0) {
    // The latest item of the library: its string goes last.
    holders.first = item.Sequence();
    set.order.emplace_back(holders.first, identity);
    set.strings = nullptr;
  }
}

// Unindex calls this after the item has left items_ and the attribute index, so Holding no longer
// lists it. When the first holder leaves, the next holder with the same identity and media type
// takes over, found after the removed item's sequence. Example: holders with sequences 3 and 9;
// removing 3 moves the entry from first 3 to first 9.
void Library::RemoveFromSet(StringSet& set, const MediaItem& item) {
  const std::uint64_t identity = Identity(set.attribute, item);
  const auto found = set.holders.find(identity);
  if (found == set.holders.end()) {
    return;
  }
  StringSet::Holders& holders = found->second;
  if (--holders.count == 0) {
    set.Forget(holders.first);
    set.holders.erase(found);
    return;
  }
  if (holders.first != item.Sequence()) {
    return;
  }
  // The first holder went: the string now comes where its next holder is. The holders of its
  // text (or of no text) are listed in library order, the item already gone from them (the
  // index is made here if this is its first use).
  const SharedMediaList list = Holding(set.attribute, item.ValueId(set.attribute));
  const auto next = std::find_if(
      std::lower_bound(list->begin(), list->end(), item.Sequence(), BySequence), list->end(),
      [&](const MediaRef& other) {
        return Belongs(set, *other, mediaType_) && Identity(set.attribute, *other) == identity;
      });
  set.Forget(holders.first);
  holders.first = next == list->end() ? item.Sequence() : (*next)->Sequence();
  set.Place(holders.first, identity);
}

Library::StringSet& Library::SetOf(AttributeId attribute, std::u16string_view mediaType) {
  // A media type that was never put in the pool matches no existing set, because every set holds
  // its type there.
  const std::optional<StringId> type = StringPool::Shared().Find(mediaType);
  for (const auto& set : stringSets_) {
    if (set->attribute == attribute && type && set->mediaType == *type) {
      return *set;
    }
  }
  auto set = std::make_unique<StringSet>();
  set->attribute = attribute;
  // The new set holds its media type in the pool until the library is destroyed, and is filled by
  // walking items_ in library order.
  set->mediaType = StringPool::Shared().Hold(mediaType);
  for (const MediaRef& item : items_) {
    if (Belongs(*set, *item, mediaType_)) {
      AddToSet(*set, *item);
    }
  }
  stringSets_.push_back(std::move(set));
  return *stringSets_.back();
}

void Library::Index(const MediaRef& item) {
  // The item goes into items_ first, so the size that Add compares with includes it; its sequence
  // is the highest, so lists stay sorted after appending.
  items_.push_back(item);
  for (const auto& [attribute, index] : indexes_) {
    if (const StringId value = item->ValueId(attribute); value != StringPool::kEmpty) {
      index->Add(value, item, items_.size());
    } else if (index->without) {
      Writable(index->without).push_back(item);
    }
  }
  for (const auto& set : stringSets_) {
    if (Belongs(*set, *item, mediaType_)) {
      AddToSet(*set, *item);
    }
  }
}

void Library::Unindex(const MediaRef& item) {
  // The item leaves items_ first, because a common value's Holding in RemoveFromSet walks items_
  // and must no longer see it.
  if (const auto found = Locate(items_, *item); found != items_.end()) {
    items_.erase(found);
  }
  for (const auto& [attribute, index] : indexes_) {
    if (const StringId value = item->ValueId(attribute); value != StringPool::kEmpty) {
      index->Remove(value, *item);
    } else if (index->without) {
      MediaList& without = Writable(index->without);
      if (const auto found = Locate(without, *item); found != without.end()) {
        without.erase(found);
      }
    }
  }
  for (const auto& set : stringSets_) {
    if (Belongs(*set, *item, mediaType_)) {
      RemoveFromSet(*set, *item);
    }
  }
}

// ---- items ----

bool Library::Contains(const MediaRef& item) const {
  // Binary search by sequence, then a check that the very same item is found there; item must not
  // be null.
  const auto found = std::lower_bound(items_.begin(), items_.end(), item->Sequence(), BySequence);
  return found != items_.end() && *found == item;
}

MediaRef Library::AddItem(std::span<const AttributeValue> attributes) {
  MediaRef item = MakeItem(attributes, false);
  Index(item);
  return item;
}

// Names are registered as they appear; the name is passed along so a duplicate can be reported by
// it.
MediaRef Library::AddItem(const Attributes& attributes) {
  std::vector<AttributeValue> values;
  values.reserve(attributes.size());
  for (const auto& [name, value] : attributes) {
    values.push_back({Attribute(name), value, name});
  }
  return AddItem(values);
}

// Counts in each item its entries in library playlists, so that RemoveItem can stop scanning
// early. The count saturates: once it reaches kManyEntries it never changes again, and RemoveItem
// then looks at every playlist.
void Library::CountEntry(const MediaRef& item, int change) noexcept {
  if (!item) {
    return;
  }
  auto& count = const_cast<MediaItem&>(*item).entries_;
  if (count == MediaItem::kManyEntries) {
    return;  // too many to be counted down
  }
  count = static_cast<std::uint8_t>(count + change);
}

std::vector<PlaylistRef> Library::RemoveItem(const MediaRef& item) {
  std::vector<PlaylistRef> left;
  if (!Contains(item)) {
    return left;
  }
  Unindex(item);
  // Only as many playlists as hold it are changed; with an uncounted many, all are looked at.
  const bool counted = item->entries_ != MediaItem::kManyEntries;
  // remaining counts the entries still to be found: a playlist holding the item twice takes 2 off,
  // and the scan stops at 0 unless the count had saturated.
  std::size_t remaining = item->entries_;
  for (auto playlist = playlists_.begin();
       playlist != playlists_.end() && (remaining > 0 || !counted); ++playlist) {
    const auto held = static_cast<std::size_t>(
        std::count((*playlist)->entries->begin(), (*playlist)->entries->end(), item));
    if (held == 0) {
      continue;
    }
    std::erase(Writable((*playlist)->entries), item);
    remaining -= std::min(remaining, held);
    left.push_back(*playlist);
  }
  // The item is no longer in any library playlist.
  const_cast<MediaItem&>(*item).entries_ = 0;
  return left;
}

// ---- playlists ----

void Library::RememberPlaylistItems() {
  // The table gets a power-of-two size of at least twice the count plus 2, so it is under half
  // full and always has an empty slot that ends a probe: 3 playlists give 8 slots, and none gives
  // 2.
  playlistItemSlots_.assign(std::bit_ceil(playlistsByItem_.size() * 2 + 2), nullptr);
  for (const auto& [item, playlist] : playlistsByItem_) {
    std::size_t slot = SlotOf(item, playlistItemSlots_.size());
    while (playlistItemSlots_[slot] != nullptr) {
      slot = (slot + 1) & (playlistItemSlots_.size() - 1);
    }
    playlistItemSlots_[slot] = item;
  }
}

bool Library::HoldsPlaylistItem(const MediaList& list) const noexcept {
  // With no playlist items there is nothing to probe, and the table is not read.
  if (playlistsByItem_.empty()) {
    return false;
  }
  const std::size_t mask = playlistItemSlots_.size() - 1;
  for (const MediaRef& entry : list) {
    for (std::size_t slot = SlotOf(entry.get(), mask + 1); playlistItemSlots_[slot] != nullptr;
         slot = (slot + 1) & mask) {
      if (playlistItemSlots_[slot] == entry.get()) {
        return true;
      }
    }
  }
  return false;
}

PlaylistRef Library::PlaylistOf(const MediaItem* item) const {
  const auto found = playlistsByItem_.find(item);
  return found == playlistsByItem_.end() ? nullptr : found->second;
}

PlaylistRef Library::AddPlaylist(std::u16string_view name, const Attributes& attributes,
                                 MediaList entries) {
  // Name and MediaType come first, then the caller's attributes; a caller attribute naming either
  // one again makes MakeItem throw.
  Attributes itemAttributes{{u"Name", std::u16string(name)}, {u"MediaType", u"playlist"}};
  itemAttributes.insert(itemAttributes.end(), attributes.begin(), attributes.end());
  std::vector<AttributeValue> values;
  values.reserve(itemAttributes.size());
  for (const auto& [key, value] : itemAttributes) {
    values.push_back({Attribute(key), value, key});
  }
  for (const MediaRef& entry : entries) {
    CountEntry(entry, 1);
  }
  auto playlist = std::make_shared<PlaylistData>(
      PlaylistData{std::u16string(name), MakeItem(values, true),
                   std::make_shared<MediaList>(std::move(entries)), true});
  // The playlist's own item is indexed as an ordinary item, so queries and string sets see it, and
  // it is found through playlistsByItem_ and the slot table, which is rebuilt on each add.
  Index(playlist->item);
  playlists_.push_back(playlist);
  playlistsByItem_.emplace(playlist->item.get(), playlist);
  RememberPlaylistItems();
  return playlist;
}

bool Library::RemovePlaylist(const PlaylistRef& playlist) {
  const auto found = std::find(playlists_.begin(), playlists_.end(), playlist);
  if (found == playlists_.end()) {
    return false;
  }
  playlists_.erase(found);
  // The playlist becomes detached: its entries stop being counted, so later edits to it leave item
  // counts alone.
  playlist->inLibrary = false;
  for (const MediaRef& entry : *playlist->entries) {
    CountEntry(entry, -1);
  }
  playlistsByItem_.erase(playlist->item.get());
  RememberPlaylistItems();
  Unindex(playlist->item);
  return true;
}

void Library::InsertEntry(const PlaylistRef& playlist, std::size_t index, const MediaRef& item) {
  MediaList& entries = Writable(playlist->entries);
  // The range is not checked here; Engine::InsertEntry checks it before calling.
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(index), item);
  if (playlist->inLibrary) {
    CountEntry(item, 1);
  }
}

void Library::RemoveEntry(const PlaylistRef& playlist, std::size_t index) {
  MediaList& entries = Writable(playlist->entries);
  const auto at = entries.begin() + static_cast<std::ptrdiff_t>(index);
  if (playlist->inLibrary) {
    CountEntry(*at, -1);
  }
  entries.erase(at);
}

void Library::AppendEntry(const PlaylistRef& playlist, const MediaRef& item) {
  Writable(playlist->entries).push_back(item);
  if (playlist->inLibrary) {
    CountEntry(item, 1);
  }
}

// ---- answers ----

SharedMediaList Library::Query(AttributeId attribute, std::u16string_view value) {
  // A value that was never put in the pool is held by no item, so the answer is the empty list and
  // no index is built.
  const std::optional<StringId> text = StringPool::Shared().Find(value);
  return text ? Holding(attribute, *text) : EmptyList();
}

// Whether some item other than `item` holds its string among items of that media type: when `item`
// is itself a contained holder, its own count of 1 is not enough.
bool Library::HoldsString(AttributeId attribute, std::u16string_view mediaType,
                          const MediaRef& item) {
  StringSet& set = SetOf(attribute, mediaType);
  const auto found = set.holders.find(Identity(attribute, *item));
  if (found == set.holders.end()) {
    return false;
  }
  const bool itself = Belongs(set, *item, mediaType_) && Contains(item);
  return found->second.count > (itself ? 1u : 0u);
}

std::shared_ptr<const StringList> Library::Strings(AttributeId attribute,
                                                   std::u16string_view mediaType) {
  StringSet& set = SetOf(attribute, mediaType);
  // Cached until a change clears it; the low 32 bits of each identity are the text id, which drops
  // the album artist.
  if (!set.strings) {
    std::vector<StringId> ids;
    ids.reserve(set.order.size());
    for (const auto& [first, identity] : set.order) {
      ids.push_back(static_cast<StringId>(identity & 0xFFFFFFFFu));
    }
    set.strings = std::make_shared<const StringList>(std::move(ids));
  }
  return set.strings;
}

}  // namespace platform::player
