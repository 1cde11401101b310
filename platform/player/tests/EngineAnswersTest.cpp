// The engine's answers to every kind of question the menu, the server and the application ask,
// on the sample library and on generated ones, compared with answers recorded once. A change of
// the engine's insides must leave them alone.
//
// Each library gives sections of answer lines. The sample's lines are kept whole; a generated
// library's sections are kept as hashes, so that a difference still names its section. With
// PLAYER_RECORD_ANSWERS set in the environment the test writes the files instead of comparing.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/Text.h"
#include "platform/player/LibraryGenerator.h"
#include "platform/player/tests/PlayerFixture.h"

namespace player_test {
namespace {

using platform::ToUtf8;
using platform::player::Attributes;
using platform::player::Engine;
using platform::player::GeneratedLibraryShape;
using platform::player::GenerateLibraryJson;
using platform::player::Library;

// One section of an interview: its name becomes a "# name" header in the whole text and a label in
// the hashed text, and its lines are the answers in the order they were asked.
struct Section {
  std::string name;
  std::vector<std::string> lines;
};

// A null BSTR prints as "(null)", so an answer with no value stays distinct from an empty string
// in the recorded lines.
std::string Utf8(BSTR text) { return text == nullptr ? "(null)" : ToUtf8(Text(text)); }

// The parts appended one after another, as the optimised build's compiler wants them.
template <class... Parts>
std::string Join(const Parts&... parts) {
  // The fold expression appends each part in argument order, so every part must be something
  // std::string::append accepts.
  std::string line;
  (line.append(parts), ...);
  return line;
}

// Asks one engine everything, section by section.
class Interview {
 public:
  // The initializers rely on the declaration order below: engine_ comes before player_, which is
  // taken from it, and events_ is advised before any section runs, so every event the player
  // raises reaches the log; failures are EXPECTs so the remaining setup still runs.
  explicit Interview(std::shared_ptr<Engine> engine)
      : engine_(std::move(engine)),
        player_(engine_->Player()),
        events_(platform::MakeObject<EventLog>()) {
    EXPECT_EQ(events_->DispEventAdvise(player_.get()), S_OK);
    EXPECT_EQ(player_->get_mediaCollection(media_.put()), S_OK);
    EXPECT_EQ(player_->get_playlistCollection(playlists_.put()), S_OK);
    EXPECT_EQ(player_->get_controls(controls_.put()), S_OK);
    EXPECT_EQ(player_->get_settings(settings_.put()), S_OK);
  }

  // Each of the four sections runs twice, around Changes, so the recorded answers show what the
  // additions and removals did to strings, queries, playlists and playback; sections_ is moved out
  // at the end, so one interview gives its answers once.
  std::vector<Section> Run() {
    Strings("strings");
    Queries("queries");
    Playlists("playlists");
    Playback("playback");
    Changes("changes");
    Strings("strings after the changes");
    Queries("queries after the changes");
    Playlists("playlists after the changes");
    Playback("playback after the changes");
    return std::move(sections_);
  }

 private:
  // The returned reference points into sections_.back(), and the next push_back may move it, so
  // each section method calls Begin once and writes only to that section.
  std::vector<std::string>& Begin(std::string name) {
    sections_.push_back({std::move(name), {}});
    return sections_.back().lines;
  }

  // The media type is passed as given, including the empty string, so the answer for no type is
  // recorded as well.
  std::vector<std::u16string> StringList(std::u16string_view attribute,
                                         std::u16string_view mediaType) {
    ComPtr<IWMPStringCollection> strings;
    EXPECT_EQ(
        media_->getAttributeStringCollection(B(attribute).get(), B(mediaType).get(), strings.put()),
        S_OK);
    return Values(strings.get());
  }

  // An item as a line: its name and the attributes that tell items apart.
  static std::string ItemLine(IWMPMedia* item) {
    // Only get_name's HRESULT is printed, as a decimal number (0 for S_OK); the two getItemInfo
    // results are ignored, and a value left null prints as "(null)".
    UniqueBstr name;
    UniqueBstr tracking;
    UniqueBstr album;
    const HRESULT named = item->get_name(name.out());
    item->getItemInfo(B(u"TrackingID").get(), tracking.out());
    item->getItemInfo(B(u"WM/AlbumTitle").get(), album.out());
    return std::to_string(named) + " " + Utf8(name.get()) + " | " + Utf8(tracking.get()) + " | " +
           Utf8(album.get());
  }

