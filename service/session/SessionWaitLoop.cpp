/*
 * Runs a session thread's event loop. CSessionWaitLoop waits on the session's event handles and
 * the thread's message queue, maps each signalled index to a button or record handler, and then
 * lets EndPass queue at most one display page and set the output event. Handlers move the music
 * library's cursor or drive the player's IWMPControls, and leave their results in
 * SessionLoopState: the page to send, whether the menu holds the display, whether playback was
 * paused, and whether to leave the now-playing view. Many handlers choose between the menu page
 * and the now-playing page by the global now-playing flag. The loop ends on the terminate event or
 * on a failed wait.
 */
#include "service/session/SessionWaitLoop.h"

#include <array>
#include <new>
#include <utility>

#include "common/ProgramLogger.h"
#include "platform/base/Process.h"
#include "platform/user/Window.h"
#include "service/device/DeviceWait.h"
#include "service/device/DisplayState.h"
#include "service/device/PageLists.h"
#include "service/device/ServiceEvents.h"
#include "service/menu/CurrentTrack.h"
#include "service/menu/NowPlayingList.h"
#include "service/menu/ScrollWindow.h"
#include "service/records/MediaPlayerEvents.h"
#include "service/session/EventProcessing.h"

using platform::ComPtr;

namespace {

// This is the root's current line that OnNowPlayingCategory compares against.
constexpr std::int32_t kNowPlayingCategory = 4;

// What each wait index logs first (with the thread id), by index; null for none.
constexpr std::array<const char16_t*, kSessionWaitEventCount> kActionLogs = {
    u"UserWindowsMediaPlayer thread terminate event",
    u"UserWindowsMediaPlayer thread %x sees button up event",
    u"UserWindowsMediaPlayer thread %x sees button down event",
    u"UserWindowsMediaPlayer thread %x sees button left event",
    u"UserWindowsMediaPlayer thread %x sees button right event",
    u"UserWindowsMediaPlayer thread %x sees button ok event",
    u"UserWindowsMediaPlayer thread %x sees button play event",
    u"UserWindowsMediaPlayer thread %x sees button pause event",
    u"UserWindowsMediaPlayer thread %x sees button stop event",
    u"UserWindowsMediaPlayer thread %x sees button power event",
    u"UserWindowsMediaPlayer thread %x sees media player event",
    u"UserWindowsMediaPlayer thread %x sees user logoff event",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    u"UserWindowsMediaPlayer thread %x sees button page down event",
    u"UserWindowsMediaPlayer thread %x sees button page up event",
    u"UserWindowsMediaPlayer thread %x sees button home event",
    u"UserWindowsMediaPlayer thread %x sees button page down event",
    u"UserWindowsMediaPlayer thread %x sees button page up event",
    nullptr,
    u"UserWindowsMediaPlayer thread %x sees MEDIA_PLAYER_MEDIA_COLLECTION_CHANGE event",
};

// A null root counts as not being on the category, so the Stop and Pause handlers never reach
// their p_pRoot calls without a library.
bool OnNowPlayingCategory(CMusicLibrary* p_pRoot) {
  return p_pRoot != nullptr && p_pRoot->GetCurrentLine() == kNowPlayingCategory;
}

// The player's controls; the failed call's HRESULT, or E_POINTER without a player or controls.
HRESULT GetControls(IWMPPlayer4* p_pPlayer, ComPtr<IWMPControls>& p_spControls) {
  if (p_pPlayer == nullptr) {
    return E_POINTER;
  }
  if (const HRESULT l_hr = p_pPlayer->get_controls(p_spControls.put()); FAILED(l_hr)) {
    return l_hr;
  }
  // A get_controls call that succeeds but returns no object still yields E_POINTER, so callers can
  // use the controls without checking for null.
  return p_spControls ? S_OK : E_POINTER;
}

HRESULT CallControls(IWMPPlayer4* p_pPlayer, HRESULT (IWMPControls::*p_Method)()) {
  ComPtr<IWMPControls> l_spControls;
  const HRESULT l_hr = GetControls(p_pPlayer, l_spControls);
  // The member pointer names any no-argument IWMPControls method, such as &IWMPControls::stop.
  // When the controls cannot be had, their failure is returned and no method runs.
  return FAILED(l_hr) ? l_hr : (l_spControls.get()->*p_Method)();
}

HRESULT ReadPlayState(IWMPPlayer4* p_pPlayer, WMPPlayState& p_nState) {
  // On E_POINTER the state is left as the caller set it.
  return p_pPlayer != nullptr ? p_pPlayer->get_playState(&p_nState) : E_POINTER;
}

// The transport buttons act only while the player plays.
HRESULT TransportWhilePlaying(IWMPPlayer4* p_pPlayer, HRESULT (IWMPControls::*p_Method)()) {
  ComPtr<IWMPControls> l_spControls;
  if (const HRESULT l_hr = GetControls(p_pPlayer, l_spControls); FAILED(l_hr)) {
    return l_hr;
  }
  WMPPlayState l_nState = wmppsUndefined;
  // A failed state read, or any state other than playing, is not an error here. The function
  // returns 1 instead, which differs from S_OK, so OnTransport answers with the filler page.
  if (FAILED(p_pPlayer->get_playState(&l_nState)) || l_nState != wmppsPlaying) {
    return 1;
  }
  return (l_spControls.get()->*p_Method)();
}

}  // namespace

