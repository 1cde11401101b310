// Reading the library file in one pass over its text: a scanner of our own turns the JSON into
// events, and a reader that knows the file's fixed shape makes the items as they come, with no
// document tree and no copy of a text that the library holds already. A library of a million
// tracks loads in about a second.

#include <algorithm>
#include <charconv>
#include <deque>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/KnownFolders.h"
#include "platform/base/Text.h"
#include "platform/player/Library.h"

namespace platform::player {

namespace {

// A playlist as read; its entries are track indexes, resolved when every track is known.
struct PendingPlaylist {
  // The playlist's place, as "playlists[3]", put in front of every message about it.
  std::string where;
  // Unset until a "Name" text is read; Finish refuses the playlist if it is still unset.
  std::optional<std::u16string> name;
  Attributes attributes;
  // Track indexes as read. They are checked only in Finish, so a "playlists" member may come
  // before "tracks".
  std::vector<std::size_t> entries;
};

// Runs `action`, telling where a refused attribute was.
template <class Action>
auto Guarded(const std::string& where, Action action) {
  // The library refuses an attribute by throwing std::invalid_argument. That becomes a
  // LibraryError whose message starts with `where`, as in "tracks[7]: ...". Other exceptions pass
  // through as they are. The action's result is returned, so KeyInfoOf can wrap a lookup with it
  // too.
  try {
    return action();
  } catch (const std::invalid_argument& error) {
    throw LibraryError(where + ": " + error.what());
  }
}

// The reader's position in the file's fixed shape:
//   {"tracks": [{key: text, ...}, ...], "playlists": [{key: text | "entries": [index, ...]}, ...]}
// Values under other top-level keys are skipped.
class LibraryReader {
 public:
  explicit LibraryReader(Library& library) : library_(library) {}

  // After a successful parse: the playlists, with their entries resolved.
  void Finish() {
    // FromJson calls this only after the scanner has accepted the whole text, so every track index
    // is known by now; playlists are added to the library in the order the file gives them.
    for (PendingPlaylist& playlist : playlists_) {
      if (!playlist.name) {
        throw LibraryError(playlist.where + ".Name: expected a text");
      }
      MediaList entries;
      entries.reserve(playlist.entries.size());
      for (const std::size_t index : playlist.entries) {
        // Indexes count the tracks in the order they were read: with three tracks, 0 to 2 resolve
        // and 3 is refused.
        if (index >= tracks_.size()) {
          throw LibraryError(playlist.where + ".entries: " + std::to_string(index) +
                             " is no track's index");
        }
        entries.push_back(tracks_[index]);
      }
      // AddPlaylist may refuse one of the playlist's attributes; the message then names the
      // playlist.
      Guarded(playlist.where, [&] {
        library_.AddPlaylist(*playlist.name, playlist.attributes, std::move(entries));
      });
    }
  }

  void Null() { Scalar("null"); }
  void Boolean() { Scalar("a truth value"); }
  void Integer(std::int64_t value) {
    // A negative whole number can never be an index, so inside "entries" it is refused at once.
    // Anywhere else it is just a value the shape has no place for.
    if (state_ == State::Entries) {
      throw Error(".entries: " + std::to_string(value) + " is no track's index");
    }
    Scalar("a number");
  }
  void Unsigned(std::uint64_t value) {
    if (state_ == State::Entries) {
      // Kept as read; the range check waits for Finish.
      playlists_.back().entries.push_back(static_cast<std::size_t>(value));
      return;
    }
    Scalar("a number");
  }
  void Float(std::string_view text) {
    // A fraction, an exponent, or a whole number too large for 64 bits arrives here, and each is
    // refused as an index.
    if (state_ == State::Entries) {
      throw Error(".entries: " + std::string(text) + " is no track's index");
    }
    Scalar("a number");
  }
  void String(std::u16string_view value) {
    // A text inside a skipped value, or the skipped value itself when it is a text, is passed
    // over.
    if (skipping_ > 0 || state_ == State::SkipValue) {
      return Skipped();
    }
    if (state_ == State::TrackValue) {
      // The view points into the scanner's kept texts. They stay until EndObject returns true at
      // the track's end.
      values_.push_back({keyInfo_->attribute, value, keyInfo_->name});
      state_ = State::Track;
      return;
    }
    if (state_ == State::PlaylistValue) {
      // A playlist's "Name" is its name, not an attribute. Every other key becomes an attribute
      // built from key_ and the text, since the scanner's scratch text is overwritten by the next
      // one.
      if (key_ == "Name") {
        playlists_.back().name = std::u16string(value);
      } else {
        playlists_.back().attributes.emplace_back(FromUtf8(key_), value);
      }
      state_ = State::Playlist;
      return;
    }
    Scalar("a text");
  }
  // Whether the next String's text must outlive the call (a track's values wait for the track's
  // end).
  bool KeepsText() const noexcept { return skipping_ == 0 && state_ == State::TrackValue; }

