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
  std::string where;
  std::optional<std::u16string> name;
  Attributes attributes;
  std::vector<std::size_t> entries;
};

// Runs `action`, telling where a refused attribute was.
template <class Action>
auto Guarded(const std::string& where, Action action) {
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
  explicit LibraryReader(Library& library) : m_library(library) {}

  // After a successful parse: the playlists, with their entries resolved.
  void Finish() {
    for (PendingPlaylist& playlist : m_playlists) {
      if (!playlist.name) throw LibraryError(playlist.where + ".Name: expected a text");
      MediaList entries;
      entries.reserve(playlist.entries.size());
      for (const std::size_t index : playlist.entries) {
        if (index >= m_tracks.size()) {
          throw LibraryError(playlist.where + ".entries: " + std::to_string(index) +
                             " is no track's index");
        }
        entries.push_back(m_tracks[index]);
      }
      Guarded(playlist.where, [&] {
        m_library.AddPlaylist(*playlist.name, playlist.attributes, std::move(entries));
      });
    }
  }

  void Null() { Scalar("null"); }
  void Boolean() { Scalar("a truth value"); }
  void Integer(std::int64_t value) {
    if (m_state == State::Entries) {
      throw Error(".entries: " + std::to_string(value) + " is no track's index");
    }
    Scalar("a number");
  }
  void Unsigned(std::uint64_t value) {
    if (m_state == State::Entries) {
      m_playlists.back().entries.push_back(static_cast<std::size_t>(value));
      return;
    }
    Scalar("a number");
  }
  void Float(std::string_view text) {
    if (m_state == State::Entries) {
      throw Error(".entries: " + std::string(text) + " is no track's index");
    }
    Scalar("a number");
  }
  void String(std::u16string_view value) {
    if (m_skipping > 0 || m_state == State::SkipValue) return Skipped();
    if (m_state == State::TrackValue) {
      m_values.push_back({m_keyInfo->attribute, value, m_keyInfo->name});
      m_state = State::Track;
      return;
    }
    if (m_state == State::PlaylistValue) {
      if (m_key == "Name") {
        m_playlists.back().name = std::u16string(value);
      } else {
        m_playlists.back().attributes.emplace_back(FromUtf8(m_key), value);
      }
      m_state = State::Playlist;
      return;
    }
    Scalar("a text");
  }
  // Whether the next String's text must outlive the call (a track's values wait for the track's
  // end).
  bool KeepsText() const noexcept { return m_skipping == 0 && m_state == State::TrackValue; }

  void StartObject() {
    if (m_skipping > 0 || m_state == State::SkipValue) return Nest();
    switch (m_state) {
      case State::Start:
        m_state = State::Top;
        return;
      case State::Tracks:
        m_state = State::Track;
        m_values.clear();
        return;
      case State::Playlists:
        m_state = State::Playlist;
        m_playlists.push_back({Where("playlists", m_playlistIndex), std::nullopt, {}, {}});
        return;
      default:
        Scalar("an object");
    }
  }
  // True when the track's texts may go.
  bool EndObject() {
    if (m_skipping > 0) {
      Unnest();
      return false;
    }
    switch (m_state) {
      case State::Track:
        Guarded(Where("tracks", m_tracks.size()),
                [&] { m_tracks.push_back(m_library.AddItem(m_values)); });
        m_values.clear();
        m_state = State::Tracks;
        return true;
      case State::Playlist:
        ++m_playlistIndex;
        m_state = State::Playlists;
        return false;
      default:
        m_state = State::Done;
        return false;
    }
  }
  void StartArray() {
    if (m_skipping > 0 || m_state == State::SkipValue) return Nest();
    switch (m_state) {
      case State::TracksValue:
        m_state = State::Tracks;
        return;
      case State::PlaylistsValue:
        m_state = State::Playlists;
        return;
      case State::EntriesValue:
        m_state = State::Entries;
        return;
      default:
        Scalar("a list");
    }
  }
  void EndArray() {
    if (m_skipping > 0) return Unnest();
    m_state = m_state == State::Entries ? State::Playlist : State::Top;
  }
  void Key(std::string_view name) {
    if (m_skipping > 0) return;
    m_key = name;
    switch (m_state) {
      case State::Top:
        m_state = name == "tracks"      ? State::TracksValue
                  : name == "playlists" ? State::PlaylistsValue
                                        : State::SkipValue;
        return;
      case State::Track:
        m_keyInfo = &KeyInfoOf(name);
        m_state = State::TrackValue;
        return;
      case State::Playlist:
        m_state = name == "entries" ? State::EntriesValue : State::PlaylistValue;
        return;
      default:
        return;
    }
  }

 private:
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

  const KeyInfo& KeyInfoOf(std::string_view key) {
    auto found = m_keys.find(key);
    if (found == m_keys.end()) {
      std::u16string name = FromUtf8(key);
      const AttributeId attribute = Guarded(Here(), [&] { return m_library.Attribute(name); });
      found = m_keys.emplace(std::string(key), KeyInfo{attribute, std::move(name)}).first;
    }
    return found->second;
  }

  static std::string Where(std::string_view section, std::size_t index) {
    return std::string(section) + "[" + std::to_string(index) + "]";
  }

  // Where the reader stands, for a message.
  std::string Here() const {
    switch (m_state) {
      case State::TracksValue:
        return "tracks";
      case State::PlaylistsValue:
        return "playlists";
      case State::Tracks:
      case State::Track:
        return Where("tracks", m_tracks.size());
      case State::Playlists:
        return Where("playlists", m_playlistIndex);
      case State::TrackValue:
        return Where("tracks", m_tracks.size()) + "." + m_key;
      case State::PlaylistValue:
      case State::EntriesValue:
      case State::Entries:
        return Where("playlists", m_playlistIndex) + "." + m_key;
      default:
        return "not a library file";
    }
  }

  LibraryError Error(const std::string& what) const {
    return LibraryError(Where("playlists", m_playlistIndex) + what);
  }

  // A value where the shape has no place for it.
  void Scalar(const char* what) {
    if (m_skipping > 0 || m_state == State::SkipValue) return Skipped();
    const char* expected = m_state == State::Start ? "an object"
                           : m_state == State::TrackValue || m_state == State::PlaylistValue
                               ? "a text"
                           : m_state == State::Tracks || m_state == State::Playlists ? "an object"
                           : m_state == State::Entries ? "a track's index"
                                                       : "a list";
    throw LibraryError(Here() + ": expected " + expected + ", not " + what);
  }
  void Skipped() {
    if (m_skipping == 0) m_state = State::Top;
  }
  void Nest() { ++m_skipping; }
  void Unnest() {
    if (--m_skipping == 0) m_state = State::Top;
  }

  Library& m_library;
  State m_state = State::Start;
  int m_skipping = 0;  // depth inside a skipped value
  std::string m_key;
  const KeyInfo* m_keyInfo = nullptr;
  std::unordered_map<std::string, KeyInfo, KeyHash, std::equal_to<>> m_keys;
  std::vector<AttributeValue> m_values;  // the track's, their texts in the scanner's keeping
  std::vector<MediaRef> m_tracks;
  std::vector<PendingPlaylist> m_playlists;
  std::size_t m_playlistIndex = 0;
};

