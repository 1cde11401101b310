/*
 * Implements the player's COM object model over one Engine that all objects share through a shared
 * pointer: the player object hands out controls, settings, collections, playlists and media items.
 * Nearly every method first passes its method identity, the receiver's name and its arguments as
 * text to Engine::Enter. Any result other than S_OK is returned unchanged; only after S_OK are
 * out-pointers checked and the work done. Media and playlist objects answer private interface
 * identities, so an object passed back into appendItem, put_currentMedia or put_currentPlaylist
 * can be traced to its data, and anything else gets E_INVALIDARG.
 */
#include "platform/player/Objects.h"

#include <string>
#include <utility>

namespace platform::player {

namespace {

// Identities that only our own objects answer, so that an object handed back to the player can
// be recognised.
constexpr IID kMediaIdentity = GuidLiteral(u"{7981AFE3-F096-49A1-BD83-30F78CF2ECDD}");
constexpr IID kPlaylistIdentity = GuidLiteral(u"{2A8C059A-1E4F-40AF-81BB-8F0465FC52D4}");

// Reported unchanged by get_versionInfo.
constexpr std::u16string_view kVersion = u"3.1.0.0";

// A null BSTR reads as empty; the length comes from SysStringLen, so embedded null characters are
// kept.
std::u16string Text(BSTR text) {
  return text == nullptr ? std::u16string() : std::u16string(text, SysStringLen(text));
}

// std::to_string yields only ASCII digits and a minus sign, so widening each byte gives the same
// text in UTF-16; for example, -1 becomes u"-1".
std::u16string Decimal(std::int64_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// Allocates by explicit length instead of scanning for a terminator; the caller owns the returned
// BSTR.
BSTR Allocate(std::u16string_view text) {
  return SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
}

// One of our objects behind `object`: it answers `identity` with its `Interface`.
template <class T, class Interface>
ComPtr<T> Own(IUnknown* object, const IID& identity) {
  // On success QueryInterface hands back an added reference, typed as Interface* to match the cast
  // in QueryOther.
  void* found = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(identity, &found))) {
    return nullptr;
  }
  ComPtr<T> own;
  // The pointer goes to Interface first and then down to T, because found holds the Interface
  // subobject's address; Attach adopts the added reference, so it is released once when own goes
  // away.
  own.Attach(static_cast<T*>(static_cast<Interface*>(found)));
  return own;
}

// `receiver` names the object called (a media item, a playlist, a string collection's
// attribute), empty for the others.
template <auto Method>
HRESULT Enter(Engine& engine, std::u16string_view receiver,
              std::vector<std::u16string> arguments = {}) {
  // Each caller here goes on only when this returns S_OK and otherwise returns the value
  // unchanged.
  return engine.Enter(MethodOf<Method>, receiver, std::move(arguments));
}

// Fills an out-parameter with a new object.
template <class T, class Interface, class... Args>
HRESULT Hand(Interface** out, Args&&... args) {
  // On a null out-pointer no object is created; otherwise the new object's reference is detached,
  // and the caller then owns it.
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = MakeObject<T>(std::forward<Args>(args)...).Detach();
  return S_OK;
}

// The caller owns the allocated string, as with the objects from Hand.
HRESULT HandText(BSTR* out, std::u16string_view text) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = Allocate(text);
  return S_OK;
}

// Whether `index` lies within a list of `count` entries.
bool Within(std::int32_t index, std::size_t count) {
  // The sign test comes first, so a negative index is rejected before the cast; with 5 entries,
  // index -1 gives false and index 4 gives true.
  return index >= 0 && static_cast<std::size_t>(index) < count;
}