  void StartObject() {
    // Inside a skipped value, an object only deepens the skip.
    if (skipping_ > 0 || state_ == State::SkipValue) {
      return Nest();
    }
    switch (state_) {
      case State::Start:
        state_ = State::Top;
        return;
      case State::Tracks:
        state_ = State::Track;
        values_.clear();
        return;
      case State::Playlists:
        state_ = State::Playlist;
        // The place is recorded now, while playlistIndex_ still counts this playlist.
        playlists_.push_back({Where("playlists", playlistIndex_), std::nullopt, {}, {}});
        return;
      default:
        // An object anywhere else, such as where a track's value is due, is refused through
        // Scalar.
        Scalar("an object");
    }
  }
  // True when the track's texts may go.
  bool EndObject() {
    // An object closing inside a skipped value.
    if (skipping_ > 0) {
      Unnest();
      return false;
    }
    switch (state_) {
      case State::Track:
        // A track becomes a library item as soon as it closes. Its position in tracks_ is the
        // index that playlists' entries use.
        Guarded(Where("tracks", tracks_.size()),
                [&] { tracks_.push_back(library_.AddItem(values_)); });
        values_.clear();
        state_ = State::Tracks;
        // Tells the scanner that its kept texts may be reused.
        return true;
      case State::Playlist:
        ++playlistIndex_;
        state_ = State::Playlists;
        return false;
      default:
        // Only the top-level object ends here; after it the scanner accepts nothing but
        // whitespace.
        state_ = State::Done;
        return false;
    }
  }
  void StartArray() {
    if (skipping_ > 0 || state_ == State::SkipValue) {
      return Nest();
    }
    switch (state_) {
      case State::TracksValue:
        state_ = State::Tracks;
        return;
      case State::PlaylistsValue:
        state_ = State::Playlists;
        return;
      case State::EntriesValue:
        state_ = State::Entries;
        return;
      default:
        Scalar("a list");
    }
  }
  void EndArray() {
    if (skipping_ > 0) {
      return Unnest();
    }
    // Every list the shape knows ends back at the top, except a playlist's entries, which end back
    // inside the playlist.
    state_ = state_ == State::Entries ? State::Playlist : State::Top;
  }
  void Key(std::string_view name) {
    if (skipping_ > 0) {
      return;
    }
    // Kept for messages, and as the attribute name that String reads for a playlist's value.
    key_ = name;
    switch (state_) {
      case State::Top:
        // Top-level members other than these two are read and dropped, whatever their shape.
        state_ = name == "tracks"      ? State::TracksValue
                 : name == "playlists" ? State::PlaylistsValue
                                       : State::SkipValue;
        return;
      case State::Track:
        // The pointer stays valid while more keys are added, because an unordered_map's elements
        // do not move when it grows.
        keyInfo_ = &KeyInfoOf(name);
        state_ = State::TrackValue;
        return;
      case State::Playlist:
        state_ = name == "entries" ? State::EntriesValue : State::PlaylistValue;
        return;
      default:
        return;
    }
  }

