/*
 * Reads the player's play state and current media into the now-playing node's track name, artist,
 * album and duration, and publishes them for the status page. ReadCurrentMedia is the one reader.
 * The constructor, Right, Ok, Play, track changes and each display request all call it before
 * using the fields. OnGetDisplayLines copies the fields into the shared texts and marks the
 * session's display as showing the playing track; OnButtonPlay sets that mark too once it reaches
 * the controls. Setting m_pChild to the node itself records that the node is entered, and a later
 * Play then returns false without touching the player.
 */
#include "service/menu/NowPlayingList.h"

#include "common/ProgramLogger.h"
#include "platform/com/ComPtr.h"
#include "platform/player/PlayerInterfaces.h"
#include "service/menu/CurrentTrack.h"

// Only OnGetDisplayLines in this file writes these texts, whereas ReadCurrentMedia writes
// g_nElapsedSeconds directly each time it reads a playing or paused track.
CSharedText g_bstrCurrentTitle;
CSharedText g_bstrCurrentArtist;
CSharedText g_bstrCurrentAlbum;
CSharedText g_bstrCurrentDuration;
std::atomic<std::int32_t> g_nElapsedSeconds{0};
// Being thread_local, each thread starts with false and sees only its own writes.
thread_local bool g_bCurrentlyPlayingDisplayed = false;

namespace {

// The media's attribute, or `p_Fallback` when it is empty or cannot be read: a failed read must
// not leave the previous track's text under the new one.
_bstr_t AttributeOr(IWMPMedia* p_pMedia, const char16_t* p_szAttribute,
                    const _bstr_t& p_bstrFallback) {
  _bstr_t l_bstrValue;
  const HRESULT l_hr =
      p_pMedia->getItemInfo(_bstr_t(p_szAttribute).GetBSTR(), l_bstrValue.GetAddress());
  return FAILED(l_hr) || l_bstrValue.length() == 0 ? p_bstrFallback : l_bstrValue;
}

}  // namespace

CNowPlayingList::CNowPlayingList(IWMPPlayer4* p_pPlayer, CMediaLibraryNode* p_pParent)
    : CMediaLibraryNode(p_pPlayer, p_pParent) {
  // Reading at construction fills the fields before the first page, with the nothing-playing words
  // when the player is stopped.
  ReadCurrentMedia();
}

CNowPlayingList::~CNowPlayingList() {
  g_Logger->Log(LOG_TO_FILE, u"CNowPlayingList::~CNowPlayingList Complete");
}

_bstr_t CNowPlayingList::GetDerivedDescription() {
  return Localized(g_CategoryTexts[kCategoryNowPlaying]);
}

std::int32_t CNowPlayingList::GetNodeType() { return kNodeTypeNowPlaying; }

std::int32_t CNowPlayingList::GetItemCount() { return 0; }