// How a media or playlist argument appears in the call record: by its name.
std::u16string NameOf(Engine& engine, IUnknown* object) {
  // Media is tried before playlists; each probe queries the object for a private identity.
  if (const MediaRef item = MediaObject::ItemOf(object)) {
    return std::u16string(item->Value(engine.MediaLibrary().NameId()));
  }
  if (const PlaylistRef playlist = PlaylistObject::PlaylistOf(object)) {
    return playlist->name;
  }
  // Null and objects from elsewhere still get a readable entry in the record instead of a failure.
  return object == nullptr ? u"null" : u"foreign object";
}

}  // namespace

// ---- media ----

MediaObject::MediaObject(std::shared_ptr<Engine> engine, MediaRef item)
    : engine_(std::move(engine)), item_(std::move(item)) {}

// Read through the item on each call rather than cached.
std::u16string_view MediaObject::Name() const {
  return item_->Value(engine_->MediaLibrary().NameId());
}

HRESULT MediaObject::get_name(BSTR* name) {
  // The call is recorded with this item's name before the out-pointer is checked, so a null
  // out-pointer is still recorded and then rejected by HandText.
  if (const HRESULT hr = Enter<&IWMPMedia::get_name>(*engine_, Name()); hr != S_OK) {
    return hr;
  }
  return HandText(name, Name());
}

HRESULT MediaObject::getItemInfo(BSTR attribute, BSTR* value) {
  if (const HRESULT hr = Enter<&IWMPMedia::getItemInfo>(*engine_, Name(), {Text(attribute)});
      hr != S_OK) {
    return hr;
  }
  // An attribute the library does not know gives an empty string with S_OK, not an error.
  const auto id = engine_->MediaLibrary().Known(Text(attribute));
  return HandText(value, id ? item_->Value(*id) : std::u16string_view());
}

MediaRef MediaObject::ItemOf(IUnknown* object) {
  const ComPtr<MediaObject> own = Own<MediaObject, IWMPMedia>(object, kMediaIdentity);
  // Null comes back for null, for foreign objects and for playlists alike.
  return own ? own->item_ : nullptr;
}

void* MediaObject::QueryOther(REFIID iid) {
  // Any identity but the private one gives null here.
  return iid == kMediaIdentity ? static_cast<IWMPMedia*>(this) : nullptr;
}

// ---- playlists ----

PlaylistObject::PlaylistObject(std::shared_ptr<Engine> engine, PlaylistRef playlist)
    : engine_(std::move(engine)), playlist_(std::move(playlist)) {}

HRESULT PlaylistObject::get_count(std::int32_t* count) {
  // The playlist's name is the receiver; the count is the entries' current size, narrowed to 32
  // bits.
  if (const HRESULT hr = Enter<&IWMPPlaylist::get_count>(*engine_, playlist_->name); hr != S_OK) {
    return hr;
  }
  if (count == nullptr) {
    return E_POINTER;
  }
  *count = static_cast<std::int32_t>(playlist_->entries->size());
  return S_OK;
}

HRESULT PlaylistObject::get_name(BSTR* name) {
  if (const HRESULT hr = Enter<&IWMPPlaylist::get_name>(*engine_, playlist_->name); hr != S_OK) {
    return hr;
  }
  return HandText(name, playlist_->name);
}

HRESULT PlaylistObject::getItemInfo(BSTR attribute, BSTR* value) {
  if (const HRESULT hr =
          Enter<&IWMPPlaylist::getItemInfo>(*engine_, playlist_->name, {Text(attribute)});
      hr != S_OK) {
    return hr;
  }
  const Library& library = engine_->MediaLibrary();
  const auto id = library.Known(Text(attribute));
  if (!id) {
    // Unknown attributes give an empty string.
    return HandText(value, {});
  }
  // A playlist built around a media item answers every known attribute from that item.
  if (playlist_->item) {
    return HandText(value, playlist_->item->Value(*id));
  }
  // Otherwise only the name attribute has a value, the playlist's own name; other known attributes
  // read as empty.
  return HandText(value, *id == library.NameId() ? std::u16string_view(playlist_->name)
                                                 : std::u16string_view());
}