void ProcessOkButton(CMusicLibrary* p_pRoot, SessionLoopState& p_State) {
  // A null root, or an Ok that reports kOkNoNewPage, queues no page at all, not even the filler.
  if (p_pRoot == nullptr || p_pRoot->OnButtonOk() == kOkNoNewPage) {
    return;
  }
  p_State.m_Page =
      MenuOrNowPlayingPage(ReadMenuView(*p_pRoot), ScreenType::Ok, UpdateMode::FullRedrawIn);
  // The menu counts as shown only when the page built was the menu page, not the now-playing page.
  if (!g_bCurrentlyPlayingDisplayed) {
    p_State.m_bMenuShown = true;
  }
}

HRESULT ProcessPlayButton(IWMPPlayer4* p_pPlayer, CMusicLibrary* p_pRoot,
                          SessionLoopState& p_State) {
  WMPPlayState l_nState = wmppsUndefined;
  HRESULT l_hr = ReadPlayState(p_pPlayer, l_nState);
  if (FAILED(l_hr)) {
    return l_hr;
  }
  // The menu is in charge when it was the last thing shown and neither the now-playing view nor
  // the player's screen has taken over. Play then acts on the menu's selection.
  const bool l_bMenuInCharge =
      p_State.m_bMenuShown && !g_bCurrentlyPlayingDisplayed && !g_bPlayerScreenShown;
  // Plays the menu's selection; the now-playing category's lines mark its view as shown.
  const auto l_PlaySelection = [&] {
    // When the selection does not play, m_bMenuShown is left as it was, which makes OnPlay answer
    // with the filler page.
    if (p_pRoot == nullptr || !p_pRoot->OnButtonPlay()) {
      return false;
    }
    if (OnNowPlayingCategory(p_pRoot)) {
      ReadMenuView(*p_pRoot);
    }
    p_State.m_bMenuShown = false;
    return true;
  };
  // Trace for a paused player that shows the player's screen with the root on another category:
  // the menu is not in charge, OnNowPlayingCategory is false, and the player resumes through
  // play().
  if (l_nState == wmppsPaused) {
    if (l_bMenuInCharge) {
      l_PlaySelection();
    } else if (!OnNowPlayingCategory(p_pRoot) || !l_PlaySelection()) {
      ComPtr<IWMPControls> l_spControls;
      l_hr = GetControls(p_pPlayer, l_spControls);
      if (SUCCEEDED(l_hr)) {
        // The resume gives the display to the player even when it fails: the next Play
        // resumes again rather than playing the menu's selection.
        l_hr = l_spControls->play();
        p_State.m_bMenuShown = false;
      }
    }
  } else if (!l_bMenuInCharge) {
    // When the player is not paused and the menu is not in charge, Play simply starts the player,
    // for example when stopped with the now-playing view shown.
    l_hr = CallControls(p_pPlayer, &IWMPControls::play);
  } else if (l_nState == wmppsPlaying && OnNowPlayingCategory(p_pRoot)) {
    // Play on the now-playing category while it plays shows what plays.
    p_State.m_Page = NowPlayingPageFromMenu(ReadMenuView(*p_pRoot));
    l_hr = S_OK;
  } else {
    // With the menu in charge in any other state, the selection plays, and l_hr keeps the state
    // read's result.
    l_PlaySelection();
  }
  return l_hr;
}

