/*
 * Keeps the state of a media player over a Library: a queue of media with a play order, a play
 * state, a position derived from a millisecond clock, loop and shuffle modes, and library edits,
 * with each change sent to connected sinks as _WMPOCXEvents. Position is never ticked: it is
 * positionAtMark_ plus the time since markTick_ times rate_, and Mark folds elapsed time in before
 * any rate or state change. Enter runs Update before each object call, and each public query runs
 * it too, so tracks whose time is over are ended then. Load, Begin and Step change the current
 * item and state, while Reorder and ReplaceQueue rebuild order_ over queue_.
 */
#include "platform/player/Engine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <string>

#include "platform/base/Text.h"
#include "platform/player/Objects.h"

namespace platform::player {

namespace {

// Rate magnitude for FastForward and FastReverse: while scanning, media time moves five seconds
// per second of clock.
constexpr double kScanRate = 5;

// Allocates the BSTR with the view's exact length, so the view needs no terminator; the returned
// UniqueBstr holds it.
UniqueBstr Bstr(std::u16string_view text) {
  return UniqueBstr(SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size())));
}

// The string events' names of the album, author and genre attributes.
constexpr std::u16string_view kEventAttributeNames[] = {u"WM/AlbumTitle", u"Author", u"WM/Genre"};

}  // namespace

// The constructor is private, so Create builds the shared_ptr itself; Player, Load and the event
// helpers call shared_from_this, which only works on an engine already owned by a shared_ptr.
std::shared_ptr<Engine> Engine::Create(Library library, EngineOptions options) {
  return std::shared_ptr<Engine>(new Engine(std::move(library), std::move(options)));
}

// thread_ records the creating thread for OnEngineThread, and events_ points at the connection
// point added for _WMPOCXEvents, through which Fire sends the engine's events.
Engine::Engine(Library library, EngineOptions options)
    : library_(std::move(library)),
      clock_(std::move(options.clock)),
      thread_(std::this_thread::get_id()),
      events_(&eventPoints_.Add(IidOf<_WMPOCXEvents>)) {
  monitor_.Record(options.recordCalls);
  markTick_ = Now();
}

Engine::~Engine() = default;

ComPtr<IWMPPlayer4> Engine::Player() { return MakeObject<PlayerObject>(shared_from_this()); }

// A call from another thread is refused before any state is touched; otherwise Update runs before
// the monitor sees the call, so the object method reads state caught up with the clock.
HRESULT Engine::Enter(const MethodInfo& method, std::u16string_view receiver,
                      std::vector<std::u16string> arguments) {
  if (!OnEngineThread()) {
    return RPC_E_WRONG_THREAD;
  }
  Update();
  return monitor_.Enter(method, receiver, std::move(arguments));
}

// ---- playback ----

MediaRef Engine::Current() const {
  // order_ maps a position in play order to an index into queue_; an empty order means there is no
  // current media.
  return order_.empty() ? nullptr : (*queue_)[order_[orderPosition_]];
}

// The duration attribute counts only if its whole text parses as a number of seconds: "215.5"
// gives 215.5, while "3:35" stops parsing at the colon and gives 0, which callers treat as an
// unknown duration.
double Engine::Duration(const MediaRef& media) const {
  const std::string text = ToUtf8(media->Value(library_.DurationId()));
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  return error == std::errc() && end == text.data() + text.size() ? seconds : 0;
}

// Outside Playing the position stays at positionAtMark_. The tick difference uses unsigned 32-bit
// arithmetic, so it stays right across a wrap of the clock. Example: mark at 10 s, then 2000 ms at
// rate 5 gives 20 s; with a 15 s duration this is clamped to 15, and a reverse scan below zero is
// clamped to 0.
double Engine::PositionAt(std::uint32_t now) const {
  if (state_ != wmppsPlaying) {
    return positionAtMark_;
  }
  const double elapsed = static_cast<double>(now - markTick_) / 1000.0;
  const double position = std::max(0.0, positionAtMark_ + elapsed * rate_);
  const double duration = Current() ? Duration(Current()) : 0;
  return duration > 0 ? std::min(position, duration) : position;
}