HRESULT PlaylistObject::get_item(std::int32_t index, IWMPMedia** media) {
  if (const HRESULT hr =
          Enter<&IWMPPlaylist::get_item>(*engine_, playlist_->name, {Decimal(index)});
      hr != S_OK) {
    return hr;
  }
  if (media == nullptr) {
    return E_POINTER;
  }
  *media = nullptr;
  // *media was cleared first, so a range failure leaves the caller holding null rather than an old
  // pointer.
  if (!Within(index, playlist_->entries->size())) {
    return E_INVALIDARG;
  }
  // Each call wraps the entry in a fresh MediaObject, so two calls for one index give distinct COM
  // objects.
  return Hand<MediaObject>(media, engine_, (*playlist_->entries)[static_cast<std::size_t>(index)]);
}

HRESULT PlaylistObject::appendItem(IWMPMedia* media) {
  if (const HRESULT hr =
          Enter<&IWMPPlaylist::appendItem>(*engine_, playlist_->name, {NameOf(*engine_, media)});
      hr != S_OK) {
    return hr;
  }
  const MediaRef item = MediaObject::ItemOf(media);
  if (!item) {
    return E_INVALIDARG;
  }
  // The change goes through the engine rather than into playlist_'s entries directly.
  engine_->AppendToPlaylist(playlist_, item);
  return S_OK;
}

PlaylistRef PlaylistObject::PlaylistOf(IUnknown* object) {
  const ComPtr<PlaylistObject> own = Own<PlaylistObject, IWMPPlaylist>(object, kPlaylistIdentity);
  return own ? own->playlist_ : nullptr;
}

void* PlaylistObject::QueryOther(REFIID iid) {
  return iid == kPlaylistIdentity ? static_cast<IWMPPlaylist*>(this) : nullptr;
}

// ---- collections ----

StringCollectionObject::StringCollectionObject(std::shared_ptr<Engine> engine,
                                               std::u16string attribute,
                                               std::shared_ptr<const StringList> values)
    : engine_(std::move(engine)), attribute_(std::move(attribute)), values_(std::move(values)) {}

HRESULT StringCollectionObject::get_count(std::int32_t* count) {
  // The receiver is the attribute this collection was built for.
  if (const HRESULT hr = Enter<&IWMPStringCollection::get_count>(*engine_, attribute_);
      hr != S_OK) {
    return hr;
  }
  if (count == nullptr) {
    return E_POINTER;
  }
  *count = static_cast<std::int32_t>(values_->size());
  return S_OK;
}

HRESULT StringCollectionObject::item(std::int32_t index, BSTR* text) {
  if (const HRESULT hr = Enter<&IWMPStringCollection::item>(*engine_, attribute_, {Decimal(index)});
      hr != S_OK) {
    return hr;
  }
  if (text == nullptr) {
    return E_POINTER;
  }
  *text = nullptr;
  if (!Within(index, values_->size())) {
    return E_INVALIDARG;
  }
  return HandText(text, (*values_)[static_cast<std::size_t>(index)]);
}

