/*
 * Builds a synthetic player library as one JSON string of tracks and playlists. Every random
 * choice comes from a single Mersenne Twister seeded with shape.seed, so equal shapes give
 * identical text. Tracks are laid out in order and grouped into albums, and albums into artists; a
 * few fields are randomly dropped and some albums get a wrong title. Playlists then refer to
 * tracks by their index in the tracks array.
 */
#include "platform/player/LibraryGenerator.h"

#include <random>

#include <nlohmann/json.hpp>

namespace platform::player {

std::string GenerateLibraryJson(const GeneratedLibraryShape& shape) {
  // Tracks take their draws first and playlists after, so adding or removing any random() call
  // shifts every later value for the same seed.
  std::mt19937 random(shape.seed);
  const auto chance = [&](unsigned oneIn) { return random() % oneIn == 0; };
  nlohmann::json tracks = nlohmann::json::array();
  for (std::size_t i = 0; i < shape.tracks; ++i) {
    // Example: with 10 tracks per album and 3 albums per artist, track 65 falls in album 6 by
    // artist 2; album is not const because it may be decremented below.
    std::size_t album = i / shape.tracksPerAlbum;
    const std::size_t artist = album / shape.albumsPerArtist;
    const std::string artistName = "Artist " + std::to_string(artist);
    // Duration is 120 to 419 whole seconds plus one tenths digit, as text; about one track in
    // three is wma.
    nlohmann::json track = {
        {"Name", "Track " + std::to_string(i)},
        {"Duration", std::to_string(120 + random() % 300) + "." + std::to_string(random() % 10)},
        {"FileType", chance(3) ? "wma" : "mp3"},
        {"MediaType", "audio"},
        {"TrackingID", "{T" + std::to_string(i) + "}"}};
    if (!chance(100)) {
      // The first album of every twentieth artist takes the title of the album before it,
      // which is another artist's.
      if (album % (shape.albumsPerArtist * 20) == shape.albumsPerArtist) {
        --album;
      }
      track["Album"] = "Album " + std::to_string(album);
      track["WM/AlbumArtist"] = artistName;
    }
    if (!chance(100)) {
      track["Author"] = artistName;
    }
    if (!chance(50)) {
      track["Genre"] = "Genre " + std::to_string(artist % shape.genres);
    }
    tracks.push_back(std::move(track));
  }

  nlohmann::json playlists = nlohmann::json::array();
  const auto playlist = [&](const std::string& name, const char* type, nlohmann::json entries) {
    playlists.push_back({{"Name", name},
                         {"PlaylistType", type},
                         {"MediaContentTypes", "1"},
                         {"FileType", "wpl"},
                         {"entries", std::move(entries)}});
  };
  nlohmann::json all = nlohmann::json::array();
  for (std::size_t i = 0; i < shape.tracks; ++i) {
    all.push_back(i);
  }
  playlist("All Music", "Auto", std::move(all));
  for (const char* name :
       {"Music played the most", "Music added in the last month", "Fresh Finds"}) {
    nlohmann::json entries = nlohmann::json::array();
    // Fifty independent draws per list, so entries can repeat; with no tracks the loop never runs,
    // avoiding modulo zero, and the list stays empty.
    for (int i = 0; i < 50 && shape.tracks > 0; ++i) {
      entries.push_back(random() % shape.tracks);
    }
    playlist(name, "Auto", std::move(entries));
  }
  for (std::size_t p = 0; p < shape.playlists; ++p) {
    nlohmann::json entries = nlohmann::json::array();
    for (int i = 0; i < 50 && shape.tracks > 0; ++i) {
      entries.push_back(random() % shape.tracks);
    }
    // Playlists 1, 11, 21 take the name of the one before, so names such as Playlist 0 and
    // Playlist 10 appear twice.
    playlist("Playlist " + std::to_string(p % 10 == 1 ? p - 1 : p), "Static", std::move(entries));
  }
  return nlohmann::json{{"tracks", std::move(tracks)}, {"playlists", std::move(playlists)}}.dump();
}

}  // namespace platform::player