// Loops so that a single call can pass through several short tracks whose time ran out since the
// last call.
void Engine::Update() {
  if (catchingUp_) {
    return;  // a sink called back while events of the catch-up are fired
  }
  // Clears the flag however the catch-up ends.
  struct CatchingUp {
    bool& flag;
    explicit CatchingUp(bool& f) : flag(f) { flag = true; }
    ~CatchingUp() { flag = false; }
  } const catchingUp(catchingUp_);
  const std::uint32_t now = Now();
  while (state_ == wmppsPlaying && Current()) {
    const double position = PositionAt(now);
    // A reverse scan never ends a track; it only stops at the start, from where playback goes on
    // forward at normal rate.
    if (rate_ < 0) {
      if (position <= 0) {  // reversed to the start: play on from there
        positionAtMark_ = 0;
        markTick_ = now;
        rate_ = 1;
      }
      break;
    }
    const double duration = Duration(Current());
    if (duration <= 0 || position < duration) {
      break;  // without a duration a track plays on
    }
    // The tick at which the track ended, counted from the mark: with the mark at tick 1000,
    // positionAtMark_ 10 s, duration 40 s and rate 5, it ended at 1000 + 30 / 5 * 1000 = 7000.
    const auto ended =
        markTick_ + static_cast<std::uint32_t>((duration - positionAtMark_) / rate_ * 1000.0);
    SetState(wmppsMediaEnded);
    if (state_ != wmppsMediaEnded) {
      break;  // a sink took over
    }
    // With loop on, the modulo wraps from the last order position back to 0.
    if (orderPosition_ + 1 < order_.size() || Active(u"loop")) {
      Load((orderPosition_ + 1) % order_.size());
      // Load set the mark to now. Moving it back to the end tick makes the time since the end
      // count toward the next track, at the rate 1 that Load set, so the next turn of the loop can
      // end that track as well.
      markTick_ = ended;
      SetState(wmppsTransitioning);
      SetState(wmppsPlaying);
    } else {
      // Past the last track without loop, the position returns to the start, and the loop ends
      // because state_ is no longer Playing.
      positionAtMark_ = 0;
      SetState(wmppsStopped);
    }
  }
}

// Each of these queries catches up first, so it reports the state the clock now implies.
WMPPlayState Engine::PlayState() {
  Update();
  return state_;
}

double Engine::Position() {
  Update();
  return PositionAt(Now());
}

MediaRef Engine::CurrentMedia() {
  Update();
  return Current();
}

// A mode is active only if it exists and holds a value other than VARIANT_FALSE; an unknown name
// reads as inactive.
bool Engine::Active(std::u16string_view mode) const {
  VARIANT_BOOL value = VARIANT_FALSE;
  return GetMode(mode, value) && value != VARIANT_FALSE;
}

// Setting the state it already has fires nothing, so Stop on a player that is already stopped
// sends no PlayStateChange.
void Engine::SetState(WMPPlayState state) {
  if (state == state_) {
    return;
  }
  state_ = state;
  Fire<_WMPOCXEvents::PlayStateChange>(static_cast<std::int32_t>(state));
}

// Folds the time played since the last mark, at the current rate, into positionAtMark_ and
// restarts the mark at now; called before a rate or state change so that earlier time keeps the
// rate it was played at.
void Engine::Mark() {
  const std::uint32_t now = Now();
  positionAtMark_ = PositionAt(now);
  markTick_ = now;
}

// Makes the item at this order position current, from its start and at rate 1, and fires
// CurrentItemChange with a new media object for it. The play state is left unchanged for the
// caller to set, and callers pass a position within order_.
void Engine::Load(std::size_t orderPosition) {
  orderPosition_ = orderPosition;
  positionAtMark_ = 0;
  markTick_ = Now();
  rate_ = 1;
  const ComPtr<MediaObject> media = MakeObject<MediaObject>(shared_from_this(), Current());
  Fire<_WMPOCXEvents::CurrentItemChange>(media->Identity());
}