HRESULT StringCollectionObject::itemBlock(std::int32_t first, std::int32_t count, SAFEARRAY** texts,
                                          HRESULT* failure) {
  // itemBlock makes no Enter call of its own; it fetches each element through item, so each
  // element is recorded as a separate item call.
  if (texts == nullptr || failure == nullptr) {
    return E_POINTER;
  }
  *texts = nullptr;
  *failure = S_OK;
  // Both out-parameters are reset before the argument checks, so the caller never sees stale
  // values.
  if (first < 0 || count <= 0) {
    return E_INVALIDARG;
  }
  // The block ends at the list's end; an index past it is asked alone, as item would be.
  const auto start = static_cast<std::size_t>(first);
  // Example: with 5 values, first 3 and count 10 give available 2, reading indices 3 and 4. With
  // first 7, available is 1, so item(7) runs once and its E_INVALIDARG goes into *failure; an
  // empty array then comes back with S_OK.
  const std::size_t available = start < values_->size() ? values_->size() - start : 1;
  const auto length =
      static_cast<std::int32_t>(std::min(static_cast<std::size_t>(count), available));
  std::vector<UniqueBstr> read;
  read.reserve(static_cast<std::size_t>(length));
  for (std::int32_t index = first; index < first + length; ++index) {
    BSTR text = nullptr;
    *failure = item(index, &text);
    // The first failing item stops the loop; strings read before it are still returned, and
    // *failure says why the block is short.
    if (FAILED(*failure)) {
      break;
    }
    read.emplace_back(text);
  }
  // Sized to what was actually read, which may be zero.
  UniqueSafeArray block(SafeArrayCreateVector(VT_BSTR, 0, static_cast<std::uint32_t>(read.size())));
  for (std::int32_t at = 0; at < static_cast<std::int32_t>(read.size()); ++at) {
    if (const HRESULT hr =
            SafeArrayPutElement(block.get(), &at, read[static_cast<std::size_t>(at)].get());
        FAILED(hr)) {
      // If a put fails, the block is released by its holder and *texts stays null.
      return hr;
    }
  }
  *texts = block.release();
  return S_OK;
}

// name_ is the name that was searched for, and it is the receiver in this array's records.
PlaylistArrayObject::PlaylistArrayObject(std::shared_ptr<Engine> engine, std::u16string name,
                                         std::vector<PlaylistRef> playlists)
    : engine_(std::move(engine)), name_(std::move(name)), playlists_(std::move(playlists)) {}

HRESULT PlaylistArrayObject::get_count(std::int32_t* count) {
  if (const HRESULT hr = Enter<&IWMPPlaylistArray::get_count>(*engine_, name_); hr != S_OK) {
    return hr;
  }
  if (count == nullptr) {
    return E_POINTER;
  }
  *count = static_cast<std::int32_t>(playlists_.size());
  return S_OK;
}

HRESULT PlaylistArrayObject::item(std::int32_t index, IWMPPlaylist** playlist) {
  if (const HRESULT hr = Enter<&IWMPPlaylistArray::item>(*engine_, name_, {Decimal(index)});
      hr != S_OK) {
    return hr;
  }
  if (playlist == nullptr) {
    return E_POINTER;
  }
  *playlist = nullptr;
  if (!Within(index, playlists_.size())) {
    return E_INVALIDARG;
  }
  // Each call wraps the shared playlist data in a new PlaylistObject.
  return Hand<PlaylistObject>(playlist, engine_, playlists_[static_cast<std::size_t>(index)]);
}

MediaCollectionObject::MediaCollectionObject(std::shared_ptr<Engine> engine)
    : engine_(std::move(engine)) {}

HRESULT MediaCollectionObject::getAttributeStringCollection(BSTR attribute, BSTR mediaType,
                                                            IWMPStringCollection** values) {
  // Called with no receiver; the attribute and the media type are recorded as given.
  if (const HRESULT hr = Enter<&IWMPMediaCollection::getAttributeStringCollection>(
          *engine_, {}, {Text(attribute), Text(mediaType)});
      hr != S_OK) {
    return hr;
  }
  Library& library = engine_->MediaLibrary();
  // The collection keeps the attribute text for its own records; the values come from the
  // library's strings for the attribute resolved from that text, filtered by media type.
  return Hand<StringCollectionObject>(
      values, engine_, Text(attribute),
      library.Strings(library.Attribute(Text(attribute)), Text(mediaType)));
}