// The JSON scanner (RFC 8259, UTF-8 text): one value, its events in order to the reader.
class JsonScanner {
 public:
  JsonScanner(std::string_view text, LibraryReader& reader) : m_text(text), m_reader(reader) {}

  void Run() {
    // The containers open around the scanner: '{' or '['.
    std::vector<char> open;
    for (;;) {
      SkipSpace();
      if (m_at == m_text.size()) Fail(open.empty() ? "the text is empty" : "expected a value");
      if (Take('{')) {
        m_reader.StartObject();
        open.push_back('{');
        SkipSpace();
        if (m_at == m_text.size() || m_text[m_at] != '}') {
          MemberKey();
          continue;
        }
      } else if (Take('[')) {
        m_reader.StartArray();
        open.push_back('[');
        SkipSpace();
        if (m_at == m_text.size() || m_text[m_at] != ']') continue;
      } else {
        Scalar();
      }
      // After a value: what it closes, then a comma and the next member, or the end.
      for (;;) {
        SkipSpace();
        if (open.empty()) {
          if (m_at != m_text.size()) Fail("text after the end");
          return;
        }
        const char close = open.back() == '{' ? '}' : ']';
        if (Take(close)) {
          open.pop_back();
          if (close == ']') {
            m_reader.EndArray();
          } else if (m_reader.EndObject()) {
            m_keptCount = 0;  // the track's texts are the library's now
          }
          continue;
        }
        if (!Take(',')) Fail("expected ',' or a closing bracket");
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
    throw LibraryError("not a library file: " + what + " at byte " + std::to_string(m_at));
  }

  void SkipSpace() noexcept {
    while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\n' ||
                                    m_text[m_at] == '\r' || m_text[m_at] == '\t')) {
      ++m_at;
    }
  }
  bool Take(char c) noexcept {
    if (m_at < m_text.size() && m_text[m_at] == c) {
      ++m_at;
      return true;
    }
    return false;
  }