 private:
  // A state ending in "Value" waits for the value after a key, as TracksValue waits for the list
  // of tracks. The matching plain state means the reader is inside that container. Done follows
  // the close of the top-level object.
  enum class State {
    Start,
    Top,
    SkipValue,
    TracksValue,
    Tracks,
    Track,
    TrackValue,
    PlaylistsValue,
    Playlists,
    Playlist,
    PlaylistValue,
    EntriesValue,
    Entries,
    Done
  };

  // A track's key as the library knows it: its attribute and its name, looked up once a file.
  struct KeyInfo {
    AttributeId attribute;
    std::u16string name;
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept {
      return std::hash<std::string_view>{}(key);
    }
  };

  // A key's first use asks the library for its attribute, and a refusal names the place. Later
  // tracks with the same key reuse the answer.
  const KeyInfo& KeyInfoOf(std::string_view key) {
    auto found = keys_.find(key);
    if (found == keys_.end()) {
      std::u16string name = FromUtf8(key);
      const AttributeId attribute = Guarded(Here(), [&] { return library_.Attribute(name); });
      found = keys_.emplace(std::string(key), KeyInfo{attribute, std::move(name)}).first;
    }
    return found->second;
  }

  static std::string Where(std::string_view section, std::size_t index) {
    return std::string(section) + "[" + std::to_string(index) + "]";
  }

  // Where the reader stands, for a message.
  std::string Here() const {
    // Inside a track the index is tracks_.size(), because the track joins tracks_ only when it
    // closes.
    switch (state_) {
      case State::TracksValue:
        return "tracks";
      case State::PlaylistsValue:
        return "playlists";
      case State::Tracks:
      case State::Track:
        return Where("tracks", tracks_.size());
      case State::Playlists:
        return Where("playlists", playlistIndex_);
      case State::TrackValue:
        return Where("tracks", tracks_.size()) + "." + key_;
      case State::PlaylistValue:
      case State::EntriesValue:
      case State::Entries:
        return Where("playlists", playlistIndex_) + "." + key_;
      default:
        return "not a library file";
    }
  }

  // Used only inside "entries", so the place is always the current playlist and `what` starts with
  // ".entries".
  LibraryError Error(const std::string& what) const {
    return LibraryError(Where("playlists", playlistIndex_) + what);
  }

  // A value where the shape has no place for it.
  void Scalar(const char* what) {
    // A scalar that is the whole skipped value ends the skip at once.
    if (skipping_ > 0 || state_ == State::SkipValue) {
      return Skipped();
    }
    // The message says what the current state waits for. For example, a number where a track's
    // value is due gives "tracks[4].Artist: expected a text, not a number".
    const char* expected = state_ == State::Start ? "an object"
                           : state_ == State::TrackValue || state_ == State::PlaylistValue
                               ? "a text"
                           : state_ == State::Tracks || state_ == State::Playlists ? "an object"
                           : state_ == State::Entries ? "a track's index"
                                                      : "a list";
    throw LibraryError(Here() + ": expected " + expected + ", not " + what);
  }
  void Skipped() {
    // Only at depth zero. Inside a skipped container, Unnest ends the skip when the outermost
    // skipped container closes.
    if (skipping_ == 0) {
      state_ = State::Top;
    }
  }
  void Nest() { ++skipping_; }
  void Unnest() {
    if (--skipping_ == 0) {
      state_ = State::Top;
    }
  }

  Library& library_;
  State state_ = State::Start;
  int skipping_ = 0;  // depth inside a skipped value
  std::string key_;
  const KeyInfo* keyInfo_ = nullptr;
  std::unordered_map<std::string, KeyInfo, KeyHash, std::equal_to<>> keys_;
  std::vector<AttributeValue> values_;  // the track's, their texts in the scanner's keeping
  // Each track's reference in file order; playlists' entries are resolved against these.
  std::vector<MediaRef> tracks_;
  std::vector<PendingPlaylist> playlists_;
  // Counts finished playlists, so while a playlist is being read it equals that playlist's index.
  std::size_t playlistIndex_ = 0;
};

// The JSON scanner (RFC 8259, UTF-8 text): one value, its events in order to the reader.
class JsonScanner {
 public:
  JsonScanner(std::string_view text, LibraryReader& reader) : text_(text), reader_(reader) {}