// Shared by the getBy methods once Enter has allowed the call. The query result is wrapped as a
// playlist named after the searched value, with no backing item, so its getItemInfo answers only
// the name attribute. The playlist is built here and not handed to the engine.
HRESULT MediaCollectionObject::Answer(AttributeId attribute, BSTR value, IWMPPlaylist** media) {
  const std::u16string text = Text(value);
  SharedMediaList items = engine_->MediaLibrary().Query(attribute, text);
  return Hand<PlaylistObject>(media, engine_,
                              std::make_shared<PlaylistData>(PlaylistData{text, nullptr, items}));
}

HRESULT MediaCollectionObject::getByAttribute(BSTR attribute, BSTR value, IWMPPlaylist** media) {
  if (const HRESULT hr =
          Enter<&IWMPMediaCollection::getByAttribute>(*engine_, {}, {Text(attribute), Text(value)});
      hr != S_OK) {
    return hr;
  }
  // Here the library resolves the attribute from its name; getByAlbum, getByAuthor and getByGenre
  // skip that step and use the library's fixed ids.
  return Answer(engine_->MediaLibrary().Attribute(Text(attribute)), value, media);
}

HRESULT MediaCollectionObject::getByAlbum(BSTR album, IWMPPlaylist** media) {
  if (const HRESULT hr = Enter<&IWMPMediaCollection::getByAlbum>(*engine_, {}, {Text(album)});
      hr != S_OK) {
    return hr;
  }
  return Answer(engine_->MediaLibrary().AlbumId(), album, media);
}

HRESULT MediaCollectionObject::getByAuthor(BSTR author, IWMPPlaylist** media) {
  if (const HRESULT hr = Enter<&IWMPMediaCollection::getByAuthor>(*engine_, {}, {Text(author)});
      hr != S_OK) {
    return hr;
  }
  return Answer(engine_->MediaLibrary().AuthorId(), author, media);
}

HRESULT MediaCollectionObject::getByGenre(BSTR genre, IWMPPlaylist** media) {
  if (const HRESULT hr = Enter<&IWMPMediaCollection::getByGenre>(*engine_, {}, {Text(genre)});
      hr != S_OK) {
    return hr;
  }
  return Answer(engine_->MediaLibrary().GenreId(), genre, media);
}

PlaylistCollectionObject::PlaylistCollectionObject(std::shared_ptr<Engine> engine)
    : engine_(std::move(engine)) {}

HRESULT PlaylistCollectionObject::getByName(BSTR name, IWMPPlaylistArray** playlists) {
  if (const HRESULT hr = Enter<&IWMPPlaylistCollection::getByName>(*engine_, {}, {Text(name)});
      hr != S_OK) {
    return hr;
  }
  // The array may hold zero or several playlists with that name.
  return Hand<PlaylistArrayObject>(playlists, engine_, Text(name),
                                   engine_->FindPlaylists(Text(name)));
}

// ---- controls, settings, application ----

ControlsObject::ControlsObject(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}

namespace {

// A transport command: the entry rules, then the engine's action.
template <auto Method, void (Engine::*Action)()>
HRESULT Command(Engine& engine) {
  // Transport commands have no receiver; the engine action runs only when Enter returns S_OK.
  if (const HRESULT hr = Enter<Method>(engine, {}); hr != S_OK) {
    return hr;
  }
  (engine.*Action)();
  return S_OK;
}

}  // namespace

HRESULT ControlsObject::play() { return Command<&IWMPControls::play, &Engine::Play>(*engine_); }
HRESULT ControlsObject::pause() { return Command<&IWMPControls::pause, &Engine::Pause>(*engine_); }
HRESULT ControlsObject::stop() { return Command<&IWMPControls::stop, &Engine::Stop>(*engine_); }
HRESULT ControlsObject::next() { return Command<&IWMPControls::next, &Engine::Next>(*engine_); }
HRESULT ControlsObject::previous() {
  return Command<&IWMPControls::previous, &Engine::Previous>(*engine_);
}
HRESULT ControlsObject::fastForward() {
  return Command<&IWMPControls::fastForward, &Engine::FastForward>(*engine_);
}
HRESULT ControlsObject::fastReverse() {
  return Command<&IWMPControls::fastReverse, &Engine::FastReverse>(*engine_);
}

