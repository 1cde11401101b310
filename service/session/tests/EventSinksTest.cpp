/*
 * Checks that the session's event sinks turn player and navigation events into queued records of
 * the session and signal the named events that tell the session thread to look. Each test makes a
 * connection point for an event interface, advises a sink built for session 4 and fires events
 * through it, or in one test drives the fixture's real player. It then drains the queue through
 * TakeRecordText and samples the fixture's auto-reset events with TakeSet. Both reads consume what
 * they see, so each case starts from an empty queue and unset events.
 */
#include "service/session/EventSinks.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/ConnectionPoint.h"
#include "platform/com/SafeArray.h"
#include "platform/kernel/Wait.h"
#include "service/device/ServiceEvents.h"
#include "service/session/tests/SessionFixture.h"

namespace session_test {
namespace {

// The fixture's album poll event name ends in this same number, so the two must change together.
constexpr std::uint32_t kSession = 4;

bool TakeSet(const platform::Event& p_hEvent) {
  // A zero timeout only samples the event; when it is set, the wait also resets an auto-reset
  // event, so a later check sees only signals raised after this one.
  return platform::WaitForObject(p_hEvent.Ref(), platform::Timeout(0)).Signalled(0);
}

// What a queued record says, in a few words.
std::optional<std::u16string> TakeRecordText(std::uint32_t p_dwSessionId) {
  // Takes the oldest record this session may see; nullopt means nothing was queued for it. The
  // text is the id plus the fields of the record's class, e.g. a play state change to 3 with id
  // 5101 reads "5101 3".
  const std::unique_ptr<CMediaPlayerEventData> l_pRecord = TakeFirstMediaPlayerEvent(p_dwSessionId);
  if (!l_pRecord) {
    return std::nullopt;
  }
  std::u16string l_Text = platform::Format(std::u16string_view(u"%d"), l_pRecord->GetEventId());
  if (const auto* l_pState = dynamic_cast<CMediaPlayerPlayStateChange*>(l_pRecord.get())) {
    l_Text += platform::Format(std::u16string_view(u" %d"), l_pState->GetNewState());
  } else if (const auto* l_pMode = dynamic_cast<CMediaPlayerModeChange*>(l_pRecord.get())) {
    l_Text += u" " + std::u16string(l_pMode->GetName().view()) +
              (l_pMode->GetModeValue() ? u" true" : u" false");
  } else if (const auto* l_pEntry = dynamic_cast<CPlaylistChanged*>(l_pRecord.get())) {
    l_Text += u" " + std::u16string(l_pEntry->GetName().view()) +
              platform::Format(std::u16string_view(u" %d"), l_pEntry->GetChangeType());
  } else if (const auto* l_pAdded =
                 dynamic_cast<CMediaCollectionAttributeStringAdded*>(l_pRecord.get())) {
    l_Text += u" added " + std::u16string(l_pAdded->GetName().view()) + u"=" +
              std::u16string(l_pAdded->GetAttributeValue().view());
  } else if (const auto* l_pRemoved =
                 dynamic_cast<CMediaCollectionAttributeStringRemoved*>(l_pRecord.get())) {
    l_Text += u" removed " + std::u16string(l_pRemoved->GetName().view()) + u"=" +
              std::u16string(l_pRemoved->GetAttributeValue().view());
  } else if (const auto* l_pChanged =
                 dynamic_cast<CMediaCollectionAttributeStringChanged*>(l_pRecord.get())) {
    l_Text += u" changed " + std::u16string(l_pChanged->GetOldValue().view()) + u">" +
              std::u16string(l_pChanged->GetNewValue().view());
  } else if (const auto* l_pAdd = dynamic_cast<CPlaylistCollectionAdd*>(l_pRecord.get())) {
    l_Text += u" add " + std::u16string(l_pAdd->GetName().view());
  } else if (const auto* l_pDelete = dynamic_cast<CPlaylistCollectionDelete*>(l_pRecord.get())) {
    l_Text += u" delete " + std::u16string(l_pDelete->GetName().view());
  } else if (const auto* l_pPath = dynamic_cast<CWMPNavagationChanged*>(l_pRecord.get())) {
    // Navigation records add each path line in order; an empty path leaves only the id.
    for (const _bstr_t& l_Line : l_pPath->GetLines()) {
      l_Text += u" " + std::u16string(l_Line.view());
    }
  }
  return l_Text;
}

// Fixture that holds auto-reset events under the names the sinks signal, so each test can see
// which of them a single fired event raised.
class EventSinks : public SessionTest {
 protected:
  EventSinks()
      : m_hMediaPlayerEvent(CreateAutoResetEvent(u"RemoteMediaPlayerEvent")),
        m_hCollectionChange(CreateAutoResetEvent(u"OnMediaCollectionChange")),
        m_hAlbumPoll(CreateAutoResetEvent(u"Global\\WMPAlbumPollEvent4")),
        m_hLogoff(CreateAutoResetEvent(u"WTS_USER_SESSION_LOGOFF")) {}