  static void Items(IWMPPlaylist* playlist, std::vector<std::string>& lines) {
    // The count starts at -1, so a failed get_count shows as "count -1" and the loop below reads
    // no items.
    std::int32_t count = -1;
    EXPECT_EQ(playlist->get_count(&count), S_OK);
    lines.push_back("  count " + std::to_string(count));
    for (std::int32_t i = 0; i < count; ++i) {
      ComPtr<IWMPMedia> item;
      EXPECT_EQ(playlist->get_item(i, item.put()), S_OK);
      lines.push_back("  " + ItemLine(item.get()));
    }
  }

  // Eleven attributes, including an unknown one, times four media types, including the empty one,
  // give 44 header lines, each followed by that collection's values.
  void Strings(std::string name) {
    std::vector<std::string>& lines = Begin(std::move(name));
    for (const char16_t* attribute :
         {u"Album", u"WM/AlbumTitle", u"Author", u"Artist", u"WM/AlbumArtist", u"Genre",
          u"WM/Genre", u"FileType", u"MediaType", u"PlaylistType", u"NoSuchAttribute"}) {
      for (const char16_t* type : {u"audio", u"playlist", u"video", u""}) {
        lines.push_back(ToUtf8(attribute) + " of " + ToUtf8(type));
        for (const std::u16string& value : StringList(attribute, type)) {
          lines.push_back("  " + ToUtf8(value));
        }
      }
    }
  }

  // The kind picks the method; attribute is used only by the getByAttribute branch, so the other
  // kinds print it empty, e.g. "album =Album 3 0" for getByAlbum("Album 3") returning S_OK; items
  // follow only when the call succeeded.
  void Query(std::vector<std::string>& lines, const char* kind, std::u16string_view attribute,
             std::u16string_view value) {
    ComPtr<IWMPPlaylist> answer;
    const UniqueBstr text = B(value);
    HRESULT hr = E_UNEXPECTED;
    if (std::string_view(kind) == "album") {
      hr = media_->getByAlbum(text.get(), answer.put());
    } else if (std::string_view(kind) == "author") {
      hr = media_->getByAuthor(text.get(), answer.put());
    } else if (std::string_view(kind) == "genre") {
      hr = media_->getByGenre(text.get(), answer.put());
    } else {
      hr = media_->getByAttribute(B(attribute).get(), text.get(), answer.put());
    }
    lines.push_back(std::string(kind) + " " + ToUtf8(attribute) + "=" + ToUtf8(value) + " " +
                    std::to_string(hr));
    if (SUCCEEDED(hr)) {
      Items(answer.get(), lines);
    }
  }

  // Every value of the audio collections is queried, so this section grows with the library; each
  // genre is asked both through getByGenre and through getByAttribute, so the two answers sit side
  // by side.
  void Queries(std::string name) {
    std::vector<std::string>& lines = Begin(std::move(name));
    for (const std::u16string& album : StringList(u"Album", u"audio")) {
      Query(lines, "album", {}, album);
    }
    for (const std::u16string& author : StringList(u"Author", u"audio")) {
      Query(lines, "author", {}, author);
    }
    for (const std::u16string& genre : StringList(u"Genre", u"audio")) {
      Query(lines, "genre", {}, genre);
      Query(lines, "attribute", u"Genre", genre);
    }
    // Values no track carries, including the empty string, are asked of all three getBy methods.
    for (const char16_t* missing : {u"No Such Album", u"album 1", u""}) {
      Query(lines, "album", {}, missing);
      Query(lines, "author", {}, missing);
      Query(lines, "genre", {}, missing);
    }
    // Pairs with empty values, an unknown attribute and single-item lookups by name and tracking
    // id, each answered through getByAttribute.
    const std::pair<const char16_t*, const char16_t*> byAttribute[] = {
        {u"MediaType", u"playlist"},
        {u"MediaType", u"audio"},
        {u"MediaType", u""},
        {u"Album", u""},
        {u"Artist", u""},
        {u"Author", u""},
        {u"Genre", u""},
        {u"WM/AlbumArtist", u""},
        {u"PlaylistType", u"Auto"},
        {u"Name", u""},
        {u"Name", u"Ember"},
        {u"Name", u"Track 7"},
        {u"TrackingID", u"{T42}"},
        {u"FileType", u"wma"},
        {u"NoSuchAttribute", u""},
        {u"NoSuchAttribute", u"x"},
    };
    for (const auto& [attribute, value] : byAttribute) {
      Query(lines, "attribute", attribute, value);
    }
  }