HRESULT ControlsObject::get_currentPosition(double* seconds) {
  if (const HRESULT hr = Enter<&IWMPControls::get_currentPosition>(*engine_, {}); hr != S_OK) {
    return hr;
  }
  if (seconds == nullptr) {
    return E_POINTER;
  }
  *seconds = engine_->Position();
  return S_OK;
}

SettingsObject::SettingsObject(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}

HRESULT SettingsObject::put_autoStart(VARIANT_BOOL autoStart) {
  // The VARIANT_BOOL is recorded as a number, so VARIANT_TRUE appears as -1; any nonzero value
  // counts as true.
  if (const HRESULT hr = Enter<&IWMPSettings::put_autoStart>(*engine_, {}, {Decimal(autoStart)});
      hr != S_OK) {
    return hr;
  }
  engine_->SetAutoStart(autoStart != VARIANT_FALSE);
  return S_OK;
}

HRESULT SettingsObject::getMode(BSTR mode, VARIANT_BOOL* value) {
  if (const HRESULT hr = Enter<&IWMPSettings::getMode>(*engine_, {}, {Text(mode)}); hr != S_OK) {
    return hr;
  }
  if (value == nullptr) {
    return E_POINTER;
  }
  // E_INVALIDARG is returned whenever GetMode reports false.
  return engine_->GetMode(Text(mode), *value) ? S_OK : E_INVALIDARG;
}

HRESULT SettingsObject::setMode(BSTR mode, VARIANT_BOOL value) {
  if (const HRESULT hr = Enter<&IWMPSettings::setMode>(*engine_, {}, {Text(mode), Decimal(value)});
      hr != S_OK) {
    return hr;
  }
  return engine_->SetMode(Text(mode), value) ? S_OK : E_INVALIDARG;
}

PlayerApplicationObject::PlayerApplicationObject(std::shared_ptr<Engine> engine)
    : engine_(std::move(engine)) {}

HRESULT PlayerApplicationObject::get_playerDocked(VARIANT_BOOL* docked) {
  if (const HRESULT hr = Enter<&IWMPPlayerApplication::get_playerDocked>(*engine_, {});
      hr != S_OK) {
    return hr;
  }
  if (docked == nullptr) {
    return E_POINTER;
  }
  *docked = ToVariantBool(engine_->Docked());
  return S_OK;
}

// ---- the player ----

PlayerObject::PlayerObject(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}

HRESULT PlayerObject::get_controls(IWMPControls** controls) {
  if (const HRESULT hr = Enter<&IWMPPlayer4::get_controls>(*engine_, {}); hr != S_OK) {
    return hr;
  }
  // Each call builds a new ControlsObject on the same engine, so the state lives in the engine and
  // not in these wrappers.
  return Hand<ControlsObject>(controls, engine_);
}

HRESULT PlayerObject::get_settings(IWMPSettings** settings) {
  if (const HRESULT hr = Enter<&IWMPPlayer4::get_settings>(*engine_, {}); hr != S_OK) {
    return hr;
  }
  return Hand<SettingsObject>(settings, engine_);
}

HRESULT PlayerObject::get_currentMedia(IWMPMedia** media) {
  if (const HRESULT hr = Enter<&IWMPPlayer4::get_currentMedia>(*engine_, {}); hr != S_OK) {
    return hr;
  }
  if (media == nullptr) {
    return E_POINTER;
  }
  *media = nullptr;
  MediaRef current = engine_->CurrentMedia();
  if (!current) {
    // *media is already null here.
    return E_FAIL;  // nothing loaded: no media to hand out
  }
  return Hand<MediaObject>(media, engine_, std::move(current));
}