// Starts from positionAtMark_ (0 after Load or Stop), passing through Transitioning so sinks see
// both changes.
void Engine::Begin() {
  markTick_ = Now();
  rate_ = 1;
  SetState(wmppsTransitioning);
  SetState(wmppsPlaying);
}

// Used after a new current item or playlist; with autoStart off the item waits in Ready.
void Engine::Start() {
  if (autoStart_) {
    Begin();
  } else {
    SetState(wmppsReady);
  }
}

// Moves to another order position and keeps playing only if it was playing; a paused or stopped
// player loads the item and keeps its state.
void Engine::Step(std::size_t orderPosition) {
  const bool playing = state_ == wmppsPlaying;
  Load(orderPosition);
  if (playing) {
    Begin();
  }
}

void Engine::Reorder() {
  // The queue index of the current item, or 0 when there is none. ReplaceQueue clears order_
  // before calling, so a new queue begins at its first item.
  const std::size_t current = order_.empty() ? 0 : order_[orderPosition_];
  order_.resize(queue_->size());
  std::iota(order_.begin(), order_.end(), std::size_t{0});
  // Without shuffle the play order is the queue's own and the same queue index stays current,
  // clamped if the queue got shorter: current index 4 in a queue now of 3 gives position 2.
  orderPosition_ = std::min(current, order_.empty() ? 0 : order_.size() - 1);
  // Shuffle moves the current queue index to the front and plays on from there; random_ has a
  // fixed seed, so the sequence of shuffles is the same in every run.
  if (Active(u"shuffle") && !order_.empty()) {
    std::shuffle(order_.begin(), order_.end(), random_);
    const auto found = std::find(order_.begin(), order_.end(), current);
    if (found != order_.end()) {
      std::iter_swap(order_.begin(), found);
    }
    orderPosition_ = 0;
  }
}

// Expands one level only: [a, P, b], where P is a playlist's own item with entries [c, d], becomes
// [a, c, d, b], and entries that are themselves playlist items stay as they are. Checking the
// whole list first avoids copying a list that holds no such item.
SharedMediaList Engine::Expanded(const SharedMediaList& items) const {
  if (!library_.HoldsPlaylistItem(*items)) {
    return items;
  }
  auto queue = std::make_shared<MediaList>();
  queue->reserve(items->size());
  for (const MediaRef& item : *items) {
    if (const PlaylistRef owner = library_.PlaylistOf(item.get())) {
      queue->insert(queue->end(), owner->entries->begin(), owner->entries->end());
    } else {
      queue->push_back(item);
    }
  }
  return queue;
}

bool Engine::ReplaceQueue(SharedMediaList queue) {
  queue_ = std::move(queue);
  // Cleared so that the previous queue's current index does not carry over into Reorder for the
  // new queue.
  order_.clear();
  Reorder();
  if (queue_->empty()) {
    positionAtMark_ = 0;
    SetState(wmppsStopped);
    return false;
  }
  Load(orderPosition_);
  return true;
}

void Engine::SetCurrentPlaylist(const PlaylistData& playlist) {
  if (ReplaceQueue(Expanded(playlist.entries))) {
    Start();
  }
}

// Media already in the queue keeps the queue and order, and its order position is found from its
// queue index. Any other media replaces the queue with itself, expanded if it is a playlist's own
// item, and nothing starts if that leaves the queue empty.
void Engine::SetCurrentMedia(const MediaRef& media) {
  const auto inQueue = std::find(queue_->begin(), queue_->end(), media);
  if (inQueue == queue_->end()) {
    if (!ReplaceQueue(Expanded(std::make_shared<const MediaList>(MediaList{media})))) {
      return;
    }
  } else {
    const auto index = static_cast<std::size_t>(inQueue - queue_->begin());
    Load(static_cast<std::size_t>(std::find(order_.begin(), order_.end(), index) - order_.begin()));
  }
  Start();
}