  // The names come from the playlists' own items, plus one name none carries; getByName is
  // expected to succeed for each, and every playlist of an array is listed, so duplicate names
  // show more than one.
  void Playlists(std::string name) {
    std::vector<std::string>& lines = Begin(std::move(name));
    ComPtr<IWMPPlaylist> all;
    EXPECT_EQ(media_->getByAttribute(B(u"MediaType").get(), B(u"playlist").get(), all.put()), S_OK);
    std::vector<std::u16string> names = Names(all.get());
    names.push_back(u"No Such Playlist");
    for (const std::u16string& playlistName : names) {
      ComPtr<IWMPPlaylistArray> named;
      EXPECT_EQ(playlists_->getByName(B(playlistName).get(), named.put()), S_OK);
      std::int32_t count = -1;
      EXPECT_EQ(named->get_count(&count), S_OK);
      lines.push_back(ToUtf8(playlistName) + ": " + std::to_string(count));
      for (std::int32_t i = 0; i < count; ++i) {
        ComPtr<IWMPPlaylist> playlist;
        EXPECT_EQ(named->item(i, playlist.put()), S_OK);
        for (const char16_t* attribute :
             {u"Name", u"PlaylistType", u"MediaContentTypes", u"FileType", u"TrackingID"}) {
          UniqueBstr value;
          EXPECT_EQ(playlist->getItemInfo(B(attribute).get(), value.out()), S_OK);
          lines.push_back(Join(" ", ToUtf8(attribute), "=", Utf8(value.get())));
        }
        Items(playlist.get(), lines);
      }
    }
  }

  // What the engine plays, step by step, until Next moves no further.
  void Steps(std::vector<std::string>& lines) {
    // Events from earlier calls are discarded first, so only a CurrentItemChange raised by this
    // next counts; the loop ends at the first next that raises none, and the cap ends it if the
    // item keeps changing.
    events_->Take();
    lines.push_back("now " + CurrentLine());
    for (int step = 0; step < 100'000; ++step) {
      EXPECT_EQ(controls_->next(), S_OK);
      if (events_->Take(u"CurrentItemChange").empty()) {
        break;
      }
      lines.push_back("next " + CurrentLine());
    }
  }

  // No current media prints "(none)"; the play state prints as its enum's integer value.
  std::string CurrentLine() {
    ComPtr<IWMPMedia> current;
    if (FAILED(player_->get_currentMedia(current.put()))) {
      return "(none)";
    }
    WMPPlayState state = wmppsUndefined;
    EXPECT_EQ(player_->get_playState(&state), S_OK);
    return ItemLine(current.get()) + " state " + std::to_string(state);
  }

  // The HRESULT of put_currentPlaylist is part of the line, then each step of that queue follows.
  void PlayQuery(std::vector<std::string>& lines, std::u16string_view attribute,
                 std::u16string_view value) {
    ComPtr<IWMPPlaylist> answer;
    EXPECT_EQ(media_->getByAttribute(B(attribute).get(), B(value).get(), answer.put()), S_OK);
    lines.push_back("play " + ToUtf8(attribute) + "=" + ToUtf8(value) + " " +
                    std::to_string(player_->put_currentPlaylist(answer.get())));
    Steps(lines);
  }