HRESULT ProcessStopButton(IWMPPlayer4* p_pPlayer, CMusicLibrary* p_pRoot,
                          SessionLoopState& p_State) {
  // Stop is sent whatever the play state.
  const HRESULT l_hr = CallControls(p_pPlayer, &IWMPControls::stop);
  if (SUCCEEDED(l_hr)) {
    p_State.m_bPaused = false;
    g_Logger->Log(LOG_TO_FILE, u"Player Stopped");
  }
  // Stopping while the now-playing view is shown steps the tree back one level and clears the
  // global flag. No page is built here, and m_bMenuShown is not changed.
  if (OnNowPlayingCategory(p_pRoot) && g_bCurrentlyPlayingDisplayed) {
    p_pRoot->OnButtonLeft(nullptr);
    g_bCurrentlyPlayingDisplayed = false;
  }
  if (FAILED(l_hr)) {
    g_Logger->Log(LOG_TO_FILE, u"ProcessStopButton Error = %x", l_hr);
  }
  return l_hr;
}

HRESULT ProcessPauseButton(IWMPPlayer4* p_pPlayer, CMusicLibrary* p_pRoot,
                           SessionLoopState& p_State) {
  WMPPlayState l_nState = wmppsUndefined;
  HRESULT l_hr = ReadPlayState(p_pPlayer, l_nState);
  // Pause acts only while playing. Otherwise m_bPaused keeps its earlier value, so pressing Pause
  // again while paused still reaches the branch below.
  if (SUCCEEDED(l_hr) && l_nState == wmppsPlaying) {
    l_hr = CallControls(p_pPlayer, &IWMPControls::pause);
    if (SUCCEEDED(l_hr)) {
      p_State.m_bPaused = true;
      g_Logger->Log(LOG_TO_FILE, u"Player Paused");
    }
  }
  if (OnNowPlayingCategory(p_pRoot) && !g_bCurrentlyPlayingDisplayed && p_State.m_bPaused) {
    // Reading the now-playing node's lines marks its view as shown; the filler page answers.
    p_pRoot->OnButtonOk();
    ReadMenuView(*p_pRoot);
    p_State.m_Page = FillerPage();
  }
  if (FAILED(l_hr)) {
    g_Logger->Log(LOG_TO_FILE, u"ProcessPauseButton Error = %x", l_hr);
  }
  return l_hr;
}

void ProcessHomeButton(CMusicLibrary* p_pRoot, SessionLoopState& p_State) {
  if (p_pRoot == nullptr) {
    return;
  }
  // Home always returns to the root, drops the now-playing view and marks the menu as shown, so a
  // later Play acts on the menu's selection.
  p_pRoot->ResetToRoot();
  g_bCurrentlyPlayingDisplayed = false;
  p_State.m_Page = MenuPage(ReadMenuView(*p_pRoot), ScreenType::Home, UpdateMode::FullRedraw);
  MarkAutoHomeSeen();
  p_State.m_bMenuShown = true;
}

void ProcessPowerButton(CMusicLibrary* p_pRoot, SessionLoopState& p_State) {
  if (p_pRoot == nullptr) {
    return;
  }
  // The cursor goes back where Ok will act, on the root's current line.
  p_State.m_Page =
      MenuOrNowPlayingPage(ReadMenuView(*p_pRoot), ScreenType::Unset, UpdateMode::FullRedraw);
}