  // A key and its colon, inside an object.
  void MemberKey() {
    if (!Take('"')) Fail("expected a key");
    // Most keys are plain ASCII without escapes: taken as they stand.
    std::size_t end = m_at;
    while (end < m_text.size() && m_text[end] >= 0x20 && m_text[end] != '"' &&
           m_text[end] != '\\' && static_cast<unsigned char>(m_text[end]) < 0x80) {
      ++end;
    }
    std::string_view key;
    if (end < m_text.size() && m_text[end] == '"') {
      key = m_text.substr(m_at, end - m_at);
      m_at = end + 1;
    } else {
      m_key = ToUtf8(Text(false));
      key = m_key;
    }
    SkipSpace();
    if (!Take(':')) Fail("expected ':'");
    m_reader.Key(key);
  }

  // A text, a number, true, false or null.
  void Scalar() {
    switch (m_text[m_at]) {
      case '"': {
        ++m_at;
        const bool keep = m_reader.KeepsText();
        return m_reader.String(Text(keep));
      }
      case 't':
        Word("true");
        return m_reader.Boolean();
      case 'f':
        Word("false");
        return m_reader.Boolean();
      case 'n':
        Word("null");
        return m_reader.Null();
      default:
        return Number();
    }
  }

  void Word(std::string_view word) {
    if (m_text.substr(m_at, word.size()) != word) Fail("expected a value");
    m_at += word.size();
  }

  void Number() {
    const std::size_t start = m_at;
    const bool negative = Take('-');
    const std::size_t digits = m_at;
    if (Take('0')) {
    } else if (m_at < m_text.size() && m_text[m_at] >= '1' && m_text[m_at] <= '9') {
      while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') ++m_at;
    } else {
      Fail("expected a value");
    }
    const std::size_t whole = m_at;
    bool real = false;
    if (Take('.')) {
      real = true;
      if (!Digits()) Fail("expected a digit");
    }
    if (Take('e') || Take('E')) {
      real = true;
      if (!Take('+')) Take('-');
      if (!Digits()) Fail("expected a digit");
    }
    const std::string_view text = m_text.substr(start, m_at - start);
    if (!real) {
      const char* first = m_text.data() + (negative ? start : digits);
      const char* last = m_text.data() + whole;
      if (negative) {
        std::int64_t value = 0;
        if (std::from_chars(first, last, value).ec == std::errc()) return m_reader.Integer(value);
      } else {
        std::uint64_t value = 0;
        if (std::from_chars(first, last, value).ec == std::errc()) return m_reader.Unsigned(value);
      }
    }
    m_reader.Float(text);  // a fraction, an exponent, or too large a whole number
  }
  bool Digits() noexcept {
    const std::size_t start = m_at;
    while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') ++m_at;
    return m_at > start;
  }