  void Playback(std::string name) {
    std::vector<std::string>& lines = Begin(std::move(name));
    ComPtr<IWMPPlaylistArray> named;
    ComPtr<IWMPPlaylist> allMusic;
    EXPECT_EQ(playlists_->getByName(B(u"All Music").get(), named.put()), S_OK);
    // All Music is played only when getByName found one; item(0) fails on an empty array.
    if (SUCCEEDED(named->item(0, allMusic.put()))) {
      lines.push_back("play All Music " +
                      std::to_string(player_->put_currentPlaylist(allMusic.get())));
      Steps(lines);
    }
    // Every playlist's own item stands for its entries.
    PlayQuery(lines, u"MediaType", u"playlist");
    PlayQuery(lines, u"Album", u"");
    // Shuffle is on only for the audio query and turned off after it, so the following plays, and
    // the second Playback section, start from the same mode.
    EXPECT_EQ(settings_->setMode(B(u"shuffle").get(), VARIANT_TRUE), S_OK);
    PlayQuery(lines, u"MediaType", u"audio");
    EXPECT_EQ(settings_->setMode(B(u"shuffle").get(), VARIANT_FALSE), S_OK);
    // A track of the queue plays from there; one outside it makes a queue of its own, and so
    // does a playlist's item.
    ComPtr<IWMPPlaylist> playlists;
    EXPECT_EQ(media_->getByAttribute(B(u"MediaType").get(), B(u"playlist").get(), playlists.put()),
              S_OK);
    std::int32_t count = 0;
    EXPECT_EQ(playlists->get_count(&count), S_OK);
    // The last and the second playlist item; an index outside the answer (fewer than two items) is
    // skipped.
    for (const std::int32_t index : {count - 1, 1}) {
      ComPtr<IWMPMedia> item;
      if (FAILED(playlists->get_item(index, item.put()))) {
        continue;
      }
      lines.push_back("play item " + ItemLine(item.get()) + " " +
                      std::to_string(player_->put_currentMedia(item.get())));
      Steps(lines);
    }
    // The no-genre query is played first, so its third item, made current below, lies within the
    // current queue.
    PlayQuery(lines, u"Genre", u"");
    ComPtr<IWMPPlaylist> genre;
    EXPECT_EQ(media_->getByAttribute(B(u"Genre").get(), B(u"").get(), genre.put()), S_OK);
    ComPtr<IWMPMedia> third;
    if (SUCCEEDED(genre->get_item(2, third.put()))) {
      lines.push_back("play within " + std::to_string(player_->put_currentMedia(third.get())));
      Steps(lines);
    }
    // Playback ends stopped, so the next section does not start during play.
    EXPECT_EQ(controls_->stop(), S_OK);
  }

  // An empty string when the library has no audio values for the attribute; the additions below
  // then use that empty value.
  std::u16string FirstOf(std::u16string_view attribute) {
    const std::vector<std::u16string> values = StringList(attribute, u"audio");
    return values.empty() ? u"" : values.front();
  }

  // The caption line, then every event raised since the last Take, indented; Log with "" gives an
  // empty caption.
  void Log(std::vector<std::string>& lines, const std::string& what) {
    lines.push_back(what);
    for (const std::u16string& event : events_->Take()) {
      lines.push_back("  " + ToUtf8(event));
    }
  }

