/*
 * Tests the drain of queued player-event records, ProcessMediaPlayerEvent, which turns one
 * session's records into pages through the menu tree and the player. Each test queues records with
 * AppendMediaPlayerEvent, runs one drain through Process, and reads what reached the output list
 * with TakePages. The SessionTest fixture supplies the fake player engine, the proxy with its
 * counters, the clock `now`, the library's call record `calls`, the `answer` switch and the log.
 * The cases cover play-state pages, missing media, docking, library changes taken or refused by
 * the tree, navigation by edition, records without a tree and the separation of sessions.
 */
#include "service/session/EventProcessing.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "common/Edition.h"
#include "platform/base/Text.h"
#include "platform/kernel/Wait.h"
#include "service/device/ServiceEvents.h"
#include "service/menu/CurrentTrack.h"
#include "service/session/tests/SessionFixture.h"

namespace session_test {
namespace {

constexpr std::uint32_t kSession = 1;
// Used to queue records that a drain for kSession must leave in the queue.
constexpr std::uint32_t kOtherSession = 2;

// Answers every call of the player that the handlers make, with a current media that is missing
// although the call succeeds, and no application object.
class CPlayerWithoutMedia final : public platform::ComObject<IWMPPlayer4> {
 public:
  // The calls the handlers under test do not need fail; get_currentMedia succeeds with a null
  // media, the case where success gives nothing.
  HRESULT get_controls(IWMPControls**) override { return E_NOTIMPL; }
  HRESULT get_settings(IWMPSettings**) override { return E_NOTIMPL; }
  HRESULT get_currentMedia(IWMPMedia** p_ppMedia) override {
    *p_ppMedia = nullptr;
    return S_OK;
  }
  HRESULT put_currentMedia(IWMPMedia*) override { return E_NOTIMPL; }
  HRESULT get_mediaCollection(IWMPMediaCollection**) override { return E_NOTIMPL; }
  HRESULT get_playlistCollection(IWMPPlaylistCollection**) override { return E_NOTIMPL; }
  HRESULT get_versionInfo(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_playState(WMPPlayState* p_pState) override {
    *p_pState = wmppsPlaying;
    return S_OK;
  }
  HRESULT put_currentPlaylist(IWMPPlaylist*) override { return E_NOTIMPL; }
  HRESULT newPlaylist(BSTR, BSTR, IWMPPlaylist**) override { return E_NOTIMPL; }
  HRESULT get_playerApplication(IWMPPlayerApplication** p_ppApplication) override {
    *p_ppApplication = nullptr;
    return S_OK;
  }
};

class EventProcessing : public SessionTest {
 protected:
  // Records go under kSession unless another id is given; one test uses kNoSession.
  void Queue(std::unique_ptr<CMediaPlayerEventData> p_pRecord,
             std::uint32_t p_dwSessionId = kSession) {
    AppendMediaPlayerEvent(std::move(p_pRecord), p_dwSessionId);
  }
  std::vector<CDeviceData> Process(CMusicLibrary* p_pLibrary,
                                   const ComPtr<IWMPPlayer4>& p_spPlayer) {
    // Every drain in these tests must report success, even one that drops its records or makes no
    // page.
    EXPECT_TRUE(
        ProcessMediaPlayerEvent(p_spPlayer, p_pLibrary, ComPtr<IWMPProxy>(proxy.get()), kSession));
    return TakePages();
  }
  std::vector<CDeviceData> Process(CMusicLibrary* p_pLibrary) {
    return Process(p_pLibrary, player);
  }
};

TEST_F(EventProcessing, PlayStateChangesMakePlayerStatusPages) {
  struct Case {
    std::int32_t state;
    std::size_t pages;
    // 99 is a value no case sets, so reading 99 after the drain means the handler did not write
    // the session's play state.
    std::int32_t sessionStateAfter;  // 99: unchanged
  };
  // Stopped, paused, playing and ready make a page and copy their state into the session's;
  // media-ended and transitioning make a page but leave it; 6 makes neither.
  const Case l_Cases[] = {
      {wmppsStopped, 1, wmppsStopped}, {wmppsPaused, 1, wmppsPaused},
      {wmppsPlaying, 1, wmppsPlaying}, {6, 0, 99},
      {wmppsMediaEnded, 1, 99},        {wmppsTransitioning, 1, 99},
      {wmppsReady, 1, wmppsReady},
  };
  PlayAlbum(u"Blue Harbour");
  // Moves the fake clock on so that the elapsed time on the page is not zero.
  now += 12500;
  for (const Case& l_Case : l_Cases) {
    // Reset before each case, since the previous case may have written it.
    g_nSessionPlayState = 99;
    Queue(std::make_unique<CMediaPlayerPlayStateChange>(5101, l_Case.state));
    const std::vector<CDeviceData> l_Pages = Process(nullptr);
    ASSERT_EQ(l_Pages.size(), l_Case.pages) << l_Case.state;
    EXPECT_EQ(g_nSessionPlayState.load(), l_Case.sessionStateAfter) << l_Case.state;
    if (l_Case.pages == 0) {
      continue;
    }
    EXPECT_EQ(l_Pages[0].GetScreenType(), ScreenType::PlayerStatus) << l_Case.state;
    EXPECT_EQ(l_Pages[0].GetPlayState(), l_Case.state);
    // Only the playing and paused pages carry the track's three lines; the other states' pages
    // have none.
    const bool l_bNowPlaying = l_Case.state == wmppsPlaying || l_Case.state == wmppsPaused;
    EXPECT_EQ(l_Pages[0].GetLineCount(), l_bNowPlaying ? 3 : 0) << l_Case.state;
  }
}

TEST_F(EventProcessing, NowPlayingPageCarriesTheTrackAndItsTimes) {
  PlayAlbum(u"Blue Harbour");
  now += 12500;
  Queue(std::make_unique<CMediaPlayerPlayStateChange>(5101, wmppsPlaying));
  const std::vector<CDeviceData> l_Pages = Process(nullptr);
  ASSERT_EQ(l_Pages.size(), 1u);
  EXPECT_EQ(std::u16string(l_Pages[0].GetTitle().view()), u"Now Playing");
  EXPECT_EQ(LineTexts(l_Pages[0]),
            (std::vector<std::u16string>{u"Salt on the Rail", u"Mara Venn", u"Blue Harbour"}));
  // 215 is the whole seconds of the "215.6" duration string, and 12 comes from the 12 500 added to
  // the clock.
  EXPECT_EQ(l_Pages[0].GetDuration(), 215);
  EXPECT_EQ(l_Pages[0].GetElapsedTime(), 12);
  EXPECT_EQ(l_Pages[0].GetTotal(), 3);
  EXPECT_EQ(g_nElapsedSeconds.load(), 12);
  EXPECT_EQ(std::u16string(g_bstrCurrentDuration.Get().view()), u"215.6");
}

// A missing author shows the unknown word on a play-state page and an empty line on the idle
// timeout's page.
TEST_F(EventProcessing, MissingAuthorReadsAsUnknownOnlyAfterAStateChange) {
  PlayAlbum(u"Blue Harbour");
  // Only the Author lookup fails; the title and album still read normally.
  engine->Monitor().Fail<&IWMPMedia::getItemInfo>(E_FAIL, {.arguments = {u"Author"}});
  Queue(std::make_unique<CMediaPlayerPlayStateChange>(5101, wmppsPlaying));
  // Queued under kNoSession, yet this session's drain still takes it, since two pages come out.
  Queue(std::make_unique<CPlayerIdleTimeout>(kPlayerIdleTimeoutEventId), kNoSession);
  const std::vector<CDeviceData> l_Pages = Process(nullptr);
  ASSERT_EQ(l_Pages.size(), 2u);
  EXPECT_EQ(std::u16string(l_Pages[0].GetLines()[1].view()), u"-Unknown-");
  EXPECT_EQ(std::u16string(l_Pages[1].GetLines()[1].view()), u"");
  // The idle page carries the state the playing record left.
  EXPECT_EQ(l_Pages[1].GetPlayState(), wmppsPlaying);
}

// No current media, whether the call fails or hands out nothing, gives no page and leaves the
// session's play state alone.
TEST_F(EventProcessing, NoCurrentMediaGivesNoPage) {
  // The fixture's player, with no album played, fails to give media; the stub succeeds and gives
  // null. Both must give the same result.
  const ComPtr<IWMPPlayer4> l_spWithoutMedia = platform::MakeObject<CPlayerWithoutMedia>();
  for (const ComPtr<IWMPPlayer4>& l_spPlayer : {player, l_spWithoutMedia}) {
    g_nSessionPlayState = 99;
    Queue(std::make_unique<CMediaPlayerPlayStateChange>(5101, wmppsPlaying));
    Queue(std::make_unique<CPlayerIdleTimeout>(kPlayerIdleTimeoutEventId));
    Queue(std::make_unique<CPlayerDockedStateChanged>(6503));
    // None of the three records, the docking one included, makes a page with either player.
    EXPECT_TRUE(Process(nullptr, l_spPlayer).empty());
    EXPECT_EQ(g_nSessionPlayState.load(), 99);
  }
}

TEST_F(EventProcessing, DockingLoadsOrUnloadsTheMonitor) {
  struct Case {
    bool docked;
    HRESULT unload;
    int loads;
    int unloads;
    bool stopForwarded;
    bool errorLogged;
  };
  // Not docked loads the monitor once; docked unloads it and, when the unload succeeds, forwards
  // Stop through the named stop event; a failed unload forwards nothing and logs the HRESULT in
  // hex.
  const Case l_Cases[] = {
      {false, S_OK, 1, 0, false, false},
      {true, S_OK, 0, 1, true, false},
      {true, E_FAIL, 0, 1, false, true},
  };
  // Opened by name so the test can poll it; being auto-reset, a successful poll clears it, so one
  // case cannot leak into the next.
  const platform::Event l_hStop = CreateAutoResetEvent(u"RemoteButtonStop");
  for (const Case& l_Case : l_Cases) {
    // The counters and the log are reset each case, so each expectation sees only that case's
    // drain.
    proxy->m_nLoadCalls = proxy->m_nUnloadCalls = 0;
    proxy->m_hrUnload = l_Case.unload;
    engine->SetDocked(l_Case.docked);
    log.Clear();
    Queue(std::make_unique<CPlayerDockedStateChanged>(6503));
    EXPECT_TRUE(Process(nullptr).empty());
    EXPECT_EQ(proxy->m_nLoadCalls, l_Case.loads) << l_Case.docked;
    EXPECT_EQ(proxy->m_nUnloadCalls, l_Case.unloads) << l_Case.docked;
    EXPECT_EQ(platform::WaitForObject(l_hStop.Ref(), platform::Timeout(0)).Signalled(0),
              l_Case.stopForwarded);
    EXPECT_EQ(log.Contains(u"ProcessMediaPlayerDockedStateChanged sees error 80004005"),
              l_Case.errorLogged);
  }
}

TEST_F(EventProcessing, LibraryChangesRedrawTheListTheTreeTook) {
  struct Case {
    std::function<std::unique_ptr<CMediaPlayerEventData>()> record;
    std::vector<std::u16string> calls;
    ScreenType screenType;
    UpdateMode updateMode;
    bool total;
    bool position;
  };
  // Each case holds a record factory, the calls the answering library records, and the page's
  // screen type and update mode, and whether its total and position carry the tree's values or 0.
  const Case l_Cases[] = {
      {[] {
         return std::make_unique<CMediaCollectionAttributeStringAdded>(5808, u"Author", u"Ona");
       },
       {u"Artists artist added Ona"},
       ScreenType::LibraryChange,
       UpdateMode::FullRedraw,
       false,
       false},
      {[] {
         return std::make_unique<CMediaCollectionAttributeStringRemoved>(5809, u"Author", u"Ona");
       },
       {u"Artists artist removed Ona"},
       ScreenType::LibraryChange,
       UpdateMode::FullRedraw,
       false,
       false},
      {[] { return std::make_unique<CPlaylistCollectionAdd>(5811, u"Road"); },
       {u"Playlists playlist added Road"},
       ScreenType::LibraryChange,
       UpdateMode::FullRedraw,
       false,
       false},
      {[] { return std::make_unique<CPlaylistCollectionDelete>(5812, u"Road"); },
       {u"Playlists playlist removed Road"},
       ScreenType::LibraryChange,
       UpdateMode::FullRedraw,
       false,
       false},
      {[] { return std::make_unique<CMediaPlayerModeChange>(5819, u"loop", VARIANT_TRUE); },
       {u"Options mode loop on"},
       ScreenType::ModeChange,
       UpdateMode::OptionLine,
       true,
       false},
      {[] { return std::make_unique<CPlaylistChanged>(5801, u"Road", 5); },
       {u"Playlists playlist changed Road 5"},
       ScreenType::LibraryChange,
       UpdateMode::FullRedraw,
       true,
       true},
      {[] {
         // The third line arrives as "Unknown" and reaches the tree as the "-Unknown-" word.
         auto l_pRecord = std::make_unique<CWMPNavagationChanged>(kNavigationChangedEventId);
         for (const char16_t* l_szLine : {u"All Music", u"Genre", u"Unknown"}) {
           l_pRecord->AddLine(l_szLine);
         }
         return l_pRecord;
       },
       {u"Genres navigation All Music Genre -Unknown-"},
       ScreenType::LibraryChange,
       kEdition == Edition::Second ? UpdateMode::FullRedraw : UpdateMode::Unset,
       false,
       false},
      {[] { return std::make_unique<CMediaCollectionChange>(5807); },
       {u"Playlists collection changed", u"Albums collection changed",
        u"Artists collection changed", u"Genres collection changed"},
       ScreenType::LibraryChange,
       UpdateMode::Unset,
       true,
       true},
  };
  const std::unique_ptr<CMusicLibrary> l_pLibrary = AnsweringLibrary();
  // The root's cursor away from the top, so that position and row are not 0.
  l_pLibrary->OnButtonDown();
  l_pLibrary->OnButtonDown();
  // Each case runs with the tree taking the change and refusing it; refusing records the same
  // calls but gives no page.
  for (const bool l_bTaken : {true, false}) {
    answer = l_bTaken;
    for (const Case& l_Case : l_Cases) {
      calls.clear();
      Queue(l_Case.record());
      const std::vector<CDeviceData> l_Pages = Process(l_pLibrary.get());
      // The first expected call labels the failure messages.
      const std::string l_What = platform::ToUtf8(l_Case.calls.front());
      EXPECT_EQ(calls, l_Case.calls);
      if (!l_bTaken) {
        EXPECT_TRUE(l_Pages.empty()) << l_What;
        continue;
      }
      ASSERT_EQ(l_Pages.size(), 1u) << l_What;
      const CDeviceData& l_Page = l_Pages[0];
      EXPECT_EQ(std::u16string(l_Page.GetTitle().view()), u"Music Library");
      // Every taken change gives a six-line library page whose selected line follows the tree's
      // screen line.
      EXPECT_EQ(l_Page.GetLineCount(), 6);
      EXPECT_EQ(l_Page.GetScreenType(), l_Case.screenType);
      EXPECT_EQ(l_Page.GetUpdateMode(), l_Case.updateMode);
      EXPECT_EQ(l_Page.GetSelectedLine(), l_pLibrary->GetCurrentScreenLine());
      // Total and position read 0 when the case says the page does not carry them.
      EXPECT_EQ(l_Page.GetTotal(), l_Case.total ? l_pLibrary->GetCategoryMaxLines() : 0);
      EXPECT_EQ(l_Page.GetPosition(), l_Case.position ? l_pLibrary->GetCurrentCategoryLine() : 0)
          << l_What;
    }
  }
}

// The second build follows a selection in the player's tree without redrawing while the player
// plays or is paused, and not at all when it cannot read the play state.
TEST_F(EventProcessing, NavigationWhilePlayingMovesTheTreeOnly) {
  if constexpr (kEdition != Edition::Second) {
    GTEST_SKIP() << "the first build redraws every navigation";
  }
  const std::unique_ptr<CMusicLibrary> l_pLibrary = AnsweringLibrary();
  const auto l_Navigation = [] {
    auto l_pRecord = std::make_unique<CWMPNavagationChanged>(kNavigationChangedEventId);
    for (const char16_t* l_szLine : {u"Library", u"Artist", u"Mara Venn"}) {
      l_pRecord->AddLine(l_szLine);
    }
    return l_pRecord;
  };
  // Playing, so the second build only moves the tree: one recorded call, no page and the log line.
  PlayAlbum(u"Blue Harbour");
  Queue(l_Navigation());
  EXPECT_TRUE(Process(l_pLibrary.get()).empty());
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_TRUE(log.Contains(u"ProcessWMPNavagationChanged device data ignored"));

  // With the play state unreadable the tree is not even moved: no call and no page.
  engine->Monitor().Fail<&IWMPPlayer4::get_playState>(E_FAIL);
  calls.clear();
  Queue(l_Navigation());
  EXPECT_TRUE(Process(l_pLibrary.get()).empty());
  EXPECT_TRUE(calls.empty());
}

// Without a tree every handler that needs it does nothing, and the drain goes on.
TEST_F(EventProcessing, RecordsWithoutATreeAreDropped) {
  Queue(std::make_unique<CMediaCollectionAttributeStringAdded>(5808, u"Author", u"Ona"));
  Queue(std::make_unique<CMediaCollectionAttributeStringRemoved>(5809, u"Author", u"Ona"));
  Queue(std::make_unique<CMediaCollectionAttributeStringChanged>(5820, u"Genre", u"A", u"B"));
  Queue(std::make_unique<CPlaylistCollectionAdd>(5811, u"Road"));
  Queue(std::make_unique<CPlaylistCollectionDelete>(5812, u"Road"));
  Queue(std::make_unique<CMediaPlayerModeChange>(5819, u"loop", VARIANT_TRUE));
  Queue(std::make_unique<CPlaylistChanged>(5801, u"Road", 5));
  Queue(std::make_unique<CWMPNavagationChanged>(kNavigationChangedEventId));
  // An id no handler knows, logged as not processed while the drain goes on.
  Queue(std::make_unique<CMediaPlayerEventData>(4711));
  EXPECT_TRUE(Process(nullptr).empty());
  // The drain consumed every record, the dropped ones included.
  EXPECT_EQ(TakeFirstMediaPlayerEvent(), nullptr);
  EXPECT_TRUE(log.Contains(u"ProcessMediaPlayerEvent id = 4711 Not Processed!"));
  EXPECT_TRUE(log.Contains(u"MediaCollectionAttributeStringChanged Not Implemented"));
}

// One session's records never reach another session's tree or display; an ended session's
// records are purged.
TEST_F(EventProcessing, EachSessionAppliesOnlyItsOwnRecords) {
  const std::unique_ptr<CMusicLibrary> l_pLibrary = AnsweringLibrary();
  // Three records of the other session are interleaved with one of this session.
  Queue(std::make_unique<CPlaylistCollectionAdd>(5811, u"Theirs"), kOtherSession);
  Queue(std::make_unique<CPlaylistCollectionAdd>(5811, u"Mine"), kSession);
  Queue(std::make_unique<CPlayerDockedStateChanged>(6503), kOtherSession);
  Queue(std::make_unique<CMediaCollectionChange>(5807), kOtherSession);
  // Only "Mine" reaches the tree, and the other session's docking record loads no monitor.
  EXPECT_EQ(Process(l_pLibrary.get()).size(), 1u);
  EXPECT_EQ(calls, std::vector<std::u16string>{u"Playlists playlist added Mine"});
  EXPECT_EQ(proxy->m_nLoadCalls, 0);
  // The drain left the other session's three records queued; the purge removes exactly those,
  // leaving the queue empty.
  EXPECT_EQ(PurgeMediaPlayerEvents(kOtherSession), 3u);
  EXPECT_EQ(TakeFirstMediaPlayerEvent(), nullptr);
}

}  // namespace
}  // namespace session_test
