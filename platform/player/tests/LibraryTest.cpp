/*
 * Checks how Library reads a library file and what it refuses. Input that breaks JSON syntax,
 * escapes or UTF-8 is refused with a plain "not a library file". Input that is valid JSON but the
 * wrong shape is refused with a path to the bad value, such as tracks[1] or playlists[0].entries.
 * Texts are decoded into UTF-16 strings, and playlist entries must be plain integer indices into
 * the tracks. Keys the reader does not know are skipped however deep they nest, and an item stays
 * usable after its Library is gone. The generator is also checked for the shape it was asked for
 * and for giving the same output twice.
 */
#include "platform/player/Library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using platform::player::Library;
using platform::player::LibraryError;

// Paths count from zero, so "tracks[1]" is the second element. The Artist/Author case expects the
// two keys to count as one attribute. A playlist that gives its own MediaType is also reported as
// giving it twice. With one track, the only valid index is 0.
TEST(LibraryFile, BadInputIsRefusedWithWhatAndWhere) {
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {"", "not a library file"},
      {"[1, 2]", "not a library file: expected an object"},
      {R"({"tracks": {}})", "tracks: expected a list"},
      {R"({"tracks": [{"Name": "a"}, 3]})", "tracks[1]: expected an object"},
      {R"({"tracks": [{"Name": "a", "Duration": 215.6}]})", "tracks[0].Duration: expected a text"},
      {R"({"tracks": [{"Artist": "a", "Author": "b"}]})",
       "tracks[0]: attribute Author given twice"},
      {R"({"playlists": [{"entries": []}]})", "playlists[0].Name: expected a text"},
      {R"({"tracks": [{}], "playlists": [{"Name": "p", "entries": [1]}]})",
       "playlists[0].entries: 1 is no track's index"},
      {R"({"tracks": [{}], "playlists": [{"Name": "p", "entries": [-1]}]})",
       "playlists[0].entries: -1 is no track's index"},
      {R"({"playlists": [{"Name": "p", "MediaType": "audio"}]})",
       "playlists[0]: attribute MediaType given twice"},
      {R"({"playlists": [{"Name": 7}]})", "playlists[0].Name: expected a text"},
      {R"({"playlists": [{"Name": "p", "entries": 3}]})", "playlists[0].entries: expected a list"},
      {R"({"tracks": [{}], "playlists": [{"Name": "p", "entries": ["0"]}]})",
       "playlists[0].entries: expected a track's index"},
      {R"({"tracks": [{"Name": {"nested": "x"}}]})", "tracks[0].Name: expected a text"},
      {R"({"tracks": [{"Name": "a"}] )", "not a library file"},
  };
  // A LibraryError whose message does not contain the expected text fails the test, and so does
  // any other exception. Input that is accepted is reported with the input itself.
  for (const auto& [json, message] : cases) {
    try {
      Library::FromJson(json);
      ADD_FAILURE() << json << " was accepted";
    } catch (const LibraryError& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos)
          << json << ": " << error.what();
    }
  }
}

TEST(LibraryFile, WhatIsNoJsonIsRefused) {
  for (const std::string& json : {
           // Each input is built as a std::string so the raw-byte cases sit in the same list as
           // the raw-literal ones.
           std::string(R"({"tracks": [{"Name": "\ud83c"}]})"),  // a high surrogate alone
           std::string(R"({"tracks": [{"Name": "\udfb5"}]})"),  // a low surrogate alone
           std::string(R"({"tracks": [{"Name": "\x"}]})"),      // an unknown escape
           std::string(R"({"tracks": [{"Name": "\u12g4"}]})"),
           std::string("{\"tracks\": [{\"Name\": \"\xc3\"}]}"),              // cut short
           std::string("{\"tracks\": [{\"Name\": \"\xc0\xaf\"}]}"),          // overlong
           std::string("{\"tracks\": [{\"Name\": \"\xed\xa0\x80\"}]}"),      // a surrogate
           std::string("{\"tracks\": [{\"Name\": \"\xf4\x90\x80\x80\"}]}"),  // > U+10FFFF
           std::string("{\"tracks\": [{\"Name\": \"a\tb\"}]}"),  // a raw control character
           std::string(R"({"x": 01})"),
           std::string(R"({"x": 1.})"),
           std::string(R"({"x": -})"),
           std::string(R"({"x": 1e})"),
           std::string(R"({"x": tru})"),
           std::string(R"({"x" 1})"),
           std::string(R"({"x": 1,})"),
           std::string(R"({"x": [1,]})"),
           std::string(R"({} {})"),
           std::string(R"({"x": "a)"),
           std::string("["),
           std::string("  "),
       }) {
    try {
      Library::FromJson(json);
      ADD_FAILURE() << json << " was accepted";
    } catch (const LibraryError& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with("not a library file")) << error.what();
    }
  }
}

