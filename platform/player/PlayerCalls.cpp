// The proxies of the player's interfaces, so that a player served by one process is called from
// others; the stubs come from the same declarations.

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/CallInterface.h"
#include "platform/player/PlayerInterfaces.h"

namespace platform::player {

namespace {

// Like every proxy here except CStringCollectionProxy, it only forwards each call unchanged
// through Forward, keyed by the interface method's member pointer, so each method's arguments are
// exactly those the interface declares.
class CMediaProxy final : public Proxy<IWMPMedia> {
 public:
  using Proxy::Proxy;
  HRESULT get_name(BSTR* name) override { return Forward<&IWMPMedia::get_name>(name); }
  HRESULT getItemInfo(BSTR attribute, BSTR* value) override {
    return Forward<&IWMPMedia::getItemInfo>(attribute, value);
  }
};

class CPlaylistProxy final : public Proxy<IWMPPlaylist> {
 public:
  using Proxy::Proxy;
  HRESULT get_count(std::int32_t* count) override {
    return Forward<&IWMPPlaylist::get_count>(count);
  }
  HRESULT get_name(BSTR* name) override { return Forward<&IWMPPlaylist::get_name>(name); }
  HRESULT getItemInfo(BSTR attribute, BSTR* value) override {
    return Forward<&IWMPPlaylist::getItemInfo>(attribute, value);
  }
  HRESULT get_item(std::int32_t index, IWMPMedia** media) override {
    return Forward<&IWMPPlaylist::get_item>(index, media);
  }
  HRESULT appendItem(IWMPMedia* media) override {
    return Forward<&IWMPPlaylist::appendItem>(media);
  }
};

// Lets the block interface that CStringCollectionProxy obtains through its own QueryInterface be
// called across processes too; itemBlock's texts and failure come back through this one forward.
class CStringCollectionBlockProxy final : public Proxy<IStringCollectionBlock> {
 public:
  using Proxy::Proxy;
  HRESULT itemBlock(std::int32_t first, std::int32_t count, SAFEARRAY** texts,
                    HRESULT* failure) override {
    return Forward<&IStringCollectionBlock::itemBlock>(first, count, texts, failure);
  }
};

// Reads the texts a block ahead where the collection's object can answer a block: a menu reads
// every name of a long list in turn, and a round trip for each would cost it seconds. The
// collection's texts are fixed when it is made, so a text read ahead is what item would answer;
// each index is still asked of the object's item once, in turn, failures and all.
class CStringCollectionProxy final : public Proxy<IWMPStringCollection> {
 public:
  using Proxy::Proxy;
  HRESULT get_count(std::int32_t* count) override {
    return Forward<&IWMPStringCollection::get_count>(count);
  }
  // Only a non-null output and a non-negative index are tried locally; anything else goes straight
  // to the object, so the object reports its own error. A menu reading indices 0 to 2999 in order
  // costs three blocks: item(0) misses and reads 0 to 1023, items 1 to 1023 are answered from that
  // block, item(1024) reads 1024 to 2047, and so on.
  HRESULT item(std::int32_t index, BSTR* text) override {
    if (text != nullptr && index >= 0) {
      *text = nullptr;
      if (const std::optional<HRESULT> answer = Answer(index, text)) {
        return *answer;
      }
      if (ReadBlock(index)) {
        if (const std::optional<HRESULT> answer = Answer(index, text)) {
          return *answer;
        }
      }
    }
    // Reached when blocks are unavailable, or when a fresh block starting at index has neither a
    // text nor a failure for it, such as an empty array with S_OK.
    return Forward<&IWMPStringCollection::item>(index, text);
  }

 private:
  // A round trip reads at most this many texts.
  static constexpr std::int32_t kBlockLength = 1024;

  // The held block's answer for `index`, if it has one.
  std::optional<HRESULT> Answer(std::int32_t index, BSTR* text) {
    const std::scoped_lock lock(mutex_);
    // An index before the held block is not searched backwards: it falls to ReadBlock, which
    // replaces the block with one starting at that index. An index more than one past the held
    // texts goes the same way.
    if (index < first_) {
      return std::nullopt;
    }
    const auto offset = static_cast<std::size_t>(index - first_);
    if (offset < texts_.size()) {
      const std::u16string& read = texts_[offset];
      *text = SysAllocStringLen(read.data(), static_cast<std::uint32_t>(read.size()));
      return S_OK;
    }
    // The failure that ended the block answers its index once.
    if (offset == texts_.size() && FAILED(failure_)) {
      return std::exchange(failure_, S_OK);
    }
    return std::nullopt;
  }