  // Iterative, with its own stack of open containers, so deep nesting in the file does not deepen
  // the call stack.
  void Run() {
    // The containers open around the scanner: '{' or '['.
    std::vector<char> open;
    for (;;) {
      SkipSpace();
      if (at_ == text_.size()) {
        // An empty text, or a text that ends where a value is due.
        Fail(open.empty() ? "the text is empty" : "expected a value");
      }
      if (Take('{')) {
        reader_.StartObject();
        open.push_back('{');
        SkipSpace();
        // A non-empty object must start with a key. An empty one falls through and is closed
        // below.
        if (at_ == text_.size() || text_[at_] != '}') {
          MemberKey();
          continue;
        }
      } else if (Take('[')) {
        reader_.StartArray();
        open.push_back('[');
        SkipSpace();
        if (at_ == text_.size() || text_[at_] != ']') {
          // The list's first element is read by the next turn of the outer loop.
          continue;
        }
      } else {
        Scalar();
      }
      // After a value: what it closes, then a comma and the next member, or the end.
      for (;;) {
        SkipSpace();
        if (open.empty()) {
          // Once the outermost value has closed, only whitespace may follow it.
          if (at_ != text_.size()) {
            Fail("text after the end");
          }
          return;
        }
        const char close = open.back() == '{' ? '}' : ']';
        // Closes as many containers as end here, as in ]]}.
        if (Take(close)) {
          open.pop_back();
          if (close == ']') {
            reader_.EndArray();
          } else if (reader_.EndObject()) {
            keptCount_ = 0;  // the track's texts are the library's now
          }
          continue;
        }
        if (!Take(',')) {
          Fail("expected ',' or a closing bracket");
        }
        // In an object, the next member's key comes before its value; in a list, the value comes
        // straight away. Either way the outer loop reads the value, so a comma before a closing
        // bracket, as in [1,], fails as a missing value.
        if (open.back() == '{') {
          SkipSpace();
          MemberKey();
        }
        break;
      }
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw LibraryError("not a library file: " + what + " at byte " + std::to_string(at_));
  }

  void SkipSpace() noexcept {
    // Only the four whitespace bytes that JSON allows.
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }
  bool Take(char c) noexcept {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  // A key and its colon, inside an object.
  void MemberKey() {
    if (!Take('"')) {
      Fail("expected a key");
    }
    // Most keys are plain ASCII without escapes: taken as they stand.
    std::size_t end = at_;
    // Stops at a quote, a backslash, a control byte or a non-ASCII byte; the key is plain only if
    // a quote is what stopped it.
    while (end < text_.size() && text_[end] >= 0x20 && text_[end] != '"' && text_[end] != '\\' &&
           static_cast<unsigned char>(text_[end]) < 0x80) {
      ++end;
    }
    std::string_view key;
    if (end < text_.size() && text_[end] == '"') {
      // A view into the file's text, with no copy.
      key = text_.substr(at_, end - at_);
      at_ = end + 1;
    } else {
      // Otherwise the key is decoded from its start into the scratch text and turned back into
      // UTF-8, the form the reader's keys take.
      key_ = ToUtf8(Text(false));
      key = key_;
    }
    SkipSpace();
    if (!Take(':')) {
      Fail("expected ':'");
    }
    reader_.Key(key);
  }

  // A text, a number, true, false or null.
  void Scalar() {
    // The outer loop has already checked that a byte is there.
    switch (text_[at_]) {
      case '"': {
        ++at_;
        // Asked before the text is read, because the reader decides whether the text must last
        // until the track ends.
        const bool keep = reader_.KeepsText();
        return reader_.String(Text(keep));
      }
      case 't':
        Word("true");
        return reader_.Boolean();
      case 'f':
        Word("false");
        return reader_.Boolean();
      case 'n':
        Word("null");
        return reader_.Null();
      default:
        return Number();
    }
  }

  void Word(std::string_view word) {
    // substr stops at the text's end, so a word cut short, like "tru", fails the comparison.
    if (text_.substr(at_, word.size()) != word) {
      Fail("expected a value");
    }
    at_ += word.size();
  }

  void Number() {
    const std::size_t start = at_;
    // JSON allows no '+' and no leading zeros. After a 0 the whole part ends, so in 012 the number
    // is 0 and the following 1 is refused as what comes after it.
    const bool negative = Take('-');
    const std::size_t digits = at_;
    if (Take('0')) {
    } else if (at_ < text_.size() && text_[at_] >= '1' && text_[at_] <= '9') {
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
        ++at_;
      }
    } else {
      Fail("expected a value");
    }
    const std::size_t whole = at_;
    bool real = false;
    if (Take('.')) {
      real = true;
      if (!Digits()) {
        Fail("expected a digit");
      }
    }
    if (Take('e') || Take('E')) {
      real = true;
      if (!Take('+')) {
        Take('-');
      }
      if (!Digits()) {
        Fail("expected a digit");
      }
    }
    const std::string_view text = text_.substr(start, at_ - start);
    if (!real) {
      // A non-negative number is parsed from its digits alone. A negative one keeps its '-', so
      // from_chars yields a signed value.
      const char* first = text_.data() + (negative ? start : digits);
      const char* last = text_.data() + whole;
      if (negative) {
        std::int64_t value = 0;
        // Out of range, as with -9223372036854775809, falls through to Float.
        if (std::from_chars(first, last, value).ec == std::errc()) {
          return reader_.Integer(value);
        }
      } else {
        std::uint64_t value = 0;
        if (std::from_chars(first, last, value).ec == std::errc()) {
          return reader_.Unsigned(value);
        }
      }
    }
    reader_.Float(text);  // a fraction, an exponent, or too large a whole number
  }
  bool Digits() noexcept {
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      ++at_;
    }
    return at_ > start;
  }