// The first half checks that accepted texts decode as expected. The second half checks that an
// entry must be written as a plain integer within range.
TEST(LibraryFile, TextsAreUnescapedAndNumbersReadAsWritten) {
  const struct {
    const char* json;
    std::u16string name;
  } texts[] = {
      {R"("a\"b\\c\/")", u"a\"b\\c/"},
      {R"("\b\f\n\r\t")", u"\b\f\n\r\t"},
      {R"("\u00e9\u00E9")", u"\u00e9\u00e9"},
      {R"("\ud83c\udfb5 \u0000")", std::u16string(u"\U0001F3B5 \0", 4)},
      {"\"\xf0\x9f\x8e\xb5\xe9\x9f\xb3\"", u"\U0001F3B5\u97f3"},
  };
  for (const auto& [json, name] : texts) {
    Library library = Library::FromJson(std::string(R"({"tracks": [{"Name": )") + json + "}]}");
    ASSERT_EQ(library.Items().size(), 1u);
    EXPECT_EQ(library.Items()[0]->Value(library.NameId()), name) << json;
  }
  // Each message repeats the entry exactly as it was written. 1e0 is refused even though it equals
  // 1. 18446744073709551616 is 2^64, one past the largest 64-bit unsigned value, so it must not
  // wrap around to index 0.
  const struct {
    const char* entry;
    const char* message;
  } entries[] = {
      {"1e0", "playlists[0].entries: 1e0 is no track's index"},
      {"0.5", "playlists[0].entries: 0.5 is no track's index"},
      {"18446744073709551616", "playlists[0].entries: 18446744073709551616 is no track's index"},
      {"-7", "playlists[0].entries: -7 is no track's index"},
  };
  for (const auto& [entry, message] : entries) {
    try {
      Library::FromJson(
          std::string(R"({"tracks": [{}], "playlists": [{"Name": "p", "entries": [)") + entry +
          "]}]}");
      ADD_FAILURE() << entry << " was accepted";
    } catch (const LibraryError& error) {
      // This is an exact comparison: the whole message is just the path and the entry.
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

// The skipped value is an array nested 100000 levels deep under a key the reader ignores. The test
// passes only if skipping it does not exhaust the stack and the track after it still loads.
TEST(LibraryFile, ASkippedValueMayNestDeeply) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  Library library = Library::FromJson(R"({"x": )" + deep + R"(, "tracks": [{"Name": "a"}]})");
  EXPECT_EQ(library.Items().size(), 1u);
}

// Playlists come before tracks here, yet entries [1, 0] still resolve to the tracks in the order
// written. Unknown keys holding objects, lists, null and numbers are skipped.
TEST(LibraryFile, OtherKeysAreSkippedAndPlaylistsMayComeFirst) {
  Library library = Library::FromJson(R"({
    "comment": {"made by": ["hand", {"deep": [1, 2]}], "at": null},
    "playlists": [{"Name": "Both", "entries": [1, 0]}],
    "version": 2,
    "tracks": [{"Name": "first"}, {"Name": "second"}]
  })");
  ASSERT_EQ(library.Playlists().size(), 1u);
  const auto& entries = *library.Playlists()[0]->entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]->Value(library.NameId()), u"second");
  EXPECT_EQ(entries[1]->Value(library.NameId()), u"first");
  EXPECT_EQ(library.Items().size(), 3u);  // two tracks and the playlist's own item
}

// On a file that cannot be opened, the message is the path as given followed by ": cannot be
// opened".
TEST(LibraryFile, AMissingFileNamesItsPath) {
  try {
    Library::FromFile("/nonexistent/library.json");
    ADD_FAILURE();
  } catch (const LibraryError& error) {
    EXPECT_EQ(std::string(error.what()), "/nonexistent/library.json: cannot be opened");
  }
}

TEST(LibraryFile, TextsAreReadAsUtf8) {
  Library library = Library::FromJson(R"({"tracks": [{"Name": "Caf\u00e9 \u97f3", "Genre": ""}]})");
  ASSERT_EQ(library.Items().size(), 1u);
  EXPECT_EQ(library.Items()[0]->Value(library.NameId()), u"Caf\u00e9 \u97f3");
  // An attribute given as "" and one not given read alike.
  EXPECT_EQ(library.Query(library.GenreId(), u"")->size(), 1u);
  EXPECT_EQ(library.Query(library.AlbumId(), u"")->size(), 1u);
}

// A MediaRef taken from Items() keeps the item alive after its Library is destroyed. The test
// expects the Name id of a different, empty Library to read the same attribute.
TEST(Library, AnItemOutlivesItsLibrary) {
  platform::player::MediaRef kept;
  {
    Library library = Library::FromJson(R"({"tracks": [{"Name": "Long enough to be stored"}]})");
    kept = library.Items()[0];
  }
  Library other;
  EXPECT_EQ(kept->Value(other.NameId()), u"Long enough to be stored");
}

}  // namespace

#include "platform/player/LibraryGenerator.h"

namespace {

// The sample asks for 2000 tracks and 12 playlists. The expected 1 + 3 + 12 playlists puts first a
// playlist holding every track, then three more, then the 12 requested. A non-empty result for an
// empty Genre means some tracks have no genre. The final check calls the generator twice with the
// same shape and expects the same text both times.
TEST(LibraryGenerator, MakesALoadableLibraryOfTheShapeAsked) {
  platform::player::GeneratedLibraryShape shape;
  shape.tracks = 2000;
  shape.playlists = 12;
  Library library = Library::FromJson(platform::player::GenerateLibraryJson(shape));
  EXPECT_EQ(library.Query(library.MediaTypeId(), u"audio")->size(), 2000u);
  EXPECT_EQ(library.Playlists().size(), 1u + 3u + 12u);
  EXPECT_EQ(library.Playlists().front()->entries->size(), 2000u);
  const auto albums = library.Strings(library.AlbumId(), u"audio");
  // Artist 1's first album has the title of artist 0's last: the title comes twice.
  EXPECT_EQ(std::count(albums->begin(), albums->end(), u"Album 4"), 2);
  EXPECT_EQ(std::count(albums->begin(), albums->end(), u"Album 6"), 1);
  EXPECT_EQ(std::count(albums->begin(), albums->end(), u"Album 5"), 0);
  EXPECT_GT(library.Query(library.GenreId(), u"")->size(), 0u);
  shape.tracks = 100;
  EXPECT_EQ(platform::player::GenerateLibraryJson(shape),
            platform::player::GenerateLibraryJson(shape));
}

}  // namespace
