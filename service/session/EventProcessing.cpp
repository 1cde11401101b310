/*
 * Drains the session's queued player event records and applies each through a visitor, by the
 * record's kind. Play-state and idle records read the player and queue now-playing or status
 * pages. The docked record loads or unloads the server's monitor. Library records change the menu
 * tree and queue a fresh menu page. Every page reaches the device output list through
 * QueueDeviceOutput, and the handlers share the play state, elapsed seconds and duration globals
 * with other sessions' threads.
 */
#include "service/session/EventProcessing.h"

#include <optional>
#include <utility>

#include "common/Edition.h"
#include "common/ProgramLogger.h"
#include "platform/base/Process.h"
#include "service/device/PageLists.h"
#include "service/device/ServiceEvents.h"
#include "service/menu/CurrentTrack.h"
#include "service/menu/NavigationPath.h"
#include "service/records/MediaPlayerEvents.h"
#include "service/session/SessionPages.h"

using platform::ComPtr;

// Stays 0 until a play-state record arrives. Only stopped, ready, paused and playing records write
// it, so after media-ended or transitioning it keeps the state from before.
std::atomic<std::int32_t> g_nSessionPlayState{0};

bool QueueDeviceOutput(const CDeviceData& p_Page) {
  const platform::Event l_hOutput = CreateAutoResetEvent(kDeviceOutputDataEvent);
  if (!l_hOutput) {
    return false;
  }
  AppendDeviceOutput(p_Page, g_bCurrentlyPlayingDisplayed);
  // Set only after the append, so the woken output thread finds the page in the list.
  l_hOutput.Set();
  return true;
}