  // A text after its opening quote, up to its closing quote: unescaped and checked as UTF-8.
  // Kept texts stay until the track ends; the others are overwritten by the next.
  std::u16string_view Text(bool keep) {
    std::u16string& out = keep ? NextKept() : m_scratch;
    out.clear();
    for (;;) {
      if (m_at == m_text.size()) Fail("a text without its end");
      const auto byte = static_cast<unsigned char>(m_text[m_at]);
      if (byte == '"') {
        ++m_at;
        return out;
      }
      if (byte < 0x20) Fail("a control character in a text");
      if (byte == '\\') {
        ++m_at;
        Escape(out);
      } else if (byte < 0x80) {
        out.push_back(static_cast<char16_t>(byte));
        ++m_at;
      } else {
        Utf8(out);
      }
    }
  }

  void Escape(std::u16string& out) {
    if (m_at == m_text.size()) Fail("a text without its end");
    const char c = m_text[m_at++];
    constexpr std::pair<char, char16_t> kEscapes[] = {{'"', u'"'},  {'\\', u'\\'}, {'/', u'/'},
                                                      {'b', u'\b'}, {'f', u'\f'},  {'n', u'\n'},
                                                      {'r', u'\r'}, {'t', u'\t'}};
    for (const auto& [letter, unit] : kEscapes) {
      if (c == letter) {
        out.push_back(unit);
        return;
      }
    }
    if (c != 'u') Fail("an unknown escape");
    const char16_t unit = Hex4();
    if (unit >= 0xDC00 && unit <= 0xDFFF) Fail("a low surrogate without its high one");
    out.push_back(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (!Take('\\') || !Take('u')) Fail("a high surrogate without its low one");
      const char16_t low = Hex4();
      if (low < 0xDC00 || low > 0xDFFF) Fail("a high surrogate without its low one");
      out.push_back(low);
    }
  }
  char16_t Hex4() {
    if (m_text.size() - m_at < 4) Fail("a short \\u escape");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = m_text[m_at++];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) Fail("a bad \\u escape");
      value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<char16_t>(value);
  }

  // One UTF-8 sequence of two to four bytes, as one or two UTF-16 units.
  void Utf8(std::u16string& out) {
    const auto lead = static_cast<unsigned char>(m_text[m_at]);
    const int length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
    if (length == 0 || m_text.size() - m_at < static_cast<std::size_t>(length)) {
      Fail("ill-formed UTF-8");
    }
    char32_t code = lead & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(m_text[m_at + static_cast<std::size_t>(i)]);
      if ((next & 0xC0) != 0x80) Fail("ill-formed UTF-8");
      code = (code << 6) | (next & 0x3F);
    }
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      Fail("ill-formed UTF-8");
    }
    m_at += static_cast<std::size_t>(length);
    if (code < 0x10000) {
      out.push_back(static_cast<char16_t>(code));
    } else {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    }
  }

  // The kept texts are reused from one track to the next, their room with them.
  std::u16string& NextKept() {
    if (m_keptCount == m_kept.size()) m_kept.emplace_back();
    return m_kept[m_keptCount++];
  }

  std::string_view m_text;
  std::size_t m_at = 0;
  LibraryReader& m_reader;
  std::string m_key;
  std::u16string m_scratch;
  std::deque<std::u16string> m_kept;  // a deque: a kept text never moves while it is in use
  std::size_t m_keptCount = 0;
};

}  // namespace

Library Library::FromJson(std::string_view json) {
  Library library;
  LibraryReader reader(library);
  JsonScanner(json, reader).Run();
  reader.Finish();
  return library;
}

Library Library::FromFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) throw LibraryError(path.string() + ": cannot be opened");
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
  if (!folder) return std::nullopt;
  return std::filesystem::path(ToUtf8(*folder)) / "MediaPlayer" / "library.json";
}

}  // namespace platform::player