void Engine::Play() {
  if (!Current()) {
    return;
  }
  switch (state_) {
    // Resuming: Pause's Mark already left the paused position in positionAtMark_, so only the mark
    // tick restarts, and no Transitioning is fired.
    case wmppsPaused:
      markTick_ = Now();
      rate_ = 1;
      SetState(wmppsPlaying);
      break;
    // While playing, Play ends a scan: the scanned time is folded in at the old rate before the
    // rate returns to 1.
    case wmppsPlaying:
      Mark();
      rate_ = 1;
      break;
    // Stopped, Ready, MediaEnded and every other state start through Begin.
    default:
      Begin();
      break;
  }
}

// Only a playing player pauses; Mark freezes the position, which PositionAt then returns
// unchanged.
void Engine::Pause() {
  if (state_ != wmppsPlaying) {
    return;
  }
  Mark();
  SetState(wmppsPaused);
}

void Engine::Stop() {
  if (!Current()) {
    return;
  }
  // Stop rewinds but keeps the current item, so a later Play starts it again from 0.
  positionAtMark_ = 0;
  rate_ = 1;
  SetState(wmppsStopped);
}

void Engine::Next() {
  if (!Current()) {
    return;
  }
  // At the last position, Next wraps to the first only with loop on; otherwise it does nothing.
  if (orderPosition_ + 1 < order_.size()) {
    Step(orderPosition_ + 1);
  } else if (Active(u"loop")) {
    Step(0);
  }
}

void Engine::Previous() {
  if (!Current()) {
    return;
  }
  if (orderPosition_ > 0) {
    Step(orderPosition_ - 1);
  } else {
    // At the first position, Previous goes to the last with loop on; without loop it reloads the
    // first item from its start.
    Step(Active(u"loop") ? order_.size() - 1 : 0);
  }
}

void Engine::FastForward() {
  if (state_ != wmppsPlaying) {
    return;
  }
  // Mark first, so the time played so far keeps the rate it had; FastReverse does the same with a
  // negative rate, which Update sets back to 1 when the start is reached.
  Mark();
  rate_ = kScanRate;
}

void Engine::FastReverse() {
  if (state_ != wmppsPlaying) {
    return;
  }
  Mark();
  rate_ = -kScanRate;
}

bool Engine::GetMode(std::u16string_view mode, VARIANT_BOOL& value) const {
  const auto found = modes_.find(std::u16string(mode));
  if (found == modes_.end()) {
    return false;
  }
  value = found->second;
  return true;
}

// ModeChange fires on every accepted set, even when the value is unchanged. The order is rebuilt
// only when shuffle changes its truth value, so two different nonzero values count as the same
// setting.
bool Engine::SetMode(std::u16string_view mode, VARIANT_BOOL value) {
  const auto found = modes_.find(std::u16string(mode));
  if (found == modes_.end()) {
    return false;
  }
  const bool shuffleChanged =
      mode == u"shuffle" && (found->second != VARIANT_FALSE) != (value != VARIANT_FALSE);
  found->second = value;
  if (shuffleChanged) {
    Reorder();
  }
  const UniqueBstr name = Bstr(mode);
  Fire<_WMPOCXEvents::ModeChange>(name.get(), value);
  return true;
}

// ---- library changes ----

template <class E>
void Engine::FireStringChanges(const MediaRef& item) {
  // Only audio items take part, judged by the text of the media type attribute.
  if (item->Value(library_.MediaTypeId()) != u"audio") {
    return;
  }
  const AttributeId attributes[] = {library_.AlbumId(), library_.AuthorId(), library_.GenreId()};
  for (std::size_t i = 0; i < std::size(attributes); ++i) {
    // HoldsString asks whether some other item still holds the string. After AddTrack, a string
    // held only by the new track fires an added event; after RemoveTrack, a string that no
    // remaining track holds fires a removed event.
    if (library_.HoldsString(attributes[i], u"audio", item)) {
      continue;
    }
    // kEventAttributeNames follows the order of attributes. The temporary BSTRs last until the end
    // of the full expression, which is after Fire returns.
    Fire<E>(Bstr(kEventAttributeNames[i]).get(), Bstr(item->Value(attributes[i])).get());
  }
}