namespace {

// The first build marks a navigation page with no update mode; the second with the library
// change's.
constexpr UpdateMode kNavigationUpdate =
    kEdition == Edition::Second ? UpdateMode::FullRedraw : UpdateMode::Unset;

// Queues the menu-change page of the library as it shows now.
void QueueMenuChangePage(CMusicLibrary& p_Library, ScreenType p_nScreenType,
                         UpdateMode p_nUpdateMode, ListNumbers p_Numbers) {
  // Callers run this after the tree has taken the change, so the view read here already shows it.
  QueueDeviceOutput(MenuPage(ReadMenuView(p_Library), p_nScreenType, p_nUpdateMode, p_Numbers));
}

// The current media's texts; nothing when there is no current media, or, when the name is
// required, when it cannot be read. Another failed read leaves its text empty.
std::optional<MediaTexts> ReadCurrentMedia(IWMPPlayer4& p_Player, bool p_bNameRequired) {
  ComPtr<IWMPMedia> l_spMedia;
  // A successful call that yields no media counts as no current media.
  if (FAILED(p_Player.get_currentMedia(l_spMedia.put())) || !l_spMedia) {
    return std::nullopt;
  }
  MediaTexts l_Texts;
  // When the name is not required, a failed read leaves it empty and the other texts are still
  // read.
  if (FAILED(l_spMedia->get_name(l_Texts.m_bstrName.GetAddress())) && p_bNameRequired) {
    return std::nullopt;
  }
  const std::pair<const char16_t*, _bstr_t*> l_Attributes[] = {
      {u"Author", &l_Texts.m_bstrAuthor},
      {u"Album", &l_Texts.m_bstrAlbum},
      {u"Duration", &l_Texts.m_bstrDuration}};
  for (const auto& [l_szAttribute, l_pValue] : l_Attributes) {
    // The value is read into a local and moved in only on success, so a failed read leaves the
    // field empty.
    _bstr_t l_bstrValue;
    if (SUCCEEDED(l_spMedia->getItemInfo(_bstr_t(l_szAttribute).GetBSTR(),
                                         l_bstrValue.GetAddress()))) {
      *l_pValue = std::move(l_bstrValue);
    }
  }
  return l_Texts;
}

// Stores the player's position in whole seconds; a failed read keeps the stored value.
void ReadElapsedSeconds(IWMPPlayer4& p_Player) {
  ComPtr<IWMPControls> l_spControls;
  if (FAILED(p_Player.get_controls(l_spControls.put())) || !l_spControls) {
    return;
  }
  double l_dPosition = 0;
  if (SUCCEEDED(l_spControls->get_currentPosition(&l_dPosition))) {
    // The cast truncates, so a position of 83.9 seconds is stored as 83.
    g_nElapsedSeconds = static_cast<std::int32_t>(l_dPosition);
  }
}

// Returns false only for paused or playing when there is no player or no current media, and then
// nothing is stored or queued. Every other case returns true.
bool ProcessMediaPlayerPlayStateChange(IWMPPlayer4* p_pPlayer,
                                       const CMediaPlayerPlayStateChange& p_Record) {
  const std::int32_t l_nState = p_Record.GetNewState();
  g_Logger->Log(LOG_TO_FILE, u"ProcessMediaPlayerPlayStateChange to %d", l_nState);
  switch (l_nState) {
    case wmppsStopped:
    case wmppsReady:
      g_nSessionPlayState = l_nState;
      QueueDeviceOutput(PlayerStatusPage(l_nState));
      return true;
    // These show a status page but leave the stored play state as it was.
    case wmppsMediaEnded:
    case wmppsTransitioning:
      QueueDeviceOutput(PlayerStatusPage(l_nState));
      return true;
    case wmppsPaused:
    case wmppsPlaying: {
      // The name is not required here, so a page is still queued for media whose name cannot be
      // read.
      const std::optional<MediaTexts> l_Texts =
          p_pPlayer != nullptr ? ReadCurrentMedia(*p_pPlayer, false) : std::nullopt;
      if (!l_Texts) {
        return false;
      }
      // The player is non-null here, since the texts are only read when it is.
      ReadElapsedSeconds(*p_pPlayer);
      g_nSessionPlayState = l_nState;
      g_bstrCurrentDuration.Set(l_Texts->m_bstrDuration);
      QueueDeviceOutput(NowPlayingPageFromMedia(*l_Texts, l_nState, true));
      return true;
    }
    default:
      return true;
  }
}

// The timeout record itself is not read; the handler asks the player for its state. It redraws the
// now-playing page only while the player plays or is paused. Unlike the play-state path, it needs
// the media's name and never writes the stored play state.
bool ProcessIdleTimeout(IWMPPlayer4* p_pPlayer) {
  g_Logger->Log(LOG_TO_FILE, u"ProcessIdleTimeout");
  if (p_pPlayer == nullptr) {
    return false;
  }
  WMPPlayState l_nState = wmppsUndefined;
  if (const HRESULT l_hr = p_pPlayer->get_playState(&l_nState); FAILED(l_hr)) {
    g_Logger->Log(LOG_TO_FILE, u"ProcessIdleTimeout CurrentPlayState fails with %x", l_hr);
    return false;
  }
  g_Logger->Log(LOG_TO_FILE, u"ProcessIdleTimeout CurrentPlayState is %d", l_nState);
  // Any other state is not an error: nothing is drawn and the result is true.
  if (l_nState != wmppsPlaying && l_nState != wmppsPaused) {
    return true;
  }
  const std::optional<MediaTexts> l_Texts = ReadCurrentMedia(*p_pPlayer, true);
  if (!l_Texts) {
    return false;
  }
  ReadElapsedSeconds(*p_pPlayer);
  QueueDeviceOutput(NowPlayingPageFromMedia(*l_Texts, l_nState, false));
  return true;
}

// An undocked player loads the server's monitor. A docked one unloads it and, if that succeeds,
// sets the service's Stop button event. The result is the HRESULT of the last step taken, or
// E_POINTER for a missing player, proxy or application.
HRESULT ApplyDockedState(IWMPPlayer4* p_pPlayer, IWMPProxy* p_pProxy) {
  if (p_pPlayer == nullptr || p_pProxy == nullptr) {
    return E_POINTER;
  }
  ComPtr<IWMPPlayerApplication> l_spApplication;
  HRESULT l_hr = p_pPlayer->get_playerApplication(l_spApplication.put());
  if (FAILED(l_hr)) {
    return l_hr;
  }
  if (!l_spApplication) {
    return E_POINTER;
  }
  VARIANT_BOOL l_vbDocked = VARIANT_FALSE;
  if (l_hr = l_spApplication->get_playerDocked(&l_vbDocked); FAILED(l_hr)) {
    return l_hr;
  }
  if (l_vbDocked == VARIANT_FALSE) {
    return p_pProxy->LoadQuillombMonitor();
  }
  if (l_hr = p_pProxy->UnloadQuillombMonitor(); SUCCEEDED(l_hr)) {
    // The listener forwards the Stop to the console session.
    SetServiceEvent(ServiceEvent::ButtonStop);
  }
  return l_hr;
}

// False for any failure of ApplyDockedState, including a null player or proxy; the HRESULT is only
// logged.
bool ProcessMediaPlayerDockedStateChanged(IWMPPlayer4* p_pPlayer, IWMPProxy* p_pProxy) {
  g_Logger->Log(LOG_TO_FILE, u"ProcessMediaPlayerDockedStateChanged on Thread %x",
                platform::CurrentThreadId());
  if (const HRESULT l_hr = ApplyDockedState(p_pPlayer, p_pProxy); FAILED(l_hr)) {
    g_Logger->Log(LOG_TO_FILE, u"ProcessMediaPlayerDockedStateChanged sees error %x", l_hr);
    return false;
  }
  return true;
}

// A library change that the tree takes or refuses; a change it takes redraws the list.
template <class Change>
bool ProcessLibraryChange(CMusicLibrary* p_pLibrary, const char16_t* p_szLog, Change p_Change,
                          ScreenType p_nScreenType, UpdateMode p_nUpdateMode,
                          ListNumbers p_Numbers) {
  // A null text skips the log line, for callers that log on their own or not at all.
  if (p_szLog != nullptr) {
    g_Logger->Log(LOG_TO_FILE, p_szLog);
  }
  // A null library or a refused change queues no page and returns false. Without a library the
  // change is not run at all.
  if (p_pLibrary == nullptr || !p_Change(*p_pLibrary)) {
    return false;
  }
  QueueMenuChangePage(*p_pLibrary, p_nScreenType, p_nUpdateMode, p_Numbers);
  return true;
}

// The second build leaves the display alone while the player plays or is paused; the tree
// follows all the same.
bool ProcessWMPNavagationChanged(IWMPPlayer4* p_pPlayer, const CWMPNavagationChanged& p_Record,
                                 CMusicLibrary* p_pLibrary) {
  // A record with no tree is dropped; the result is true in every case.
  if (p_pLibrary == nullptr) {
    return true;
  }
  WMPPlayState l_nState = wmppsUndefined;
  if constexpr (kEdition == Edition::Second) {
    // The state is read before the tree changes. If it cannot be read, the record is dropped and
    // the tree keeps its old path.
    if (p_pPlayer == nullptr || FAILED(p_pPlayer->get_playState(&l_nState))) {
      return true;
    }
  }
  NavigationPath l_Path = LocalizeUnknownLines(p_Record.GetLines());
  if (!p_pLibrary->SetCurrentNavigation(l_Path)) {
    return true;
  }
  if constexpr (kEdition == Edition::Second) {
    if (l_nState == wmppsPlaying || l_nState == wmppsPaused) {
      g_Logger->Log(LOG_TO_FILE, u"ProcessWMPNavagationChanged device data ignored");
      return true;
    }
    g_Logger->Log(LOG_TO_FILE, u"ProcessWMPNavagationChanged sends device data");
  }
  QueueMenuChangePage(*p_pLibrary, ScreenType::LibraryChange, kNavigationUpdate,
                      ListNumbers::RowOnly);
  return true;
}

// Applies each record to the session's player, tree and server by the record's kind.
class RecordApplier final : public MediaPlayerEventVisitor {
 public:
  // The three pointers are borrowed for one drain of the queue, and any of them may be null; each
  // handler checks the ones it uses.
  RecordApplier(IWMPPlayer4* p_pPlayer, CMusicLibrary* p_pLibrary, IWMPProxy* p_pProxy)
      : m_pPlayer(p_pPlayer), m_pLibrary(p_pLibrary), m_pProxy(p_pProxy) {}

