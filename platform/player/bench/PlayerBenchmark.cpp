// The engine's costs on a generated library (100 000 tracks, or --tracks N): loading the file,
// the collection's queries, the string collections (also after a library change), a change of
// the library with its events, playing the whole library and an album, reading a track's
// attributes, and the resident memory the loaded library takes per track. A walk over every
// track of the library is the same run's baseline for the costs that grow with its size.
//
//   player_benchmark [--tracks N] [google benchmark flags]

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/player/Engine.h"
#include "platform/player/Library.h"
#include "platform/player/LibraryGenerator.h"
#include "platform/player/PlayerInterfaces.h"

namespace {

using platform::ComPtr;
using platform::player::Engine;
using platform::player::Library;

std::size_t g_tracks = 100'000;

// The generated library file, removed when the benchmark ends.
class LibraryFile {
 public:
  LibraryFile()
      : path_(std::filesystem::temp_directory_path() /
              ("player-benchmark-" + std::to_string(getpid()) + ".json")) {
    platform::player::GeneratedLibraryShape shape;
    shape.tracks = g_tracks;
    std::ofstream(path_, std::ios::binary) << platform::player::GenerateLibraryJson(shape);
  }
  ~LibraryFile() { std::filesystem::remove(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const LibraryFile& File() {
  static const LibraryFile file;
  return file;
}

struct Loaded {
  std::shared_ptr<Engine> engine = Engine::Create(Library::FromFile(File().path()));
  ComPtr<IWMPPlayer4> player = engine->Player();
  ComPtr<IWMPMediaCollection> media;
  ComPtr<IWMPPlaylistCollection> playlists;
  Loaded() {
    player->get_mediaCollection(media.put());
    player->get_playlistCollection(playlists.put());
  }
};

Loaded& Player() {
  static Loaded loaded;
  return loaded;
}

UniqueBstr B(const std::string& text) {
  const std::u16string wide(text.begin(), text.end());
  return UniqueBstr(SysAllocStringLen(wide.data(), static_cast<std::uint32_t>(wide.size())));
}

// The bytes this process has allocated and not freed.
double AllocatedBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// Reading the file, parsing it and building the indexes; the engine is destroyed untimed. The
// memory the library holds (allocated, per track) is measured on the first load, before any
// other library of the process holds its texts.
void LoadLibrary(benchmark::State& state) {
  File();
  double perTrack = 0;
  for (auto _ : state) {
    const double before = AllocatedBytes();
    auto engine = Engine::Create(Library::FromFile(File().path()));
    benchmark::DoNotOptimize(engine);
    state.PauseTiming();
    if (perTrack == 0) {
      perTrack = (AllocatedBytes() - before) / static_cast<double>(g_tracks);
    }
    engine.reset();
    state.ResumeTiming();
  }
  state.counters["bytes_per_track"] = perTrack;
}
BENCHMARK(LoadLibrary)->Unit(benchmark::kMillisecond)->Iterations(3);

// The baseline: one look at every track of the library, in library order.
void WalkTracks(benchmark::State& state) {
  Loaded& loaded = Player();
  const Library& library = loaded.engine->MediaLibrary();
  std::size_t found = 0;
  for (auto _ : state) {
    for (const auto& item : library.Items()) {
      found += item->Value(library.NameId()).size();
    }
  }
  benchmark::DoNotOptimize(found);
  state.counters["tracks"] = static_cast<double>(library.Items().size());
}
BENCHMARK(WalkTracks)->Unit(benchmark::kMillisecond);

using Query = HRESULT (IWMPMediaCollection::*)(BSTR, IWMPPlaylist**);

void QueryBy(benchmark::State& state, Query query, const char* prefix, std::size_t perValue) {
  Loaded& loaded = Player();
  const std::size_t range = std::max<std::size_t>(1, g_tracks / perValue);
  std::size_t n = 0;
  std::int32_t count = 0;
  for (auto _ : state) {
    const UniqueBstr value = B(prefix + std::to_string(n++ % range));
    ComPtr<IWMPPlaylist> result;
    ((*loaded.media).*query)(value.get(), result.put());
    result->get_count(&count);
  }
  benchmark::DoNotOptimize(count);
}
BENCHMARK_CAPTURE(QueryBy, getByAlbum, &IWMPMediaCollection::getByAlbum, "Album ", 10)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(QueryBy, getByAuthor, &IWMPMediaCollection::getByAuthor, "Artist ", 50)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(QueryBy, getByGenre, &IWMPMediaCollection::getByGenre, "Genre ", 2500)
    ->Unit(benchmark::kMicrosecond);

void QueryByAttribute(benchmark::State& state, const char* attribute, const char* value) {
  Loaded& loaded = Player();
  const UniqueBstr name = B(attribute);
  const UniqueBstr wanted = B(value);
  std::int32_t count = 0;
  for (auto _ : state) {
    ComPtr<IWMPPlaylist> result;
    loaded.media->getByAttribute(name.get(), wanted.get(), result.put());
    result->get_count(&count);
  }
  state.counters["items"] = count;
}
BENCHMARK_CAPTURE(QueryByAttribute, playlists, "MediaType", "playlist")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(QueryByAttribute, allAudio, "MediaType", "audio")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(QueryByAttribute, withoutAlbum, "Album", "")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(QueryByAttribute, trackingId, "TrackingID", "{T54321}")
    ->Unit(benchmark::kMicrosecond);

void StringCollection(benchmark::State& state, const char* attribute) {
  Loaded& loaded = Player();
  const UniqueBstr name = B(attribute);
  const UniqueBstr audio = B("audio");
  std::int32_t count = 0;
  for (auto _ : state) {
    ComPtr<IWMPStringCollection> values;
    loaded.media->getAttributeStringCollection(name.get(), audio.get(), values.put());
    values->get_count(&count);
    UniqueBstr first;
    values->item(0, first.out());
  }
  state.counters["values"] = count;
}
BENCHMARK_CAPTURE(StringCollection, Album, "Album")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(StringCollection, Artist, "Artist")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(StringCollection, Genre, "Genre")->Unit(benchmark::kMicrosecond);

// A string collection asked for again after a library change (the album, author and genre
// collections are looked at by the change itself, for its events).
void StringCollectionAfterChange(benchmark::State& state) {
  Loaded& loaded = Player();
  const UniqueBstr fileType = B("FileType");
  const UniqueBstr audio = B("audio");
  ComPtr<IWMPStringCollection> first;
  loaded.media->getAttributeStringCollection(fileType.get(), audio.get(), first.put());
  for (auto _ : state) {
    state.PauseTiming();
    loaded.engine->RemoveTrack(
        loaded.engine->AddTrack({{u"Name", u"x"}, {u"MediaType", u"audio"}}));
    state.ResumeTiming();
    ComPtr<IWMPStringCollection> values;
    loaded.media->getAttributeStringCollection(fileType.get(), audio.get(), values.put());
  }
}
BENCHMARK(StringCollectionAfterChange)->Unit(benchmark::kMillisecond)->Iterations(10);

// A library change: a track of a new album added to the library, with its events.
void AddTrack(benchmark::State& state) {
  Loaded& loaded = Player();
  loaded.engine->RemoveTrack(loaded.engine->AddTrack({{u"Name", u"x"}, {u"MediaType", u"audio"}}));
  for (auto _ : state) {
    const auto track = loaded.engine->AddTrack(
        {{u"Name", u"x"}, {u"Album", u"New Album"}, {u"MediaType", u"audio"}});
    state.PauseTiming();
    loaded.engine->RemoveTrack(track);
    state.ResumeTiming();
  }
}
BENCHMARK(AddTrack)->Unit(benchmark::kMillisecond)->Iterations(20);

// A library change: a track of a new album removed from the library, with its events.
void RemoveTrack(benchmark::State& state) {
  Loaded& loaded = Player();
  loaded.engine->RemoveTrack(loaded.engine->AddTrack({{u"Name", u"x"}, {u"MediaType", u"audio"}}));
  for (auto _ : state) {
    state.PauseTiming();
    const auto track = loaded.engine->AddTrack(
        {{u"Name", u"x"}, {u"Album", u"New Album"}, {u"MediaType", u"audio"}});
    state.ResumeTiming();
    loaded.engine->RemoveTrack(track);
  }
}
BENCHMARK(RemoveTrack)->Unit(benchmark::kMillisecond)->Iterations(20);

// Play of a whole playlist made current: "All Music", every track of the library.
void PlayWholeLibrary(benchmark::State& state) {
  Loaded& loaded = Player();
  ComPtr<IWMPPlaylistArray> named;
  ComPtr<IWMPPlaylist> all;
  loaded.playlists->getByName(B("All Music").get(), named.put());
  named->item(0, all.put());
  for (auto _ : state) {
    loaded.player->put_currentPlaylist(all.get());
  }
}
BENCHMARK(PlayWholeLibrary)->Unit(benchmark::kMillisecond)->Iterations(20);

// Play of an album made current as the menu does: the answer of getByAlbum.
void PlayAlbum(benchmark::State& state) {
  Loaded& loaded = Player();
  std::size_t n = 0;
  const std::size_t albums = std::max<std::size_t>(1, g_tracks / 10);
  for (auto _ : state) {
    ComPtr<IWMPPlaylist> album;
    loaded.media->getByAlbum(B("Album " + std::to_string(n++ % albums)).get(), album.put());
    loaded.player->put_currentPlaylist(album.get());
  }
}
BENCHMARK(PlayAlbum)->Unit(benchmark::kMicrosecond);

void ReadTrackInfo(benchmark::State& state) {
  Loaded& loaded = Player();
  ComPtr<IWMPPlaylist> album;
  const UniqueBstr name = B("Album 123");
  loaded.media->getByAlbum(name.get(), album.put());
  const UniqueBstr attribute = B("Genre");
  for (auto _ : state) {
    ComPtr<IWMPMedia> item;
    album->get_item(3, item.put());
    UniqueBstr value;
    item->getItemInfo(attribute.get(), value.out());
  }
}
BENCHMARK(ReadTrackInfo)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tracks") == 0 && i + 1 < argc) {
      g_tracks = std::stoul(argv[++i]);
    } else {
      arguments.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
    return 1;
  }
  std::printf("library of %zu tracks\n", g_tracks);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