  platform::Event m_hMediaPlayerEvent;
  platform::Event m_hCollectionChange;
  platform::Event m_hAlbumPoll;  // the session's
  platform::Event m_hLogoff;
};

TEST_F(EventSinks, PlayerEventsBecomeRecordsOfTheSession) {
  // One fired event: its name for failure messages, the call that fires it, the record text
  // expected for session 4 (nullopt for none) and whether it counts as a media collection change.
  struct Case {
    const char* event;
    std::function<HRESULT(platform::ConnectionPoint&)> fire;
    std::optional<std::u16string> record;
    bool collectionChange;
  };
  // These strings are captured by reference, so they must outlive the loop that calls the lambdas.
  _bstr_t l_bstrRoad(u"Road");
  _bstr_t l_bstrAlbum(u"WM/AlbumTitle");
  _bstr_t l_bstrOld(u"Folk");
  _bstr_t l_bstrNew(u"Jazz");
  using E = _WMPOCXEvents;
  const Case l_Cases[] = {
      {"play state", [](auto& p) { return p.template Fire<E::PlayStateChange>(3); }, u"5101 3",
       false},
      {"playlist added",
       [&](auto& p) {
         return p.template Fire<E::PlaylistCollectionPlaylistAdded>(l_bstrRoad.GetBSTR());
       },
       u"5811 add Road", false},
      {"playlist removed",
       [&](auto& p) {
         return p.template Fire<E::PlaylistCollectionPlaylistRemoved>(l_bstrRoad.GetBSTR());
       },
       u"5812 delete Road", false},
      {"string added",
       [&](auto& p) {
         return p.template Fire<E::MediaCollectionAttributeStringAdded>(l_bstrAlbum.GetBSTR(),
                                                                        l_bstrRoad.GetBSTR());
       },
       u"5808 added WM/AlbumTitle=Road", false},
      {"string removed",
       [&](auto& p) {
         return p.template Fire<E::MediaCollectionAttributeStringRemoved>(l_bstrAlbum.GetBSTR(),
                                                                          l_bstrRoad.GetBSTR());
       },
       u"5809 removed WM/AlbumTitle=Road", false},
      {"string changed",
       [&](auto& p) {
         return p.template Fire<E::MediaCollectionAttributeStringChanged>(
             l_bstrAlbum.GetBSTR(), l_bstrOld.GetBSTR(), l_bstrNew.GetBSTR());
       },
       u"5820 changed Folk>Jazz", false},
      {"null texts",
       [](auto& p) {
         // Null strings are queued as empty texts, hence the bare "=" in the expected record.
         return p.template Fire<E::MediaCollectionAttributeStringAdded>(BSTR{}, BSTR{});
       },
       u"5808 added =", false},
      {"docked", [](auto& p) { return p.template Fire<E::PlayerDockedStateChange>(); }, u"6503",
       false},
      {"mode on",
       [](auto& p) {
         // The temporary string lives to the end of the full expression, so its BSTR stays valid
         // through the call.
         return p.template Fire<E::ModeChange>(_bstr_t(u"loop").GetBSTR(), VARIANT_TRUE);
       },
       u"5819 loop true", false},
      {"mode other true",
       [](auto& p) {
         // 1 is not VARIANT_TRUE, so the record reads false.
         return p.template Fire<E::ModeChange>(_bstr_t(u"shuffle").GetBSTR(), VARIANT_BOOL{1});
       },
       u"5819 shuffle false", false},
      {"collection", [](auto& p) { return p.template Fire<E::MediaCollectionChange>(); }, u"5807",
       true},
      {"collection of playlists",
       [](auto& p) { return p.template Fire<E::PlaylistCollectionChange>(); }, std::nullopt, false},
      {"item available",
       [&](auto& p) {
         return p.template Fire<E::CurrentPlaylistItemAvailable>(l_bstrRoad.GetBSTR());
       },
       std::nullopt, false},
      {"current item", [](auto& p) { return p.template Fire<E::CurrentItemChange>(nullptr); },
       std::nullopt, false},
      {"media", [](auto& p) { return p.template Fire<E::MediaChange>(nullptr); }, std::nullopt,
       false},
      {"playlist without object",
       [](auto& p) { return p.template Fire<E::PlaylistChange>(nullptr, 5); }, std::nullopt, false},
      {"no handler",
       [](auto& p) {
         platform::ArgumentList l_None;
         // An id the sink does not turn into a record still returns S_OK and queues nothing.
         return p.Invoke(5001, l_None);
       },
       std::nullopt, false},
  };
  const platform::ComPtr<platform::ConnectionPoint> l_spSource =
      platform::MakeObject<platform::ConnectionPoint>(platform::IidOf<_WMPOCXEvents>);
  const platform::ComPtr<CWMPEventsSink> l_spSink = platform::MakeObject<CWMPEventsSink>(kSession);
  std::uint32_t l_nCookie = 0;
  // The checks right after each Fire rely on the sink having run by the time Fire returns.
  ASSERT_EQ(l_spSource->Advise(l_spSink->Identity(), &l_nCookie), S_OK);
  for (const Case& l_Case : l_Cases) {
    EXPECT_EQ(l_Case.fire(*l_spSource), S_OK) << l_Case.event;
    // A session takes its own records and those of no session, so asking as session 5 first proves
    // the record is tied to session 4 and not left unowned.
    EXPECT_EQ(TakeRecordText(kSession + 1), std::nullopt) << l_Case.event;
    EXPECT_EQ(TakeRecordText(kSession), l_Case.record) << l_Case.event;
    // The media player event goes up only for a queued record that is not a collection change; a
    // collection change raises the collection and album poll events instead, as the "collection"
    // case with record 5807 shows.
    EXPECT_EQ(TakeSet(m_hMediaPlayerEvent), l_Case.record.has_value() && !l_Case.collectionChange)
        << l_Case.event;
    EXPECT_EQ(TakeSet(m_hCollectionChange), l_Case.collectionChange) << l_Case.event;
    EXPECT_EQ(TakeSet(m_hAlbumPoll), l_Case.collectionChange) << l_Case.event;
  }
}

// Changes of the media collection wait as one record of the session however many come before it
// is handled, and each has the session's own server count its albums.
TEST_F(EventSinks, CollectionChangesWaitAsOneRecordOfTheSession) {
  const platform::Event l_hOtherPoll = CreateAutoResetEvent(u"Global\\WMPAlbumPollEvent5");
  const platform::ComPtr<platform::ConnectionPoint> l_spSource =
      platform::MakeObject<platform::ConnectionPoint>(platform::IidOf<_WMPOCXEvents>);
  const platform::ComPtr<CWMPEventsSink> l_spSink = platform::MakeObject<CWMPEventsSink>(kSession);
  std::uint32_t l_nCookie = 0;
  ASSERT_EQ(l_spSource->Advise(l_spSink->Identity(), &l_nCookie), S_OK);
  // Three changes before any drain; each one signals this session's album poll event, which is
  // taken here so the next pass needs a fresh signal.
  for (int l_nChange = 0; l_nChange < 3; ++l_nChange) {
    EXPECT_EQ(l_spSource->Fire<_WMPOCXEvents::MediaCollectionChange>(), S_OK);
    EXPECT_TRUE(TakeSet(m_hAlbumPoll)) << l_nChange;
  }
  // Session 5's poll event stays unset, so the event signalled follows the sink's session.
  EXPECT_FALSE(TakeSet(l_hOtherPoll));
  EXPECT_EQ(TakeRecordText(kSession), u"5807");
  // The three changes shared one waiting record.
  EXPECT_EQ(TakeRecordText(kSession), std::nullopt);
  // Once the waiting record is taken, a further change queues a new one.
  EXPECT_EQ(l_spSource->Fire<_WMPOCXEvents::MediaCollectionChange>(), S_OK);
  EXPECT_EQ(TakeRecordText(kSession), u"5807");
}

// The playlist handler asks the player's playlist for its name while the player fires the event.
TEST_F(EventSinks, PlaylistChangeCallsBackIntoThePlayer) {
  platform::ComPtr<CWMPEventsSink> l_spSink;
  // Connects a sink for session 4 to the fixture's real player instead of a hand-made connection
  // point.
  ASSERT_EQ(EstablishEventsConnectionPoint(player, kSession, l_spSink), S_OK);
  const platform::player::PlaylistRef l_Playlist = engine->FindPlaylists(u"Road Trip").at(0);
  const platform::player::MediaRef l_Track = engine->FindItem(u"Name", u"Lanterns");
  // Clearing the call log makes the lines read below belong only to the insertion.
  engine->Monitor().ClearCalls();
  ASSERT_TRUE(engine->InsertEntry(l_Playlist, 0, l_Track));
  // Inserting an entry fires a playlist change of type 5, which the sink records with the
  // playlist's name.
  EXPECT_EQ(TakeRecordText(kSession), u"5801 Road Trip 5");
  EXPECT_TRUE(TakeSet(m_hMediaPlayerEvent));
  bool l_bAskedName = false;
  for (const std::string& l_Line : engine->Monitor().CallLines()) {
    // The name can only have come from a get_name call the sink made back into the player while
    // handling the event.
    l_bAskedName = l_bAskedName || l_Line.starts_with("IWMPPlaylist::get_name");
  }
  EXPECT_TRUE(l_bAskedName);

  // A playlist whose name cannot be read queues nothing.
  engine->Monitor().Fail<&IWMPPlaylist::get_name>(E_FAIL);
  ASSERT_TRUE(engine->RemoveEntry(l_Playlist, 0));
  // With get_name failing, the removal queues no record at all.
  EXPECT_EQ(TakeRecordText(kSession), std::nullopt);
}

TEST_F(EventSinks, PlaylistChangeOfOtherKindsOrObjectsQueuesNothing) {
  const platform::ComPtr<platform::ConnectionPoint> l_spSource =
      platform::MakeObject<platform::ConnectionPoint>(platform::IidOf<_WMPOCXEvents>);
  const platform::ComPtr<CWMPEventsSink> l_spSink = platform::MakeObject<CWMPEventsSink>(kSession);
  std::uint32_t l_nCookie = 0;
  ASSERT_EQ(l_spSource->Advise(l_spSink->Identity(), &l_nCookie), S_OK);
  ComPtr<IWMPMedia> l_spMedia;
  ComPtr<IWMPPlaylist> l_spPlaylist;
  ASSERT_EQ(collection->getByAlbum(_bstr_t(u"Blue Harbour").GetBSTR(), l_spPlaylist.put()), S_OK);
  ASSERT_EQ(l_spPlaylist->get_item(0, l_spMedia.put()), S_OK);
  // Change types 1 and 8 on a real playlist are ignored, whereas the earlier test shows type 5
  // being recorded.
  for (const std::int32_t l_nType : {1, 8}) {
    l_spSource->Fire<_WMPOCXEvents::PlaylistChange>(static_cast<IUnknown*>(l_spPlaylist.get()),
                                                    l_nType);
    EXPECT_EQ(TakeRecordText(kSession), std::nullopt) << l_nType;
  }
  // A media object is no playlist.
  l_spSource->Fire<_WMPOCXEvents::PlaylistChange>(static_cast<IUnknown*>(l_spMedia.get()), 6);
  EXPECT_EQ(TakeRecordText(kSession), std::nullopt);
  // Neither the ignored types nor the media object signal the session thread.
  EXPECT_FALSE(TakeSet(m_hMediaPlayerEvent));
}

// Builds a one-dimensional BSTR array whose first index is p_nLowerBound, e.g. lower bound 5 with
// two texts fills indices 5 and 6, so the sink must walk the array from its own lower bound.
platform::UniqueSafeArray TextArray(std::int32_t p_nLowerBound,
                                    const std::vector<std::u16string>& p_Texts) {
  platform::UniqueSafeArray l_Array(
      SafeArrayCreateVector(VT_BSTR, p_nLowerBound, static_cast<std::uint32_t>(p_Texts.size())));
  for (std::size_t l_nIndex = 0; l_nIndex < p_Texts.size(); ++l_nIndex) {
    const std::int32_t l_nElement = p_nLowerBound + static_cast<std::int32_t>(l_nIndex);
    // SafeArrayPutElement stores a copy of a BSTR, so the temporary _bstr_t may be freed after the
    // call.
    SafeArrayPutElement(l_Array.get(), &l_nElement, _bstr_t(p_Texts[l_nIndex]).GetBSTR());
  }
  return l_Array;
}

TEST_F(EventSinks, NavigationsQueueTheirPathWhateverTheArraysBounds) {
  struct Case {
    const char* name;
    std::optional<platform::UniqueSafeArray> lines;  // nothing: a null array
    std::optional<std::u16string> record;
  };
  std::vector<Case> l_Cases;
  l_Cases.push_back({"three", TextArray(0, {u"All Music", u"Album", u"Blue Harbour"}),
                     u"1 All Music Album Blue Harbour"});
  l_Cases.push_back({"from five", TextArray(5, {u"All Music", u"Genre"}), u"1 All Music Genre"});
  // An empty array still queues a record that holds just the id.
  l_Cases.push_back({"empty", TextArray(0, {}), u"1"});
  // A null array queues nothing and signals nothing.
  l_Cases.push_back({"null", std::nullopt, std::nullopt});
  const platform::ComPtr<platform::ConnectionPoint> l_spSource =
      platform::MakeObject<platform::ConnectionPoint>(platform::IidOf<_IWMPEventSinkEvents>);
  const platform::ComPtr<CWMPNavigationSink> l_spSink =
      platform::MakeObject<CWMPNavigationSink>(kSession);
  std::uint32_t l_nCookie = 0;
  ASSERT_EQ(l_spSource->Advise(l_spSink->Identity(), &l_nCookie), S_OK);
  for (const Case& l_Case : l_Cases) {
    SAFEARRAY* l_pLines = l_Case.lines ? l_Case.lines->get() : nullptr;
    EXPECT_EQ(l_spSource->Fire<_IWMPEventSinkEvents::WMPNavigationChanged>(0, l_pLines), S_OK);
    EXPECT_EQ(TakeRecordText(kSession), l_Case.record) << l_Case.name;
    EXPECT_EQ(TakeSet(m_hMediaPlayerEvent), l_Case.record.has_value()) << l_Case.name;
  }
  // Logoff for the sink's own session sets the logoff event and queues no record.
  EXPECT_EQ(l_spSource->Fire<_IWMPEventSinkEvents::UserLogoff>(kSession), S_OK);
  EXPECT_TRUE(TakeSet(m_hLogoff));
  EXPECT_EQ(TakeRecordText(kSession), std::nullopt);
}

}  // namespace
}  // namespace session_test