void CNowPlayingList::ReadCurrentMedia() {
  WMPPlayState l_State = wmppsUndefined;
  // A failed state read returns before any field changes, so the next page repeats the last
  // track's lines even if playback has since stopped.
  if (FAILED(m_pPlayer->get_playState(&l_State))) {
    return;
  }
  // Only playing and paused read the media; stopped and every other state fall through to the
  // nothing-playing lines.
  if (l_State == wmppsPlaying || l_State == wmppsPaused) {
    platform::ComPtr<IWMPMedia> l_spMedia;
    // Missing or unreadable media leaves every field as it was.
    if (FAILED(m_pPlayer->get_currentMedia(l_spMedia.put())) || !l_spMedia) {
      return;
    }
    _bstr_t l_bstrName;
    const HRESULT l_hr = l_spMedia->get_name(l_bstrName.GetAddress());
    // A failed or empty name becomes the unknown-entry word.
    m_bstrTrackName =
        FAILED(l_hr) || l_bstrName.length() == 0 ? Localized(g_UnknownEntryText) : l_bstrName;
    m_bstrArtist = AttributeOr(l_spMedia.get(), u"Author", Localized(g_UnknownArtistText));
    m_bstrAlbum = AttributeOr(l_spMedia.get(), u"Album", Localized(g_UntitledAlbumText));
    // The duration is taken as it stands, an empty one too; a failed read keeps the last one.
    _bstr_t l_bstrDuration;
    if (SUCCEEDED(
            l_spMedia->getItemInfo(_bstr_t(u"Duration").GetBSTR(), l_bstrDuration.GetAddress()))) {
      m_bstrDuration = l_bstrDuration;
    }
    platform::ComPtr<IWMPControls> l_spControls;
    double l_dPosition = 0;
    if (SUCCEEDED(m_pPlayer->get_controls(l_spControls.put())) && l_spControls &&
        SUCCEEDED(l_spControls->get_currentPosition(&l_dPosition))) {
      // The cast truncates, so 61.9 s is stored as 61; a failed controls or position read keeps
      // the previous value.
      g_nElapsedSeconds = static_cast<std::int32_t>(l_dPosition);
    }
    return;
  }
  m_bstrTrackName = Localized(g_NothingPlayingTexts[0]);
  m_bstrArtist = Localized(g_NothingPlayingTexts[1]);
  m_bstrAlbum = Localized(g_NothingPlayingTexts[2]);
  // The nothing-playing duration is the fixed text "1.0" and elapsed is reset to 0.
  m_bstrDuration = u"1.0";
  g_nElapsedSeconds = 0;
}

bool CNowPlayingList::OnButtonRight(CMediaLibraryNode** p_ppNode) {
  ReadCurrentMedia();
  // Pointing m_pChild at the node itself marks it entered, which OnButtonPlay checks.
  m_pChild = this;
  if (p_ppNode != nullptr) {
    *p_ppNode = this;
  }
  return true;
}

std::int32_t CNowPlayingList::OnButtonOk() {
  // Passing nullptr refreshes and enters the node without handing a node back; Ok always reports
  // 1.
  OnButtonRight(nullptr);
  return 1;
}

bool CNowPlayingList::OnButtonPlay() {
  // Once entered by Right, Ok or an earlier Play, Play returns false and leaves playback alone.
  if (m_pChild != nullptr) {
    return false;
  }
  ReadCurrentMedia();
  // The node counts as entered even if the controls read below fails.
  m_pChild = this;
  platform::ComPtr<IWMPControls> l_spControls;
  if (FAILED(m_pPlayer->get_controls(l_spControls.put())) || !l_spControls) {
    return false;
  }
  const HRESULT l_hr = l_spControls->play();
  // The flag is set whether or not play() succeeded; only the return value reports the play
  // result.
  g_bCurrentlyPlayingDisplayed = true;
  g_Logger->Log(LOG_TO_FILE,
                u"CNowPlayingList::OnButtonPlay Sets g_bCurrentlyPlayingDisplayed = TRUE");
  return SUCCEEDED(l_hr);
}

bool CNowPlayingList::OnTrackChanged() {
  g_Logger->Log(LOG_TO_FILE, u"CNowPlayingList::OnTrackChanged Enter");
  ReadCurrentMedia();
  g_Logger->Log(LOG_TO_FILE, u"CNowPlayingList::OnTrackChanged Exits");
  return true;
}

void CNowPlayingList::OnGetDisplayLines(_bstr_t& p_bstrTitle, DisplayLines& p_Lines) {
  p_bstrTitle = GetDerivedDescription();
  ReadCurrentMedia();
  p_Lines = {m_bstrTrackName, m_bstrArtist, m_bstrAlbum};
  g_bCurrentlyPlayingDisplayed = true;
  g_Logger->Log(LOG_TO_FILE,
                u"CNowPlayingList::OnGetDisplayLines Sets g_bCurrentlyPlayingDisplayed = TRUE");
  // The shared texts receive exactly the values just placed on the page, so status-page threads
  // and this session's page agree.
  g_bstrCurrentTitle.Set(m_bstrTrackName);
  g_bstrCurrentArtist.Set(m_bstrArtist);
  g_bstrCurrentAlbum.Set(m_bstrAlbum);
  g_bstrCurrentDuration.Set(m_bstrDuration);
}