  // Reads the block from `index` on in place of the held one; false when the object answers no
  // blocks. Called without the lock: a call may wait for an incoming one.
  bool ReadBlock(std::int32_t index) {
    ComPtr<IStringCollectionBlock> block;
    {
      const std::scoped_lock lock(mutex_);
      if (noBlocks_) {
        return false;
      }
      // The block interface is kept after the first successful query, so later blocks skip the
      // QueryInterface. noBlocks_ likewise remembers a refused query, so an object without blocks
      // costs one failed query in all.
      block = block_;
    }
    if (!block && FAILED(QueryInterface(IidOf<IStringCollectionBlock>, block.put_void()))) {
      const std::scoped_lock lock(mutex_);
      noBlocks_ = true;
      return false;
    }
    SAFEARRAY* texts = nullptr;
    HRESULT failure = S_OK;
    // Two failures are kept apart: hr is the call's own, while failure is the one item gave for
    // the index just after the returned texts.
    const HRESULT hr = block->itemBlock(index, kBlockLength, &texts, &failure);
    const UniqueSafeArray held(texts);
    std::int32_t last = -1;
    // A missing array, or one whose bound cannot be read, is treated like a failed call. With last
    // at -1 nothing is read and the held block has no texts, so Answer returns E_UNEXPECTED (or
    // hr) for index itself.
    if (FAILED(hr) || FAILED(SafeArrayGetUBound(held.get(), 1, &last))) {
      // The call's own failure is the index's answer.
      failure = FAILED(hr) ? hr : E_UNEXPECTED;
      last = -1;
    }
    std::vector<std::u16string> read;
    read.reserve(static_cast<std::size_t>(last + 1));
    // The loop reads from element 0 through the upper bound and copies each BSTR into an owned
    // string, so the array and its BSTRs can be freed when held and element go out of scope.
    for (std::int32_t at = 0; at <= last; ++at) {
      UniqueBstr element;
      if (FAILED(SafeArrayGetElement(held.get(), &at, element.out()))) {
        break;
      }
      read.emplace_back(element.get(), SysStringLen(element.get()));
    }
    // The new block replaces the old one wholesale under one lock, so Answer never sees first_
    // from one block with texts_ from another.
    const std::scoped_lock lock(mutex_);
    block_ = std::move(block);
    first_ = index;
    texts_ = std::move(read);
    failure_ = failure;
    return true;
  }