void Engine::FirePlaylistChange(const PlaylistRef& playlist, WMPPlaylistChangeEventType type) {
  const ComPtr<PlaylistObject> object = MakeObject<PlaylistObject>(shared_from_this(), playlist);
  Fire<_WMPOCXEvents::PlaylistChange>(object->Identity(), static_cast<std::int32_t>(type));
}

MediaRef Engine::AddTrack(const Attributes& attributes) {
  MediaRef track = library_.AddItem(attributes);
  FireStringChanges<_WMPOCXEvents::MediaCollectionAttributeStringAdded>(track);
  Fire<_WMPOCXEvents::MediaCollectionChange>();
  return track;
}

bool Engine::RemoveTrack(const MediaRef& track) {
  // A playlist's own item goes only with its playlist.
  if (!track || library_.PlaylistOf(track.get()) || !library_.Contains(track)) {
    return false;
  }
  // Each playlist that lost entries of the track gets its own delete event, before the collection
  // event.
  const std::vector<PlaylistRef> left = library_.RemoveItem(track);
  FireStringChanges<_WMPOCXEvents::MediaCollectionAttributeStringRemoved>(track);
  for (const PlaylistRef& playlist : left) {
    FirePlaylistChange(playlist, wmplcDelete);
  }
  Fire<_WMPOCXEvents::MediaCollectionChange>();
  return true;
}

PlaylistRef Engine::AddPlaylist(std::u16string_view name, const Attributes& attributes,
                                MediaList entries) {
  PlaylistRef playlist = library_.AddPlaylist(name, attributes, std::move(entries));
  Fire<_WMPOCXEvents::PlaylistCollectionPlaylistAdded>(Bstr(name).get());
  Fire<_WMPOCXEvents::PlaylistCollectionChange>();
  return playlist;
}

bool Engine::RemovePlaylist(const PlaylistRef& playlist) {
  if (!library_.RemovePlaylist(playlist)) {
    return false;
  }
  Fire<_WMPOCXEvents::PlaylistCollectionPlaylistRemoved>(Bstr(playlist->name).get());
  Fire<_WMPOCXEvents::PlaylistCollectionChange>();
  return true;
}

bool Engine::InsertEntry(const PlaylistRef& playlist, std::size_t index, const MediaRef& track) {
  // index may equal the size, which inserts at the end.
  if (!playlist->inLibrary || !track || index > playlist->entries->size()) {
    return false;
  }
  library_.InsertEntry(playlist, index, track);
  FirePlaylistChange(playlist, wmplcInsert);
  return true;
}

bool Engine::RemoveEntry(const PlaylistRef& playlist, std::size_t index) {
  if (!playlist->inLibrary || index >= playlist->entries->size()) {
    return false;
  }
  library_.RemoveEntry(playlist, index);
  FirePlaylistChange(playlist, wmplcDelete);
  return true;
}

void Engine::AppendToPlaylist(const PlaylistRef& playlist, const MediaRef& track) {
  library_.AppendEntry(playlist, track);
  // A detached playlist still gets the entry, but only a library playlist fires an event.
  if (playlist->inLibrary) {
    FirePlaylistChange(playlist, wmplcAppend);
  }
}

void Engine::SetDocked(bool docked) {
  // Fires only on an actual change of the docked state.
  if (docked == docked_) {
    return;
  }
  docked_ = docked;
  Fire<_WMPOCXEvents::PlayerDockedStateChange>();
}

MediaRef Engine::FindItem(std::u16string_view attribute, std::u16string_view value) {
  // Attribute registers an unknown name, and aliases match, so "Artist" searches Author. The
  // answer is the earliest added item holding exactly that value.
  const SharedMediaList found = library_.Query(library_.Attribute(attribute), value);
  return found->empty() ? nullptr : found->front();
}

// A linear scan with exact name comparison; several playlists may share a name, and all of them
// are returned.
std::vector<PlaylistRef> Engine::FindPlaylists(std::u16string_view name) const {
  std::vector<PlaylistRef> found;
  for (const PlaylistRef& playlist : library_.Playlists()) {
    if (playlist->name == name) {
      found.push_back(playlist);
    }
  }
  return found;
}

}  // namespace platform::player