  // Records of the base class are only logged; the tree, the player and the display stay as they
  // are.
  void Visit(const CMediaPlayerEventData& p_Record) override {
    g_Logger->Log(LOG_TO_FILE, u"ProcessMediaPlayerEvent id = %d Not Processed!",
                  p_Record.GetEventId());
  }
  void Visit(const CMediaPlayerPlayStateChange& p_Record) override {
    ProcessMediaPlayerPlayStateChange(m_pPlayer, p_Record);
  }
  void Visit(const CPlayerDockedStateChanged&) override {
    ProcessMediaPlayerDockedStateChanged(m_pPlayer, m_pProxy);
  }
  void Visit(const CMediaCollectionAttributeStringAdded& p_Record) override {
    ProcessLibraryChange(
        m_pLibrary, u"ProcessMediaCollectionAttributeStringAdded",
        [&p_Record](CMusicLibrary& p_Library) {
          return p_Library.MediaCollectionAttributeStringAdded(p_Record.GetName(),
                                                               p_Record.GetAttributeValue());
        },
        ScreenType::LibraryChange, UpdateMode::FullRedraw, ListNumbers::RowOnly);
  }
  void Visit(const CMediaCollectionAttributeStringChanged&) override {
    g_Logger->Log(LOG_TO_FILE, u"MediaCollectionAttributeStringChanged Not Implemented");
  }
  void Visit(const CMediaCollectionAttributeStringRemoved& p_Record) override {
    ProcessLibraryChange(
        m_pLibrary, u"ProcessMediaCollectionAttributeStringRemoved",
        [&p_Record](CMusicLibrary& p_Library) {
          return p_Library.MediaCollectionAttributeStringRemoved(p_Record.GetName(),
                                                                 p_Record.GetAttributeValue());
        },
        ScreenType::LibraryChange, UpdateMode::FullRedraw, ListNumbers::RowOnly);
  }
  void Visit(const CWMPNavagationChanged& p_Record) override {
    ProcessWMPNavagationChanged(m_pPlayer, p_Record, m_pLibrary);
  }
  void Visit(const CPlayerIdleTimeout&) override { ProcessIdleTimeout(m_pPlayer); }
  void Visit(const CPlaylistCollectionAdd& p_Record) override {
    ProcessLibraryChange(
        m_pLibrary, u"ProcessPlaylistCollectionAdd",
        [&p_Record](CMusicLibrary& p_Library) {
          return p_Library.PlaylistCollectionPlaylistAdded(p_Record.GetName());
        },
        ScreenType::LibraryChange, UpdateMode::FullRedraw, ListNumbers::RowOnly);
  }
  void Visit(const CPlaylistCollectionDelete& p_Record) override {
    ProcessLibraryChange(
        m_pLibrary, u"ProcessPlaylistCollectionDelete",
        [&p_Record](CMusicLibrary& p_Library) {
          return p_Library.PlaylistCollectionPlaylistRemoved(p_Record.GetName());
        },
        ScreenType::LibraryChange, UpdateMode::FullRedraw, ListNumbers::RowOnly);
  }
  // Unlike the other library changes, this one uses the mode-change screen, the option-line update
  // and the total count.
  void Visit(const CMediaPlayerModeChange& p_Record) override {
    ProcessLibraryChange(
        m_pLibrary, nullptr,
        [&p_Record](CMusicLibrary& p_Library) {
          return p_Library.SetCurrentMediaPlayerMode(p_Record.GetName(), p_Record.GetModeValue());
        },
        ScreenType::ModeChange, UpdateMode::OptionLine, ListNumbers::Total);
  }
  // The entry change is logged here, and only when there is a tree, so ProcessLibraryChange gets
  // no text.
  void Visit(const CPlaylistChanged& p_Record) override {
    if (m_pLibrary != nullptr) {
      g_Logger->Log(LOG_TO_FILE, u"ProcessPlaylistEntryChange for %s type %d", p_Record.GetName(),
                    p_Record.GetChangeType());
    }
    // The page says where the cursor stands in the changed list, not only how long it is.
    ProcessLibraryChange(
        m_pLibrary, nullptr,
        [&p_Record](CMusicLibrary& p_Library) {
          return p_Library.PlaylistChanged(p_Record.GetName(), p_Record.GetChangeType());
        },
        ScreenType::LibraryChange, UpdateMode::FullRedraw, ListNumbers::PositionAndTotal);
  }
  // Carries no data: the tree reads the library again itself, which is why one waiting change can
  // stand for many.
  void Visit(const CMediaCollectionChange&) override {
    ProcessLibraryChange(
        m_pLibrary, nullptr,
        [](CMusicLibrary& p_Library) { return p_Library.MediaCollectionChanged(); },
        ScreenType::LibraryChange, UpdateMode::Unset, ListNumbers::PositionAndTotal);
  }

 private:
  IWMPPlayer4* const m_pPlayer;
  CMusicLibrary* const m_pLibrary;
  IWMPProxy* const m_pProxy;
};

}  // namespace

// One applier serves the whole drain. TakeFirstMediaPlayerEvent is asked again after each record,
// so records queued while another is being handled are handled in the same call. Each record is
// freed when its iteration ends, and handler results are ignored.
bool ProcessMediaPlayerEvent(const ComPtr<IWMPPlayer4>& p_spPlayer, CMusicLibrary* p_pLibrary,
                             const ComPtr<IWMPProxy>& p_pProxy, std::uint32_t p_dwSessionId) {
  RecordApplier l_Applier(p_spPlayer.get(), p_pLibrary, p_pProxy.get());
  while (const std::unique_ptr<CMediaPlayerEventData> l_pRecord =
             TakeFirstMediaPlayerEvent(p_dwSessionId)) {
    g_Logger->Log(LOG_TO_FILE, u"ProcessMediaPlayerEvent id = %d", l_pRecord->GetEventId());
    l_pRecord->Accept(l_Applier);
  }
  return true;
}