  void Changes(std::string section) {
    std::vector<std::string>& lines = Begin(std::move(section));
    // Events left over from Playback are discarded so the first "add" shows only its own.
    events_->Take();
    const std::u16string album = FirstOf(u"Album");
    const std::u16string author = FirstOf(u"Author");
    const std::u16string genre = FirstOf(u"Genre");
    const Attributes added[] = {
        {{u"Name", u"New One"},
         {u"Album", u"New Album"},
         {u"WM/AlbumArtist", u"New Artist"},
         {u"Author", u"New Artist"},
         {u"Genre", u"New Genre"},
         {u"MediaType", u"audio"},
         {u"TrackingID", u"{N1}"}},
        // A known title under another album artist is another album.
        {{u"Name", u"New Two"},
         {u"Album", album},
         {u"WM/AlbumArtist", u"Someone Else"},
         {u"Author", author},
         {u"Genre", genre},
         {u"MediaType", u"audio"}},
        {{u"Name", u"New Three"}, {u"Album", album}, {u"MediaType", u"audio"}},
        {{u"Name", u"Bare"}, {u"MediaType", u"audio"}},
        {{u"Name", u"Film"}, {u"Author", u"Director"}, {u"MediaType", u"video"}},
        {{u"Name", u"No Type"}, {u"Album", u"Typeless"}},
    };
    // Each attribute list begins with Name, so front().second is the track's name in the "add"
    // line.
    for (const Attributes& attributes : added) {
      engine_->AddTrack(attributes);
      Log(lines, "add " + ToUtf8(attributes.front().second));
    }
    const auto trackNamed = [&](std::u16string_view track) {
      return engine_->FindItem(u"Name", track);
    };
    // The new playlist starts with New One, New Three and Film; New Two is then inserted at 1,
    // again at 9, past its end, and entry 0 is removed, each result printed as a number.
    const auto playlist = engine_->AddPlaylist(
        u"Made Here", {{u"PlaylistType", u"Static"}, {u"MediaContentTypes", u"1"}},
        {trackNamed(u"New One"), trackNamed(u"New Three"), trackNamed(u"Film")});
    Log(lines, "add playlist");
    lines.push_back("insert " +
                    std::to_string(engine_->InsertEntry(playlist, 1, trackNamed(u"New Two"))));
    lines.push_back("insert far " +
                    std::to_string(engine_->InsertEntry(playlist, 9, trackNamed(u"New Two"))));
    lines.push_back("remove entry " + std::to_string(engine_->RemoveEntry(playlist, 0)));
    Log(lines, "entries");
    // The same playlist is removed twice, so both the first result and the one for a playlist
    // already gone are recorded.
    const auto removed = engine_->AddPlaylist(u"Short Lived", {}, {trackNamed(u"New Two")});
    const bool once = engine_->RemovePlaylist(removed);
    const bool twice = engine_->RemovePlaylist(removed);
    lines.push_back("remove playlist " + std::to_string(once) + " again " + std::to_string(twice));
    Log(lines, "playlists");
    // The item is looked up anew on each pass, since a removal changes what FindItem finds; most
    // caps the removals, and the loop stops early once nothing matches.
    const auto removeAll = [&](std::u16string_view attribute, std::u16string_view value,
                               std::size_t most) {
      for (std::size_t i = 0; i < most; ++i) {
        const auto item = engine_->FindItem(attribute, value);
        if (!item) {
          break;
        }
        lines.push_back("remove " + ToUtf8(attribute) + "=" + ToUtf8(value) + " " +
                        std::to_string(engine_->RemoveTrack(item)));
        Log(lines, "");
      }
    };
    // The tracks of the first album, one by one, then of the first genre, author and more;
    // the new playlist's tracks leave it with them.
    removeAll(u"Album", album, 100);
    removeAll(u"Genre", genre, 30);
    removeAll(u"Author", author, 30);
    removeAll(u"Album", u"", 5);
    removeAll(u"Genre", u"", 5);
    removeAll(u"Name", u"Bare", 1);
    removeAll(u"Name", u"Film", 1);
    removeAll(u"Name", u"", 1);
    // The first playlist's own item is removed as a track and the result recorded.
    lines.push_back(
        "remove a playlist's item " +
        std::to_string(engine_->RemoveTrack(engine_->FindItem(u"MediaType", u"playlist"))));

    // entries is reached through a pointer; its first track is removed, with the events of that
    // change.
    const auto allMusic = engine_->FindPlaylists(u"All Music");
    if (!allMusic.empty() && !allMusic.front()->entries->empty()) {
      const auto first = allMusic.front()->entries->front();
      lines.push_back("remove the first of All Music " +
                      std::to_string(engine_->RemoveTrack(first)));
      Log(lines, "");
    }
  }