  // A text after its opening quote, up to its closing quote: unescaped and checked as UTF-8.
  // Kept texts stay until the track ends; the others are overwritten by the next.
  std::u16string_view Text(bool keep) {
    // Each text first empties its target. A kept text takes a fresh slot of kept_, so the track's
    // earlier kept texts stay intact.
    std::u16string& out = keep ? NextKept() : scratch_;
    out.clear();
    for (;;) {
      if (at_ == text_.size()) {
        Fail("a text without its end");
      }
      const auto byte = static_cast<unsigned char>(text_[at_]);
      if (byte == '"') {
        ++at_;
        return out;
      }
      // Raw control bytes below 0x20 must be escaped in JSON.
      if (byte < 0x20) {
        Fail("a control character in a text");
      }
      if (byte == '\\') {
        ++at_;
        Escape(out);
      } else if (byte < 0x80) {
        out.push_back(static_cast<char16_t>(byte));
        ++at_;
      } else {
        Utf8(out);
      }
    }
  }

  void Escape(std::u16string& out) {
    if (at_ == text_.size()) {
      Fail("a text without its end");
    }
    const char c = text_[at_++];
    // The eight single-letter escapes of JSON.
    constexpr std::pair<char, char16_t> kEscapes[] = {{'"', u'"'},  {'\\', u'\\'}, {'/', u'/'},
                                                      {'b', u'\b'}, {'f', u'\f'},  {'n', u'\n'},
                                                      {'r', u'\r'}, {'t', u'\t'}};
    for (const auto& [letter, unit] : kEscapes) {
      if (c == letter) {
        out.push_back(unit);
        return;
      }
    }
    if (c != 'u') {
      Fail("an unknown escape");
    }
    const char16_t unit = Hex4();
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      Fail("a low surrogate without its high one");
    }
    out.push_back(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (!Take('\\') || !Take('u')) {
        Fail("a high surrogate without its low one");
      }
      const char16_t low = Hex4();
      if (low < 0xDC00 || low > 0xDFFF) {
        Fail("a high surrogate without its low one");
      }
      out.push_back(low);
    }
  }
  char16_t Hex4() {
    // Checked before reading; at_ never exceeds the text's size, so the difference cannot wrap.
    if (text_.size() - at_ < 4) {
      Fail("a short \\u escape");
    }
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) {
        Fail("a bad \\u escape");
      }
      value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<char16_t>(value);
  }