  std::mutex mutex_;
  bool noBlocks_ = false;                 // guarded by mutex_
  ComPtr<IStringCollectionBlock> block_;  // guarded by mutex_
  std::int32_t first_ = 0;                // guarded by mutex_: the index of texts_' first
  std::vector<std::u16string> texts_;     // guarded by mutex_
  HRESULT failure_ = S_OK;                // guarded by mutex_: the answer of the index after texts_
};

class CPlaylistArrayProxy final : public Proxy<IWMPPlaylistArray> {
 public:
  using Proxy::Proxy;
  HRESULT get_count(std::int32_t* count) override {
    return Forward<&IWMPPlaylistArray::get_count>(count);
  }
  HRESULT item(std::int32_t index, IWMPPlaylist** playlist) override {
    return Forward<&IWMPPlaylistArray::item>(index, playlist);
  }
};

class CMediaCollectionProxy final : public Proxy<IWMPMediaCollection> {
 public:
  using Proxy::Proxy;
  HRESULT getAttributeStringCollection(BSTR attribute, BSTR mediaType,
                                       IWMPStringCollection** values) override {
    return Forward<&IWMPMediaCollection::getAttributeStringCollection>(attribute, mediaType,
                                                                       values);
  }
  HRESULT getByAttribute(BSTR attribute, BSTR value, IWMPPlaylist** media) override {
    return Forward<&IWMPMediaCollection::getByAttribute>(attribute, value, media);
  }
  HRESULT getByAlbum(BSTR album, IWMPPlaylist** media) override {
    return Forward<&IWMPMediaCollection::getByAlbum>(album, media);
  }
  HRESULT getByAuthor(BSTR author, IWMPPlaylist** media) override {
    return Forward<&IWMPMediaCollection::getByAuthor>(author, media);
  }
  HRESULT getByGenre(BSTR genre, IWMPPlaylist** media) override {
    return Forward<&IWMPMediaCollection::getByGenre>(genre, media);
  }
};

class CPlaylistCollectionProxy final : public Proxy<IWMPPlaylistCollection> {
 public:
  using Proxy::Proxy;
  HRESULT getByName(BSTR name, IWMPPlaylistArray** playlists) override {
    return Forward<&IWMPPlaylistCollection::getByName>(name, playlists);
  }
};

class CControlsProxy final : public Proxy<IWMPControls> {
 public:
  using Proxy::Proxy;
  HRESULT play() override { return Forward<&IWMPControls::play>(); }
  HRESULT pause() override { return Forward<&IWMPControls::pause>(); }
  HRESULT stop() override { return Forward<&IWMPControls::stop>(); }
  HRESULT next() override { return Forward<&IWMPControls::next>(); }
  HRESULT previous() override { return Forward<&IWMPControls::previous>(); }
  HRESULT fastForward() override { return Forward<&IWMPControls::fastForward>(); }
  HRESULT fastReverse() override { return Forward<&IWMPControls::fastReverse>(); }
  HRESULT get_currentPosition(double* seconds) override {
    return Forward<&IWMPControls::get_currentPosition>(seconds);
  }
};

class CSettingsProxy final : public Proxy<IWMPSettings> {
 public:
  using Proxy::Proxy;
  HRESULT put_autoStart(VARIANT_BOOL autoStart) override {
    return Forward<&IWMPSettings::put_autoStart>(autoStart);
  }
  HRESULT getMode(BSTR mode, VARIANT_BOOL* value) override {
    return Forward<&IWMPSettings::getMode>(mode, value);
  }
  HRESULT setMode(BSTR mode, VARIANT_BOOL value) override {
    return Forward<&IWMPSettings::setMode>(mode, value);
  }
};

class CPlayerApplicationProxy final : public Proxy<IWMPPlayerApplication> {
 public:
  using Proxy::Proxy;
  HRESULT get_playerDocked(VARIANT_BOOL* docked) override {
    return Forward<&IWMPPlayerApplication::get_playerDocked>(docked);
  }
};

class CPlayerProxy final : public Proxy<IWMPPlayer4> {
 public:
  using Proxy::Proxy;
  HRESULT get_controls(IWMPControls** controls) override {
    return Forward<&IWMPPlayer4::get_controls>(controls);
  }
  HRESULT get_settings(IWMPSettings** settings) override {
    return Forward<&IWMPPlayer4::get_settings>(settings);
  }
  HRESULT get_currentMedia(IWMPMedia** media) override {
    return Forward<&IWMPPlayer4::get_currentMedia>(media);
  }
  HRESULT put_currentMedia(IWMPMedia* media) override {
    return Forward<&IWMPPlayer4::put_currentMedia>(media);
  }
  HRESULT get_mediaCollection(IWMPMediaCollection** collection) override {
    return Forward<&IWMPPlayer4::get_mediaCollection>(collection);
  }
  HRESULT get_playlistCollection(IWMPPlaylistCollection** collection) override {
    return Forward<&IWMPPlayer4::get_playlistCollection>(collection);
  }
  HRESULT get_versionInfo(BSTR* version) override {
    return Forward<&IWMPPlayer4::get_versionInfo>(version);
  }
  HRESULT get_playState(WMPPlayState* state) override {
    return Forward<&IWMPPlayer4::get_playState>(state);
  }
  HRESULT put_currentPlaylist(IWMPPlaylist* playlist) override {
    return Forward<&IWMPPlayer4::put_currentPlaylist>(playlist);
  }
  HRESULT newPlaylist(BSTR name, BSTR url, IWMPPlaylist** playlist) override {
    return Forward<&IWMPPlayer4::newPlaylist>(name, url, playlist);
  }
  HRESULT get_playerApplication(IWMPPlayerApplication** application) override {
    return Forward<&IWMPPlayer4::get_playerApplication>(application);
  }
};

}  // namespace

bool RegisterPlayerCalls() {
  // The function-local static runs the registrations once. The && chain stops at the first one
  // that fails, leaving the rest unregistered, and every later call returns the stored result
  // without retrying. The control's event interface comes last, registered as an event interface
  // rather than a call interface.
  static const bool registered =
      RegisterCallInterface<IWMPMedia, CMediaProxy>() &&
      RegisterCallInterface<IWMPPlaylist, CPlaylistProxy>() &&
      RegisterCallInterface<IWMPStringCollection, CStringCollectionProxy>() &&
      RegisterCallInterface<IStringCollectionBlock, CStringCollectionBlockProxy>() &&
      RegisterCallInterface<IWMPPlaylistArray, CPlaylistArrayProxy>() &&
      RegisterCallInterface<IWMPMediaCollection, CMediaCollectionProxy>() &&
      RegisterCallInterface<IWMPPlaylistCollection, CPlaylistCollectionProxy>() &&
      RegisterCallInterface<IWMPControls, CControlsProxy>() &&
      RegisterCallInterface<IWMPSettings, CSettingsProxy>() &&
      RegisterCallInterface<IWMPPlayerApplication, CPlayerApplicationProxy>() &&
      RegisterCallInterface<IWMPPlayer4, CPlayerProxy>() && RegisterEventInterface<_WMPOCXEvents>();
  return registered;
}

}  // namespace platform::player