// The four transport buttons share TransportWhilePlaying and differ only in the IWMPControls
// method they call.
HRESULT ProcessPrevButton(IWMPPlayer4* p_pPlayer) {
  return TransportWhilePlaying(p_pPlayer, &IWMPControls::previous);
}
HRESULT ProcessNextButton(IWMPPlayer4* p_pPlayer) {
  return TransportWhilePlaying(p_pPlayer, &IWMPControls::next);
}
HRESULT ProcessRewindButton(IWMPPlayer4* p_pPlayer) {
  return TransportWhilePlaying(p_pPlayer, &IWMPControls::fastReverse);
}
HRESULT ProcessFastForwardButton(IWMPPlayer4* p_pPlayer) {
  return TransportWhilePlaying(p_pPlayer, &IWMPControls::fastForward);
}

// The player and server pointers are taken by value and moved in, so the loop holds its own
// references to them.
CSessionWaitLoop::CSessionWaitLoop(const CSessionEvents& p_Events, ComPtr<IWMPPlayer4> p_spPlayer,
                                   CMusicLibrary* p_pRoot, ComPtr<IWMPProxy> p_pProxy,
                                   const platform::Event& p_hOutput)
    : m_Events(p_Events),
      m_spPlayer(std::move(p_spPlayer)),
      m_pRoot(p_pRoot),
      m_pProxy(std::move(p_pProxy)),
      m_hOutput(p_hOutput) {}

void CSessionWaitLoop::Run() {
  while (RunPass()) {
  }
}

bool CSessionWaitLoop::RunPass() {
  // Cleared at the start of every pass, so a request to leave now-playing from an earlier pass is
  // never applied twice.
  m_State.m_bLeaveNowPlaying = false;
  std::array<platform::ObjectRef, kSessionWaitEventCount> l_Objects;
  for (std::size_t l_nIndex = 0; l_nIndex < kSessionWaitEventCount; ++l_nIndex) {
    l_Objects[l_nIndex] = m_Events.m_hWaitEvents[l_nIndex].Ref();
  }
  // A full waiter table is a moment's want: the wait is tried again.
  const platform::WaitResult l_Result = WaitRetryingResources(
      [&l_Objects] {
        return platform::MsgWaitForMultipleObjects(l_Objects, false, platform::kInfinite,
                                                   QS_ALLINPUT);
      },
      u"UserWindowsMediaPlayer");
  // Any result other than a signalled handle or input ends the loop.
  if (l_Result.status != platform::WaitStatus::Signalled) {
    // The handles are unusable: waiting again would fail at once, for ever.
    g_Logger->Log(LOG_WRITTEN_TO_FILE, u"UserWindowsMediaPlayer thread %x wait fails with error %d",
                  platform::CurrentThreadId(), l_Result.error);
    return false;
  }
  try {
    // Indexes past the last event mean the wait returned for queued window messages because of
    // QS_ALLINPUT, so they are dispatched instead of acted on.
    if (l_Result.index < kSessionWaitEventCount) {
      Act(l_Result.index);
    } else {
      platform::DispatchQueuedMessages();
    }
    EndPass();
  } catch (const std::bad_alloc&) {
    m_State.m_Page.reset();
    g_Logger->Log(LOG_WRITTEN_TO_FILE,
                  u"UserWindowsMediaPlayer thread %x skips its page for lack of memory",
                  platform::CurrentThreadId());
  }
  // m_bRun turns false only on the terminate event.
  return m_bRun;
}

void CSessionWaitLoop::EndPass() {
  // The flag is cleared before the page is appended, so AppendDeviceOutput sees the now-playing
  // view as already left.
  if (m_State.m_bLeaveNowPlaying) {
    g_bCurrentlyPlayingDisplayed = false;
    m_State.m_bMenuShown = true;
  }
  if (m_State.m_Page) {
    AppendDeviceOutput(std::move(*m_State.m_Page), g_bCurrentlyPlayingDisplayed);
    m_State.m_Page.reset();
    // The output event is set only when a page was actually appended.
    m_hOutput.Set();
  }
}

