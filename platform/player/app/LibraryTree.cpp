/*
 * Builds the library tree-view from the engine's library: Fill clears the control and makes the
 * three root items, whose handles the members keep, then fills the music views and the playlists
 * under them. The refresh methods empty only the children of their branches, so the root handles
 * stay valid, and they restore the selection by the texts of its path, since the old item handles
 * are gone after refilling. Every item's text passes through Shown, so empty values appear as
 * "Unknown".
 */
#include "platform/player/app/LibraryTree.h"

#include <array>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/Text.h"
#include "platform/user/Window.h"

namespace platform::player {

namespace {

constexpr std::u16string_view kUnknown = u"Unknown";
// Longer texts come cut, as they come to anyone who reads the control.
constexpr int kTextLimit = 512;

// Example: an album with no artist value appears under the artist "Unknown".
std::u16string_view Shown(std::u16string_view value) { return value.empty() ? kUnknown : value; }

// The albums of each artist (by `artist`), each album once, in library order; the texts are
// the library's, which does not change while the tree is filled.
std::unordered_map<std::u16string_view, std::vector<std::u16string_view>> AlbumsByArtist(
    const Library& library, AttributeId artist) {
  struct PairHash {
    std::size_t operator()(const std::pair<std::u16string_view, std::u16string_view>& pair) const {
      const std::hash<std::u16string_view> hash;
      // Combines both halves so that the same album under different artists counts as a different
      // pair.
      return hash(pair.first) * 31u + hash(pair.second);
    }
  };
  std::unordered_map<std::u16string_view, std::vector<std::u16string_view>> albums;
  std::unordered_set<std::pair<std::u16string_view, std::u16string_view>, PairHash> seen;
  for (const MediaRef& item : library.Items()) {
    // Only audio items count, matching the "audio" filter of the Strings lists used beside this
    // map.
    if (item->Value(library.MediaTypeId()) != u"audio") {
      continue;
    }
    const std::u16string_view name = item->Value(artist);
    const std::u16string_view album = item->Value(library.AlbumId());
    // The set keeps each artist–album pair once. Example: items (A, X), (A, Y), (A, X) give A →
    // [X, Y].
    if (seen.emplace(name, album).second) {
      albums[name].push_back(album);
    }
  }
  return albums;
}

}  // namespace

LibraryTree::LibraryTree(HWND tree, Engine& engine, TreeNames names)
    : tree_(tree), engine_(engine), names_(std::move(names)) {}

HTREEITEM LibraryTree::Insert(HTREEITEM parent, std::u16string_view text) {
  // A copy is made because a string_view may not be null-terminated, while the control reads a
  // terminated string.
  const std::u16string owned(Shown(text));
  TVINSERTSTRUCTW insert;
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.pszText = owned.c_str();
  return static_cast<HTREEITEM>(
      SendMessage(tree_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

void LibraryTree::Fill() {
  // Deleting TVI_ROOT removes every item, so Fill can run again on a filled control.
  SendMessage(tree_, TVM_DELETEITEM, 0, static_cast<LPARAM>(TVI_ROOT));
  music_ = Insert(TVI_ROOT, names_.library);
  myPlaylists_ = Insert(TVI_ROOT, u"My Playlists");
  autoPlaylists_ = Insert(TVI_ROOT, u"Auto Playlists");
  FillMusic();
  FillPlaylists();
}

void LibraryTree::FillMusic() {
  Library& library = engine_.MediaLibrary();
  const HTREEITEM albums = Insert(music_, u"Album");
  for (const std::u16string_view album : *library.Strings(library.AlbumId(), u"audio")) {
    Insert(albums, album);
  }
  const std::array<std::pair<std::u16string_view, AttributeId>, 2> artistViews{
      std::pair{std::u16string_view(names_.albumArtist), library.Attribute(u"WM/AlbumArtist")},
      std::pair{std::u16string_view(u"Contributing Artist"), library.AuthorId()}};
  for (const auto& [view, attribute] : artistViews) {
    const HTREEITEM artists = Insert(music_, view);
    const auto albumsOf = AlbumsByArtist(library, attribute);
    for (const std::u16string_view artist : *library.Strings(attribute, u"audio")) {
      const HTREEITEM artistItem = Insert(artists, artist);
      // Artists are looked up by their raw value, so the empty artist finds the albums stored
      // under the empty key while it shows as "Unknown"; an artist with no audio albums gets no
      // children.
      if (const auto found = albumsOf.find(artist); found != albumsOf.end()) {
        for (const std::u16string_view album : found->second) {
          Insert(artistItem, album);
        }
      }
    }
  }
  const HTREEITEM genres = Insert(music_, u"Genre");
  for (const std::u16string_view genre : *library.Strings(library.GenreId(), u"audio")) {
    Insert(genres, genre);
  }
}

void LibraryTree::FillPlaylists() {
  Library& library = engine_.MediaLibrary();
  const std::optional<AttributeId> type = library.Known(u"PlaylistType");
  for (const PlaylistRef& playlist : library.Playlists()) {
    // A playlist goes under "Auto Playlists" only when the library knows the attribute, the
    // playlist has an item and its value is "Auto"; any other goes under "My Playlists".
    const bool automatic = type && playlist->item && playlist->item->Value(*type) == u"Auto";
    Insert(automatic ? autoPlaylists_ : myPlaylists_, playlist->name);
  }
}

std::string LibraryTree::TextOf(HTREEITEM item) const {
  // The zeroed buffer and cchTextMax of 512 cut longer texts to 511 characters plus the
  // terminator.
  std::array<char, kTextLimit> text{};
  TVITEMA request;
  request.mask = TVIF_TEXT;
  request.hItem = item;
  request.pszText = text.data();
  request.cchTextMax = kTextLimit;
  if (SendMessage(tree_, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&request)) == 0) {
    // An item whose text cannot be read gives the empty text.
    return {};
  }
  return text.data();
}

std::vector<std::string> LibraryTree::PathOf(HTREEITEM item) const {
  std::vector<std::string> path;
  // Walks up the parents until the null above a root, putting each text in front, so the path
  // reads from the top. With no selection the item is null and the path is empty.
  for (; item != 0; item = static_cast<HTREEITEM>(SendMessage(tree_, TVM_GETNEXTITEM, TVGN_PARENT,
                                                              static_cast<LPARAM>(item)))) {
    path.insert(path.begin(), TextOf(item));
  }
  return path;
}

HTREEITEM LibraryTree::Find(const std::vector<std::string>& path) const {
  HTREEITEM found = 0;
  for (const std::string& text : path) {
    HTREEITEM child = static_cast<HTREEITEM>(SendMessage(
        tree_, TVM_GETNEXTITEM, TVGN_CHILD, static_cast<LPARAM>(found == 0 ? TVI_ROOT : found)));
    // With duplicate texts the first matching sibling is taken.
    while (child != 0 && TextOf(child) != text) {
      child = static_cast<HTREEITEM>(
          SendMessage(tree_, TVM_GETNEXTITEM, TVGN_NEXT, static_cast<LPARAM>(child)));
    }
    if (child == 0) {
      // A missing level stops the descent and leaves the deepest item found. Example: for the path
      // "All Music", "Genre", "Rock" with Rock gone, the Genre item is returned; if the top is
      // gone, 0.
      break;
    }
    found = child;
  }
  return found;
}

template <class Refill>
void LibraryTree::Refresh(Refill refill) {
  const std::vector<std::string> selected =
      PathOf(static_cast<HTREEITEM>(SendMessage(tree_, TVM_GETNEXTITEM, TVGN_CARET, 0)));
  refill();
  if (selected.empty()) {
    return;
  }
  SendMessage(tree_, TVM_SELECTITEM, TVGN_CARET, static_cast<LPARAM>(Find(selected)));
}

void LibraryTree::Empty(HTREEITEM branch) {
  for (HTREEITEM child;
       (child = static_cast<HTREEITEM>(
            SendMessage(tree_, TVM_GETNEXTITEM, TVGN_CHILD, static_cast<LPARAM>(branch)))) != 0;) {
    SendMessage(tree_, TVM_DELETEITEM, 0, static_cast<LPARAM>(child));
  }
}

void LibraryTree::RefreshMusic() {
  Refresh([this] {
    // Only the music branch is rebuilt; the playlist branches and their items stay as they were.
    Empty(music_);
    FillMusic();
  });
}

void LibraryTree::RefreshPlaylists() {
  Refresh([this] {
    Empty(myPlaylists_);
    Empty(autoPlaylists_);
    FillPlaylists();
  });
}

}  // namespace platform::player
