// The player application as the system meets it: started in a session, found by its window class
// and its tree view's control id from another process, driven with the control tool, activated
// by its class, and its player's events received by a sink in this process.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Text.h"
#include "platform/com/Activation.h"
#include "platform/com/DispatchSink.h"
#include "platform/kernel/Root.h"
#include "platform/player/Engine.h"
#include "platform/player/LibraryGenerator.h"
#include "platform/player/PlayerApplication.h"
#include "platform/player/PlayerApplicationControl.h"
#include "platform/player/app/tests/AppProcess.h"
#include "platform/user/TreeView.h"

namespace player_app_test {
namespace {

using platform::ComPtr;
using platform::IidOf;
using Lines = std::vector<std::string>;

// On the layer's clock, which runs fast in the tests: twelve seconds of real time.
constexpr platform::Timeout kAnswer{600000};

// Runs the control tool in `session`; its exit code.
int Tool(std::uint32_t session, std::vector<std::string> words) {
  // The tool's path goes first, so each word after it is one of its arguments; the environment
  // settings go in front of the command as shell assignments.
  words.insert(words.begin(), PLATFORMCTL);
  // Real time, as the application keeps, for the tool's waits.
  std::string command = "PLATFORM_TIME_SCALE=1 PLATFORM_SESSION=" + std::to_string(session);
  for (const std::string& word : words) {
    // Single quotes keep a word with spaces, such as "Mara Venn" or "All Music", as one argument
    // of the tool.
    command += " '" + word + "'";
  }
  // Discards the tool's error output; std::system returns a wait status, and a tool ended by a
  // signal gives -1, which is never 0, 1 or 2.
  const int status = std::system((command + " 2>/dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

HWND TreeOf(const AppProcess& app) {
  // Await retries until FindTreeView finds the tree control of this process's window (class
  // WMPlayerApp, control id 1007, as PlayerWindow.h declares them), and gives 0 once kPatience has
  // passed.
  return Await([&] {
    return platform::FindTreeView(static_cast<std::uint32_t>(app.Pid()), u"WMPlayerApp", 1007);
  });
}

// The tree as a person reads it: two spaces a level, "*" after the selected item.
Lines Listing(HWND tree) {
  Lines lines;
  // The items come from the other process within kAnswer; when it does not answer, the listing is
  // the single line "(no answer)", so a comparison fails with a readable value.
  const auto items = platform::ListTreeItems(tree, kAnswer);
  if (!items) {
    return {"(no answer)"};
  }
  for (const platform::TreeItemLine& item : *items) {
    // For example, a selected item at depth 3 named Night Ferry becomes six spaces, then "Night
    // Ferry", then " *".
    lines.push_back(std::string(static_cast<std::size_t>(item.depth) * 2, ' ') +
                    platform::ToUtf8(item.text) + (item.selected ? " *" : ""));
  }
  return lines;
}

// Whether the listing has an item at the path (root first; " *" marks the selected item).
bool HasPath(const Lines& listing, const Lines& path) {
  // Counts the path's leading names found along the current branch. Since the count starts at 0,
  // lines below the root are skipped until path[0] matches at depth 0, so every path is anchored
  // at a root item. The path must not be empty, and a selected item matches only when its name
  // includes " *".
  std::size_t matched = 0;
  for (const std::string& line : listing) {
    // A line of spaces alone yields npos, whose half exceeds any count, so it is skipped like a
    // line under an unmatched item.
    const std::size_t depth = line.find_first_not_of(' ') / 2;
    if (depth > matched) {
      continue;
    }
    const std::string text = line.substr(depth * 2);
    // Leaving the branch cuts the count back to this depth so that a sibling can match: with All
    // Music and Album matched, "  Album Artist" at depth 1 sets the count to 1 and is then
    // compared with path[1].
    if (depth < matched) {
      matched = depth;
    }
    // Among duplicate names, the first to match leads on. Tracing {"All Music", "Album", "Blue
    // Harbour"} over the sample, the count goes 1, 2, 3 and then equals the path's size.
    if (text == path[matched] && ++matched == path.size()) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> Selected(const Lines& listing) {
  // Keeps whole lines with their indentation, so a comparison also checks the selected item's
  // depth.
  std::vector<std::string> selected;
  for (const std::string& line : listing) {
    if (line.ends_with(" *")) {
      selected.push_back(line);
    }
  }
  return selected;
}

// The player's events as they reach this process, as lines; called on the call layer's threads.
class RemoteEvents final : public platform::DispatchSink<RemoteEvents, _WMPOCXEvents> {
 public:
  // Each handler records its event as one line in arrival order and answers S_OK; a string event's
  // line holds the attribute name and the value, separated by a comma.
  HRESULT OnDocked() { return Add("PlayerDockedStateChange"); }
  HRESULT OnMediaCollectionChange() { return Add("MediaCollectionChange"); }
  HRESULT OnStringAdded(BSTR name, BSTR value) {
    return Add("StringAdded " + Text(name) + "," + Text(value));
  }
  HRESULT OnStringRemoved(BSTR name, BSTR value) {
    return Add("StringRemoved " + Text(name) + "," + Text(value));
  }
  HRESULT OnPlaylistCollectionChange() { return Add("PlaylistCollectionChange"); }
  HRESULT OnPlaylistAdded(BSTR name) { return Add("PlaylistAdded " + Text(name)); }
  HRESULT OnPlaylistRemoved(BSTR name) { return Add("PlaylistRemoved " + Text(name)); }
  // The playlist object is ignored; only the change type goes into the line, as in "PlaylistChange
  // 5".
  HRESULT OnPlaylistChange(IUnknown*, std::int32_t type) {
    return Add("PlaylistChange " + std::to_string(type));
  }
  HRESULT OnPlayStateChange(std::int32_t state) {
    return Add("PlayStateChange " + std::to_string(state));
  }

  using E = _WMPOCXEvents;
  using SinkMap = platform::SinkMap<
      platform::SinkEntry<E::PlayerDockedStateChange, &RemoteEvents::OnDocked>,
      platform::SinkEntry<E::MediaCollectionChange, &RemoteEvents::OnMediaCollectionChange>,
      platform::SinkEntry<E::MediaCollectionAttributeStringAdded, &RemoteEvents::OnStringAdded>,
      platform::SinkEntry<E::MediaCollectionAttributeStringRemoved, &RemoteEvents::OnStringRemoved>,
      platform::SinkEntry<E::PlaylistCollectionChange, &RemoteEvents::OnPlaylistCollectionChange>,
      platform::SinkEntry<E::PlaylistCollectionPlaylistAdded, &RemoteEvents::OnPlaylistAdded>,
      platform::SinkEntry<E::PlaylistCollectionPlaylistRemoved, &RemoteEvents::OnPlaylistRemoved>,
      platform::SinkEntry<E::PlaylistChange, &RemoteEvents::OnPlaylistChange>,
      platform::SinkEntry<E::PlayStateChange, &RemoteEvents::OnPlayStateChange>>;

  // The lines so far once `last` has come (or the wait gave up), then forgets them.
  Lines TakeThrough(const std::string& last) {
    std::unique_lock lock(mutex_);
    // The predicate is checked under the lock before sleeping, so a line that arrived before this
    // call still counts. After kPatience the wait gives up and the lines so far are returned, so
    // the caller's comparison fails instead of hanging.
    arrived_.wait_for(lock, kPatience, [&] {
      return std::find(lines_.begin(), lines_.end(), last) != lines_.end();
    });
    // Empties the list, so the next call sees only later events. Lines that came after `last` but
    // before the wake-up are returned too, and an exact comparison catches them.
    return std::exchange(lines_, {});
  }

 private:
  static std::string Text(BSTR text) {
    // Takes the length from SysStringLen, not from a terminating zero.
    return platform::ToUtf8(std::u16string_view(text, SysStringLen(text)));
  }
  HRESULT Add(std::string line) {
    {
      // Only the push is locked. Notifying after the scope ends means a woken waiter does not
      // block at once on a mutex this thread still holds.
      const std::scoped_lock lock(mutex_);
      lines_.push_back(std::move(line));
    }
    arrived_.notify_all();
    return S_OK;
  }
  std::mutex mutex_;
  std::condition_variable arrived_;
  Lines lines_;  // guarded by mutex_
};

// The class object of the application of `session`, once it has registered.
ComPtr<IClassFactory> ClassObjectOf(std::uint32_t session) {
  ComPtr<IClassFactory> factory;
  // Holds the last attempt's result, which is read after the wait.
  HRESULT hr = S_OK;
  Await([&] {
    hr = platform::BindClassObject(session, CLSID_PlayerApplication, IidOf<IClassFactory>,
                                   factory.put_void());
    // Keeps trying while the server is still starting; any other answer, success or failure, ends
    // the wait. If the server is still starting after kPatience, hr stays kServerStarting, the
    // expectation below fails, and the caller's check sees a null factory.
    return hr != kServerStarting;
  });
  EXPECT_EQ(hr, S_OK);
  return factory;
}

class PlayerApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test checks that the control's registration holds, then registers the binary WMPLAYER
    // as the application that activation starts.
    ASSERT_TRUE(platform::player::kPlayerApplicationControlRegistered);
    ASSERT_TRUE(platform::player::RegisterPlayerApplication(WMPLAYER));
  }
};

TEST_F(PlayerApplicationTest, TheTreeShowsTheLibraryAndAClickFromTheToolSelects) {
  // Session 11 with the sample library, so the whole tree below is fixed. The listing keeps
  // duplicate names and shows Kestrel and kestrel as separate artists under Contributing Artist.
  AppProcess app(11, {"--library", PLAYER_SAMPLE_LIBRARY});
  // The tree is looked up only after the main window shows.
  ASSERT_NE(app.MainWindow(), 0u);
  const HWND tree = TreeOf(app);
  ASSERT_NE(tree, 0u);
  EXPECT_EQ(Listing(tree), (Lines{
                               "All Music",
                               "  Album",
                               "    Blue Harbour",
                               "    Night Ferry",
                               "    Iron Orchard",
                               "    Greatest Hits",
                               "    Greatest Hits",
                               "    Unknown",
                               "    Field Recordings",
                               "    Circuit Garden",
                               "  Album Artist",
                               "    Mara Venn",
                               "      Blue Harbour",
                               "      Night Ferry",
                               "    The Quiet Engines",
                               "      Iron Orchard",
                               "    Tolan Brisk",
                               "      Greatest Hits",
                               "    Odalys Crane",
                               "      Greatest Hits",
                               "    Unknown",
                               "      Unknown",
                               "      Field Recordings",
                               "    Kestrel",
                               "      Circuit Garden",
                               "  Contributing Artist",
                               "    Mara Venn",
                               "      Blue Harbour",
                               "      Night Ferry",
                               "    The Quiet Engines",
                               "      Iron Orchard",
                               "    Tolan Brisk",
                               "      Greatest Hits",
                               "      Unknown",
                               "    Odalys Crane",
                               "      Greatest Hits",
                               "    Unknown",
                               "      Field Recordings",
                               "      Unknown",
                               "    Kestrel",
                               "      Circuit Garden",
                               "    kestrel",
                               "      Circuit Garden",
                               "    Zed",
                               "      Unknown",
                               "  Genre",
                               "    Folk",
                               "    Rock",
                               "    Unknown",
                               "    Pop",
                               "    Jazz",
                               "    Electronic",
                               "My Playlists",
                               "  Road Trip",
                               "  Road Trip",
                               "  Quiet Evening",
                               "  Empty Shelf",
                               "  Clips",
                               "Auto Playlists",
                               "  All Music",
                               "  Music played the most",
                               "  Fresh Finds",
                           }));

  const std::string pid = std::to_string(app.Pid());
  // The tool gets the process id, the window class, the control id and the item names from the
  // root down; it exits 0 once the click has reached that item.
  ASSERT_EQ(Tool(11, {"tree-click", pid, "WMPlayerApp", "1007", "All Music", "Album Artist",
                      "Mara Venn", "Night Ferry"}),
            0);
  // Exactly one item is selected: Night Ferry, at depth 3.
  EXPECT_EQ(Selected(Listing(tree)), Lines{"      Night Ferry *"});
  EXPECT_TRUE(HasPath(Listing(tree), {"All Music", "Album Artist", "Mara Venn", "Night Ferry *"}));
  // A path whose second name matches nothing makes the tool fail; the test requires only a
  // non-zero status.
  EXPECT_NE(Tool(11, {"tree-click", pid, "WMPlayerApp", "1007", "All Music", "Nothing"}), 0);
}

TEST_F(PlayerApplicationTest, TheNewerNamesSwitchNamesTheRootAndTheArtistView) {
  AppProcess app(12, {"--library", PLAYER_SAMPLE_LIBRARY, "--newer-names"});
  const HWND tree = TreeOf(app);
  ASSERT_NE(tree, 0u);
  const Lines listing = Listing(tree);
  // With --newer-names the root reads Library and Album Artist reads Artist, while Contributing
  // Artist keeps its name and its separate kestrel entry.
  EXPECT_TRUE(HasPath(listing, {"Library", "Artist", "Mara Venn", "Blue Harbour"}))
      << ::testing::PrintToString(listing);
  EXPECT_TRUE(HasPath(listing, {"Library", "Contributing Artist", "kestrel"}));
  // A one-name path matches only at the root, so this checks that no root item reads All Music.
  EXPECT_FALSE(HasPath(listing, {"All Music"}));
  EXPECT_FALSE(HasPath(listing, {"Library", "Album Artist"}));
}

TEST_F(PlayerApplicationTest, OneApplicationASessionAndWmCloseEndsIt) {
  AppProcess first(13, {"--library", PLAYER_SAMPLE_LIBRARY});
  const HWND window = first.MainWindow();
  ASSERT_NE(window, 0u);
  // A second start in the same session finds the instance mutex held and exits 0 without a window.
  AppProcess second(13, {"--library", PLAYER_SAMPLE_LIBRARY});
  EXPECT_EQ(second.WaitExit(), 0);
  // Session 14 has an instance of its own, so this application starts and shows its window.
  AppProcess elsewhere(14, {"--library", PLAYER_SAMPLE_LIBRARY});
  EXPECT_NE(elsewhere.MainWindow(), 0u) << "another session has its own";
  EXPECT_TRUE(platform::IsWindow(window)) << "the first stays";

  // WM_CLOSE destroys the window, whose WM_DESTROY posts a quit with 0; the message loop then
  // returns that 0 as the exit status.
  ASSERT_TRUE(platform::PostMessage(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(first.WaitExit(), 0);
  // After the exit, the handle no longer names a window.
  EXPECT_FALSE(platform::IsWindow(window));
}

TEST_F(PlayerApplicationTest, AStartThatCannotWorkEndsWithAnError) {
  const std::filesystem::path broken = platform::PlatformRoot() / "broken.json";
  // The document ends before its closing brackets, and its Name holds a number.
  std::ofstream(broken) << "{\"tracks\": [{\"Name\": 5}]";
  const struct {
    std::vector<std::string> arguments;
    int status;
  } cases[] = {
      {{"--shuffle"}, 2},
      {{"--library"}, 2},
      {{"--library", "/nonexistent/library.json"}, 1},
      {{"--library", broken.string()}, 1},
      {{"--fail", "IWMPPlayer4::get_playState=0"}, 2},
      {{"--fail", "IWMPPlayer4::get_playState"}, 2},
  };
  // All cases share session 15, and each application ends with its object at the end of an
  // iteration, before the next one starts. "--library" alone has no following word, so it falls to
  // the last branch of Parse and exits 2. "=0" is not a failure code and a word without "=" has no
  // code, so both exit 2. The two unloadable libraries exit 1.
  for (const auto& [arguments, status] : cases) {
    AppProcess app(15, arguments);
    // The last argument names the case in a failure's message.
    EXPECT_EQ(app.WaitExit(), status) << arguments.back();
  }
}

// The application reads its library file once, at its start: a file damaged and then removed
// while it runs leaves it with the library it loaded, still changed by the tool, and only the
// next start meets the damage, which it refuses with an error.
TEST_F(PlayerApplicationTest, ALibraryFileDamagedOrRemovedWhileItRunsLeavesTheLoadedLibrary) {
  const std::filesystem::path file = platform::PlatformRoot() / "running.json";
  // The test works on a copy, so it can damage and remove the file while the sample stays
  // untouched.
  std::filesystem::copy_file(PLAYER_SAMPLE_LIBRARY, file);
  AppProcess app(18, {"--library", file.string()});
  ASSERT_NE(app.MainWindow(), 0u);
  const HWND tree = TreeOf(app);
  ASSERT_TRUE(HasPath(Listing(tree), {"All Music", "Album", "Blue Harbour"}));

  // Truncates the file and writes an unfinished document.
  std::ofstream(file, std::ios::trunc) << "{\"tracks\": [{\"Name\": ";
  {
    // Session 19, not 18: the instance check comes before the library is loaded, so a second start
    // in session 18 would exit 0 without ever reading the damaged file.
    AppProcess damaged(19, {"--library", file.string()});
    EXPECT_EQ(damaged.WaitExit(), 1);
  }
  std::filesystem::remove(file);
  // With the file gone, the tool changes the library that the running application loaded.
  ASSERT_EQ(Tool(18, {"player", "add-track", "Name=Gull", "Album=Sea Songs", "MediaType=audio"}),
            0);
  // The tree refreshes when the media-collection event reaches the window's follower, so the
  // listing is polled until Sea Songs shows; on timeout the listing is empty and both checks fail.
  const Lines listing = Await([&] {
                          const Lines now = Listing(tree);
                          return HasPath(now, {"All Music", "Album", "Sea Songs"})
                                     ? std::optional(now)
                                     : std::nullopt;
                        }).value_or(Lines{});
  // The loaded album is still there beside the added one.
  EXPECT_TRUE(HasPath(listing, {"All Music", "Album", "Blue Harbour"}));
  EXPECT_TRUE(HasPath(listing, {"All Music", "Album", "Sea Songs"}));
}

TEST_F(PlayerApplicationTest, ActivationStartsTheApplicationWithTheUsersLibrary) {
  const std::filesystem::path data = platform::PlatformRoot() / "data";
  // Places the sample as MediaPlayer/library.json under the folder that XDG_DATA_HOME names. The
  // variable is set before binding, so the application, started without --library, can find the
  // file as the user's library.
  std::filesystem::create_directories(data / "MediaPlayer");
  std::filesystem::copy_file(PLAYER_SAMPLE_LIBRARY, data / "MediaPlayer" / "library.json");
  setenv("XDG_DATA_HOME", data.c_str(), 1);

  // No application runs in session 16, so binding its class object activates one; ClassObjectOf
  // waits while it starts.
  const ComPtr<IClassFactory> factory = ClassObjectOf(16);
  ASSERT_NE(factory, nullptr);
  // No AppProcess holds this application, so its window is found by session rather than by process
  // id.
  const HWND window = Await([] {
    return PlayerWindowWhere(
        [](const platform::detail::WindowRecord& p_Window) { return p_Window.session == 16; });
  });
  ASSERT_NE(window, 0u);
  std::uint32_t pid = 0;
  // The owning process id serves both the tree lookup and the exit check.
  platform::GetWindowThreadProcessId(window, &pid);
  const HWND tree = platform::FindTreeView(pid, u"WMPlayerApp", 1007);
  EXPECT_TRUE(HasPath(Listing(tree), {"All Music", "Album", "Blue Harbour"}));

  ASSERT_TRUE(platform::PostMessage(window, WM_CLOSE, 0, 0));
  // Signal 0 only checks whether the process exists; kill fails once the process has ended after
  // WM_CLOSE.
  EXPECT_TRUE(Await([&] { return kill(static_cast<pid_t>(pid), 0) != 0; }));
}

class RemotePlayerTest : public PlayerApplicationTest {
 protected:
  static constexpr std::uint32_t kSession = 17;
  void SetUp() override {
    PlayerApplicationTest::SetUp();
    ASSERT_NE(app.MainWindow(), 0u);
    tree = TreeOf(app);
    const ComPtr<IClassFactory> factory = ClassObjectOf(kSession);
    ASSERT_NE(factory, nullptr);
    // Asks for IConnectionPointContainer, the interface the sink is advised on; Docked and the
    // playback test query the other interfaces from it.
    ASSERT_EQ(factory->CreateInstance(nullptr, IidOf<IConnectionPointContainer>, player.put_void()),
              S_OK);
    // From here on, every player event of the application reaches events as a line.
    ASSERT_EQ(events->DispEventAdvise(player.get()), S_OK);
  }
  void TearDown() override {
    // Unadvises only when SetUp got the player. The members are destroyed afterwards in reverse
    // order, which releases the sink and the player before AppProcess closes the application.
    if (player) {
      events->DispEventUnadvise(player.get());
    }
  }

  // Started when the fixture is constructed, before SetUp waits for its window.
  AppProcess app{kSession, {"--library", PLAYER_SAMPLE_LIBRARY}};
  HWND tree = 0;
  ComPtr<IConnectionPointContainer> player;
  ComPtr<RemoteEvents> events = platform::MakeObject<RemoteEvents>();
};

// The application's docked state as another process reads it.
VARIANT_BOOL Docked(IConnectionPointContainer* player) {
  ComPtr<IWMPPlayer4> model;
  ComPtr<IWMPPlayerApplication> application;
  // Starts at 1, which is neither VARIANT_FALSE nor VARIANT_TRUE, so a failed read also fails the
  // caller's comparison.
  VARIANT_BOOL docked = 1;
  EXPECT_EQ(player->QueryInterface(IidOf<IWMPPlayer4>, model.put_void()), S_OK);
  EXPECT_EQ(model->get_playerApplication(application.put()), S_OK);
  EXPECT_EQ(application->get_playerDocked(&docked), S_OK);
  return docked;
}

TEST_F(RemotePlayerTest, DockingFromTheToolFiresTheEventInAnotherProcess) {
  // The application starts undocked.
  EXPECT_EQ(Docked(player.get()), VARIANT_FALSE);
  ASSERT_EQ(Tool(kSession, {"player", "dock"}), 0);
  // Exactly one line: docking fired one event, and nothing else arrived before it.
  EXPECT_EQ(events->TakeThrough("PlayerDockedStateChange"), Lines{"PlayerDockedStateChange"});
  EXPECT_EQ(Docked(player.get()), VARIANT_TRUE);
  // Docking a docked player changes nothing and says nothing.
  ASSERT_EQ(Tool(kSession, {"player", "dock"}), 0);
  // Because the second dock fired nothing, undocking's event is the only line taken next.
  ASSERT_EQ(Tool(kSession, {"player", "undock"}), 0);
  EXPECT_EQ(events->TakeThrough("PlayerDockedStateChange"), Lines{"PlayerDockedStateChange"});
}

TEST_F(RemotePlayerTest, LibraryChangesUpdateTheTreeAndFireTheirEvents) {
  // Selects Folk first, so every step can check that refreshing the tree keeps the selection.
  ASSERT_EQ(Tool(kSession, {"tree-click", std::to_string(app.Pid()), "WMPlayerApp", "1007",
                            "All Music", "Genre", "Folk"}),
            0);
  // Each step lists its events in their order of arrival. The add-entry index 2 equals the length
  // of Road Songs, which add-playlist gave two entries. The Auto playlist lands under Auto
  // Playlists, not My Playlists.
  const struct {
    std::vector<std::string> command;
    Lines events;
    Lines present;  // a path the tree has afterwards
    Lines absent;   // one it no longer has
  } steps[] = {
      {{"add-track", "Name=Gull", "Album=Sea Songs", "WM/AlbumArtist=Ilse Ravel",
        "Author=Ilse Ravel", "Genre=Ambient", "MediaType=audio"},
       {"StringAdded WM/AlbumTitle,Sea Songs", "StringAdded Author,Ilse Ravel",
        "StringAdded WM/Genre,Ambient", "MediaCollectionChange"},
       {"All Music", "Album Artist", "Ilse Ravel", "Sea Songs"},
       {}},
      {{"remove-track", "Gull"},
       {"StringRemoved WM/AlbumTitle,Sea Songs", "StringRemoved Author,Ilse Ravel",
        "StringRemoved WM/Genre,Ambient", "MediaCollectionChange"},
       {"All Music", "Genre", "Folk *"},
       {"All Music", "Album", "Sea Songs"}},
      {{"add-playlist", "Road Songs", "Static", "Lanterns", "Ember"},
       {"PlaylistAdded Road Songs", "PlaylistCollectionChange"},
       {"My Playlists", "Road Songs"},
       {}},
      {{"add-entry", "Road Songs", "2", "Tidewater"}, {"PlaylistChange 5"}, {}, {}},
      {{"remove-entry", "Road Songs", "0"}, {"PlaylistChange 4"}, {}, {}},
      {{"add-playlist", "Favourites", "Auto"},
       {"PlaylistAdded Favourites", "PlaylistCollectionChange"},
       {"Auto Playlists", "Favourites"},
       {"My Playlists", "Favourites"}},
      {{"remove-playlist", "Road Songs"},
       {"PlaylistRemoved Road Songs", "PlaylistCollectionChange"},
       {"My Playlists", "Quiet Evening"},
       {"My Playlists", "Road Songs"}},
  };
  for (const auto& step : steps) {
    // Names the command in any failure inside this step.
    SCOPED_TRACE(step.command.front());
    std::vector<std::string> words{"player"};
    words.insert(words.end(), step.command.begin(), step.command.end());
    ASSERT_EQ(Tool(kSession, words), 0);
    // Waits for the step's last event, then requires the whole list, order included, with no extra
    // line.
    EXPECT_EQ(events->TakeThrough(step.events.back()), step.events);
    const Lines listing = Listing(tree);
    // An empty present or absent path means the step checks no such path in the tree.
    if (!step.present.empty()) {
      EXPECT_TRUE(HasPath(listing, step.present));
    }
    if (!step.absent.empty()) {
      EXPECT_FALSE(HasPath(listing, step.absent));
    }
    // Folk, at depth 2, is still the only selected item after each refresh.
    EXPECT_EQ(Selected(listing), Lines{"    Folk *"}) << "the selection stays";
  }
}

TEST_F(RemotePlayerTest, TheToolDrivesPlaybackOfWhatAnotherProcessMadeCurrent) {
  ComPtr<IWMPPlayer4> model;
  ComPtr<IWMPMediaCollection> media;
  ComPtr<IWMPPlaylist> album;
  ASSERT_EQ(player->QueryInterface(IidOf<IWMPPlayer4>, model.put_void()), S_OK);
  ASSERT_EQ(model->get_mediaCollection(media.put()), S_OK);
  const UniqueBstr name(SysAllocString(u"Blue Harbour"));
  ASSERT_EQ(media->getByAlbum(name.get(), album.put()), S_OK);
  // Making the album current from this process starts playback; the test then waits for the second
  // of the two state lines.
  ASSERT_EQ(model->put_currentPlaylist(album.get()), S_OK);
  EXPECT_EQ(events->TakeThrough("PlayStateChange 3"),
            (Lines{"PlayStateChange 9", "PlayStateChange 3"}));
  const struct {
    const char* command;
    Lines events;
  } steps[] = {
      {"pause", {"PlayStateChange 2"}},
      {"play", {"PlayStateChange 3"}},
      {"next", {"PlayStateChange 9", "PlayStateChange 3"}},
      {"stop", {"PlayStateChange 1"}},
      {"previous", {}},
      {"play", {"PlayStateChange 9", "PlayStateChange 3"}},
  };
  for (const auto& [command, expected] : steps) {
    SCOPED_TRACE(command);
    ASSERT_EQ(Tool(kSession, {"player", command}), 0);
    // A step with no expected event waits for nothing. The next step's exact comparison then shows
    // that none arrived, as after previous on a stopped player.
    if (!expected.empty()) {
      EXPECT_EQ(events->TakeThrough(expected.back()), expected);
    }
  }
  WMPPlayState state = wmppsUndefined;
  ASSERT_EQ(model->get_playState(&state), S_OK);
  // After the final play, the state read back from the other process is playing.
  EXPECT_EQ(state, wmppsPlaying);
}

TEST_F(RemotePlayerTest, ToolCommandsThatMatchNothingFailAndChangeNothing) {
  const struct {
    std::vector<std::string> words;
    int status;
  } cases[] = {
      {{"player", "remove-track", "Nobody"}, 1},
      {{"player", "remove-playlist", "Nothing"}, 1},
      {{"player", "add-entry", "Road Trip", "99", "Lanterns"}, 1},
      {{"player", "add-entry", "Road Trip", "0", "No Such Track"}, 1},
      {{"player", "remove-entry", "Empty Shelf", "0"}, 1},
      {{"player", "remove-entry", "Road Trip", "-1"}, 1},
      {{"player", "add-playlist", "Mix", "Static", "No Such Track"}, 1},
      {{"player", "add-track", "Name"}, 1},
      {{"player", "remove-entry", "Road Trip", "first"}, 1},
      {{"player", "dock", "now"}, 2},
      {{"player", "rewind"}, 2},
      {{"player"}, 2},
  };
  // The listing taken before the failing commands must equal the one taken after them.
  const Lines before = Listing(tree);
  for (const auto& [words, status] : cases) {
    // Names that match nothing exit 1; an unknown command, an extra word or a missing one exits 2.
    EXPECT_EQ(Tool(kSession, words), status) << words.back();
  }
  EXPECT_EQ(Listing(tree), before);
  // Nothing fired meanwhile: the next event is the first to arrive.
  ASSERT_EQ(Tool(kSession, {"player", "dock"}), 0);
  // The sink has gathered every event since SetUp, so a single line here proves that none of the
  // failing commands fired one.
  EXPECT_EQ(events->TakeThrough("PlayerDockedStateChange"), Lines{"PlayerDockedStateChange"});
}

// One answer of a string collection's item: its code and, when it succeeded, its text.
struct ItemAnswer {
  HRESULT hr;
  std::u16string text;
  // Compares both the code and the text.
  bool operator==(const ItemAnswer&) const = default;
};

ItemAnswer ItemOf(IWMPStringCollection* strings, std::int32_t index) {
  UniqueBstr text;
  const HRESULT hr = strings->item(index, text.out());
  // A null result becomes empty text, so a failed item compares as its code together with u"".
  return {hr, text.get() == nullptr ? u"" : std::u16string(text.get(), SysStringLen(text.get()))};
}

ComPtr<IWMPStringCollection> Albums(IWMPPlayer4* player) {
  ComPtr<IWMPMediaCollection> media;
  ComPtr<IWMPStringCollection> albums;
  // On failure the expectation is recorded and a null collection is returned.
  EXPECT_EQ(player->get_mediaCollection(media.put()), S_OK);
  if (!media) {
    return albums;
  }
  const UniqueBstr attribute(SysAllocString(u"Album"));
  const UniqueBstr audio(SysAllocString(u"audio"));
  // Asks for the Album values of audio media.
  EXPECT_EQ(media->getAttributeStringCollection(attribute.get(), audio.get(), albums.put()), S_OK);
  return albums;
}

// A list of names far longer than a few, as a large library's albums are, read from another
// process: the answers must be those of the collection in the application's own process, index
// by index, whatever the order of the reads, and a failing item must fail here as it fails there.
class LongStringListTest : public PlayerApplicationTest {
 protected:
  void SetUp() override {
    PlayerApplicationTest::SetUp();
    // Only the application the test starts serves its session: one that activation started
    // would take the session once the test's has gone, and outlive the test.
    ASSERT_TRUE(
        platform::player::RegisterPlayerApplication(platform::PlatformRoot() / "no-player"));
    platform::player::GeneratedLibraryShape shape;
    // 25 000 generated tracks give more than 2000 albums, as checked below.
    shape.tracks = 25'000;
    const std::string json = platform::player::GenerateLibraryJson(shape);
    // The application reads this file, while this process builds its own engine from the same text
    // to get the reference answers.
    std::ofstream(file_) << json;
    engine_ = platform::player::Engine::Create(platform::player::Library::FromJson(json));
    local_ = Albums(engine_->Player().get());
    ASSERT_NE(local_, nullptr);
    ASSERT_EQ(local_->get_count(&count_), S_OK);
    ASSERT_GT(count_, 2000);
  }
  // app_ is destroyed after this, ending the application, which read the file only at its start.
  void TearDown() override { std::filesystem::remove(file_); }

  // The albums of an application started in `session` with `arguments` besides the library,
  // bound once its window shows: it registers its player before that.
  ComPtr<IWMPStringCollection> RemoteAlbums(std::uint32_t session,
                                            std::vector<std::string> arguments = {}) {
    // The library comes first, with any further arguments after it.
    arguments.insert(arguments.begin(), {"--library", file_.string()});
    app_.emplace(session, std::move(arguments));
    if (app_->MainWindow() == 0) {
      return nullptr;
    }
    const ComPtr<IClassFactory> factory = ClassObjectOf(session);
    ComPtr<IWMPPlayer4> player;
    if (factory) {
      EXPECT_EQ(factory->CreateInstance(nullptr, IidOf<IWMPPlayer4>, player.put_void()), S_OK);
    }
    // Null when the window never shows, when binding fails, or when no player is made.
    return player ? Albums(player.get()) : nullptr;
  }

  // The process id in the name keeps test processes from sharing the file.
  const std::filesystem::path file_ =
      platform::PlatformRoot() / ("albums-" + std::to_string(getpid()) + ".json");
  std::shared_ptr<platform::player::Engine> engine_;
  ComPtr<IWMPStringCollection> local_;
  std::int32_t count_ = 0;
  std::optional<AppProcess> app_;
};

TEST_F(LongStringListTest, EveryIndexAnswersAsInTheApplicationInTurnOutOfTurnAndPastTheEnd) {
  const ComPtr<IWMPStringCollection> remote = RemoteAlbums(18);
  ASSERT_NE(remote, nullptr);
  std::int32_t count = 0;
  ASSERT_EQ(remote->get_count(&count), S_OK);
  ASSERT_EQ(count, count_);
  for (std::int32_t index = 0; index < count; ++index) {
    // ASSERT stops at the first mismatch instead of reporting thousands.
    ASSERT_EQ(ItemOf(remote.get(), index), ItemOf(local_.get(), index)) << "index " << index;
  }
  // Backwards across blocks, a jump, the last, an index again, past the end and before the start.
  for (const std::int32_t index :
       {count - 1, 1500, 1023, 1024, 0, 1025, 1024, count, count + 5000, -1, count - 1}) {
    // Equality must hold for whatever the local collection answers, failure codes included, both
    // past the end and before the start.
    EXPECT_EQ(ItemOf(remote.get(), index), ItemOf(local_.get(), index)) << "index " << index;
  }
}

TEST_F(LongStringListTest, AFailingItemFailsAtEveryIndexAskedAcrossProcesses) {
  // Every call of item in the application fails with 0x80004005, which is the value of E_FAIL.
  const ComPtr<IWMPStringCollection> remote =
      RemoteAlbums(19, {"--fail", "IWMPStringCollection::item=0x80004005"});
  ASSERT_NE(remote, nullptr);
  // Repeated, scattered, last and past-the-end indices all answer E_FAIL with empty text.
  for (const std::int32_t index : {0, 1, 0, 1100, count_ - 1, count_}) {
    EXPECT_EQ(ItemOf(remote.get(), index), (ItemAnswer{E_FAIL, u""})) << "index " << index;
  }
}

}  // namespace
}  // namespace player_app_test