HRESULT PlayerObject::put_currentMedia(IWMPMedia* media) {
  if (const HRESULT hr =
          Enter<&IWMPPlayer4::put_currentMedia>(*engine_, {}, {NameOf(*engine_, media)});
      hr != S_OK) {
    return hr;
  }
  // Only this file's media objects are accepted; a foreign object was still recorded by name
  // above.
  const MediaRef item = MediaObject::ItemOf(media);
  if (!item) {
    return E_INVALIDARG;
  }
  engine_->SetCurrentMedia(item);
  return S_OK;
}

HRESULT PlayerObject::get_mediaCollection(IWMPMediaCollection** collection) {
  if (const HRESULT hr = Enter<&IWMPPlayer4::get_mediaCollection>(*engine_, {}); hr != S_OK) {
    return hr;
  }
  return Hand<MediaCollectionObject>(collection, engine_);
}

HRESULT PlayerObject::get_playlistCollection(IWMPPlaylistCollection** collection) {
  if (const HRESULT hr = Enter<&IWMPPlayer4::get_playlistCollection>(*engine_, {}); hr != S_OK) {
    return hr;
  }
  return Hand<PlaylistCollectionObject>(collection, engine_);
}

HRESULT PlayerObject::get_versionInfo(BSTR* version) {
  if (const HRESULT hr = Enter<&IWMPPlayer4::get_versionInfo>(*engine_, {}); hr != S_OK) {
    return hr;
  }
  return HandText(version, kVersion);
}

HRESULT PlayerObject::get_playState(WMPPlayState* state) {
  if (const HRESULT hr = Enter<&IWMPPlayer4::get_playState>(*engine_, {}); hr != S_OK) {
    return hr;
  }
  if (state == nullptr) {
    return E_POINTER;
  }
  *state = engine_->PlayState();
  return S_OK;
}

HRESULT PlayerObject::put_currentPlaylist(IWMPPlaylist* playlist) {
  if (const HRESULT hr =
          Enter<&IWMPPlayer4::put_currentPlaylist>(*engine_, {}, {NameOf(*engine_, playlist)});
      hr != S_OK) {
    return hr;
  }
  const PlaylistRef data = PlaylistObject::PlaylistOf(playlist);
  if (!data) {
    return E_INVALIDARG;
  }
  // The engine receives the recovered playlist data, not the COM object.
  engine_->SetCurrentPlaylist(*data);
  return S_OK;
}

HRESULT PlayerObject::newPlaylist(BSTR name, BSTR url, IWMPPlaylist** playlist) {
  if (const HRESULT hr = Enter<&IWMPPlayer4::newPlaylist>(*engine_, {}, {Text(name), Text(url)});
      hr != S_OK) {
    return hr;
  }
  if (playlist == nullptr) {
    return E_POINTER;
  }
  *playlist = nullptr;
  // SysStringLen counts a null url as length 0, so both a null and an empty url create a new empty
  // playlist.
  if (SysStringLen(url) != 0) {
    return E_NOTIMPL;  // playlists are not read from files
  }
  // The new playlist has no backing item and an empty list, and is not registered with the engine
  // here.
  return Hand<PlaylistObject>(playlist, engine_,
                              std::make_shared<PlaylistData>(PlaylistData{
                                  Text(name), nullptr, std::make_shared<MediaList>()}));
}

HRESULT PlayerObject::get_playerApplication(IWMPPlayerApplication** application) {
  if (const HRESULT hr = Enter<&IWMPPlayer4::get_playerApplication>(*engine_, {}); hr != S_OK) {
    return hr;
  }
  return Hand<PlayerApplicationObject>(application, engine_);
}

HRESULT PlayerObject::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
  if (const HRESULT hr =
          Enter<&IConnectionPointContainer::FindConnectionPoint>(*engine_, {}, {FormatGuid(iid)});
      hr != S_OK) {
    return hr;
  }
  return engine_->EventPoints().Find(iid, point);
}

}  // namespace platform::player