  // One UTF-8 sequence of two to four bytes, as one or two UTF-16 units.
  void Utf8(std::u16string& out) {
    const auto lead = static_cast<unsigned char>(text_[at_]);
    // Lead bytes C0, C1 and F5 to FF, and continuation bytes in a lead's place, start no
    // well-formed sequence.
    const int length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
    if (length == 0 || text_.size() - at_ < static_cast<std::size_t>(length)) {
      Fail("ill-formed UTF-8");
    }
    // The lead's payload bits: mask 0x1F for two bytes, 0x0F for three, 0x07 for four.
    char32_t code = lead & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text_[at_ + static_cast<std::size_t>(i)]);
      if ((next & 0xC0) != 0x80) {
        Fail("ill-formed UTF-8");
      }
      code = (code << 6) | (next & 0x3F);
    }
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    // Overlong forms, values past U+10FFFF and encoded surrogates are refused. For example, E0 80
    // 80 decodes to 0, below the 0x800 that a three-byte form needs.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      Fail("ill-formed UTF-8");
    }
    at_ += static_cast<std::size_t>(length);
    if (code < 0x10000) {
      out.push_back(static_cast<char16_t>(code));
    } else {
      // Split into a surrogate pair: U+1F600 less 0x10000 is 0xF600. Its top ten bits, 0x3D, give
      // 0xD83D, and its low ten bits, 0x200, give 0xDE00.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    }
  }

  // The kept texts are reused from one track to the next, their room with them.
  std::u16string& NextKept() {
    // Grows only when a track has more kept texts than any track before it, and each string keeps
    // its capacity for reuse.
    if (keptCount_ == kept_.size()) {
      kept_.emplace_back();
    }
    return kept_[keptCount_++];
  }

  std::string_view text_;
  std::size_t at_ = 0;
  LibraryReader& reader_;
  std::string key_;
  std::u16string scratch_;
  std::deque<std::u16string> kept_;  // a deque: a kept text never moves while it is in use
  std::size_t keptCount_ = 0;
};

}  // namespace

Library Library::FromJson(std::string_view json) {
  Library library;
  LibraryReader reader(library);
  // Tracks join the library while the scanner runs; playlists join only in Finish, once the whole
  // text is accepted.
  JsonScanner(json, reader).Run();
  reader.Finish();
  return library;
}

Library Library::FromFile(const std::filesystem::path& path) {
  // Opened at its end, so tellg gives the size. A failing tellg gives -1, which is clamped to 0.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) {
    throw LibraryError(path.string() + ": cannot be opened");
  }
  std::string text(static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0)), '\0');
  file.seekg(0);
  if (!file.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    throw LibraryError(path.string() + ": cannot be read");
  }
  try {
    return FromJson(text);
  } catch (const LibraryError& error) {
    throw LibraryError(path.string() + ": " + error.what());
  }
}

std::optional<std::filesystem::path> UserLibraryPath() {
  const std::optional<std::u16string> folder = LocalAppDataFolder();
  // Without that folder, there is no path.
  if (!folder) {
    return std::nullopt;
  }
  return std::filesystem::path(ToUtf8(*folder)) / "MediaPlayer" / "library.json";
}

}  // namespace platform::player