  std::shared_ptr<Engine> engine_;
  ComPtr<IWMPPlayer4> player_;
  ComPtr<EventLog> events_;
  ComPtr<IWMPMediaCollection> media_;
  ComPtr<IWMPPlaylistCollection> playlists_;
  ComPtr<IWMPControls> controls_;
  ComPtr<IWMPSettings> settings_;
  std::vector<Section> sections_;
};

std::vector<Section> AnswersOf(Library library) {
  // A clock that always answers 5000 keeps any time the engine reads the same on every run, so the
  // recorded answers can repeat.
  return Interview(Engine::Create(std::move(library), {.clock = [] { return 5000u; }})).Run();
}

// FNV-1a, 64 bits, over the section's lines.
std::string Hash(const std::vector<std::string>& lines) {
  // Each line is hashed with a "\n" after it, so ["ab","c"] and ["a","bc"] hash differently; bytes
  // are cast to unsigned char so those above 127 are not sign-extended.
  std::uint64_t hash = 14695981039346656037ull;
  for (const std::string& line : lines) {
    for (const char c : line + "\n") {
      hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
  }
  // The hash in hex, then the line count in decimal, so a difference in length is visible on its
  // own.
  std::ostringstream text;
  text << std::hex << hash << " " << std::dec << lines.size();
  return text.str();
}

std::string Whole(const std::vector<Section>& sections) {
  std::string text;
  for (const Section& section : sections) {
    // The "# " prefix is what Expect looks for to name the section of a differing line.
    text += "# " + section.name + "\n";
    for (const std::string& line : section.lines) {
      text += line + "\n";
    }
  }
  return text;
}

// One line per section, such as "wide / strings: <hash> <count>", so the library and the section
// are named by the line itself.
std::string Hashes(const std::string& library, const std::vector<Section>& sections) {
  std::string text;
  for (const Section& section : sections) {
    text += library + " / " + section.name + ": " + Hash(section.lines) + "\n";
  }
  return text;
}

std::string Read(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string, which Expect reports as holding no
  // answers.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Compares with the recorded file line by line, or records it.
void Expect(const std::filesystem::path& path, const std::string& answers) {
  // With the variable set, the file is overwritten and nothing is compared, so a recording run
  // passes whatever the answers are.
  if (std::getenv("PLAYER_RECORD_ANSWERS") != nullptr) {
    std::ofstream(path, std::ios::binary) << answers;
    return;
  }
  const std::string recorded = Read(path);
  ASSERT_FALSE(recorded.empty()) << path << " holds no answers";
  std::istringstream expected(recorded);
  std::istringstream actual(answers);
  std::string section;
  int number = 0;
  // section keeps the last "# " header seen; the hashed file has none, so there section stays
  // empty and the differing line names itself.
  for (std::string want, got; std::getline(expected, want);) {
    ++number;
    if (want.starts_with("# ")) {
      section = want;
    }
    // Running out of actual lines fails at the first recorded line left unmatched.
    ASSERT_TRUE(std::getline(actual, got)) << "the answers end before line " << number;
    ASSERT_EQ(got, want) << "line " << number << " (" << section << ")";
  }
  std::string more;
  // Extra answers after every recorded line fail as well, showing the first extra line.
  EXPECT_FALSE(std::getline(actual, more)) << "more answers than recorded: " << more;
}

const std::filesystem::path kAnswers = PLAYER_ANSWERS_FOLDER;

TEST(EngineAnswers, TheSampleLibraryIsAnsweredAsRecorded) {
  // The sample library's answers are compared whole, line by line.
  Expect(kAnswers / "sample.txt", Whole(AnswersOf(Library::FromFile(PLAYER_SAMPLE_LIBRARY))));
}

TEST(EngineAnswers, GeneratedLibrariesAreAnsweredAsRecorded) {
  // Fields not set keep the defaults of GeneratedLibraryShape; only singles sets its own seed.
  GeneratedLibraryShape wide;
  wide.tracks = 3000;
  wide.playlists = 20;
  GeneratedLibraryShape singles;
  singles.tracks = 1200;
  singles.tracksPerAlbum = 1;
  singles.albumsPerArtist = 3;
  singles.genres = 7;
  singles.playlists = 5;
  singles.seed = 7;
  std::string hashes;
  // Both libraries' hashes go into one file, wide's sections first, then singles'.
  for (const auto& [name, shape] : {std::pair{"wide", wide}, std::pair{"singles", singles}}) {
    hashes += Hashes(name, AnswersOf(Library::FromJson(GenerateLibraryJson(shape))));
  }
  Expect(kAnswers / "generated.txt", hashes);
}

}  // namespace
}  // namespace player_test
