/*
 * Carries other processes' calls into the engine: each control method first checks that it runs on
 * the engine's thread, turns BSTR and SAFEARRAY arguments into UTF-16 strings, looks items and
 * playlists up by name, and maps failures to E_INVALIDARG. The class object answers creation
 * requests with its two existing objects, chosen by the requested interface.
 */
#include "platform/player/app/ApplicationControl.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::player {

namespace {

std::u16string Text(BSTR text) {
  // A null BSTR stands for the empty text; SysStringLen takes the stored length, so embedded nulls
  // are kept.
  return text == nullptr ? std::u16string() : std::u16string(text, SysStringLen(text));
}

// The array's texts in order; nothing for an array that is not one.
std::optional<std::vector<std::u16string>> Texts(SAFEARRAY* array) {
  std::int32_t lower = 0;
  std::int32_t upper = -1;
  // Only the first dimension is read; an array whose upper bound lies below its lower one yields
  // an empty list, not nothing.
  if (array == nullptr || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upper))) {
    return std::nullopt;
  }
  std::vector<std::u16string> texts;
  for (std::int32_t index = lower; index <= upper; ++index) {
    UniqueBstr text;
    // One failed element makes the whole array count as invalid rather than giving a partial list.
    if (FAILED(SafeArrayGetElement(array, &index, text.out()))) {
      return std::nullopt;
    }
    texts.push_back(Text(text.get()));
  }
  return texts;
}

}  // namespace

CApplicationControl::CApplicationControl(std::shared_ptr<Engine> engine)
    : engine_(std::move(engine)) {}

Engine* CApplicationControl::Here() const {
  // Checked on every call, as COM may deliver a call on any thread.
  return engine_->OnEngineThread() ? engine_.get() : nullptr;
}

HRESULT CApplicationControl::SetDocked(VARIANT_BOOL docked) {
  Engine* engine = Here();
  if (engine == nullptr) {
    return RPC_E_WRONG_THREAD;
  }
  engine->SetDocked(docked != VARIANT_FALSE);
  return S_OK;
}

HRESULT CApplicationControl::AddTrack(SAFEARRAY* attributes) {
  Engine* engine = Here();
  if (engine == nullptr) {
    return RPC_E_WRONG_THREAD;
  }
  const std::optional<std::vector<std::u16string>> texts = Texts(attributes);
  // The array alternates names and values, so an odd count cannot be paired. Example: {"Name",
  // "Song", "Genre", ""} gives two pairs, the second with an empty value, which is allowed.
  if (!texts || texts->size() % 2 != 0) {
    return E_INVALIDARG;
  }
  Attributes pairs;
  for (std::size_t i = 0; i < texts->size(); i += 2) {
    // Only names must be non-empty; values may be empty.
    if ((*texts)[i].empty()) {
      return E_INVALIDARG;
    }
    pairs.emplace_back((*texts)[i], (*texts)[i + 1]);
  }
  engine->AddTrack(pairs);
  return S_OK;
}

HRESULT CApplicationControl::RemoveTrack(BSTR name) {
  Engine* engine = Here();
  if (engine == nullptr) {
    return RPC_E_WRONG_THREAD;
  }
  // The track is found by its "Name" attribute, and the engine's answer decides the result.
  return engine->RemoveTrack(engine->FindItem(u"Name", Text(name))) ? S_OK : E_INVALIDARG;
}

HRESULT CApplicationControl::AddPlaylist(BSTR name, BSTR playlistType, SAFEARRAY* tracks) {
  Engine* engine = Here();
  if (engine == nullptr) {
    return RPC_E_WRONG_THREAD;
  }
  const std::optional<std::vector<std::u16string>> names = Texts(tracks);
  if (!names || Text(name).empty()) {
    return E_INVALIDARG;
  }
  MediaList entries;
  // Every track name must resolve before anything is added, so one unknown name leaves the library
  // unchanged.
  for (const std::u16string& track : *names) {
    MediaRef item = engine->FindItem(u"Name", track);
    if (!item) {
      return E_INVALIDARG;
    }
    entries.push_back(std::move(item));
  }
  // The type string is stored as the playlist's "PlaylistType" attribute, which LibraryTree reads
  // to tell auto playlists from others.
  engine->AddPlaylist(Text(name), {{u"PlaylistType", Text(playlistType)}}, std::move(entries));
  return S_OK;
}

HRESULT CApplicationControl::RemovePlaylist(BSTR name) {
  Engine* engine = Here();
  if (engine == nullptr) {
    return RPC_E_WRONG_THREAD;
  }
  const std::vector<PlaylistRef> found = engine->FindPlaylists(Text(name));
  // When several playlists share the name, only the first found is removed.
  return !found.empty() && engine->RemovePlaylist(found.front()) ? S_OK : E_INVALIDARG;
}

HRESULT CApplicationControl::InsertEntry(BSTR playlist, std::int32_t index, BSTR track) {
  Engine* engine = Here();
  if (engine == nullptr) {
    return RPC_E_WRONG_THREAD;
  }
  const std::vector<PlaylistRef> found = engine->FindPlaylists(Text(playlist));
  const MediaRef item = engine->FindItem(u"Name", Text(track));
  // A negative index is refused before the cast, where it would turn into a huge size_t.
  return !found.empty() && item && index >= 0 &&
                 engine->InsertEntry(found.front(), static_cast<std::size_t>(index), item)
             ? S_OK
             : E_INVALIDARG;
}

HRESULT CApplicationControl::RemoveEntry(BSTR playlist, std::int32_t index) {
  Engine* engine = Here();
  if (engine == nullptr) {
    return RPC_E_WRONG_THREAD;
  }
  const std::vector<PlaylistRef> found = engine->FindPlaylists(Text(playlist));
  return !found.empty() && index >= 0 &&
                 engine->RemoveEntry(found.front(), static_cast<std::size_t>(index))
             ? S_OK
             : E_INVALIDARG;
}

HRESULT CApplicationControl::Transport(std::int32_t command) {
  Engine* engine = Here();
  if (engine == nullptr) {
    return RPC_E_WRONG_THREAD;
  }
  // The engine is updated before any command, even one that is then refused.
  engine->Update();
  switch (command) {
    case kTransportPlay:
      engine->Play();
      return S_OK;
    case kTransportPause:
      engine->Pause();
      return S_OK;
    case kTransportStop:
      engine->Stop();
      return S_OK;
    case kTransportNext:
      engine->Next();
      return S_OK;
    case kTransportPrevious:
      engine->Previous();
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

CPlayerClassObject::CPlayerClassObject(ComPtr<IWMPPlayer4> player,
                                       ComPtr<IPlayerApplicationControl> control)
    : player_(std::move(player)), control_(std::move(control)) {}

HRESULT CPlayerClassObject::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (object == nullptr) {
    return E_POINTER;
  }
  *object = nullptr;
  if (outer != nullptr) {
    return CLASS_E_NOAGGREGATION;
  }
  // No new object is made: every caller gets the same control or player, through its
  // QueryInterface.
  return iid == IidOf<IPlayerApplicationControl> ? control_->QueryInterface(iid, object)
                                                 : player_->QueryInterface(iid, object);
}

}  // namespace platform::player