void CSessionWaitLoop::OnMove(std::int32_t (CMusicLibrary::*p_Move)(), ScreenType p_nScreenType,
                              UpdateMode p_nScrollMode) {
  if (m_pRoot == nullptr) {
    return;
  }
  const std::int32_t l_nResult = (m_pRoot->*p_Move)();
  UpdateMode l_nMode = UpdateMode::PlayStateOnly;
  // Mapping: kMoveWindow uses the caller's scroll mode (NewTopLine for Up, NewBottomLine for
  // Down), kMoveCursor gives CursorMove, and kMoveScrollOrWrap gives RewriteLines. Any other
  // result gives PlayStateOnly, and that page is still sent.
  switch (l_nResult) {
    case kMoveWindow:
      l_nMode = p_nScrollMode;
      break;
    case kMoveCursor:
      l_nMode = UpdateMode::CursorMove;
      break;
    case kMoveScrollOrWrap:
      l_nMode = UpdateMode::RewriteLines;
      break;
    default:
      break;
  }
  m_State.m_Page = MenuPage(ReadMenuView(*m_pRoot), p_nScreenType, l_nMode);
  // Only a move that changed the display leaves the now-playing view.
  m_State.m_bLeaveNowPlaying = l_nMode != UpdateMode::PlayStateOnly;
}

void CSessionWaitLoop::OnPageMove(std::int32_t (CMusicLibrary::*p_Move)(),
                                  ScreenType p_nScreenType) {
  if (m_pRoot == nullptr) {
    return;
  }
  const std::int32_t l_nResult = (m_pRoot->*p_Move)();
  // A page move that moved nothing answers with the filler page and keeps the now-playing view.
  if (l_nResult == kMoveNothing) {
    m_State.m_Page = FillerPage();
    return;
  }
  m_State.m_Page =
      MenuPage(ReadMenuView(*m_pRoot), p_nScreenType,
               l_nResult == kMoveWindow ? UpdateMode::RewriteLines : UpdateMode::CursorMove);
  m_State.m_bLeaveNowPlaying = true;
}

void CSessionWaitLoop::OnLeft() {
  if (m_pRoot == nullptr) {
    return;
  }
  const bool l_bLeft = m_pRoot->OnButtonLeft(nullptr);
  // A Left that stepped back nowhere still sends the menu page, but only updates the play state
  // and keeps the now-playing view.
  m_State.m_Page = MenuPage(ReadMenuView(*m_pRoot), ScreenType::Left,
                            l_bLeft ? UpdateMode::FullRedrawOut : UpdateMode::PlayStateOnly);
  m_State.m_bLeaveNowPlaying = l_bLeft;
}

// The list page leaves now playing.
void CSessionWaitLoop::ShowMenuOrNowPlaying(const MenuView& p_View, ScreenType p_nScreenType,
                                            UpdateMode p_nUpdateMode) {
  m_State.m_Page = MenuOrNowPlayingPage(p_View, p_nScreenType, p_nUpdateMode);
  // The now-playing page keeps the now-playing view, while the menu page leaves it.
  m_State.m_bLeaveNowPlaying = !g_bCurrentlyPlayingDisplayed;
}

void CSessionWaitLoop::OnRight() {
  if (m_pRoot == nullptr) {
    return;
  }
  // A Right that opened nothing answers with the filler page.
  if (!m_pRoot->OnButtonRight(nullptr)) {
    m_State.m_Page = FillerPage();
    return;
  }
  ShowMenuOrNowPlaying(ReadMenuView(*m_pRoot), ScreenType::Right, UpdateMode::FullRedrawIn);
}

void CSessionWaitLoop::OnPlay() {
  const HRESULT l_hr = ProcessPlayButton(m_spPlayer.get(), m_pRoot, m_State);
  // The filler page is sent when ProcessPlayButton built no page and either returned anything but
  // S_OK or left the menu shown.
  if (!m_State.m_Page && (l_hr != S_OK || m_State.m_bMenuShown)) {
    m_State.m_Page = FillerPage();
  }
}

void CSessionWaitLoop::OnTransport(HRESULT (*p_Action)(IWMPPlayer4*)) {
  // A transport action that returns S_OK sends no page, because the player's own events update the
  // display.
  if (p_Action(m_spPlayer.get()) != S_OK) {
    m_State.m_Page = FillerPage();
  }
}

void CSessionWaitLoop::OnRefresh() {
  if (m_pRoot == nullptr) {
    return;
  }
  // The page carries the lines read before the now-playing node reloads its track.
  const MenuView l_View = ReadMenuView(*m_pRoot);
  if (CNowPlayingList* l_pNowPlaying = m_pRoot->GetNowPlayingList()) {
    l_pNowPlaying->OnTrackChanged();
  }
  ShowMenuOrNowPlaying(l_View, ScreenType::Refresh, UpdateMode::FullRedraw);
}

// The session's own server sets the event whether or not the session is at the console: the
// deletion waits with the session's other records, which the session applies when the listener
// wakes it for them, at the console.
void CSessionWaitLoop::OnAlbumDeleted() {
  // The removal is queued as one of this session's records, and the service event then wakes the
  // listener to apply it.
  AppendMediaPlayerEvent(std::make_unique<CMediaCollectionAttributeStringRemoved>(
                             _WMPOCXEvents::MediaCollectionAttributeStringRemoved::dispid,
                             u"WM/AlbumTitle", u"WM/AlbumTitle"),
                         m_Events.m_dwSessionId);
  SetServiceEvent(ServiceEvent::MediaPlayerEvent);
}

void CSessionWaitLoop::ProcessRecords() {
  // The records are processed for this session's id with the loop's player, tree and server.
  ProcessMediaPlayerEvent(m_spPlayer, m_pRoot, m_pProxy, m_Events.m_dwSessionId);
}

void CSessionWaitLoop::Act(std::size_t p_nWaitIndex) {
  // The thread id is passed even for the terminate text, which has no placeholder for it.
  if (const char16_t* l_szLog = kActionLogs[p_nWaitIndex]) {
    g_Logger->Log(LOG_TO_FILE, l_szLog, platform::CurrentThreadId());
  }
  switch (p_nWaitIndex) {
    case kWaitTerminate:
      m_bRun = false;
      break;
    case kWaitUp:
      OnMove(&CMusicLibrary::OnButtonUp, ScreenType::Up, UpdateMode::NewTopLine);
      break;
    case kWaitDown:
      OnMove(&CMusicLibrary::OnButtonDown, ScreenType::Down, UpdateMode::NewBottomLine);
      break;
    case kWaitLeft:
      OnLeft();
      break;
    case kWaitRight:
      OnRight();
      break;
    case kWaitOk:
      ProcessOkButton(m_pRoot, m_State);
      break;
    case kWaitPlay:
      OnPlay();
      break;
    case kWaitPause:
      ProcessPauseButton(m_spPlayer.get(), m_pRoot, m_State);
      // Pause always takes the display away from the menu, whatever ProcessPauseButton did.
      m_State.m_bMenuShown = false;
      break;
    case kWaitStop:
      ProcessStopButton(m_spPlayer.get(), m_pRoot, m_State);
      break;
    case kWaitPower:
      ProcessPowerButton(m_pRoot, m_State);
      break;
    case kWaitMediaPlayerEvent:
    // Both wait indexes run the same record processing.
    case kWaitMediaCollectionChange:
      // A media collection change is one of the session's records.
      ProcessRecords();
      break;
    case kWaitRefreshScreen:
      OnRefresh();
      break;
    case kWaitPrev:
      OnTransport(ProcessPrevButton);
      break;
    case kWaitNext:
      OnTransport(ProcessNextButton);
      break;
    case kWaitRewind:
      OnTransport(ProcessRewindButton);
      break;
    case kWaitFastForward:
      OnTransport(ProcessFastForwardButton);
      break;
    case kWaitPageDown:
      OnPageMove(&CMusicLibrary::OnPageDown, ScreenType::PageDown);
      break;
    case kWaitPageUp:
      OnPageMove(&CMusicLibrary::OnPageUp, ScreenType::PageUp);
      break;
    case kWaitHome:
      ProcessHomeButton(m_pRoot, m_State);
      break;
    case kWaitPagesDown:
      OnPageMove(&CMusicLibrary::OnPagesDown, ScreenType::PageDown);
      break;
    case kWaitPagesUp:
      OnPageMove(&CMusicLibrary::OnPagesUp, ScreenType::PageUp);
      break;
    case kWaitAlbumDeleted:
      OnAlbumDeleted();
      break;
    default:
      // The user logoff only logs.
      break;
  }
}
