/*
 * Turns one display page into LCD packets in a fixed order: play state, update mode, title, lines,
 * times, then an end-of-screen packet. Render records the play state before it checks whether the
 * display is awake, so the play-state globals follow playback even while the LCD sleeps. A Flags
 * value made for each call carries what the earlier steps decided (full redraw, entering the
 * player screen, times to show) to the later ones. Globals such as g_bPlayerScreenShown,
 * g_nLcdCursorRow and the auto-home state keep what the LCD shows between calls, so some packets
 * are sent only on a change.
 */
#include "service/device/PageRenderer.h"

#include <utility>
#include <vector>

#include "common/MenuTexts.h"
#include "common/ProgramLogger.h"
#include "platform/player/PlayerInterfaces.h"
#include "service/device/DisplayState.h"

namespace {

constexpr std::uint8_t kCommandAll = 12;
constexpr std::uint8_t kCommandTimesShown = 17;
constexpr std::uint8_t kCommandLeavePlayerScreen = 18;

enum Icon : std::uint8_t { kIconStopped = 0, kIconPlaying = 1, kIconPaused = 2, kIconBusy = 3 };

}  // namespace

PageRenderer::PageRenderer(LcdProtocol& p_Protocol, std::function<void()> p_RaiseHome)
    : m_Protocol(p_Protocol), m_RaiseHome(std::move(p_RaiseHome)) {}

bool PageRenderer::Render(const CDeviceData& p_Page) {
  const bool l_bPlayerState = p_Page.GetScreenType() == ScreenType::PlayerStatus;
  const std::int32_t l_nPlayState = p_Page.GetPlayState();
  // Transitioning is never stored, so the previous state stays the last settled one. The exchange
  // stores the new state and keeps the old one in one step; for example, Playing followed by
  // Paused leaves the previous state at Playing.
  if (l_bPlayerState && l_nPlayState != wmppsTransitioning) {
    g_Logger->Log(LOG_TO_FILE, u"Player state change to %d.", l_nPlayState);
    g_nPreviousDevicePlayState = g_nDevicePlayState.exchange(l_nPlayState);
  }
  // A sleeping display gets no packets, but the page still goes on to the simulator.
  if (!g_bDisplayAwake) {
    return true;
  }
  Flags l_Flags;
  // Only player-status pages run this step. Its false (an automatic return home, or media ended on
  // the player screen) drops the page before any text is sent.
  if (l_bPlayerState && !RenderPlayerState(p_Page, l_Flags)) {
    return false;
  }
  if (!RenderMode(p_Page, l_Flags)) {
    return false;
  }
  RenderTitle(p_Page, l_Flags);
  // This runs after RenderTitle, so the m_bFull set here rewrites every line but not the title.
  // The cursor packet goes only when the row changed.
  if (p_Page.GetUpdateMode() == UpdateMode::RewriteLines) {
    l_Flags.m_bFull = true;
    m_Protocol.SendLcdChoice(LcdTextLine::First);
    SendScrollBar(p_Page);
    if (g_nLcdCursorRow != p_Page.GetSelectedLine()) {
      g_nLcdCursorRow = p_Page.GetSelectedLine();
      m_Protocol.SendLcdCursorRow(p_Page.GetSelectedLine());
    }
  }
  RenderLines(p_Page, l_Flags);
  RenderTimes(p_Page, l_Flags);
  // The state is read from every page, not only player-status ones, so any page sent while
  // transitioning or ready ends without this packet.
  if (l_nPlayState != wmppsTransitioning && l_nPlayState != wmppsReady) {
    m_Protocol.SendLcdEndOfScreen();
  }
  return true;
}

void PageRenderer::OnConsoleSwitch() {
  // The exchange clears the flag and reports its old value, so one shown player screen gets at
  // most one leave command.
  if (g_bPlayerScreenShown.exchange(false)) {
    m_Protocol.SendLcdCommand(kCommandLeavePlayerScreen);
  }
}

// Playing and Paused redraw fully only when the player screen is not yet shown; later pages only
// change the icon. Playing asks for times on every page, Paused only on entry.
bool PageRenderer::RenderPlayerState(const CDeviceData& p_Page, Flags& p_Flags) {
  switch (p_Page.GetPlayState()) {
    case wmppsPlaying:
      p_Flags.m_bTimes = true;
      if (!g_bPlayerScreenShown) {
        p_Flags.m_bFull = p_Flags.m_bEntering = true;
        m_Protocol.SendLcdFullRedraw();
      }
      m_Protocol.SendLcdPlayStateIcon(kIconPlaying);
      g_bPlayerScreenShown = true;
      return true;
    case wmppsPaused:
      if (!g_bPlayerScreenShown) {
        p_Flags.m_bFull = p_Flags.m_bEntering = p_Flags.m_bTimes = true;
        m_Protocol.SendLcdFullRedraw();
      }
      m_Protocol.SendLcdPlayStateIcon(kIconPaused);
      g_bPlayerScreenShown = true;
      return true;
    case wmppsStopped:
      return RenderStopped();
    // On the player screen, media ended leaves that screen and drops the page. Off it, only the
    // icon changes.
    case wmppsMediaEnded:
      if (g_bPlayerScreenShown) {
        m_Protocol.SendLcdCommand(kCommandLeavePlayerScreen);
        g_bPlayerScreenShown = false;
        return false;
      }
      m_Protocol.SendLcdPlayStateIcon(kIconStopped);
      return true;
    case wmppsTransitioning:
      if (g_bPlayerScreenShown) {
        m_Protocol.SendLcdCommand(kCommandLeavePlayerScreen);
      }
      g_bPlayerScreenShown = false;
      m_Protocol.SendLcdPlayStateIcon(kIconBusy);
      return true;
    case wmppsReady:
      // Ready right after media ended counts as stopped. For example, after Playing, MediaEnded,
      // Ready, Render left previous = MediaEnded; here the state becomes Stopped with previous =
      // Ready, so RenderStopped raises the return home.
      if (g_nPreviousDevicePlayState == wmppsMediaEnded) {
        g_nDevicePlayState = wmppsStopped;
        g_nPreviousDevicePlayState = wmppsReady;
        return RenderStopped();
      }
      return true;
    default:
      return true;
  }
}

// The page goes on only while the player screen is not shown and the previous state is neither
// MediaEnded nor Ready. Otherwise the screen is left, the auto-home mark is set, Home is raised,
// and the page is dropped.
bool PageRenderer::RenderStopped() {
  m_Protocol.SendLcdPlayStateIcon(kIconStopped);
  const std::int32_t l_nPrevious = g_nPreviousDevicePlayState;
  if (!g_bPlayerScreenShown && l_nPrevious != wmppsMediaEnded && l_nPrevious != wmppsReady) {
    return true;
  }
  g_bPlayerScreenShown = false;
  // Marked before the event is set, so that the Home handler that it wakes sees the mark.
  g_nAutoHomeState = kAutoHomeRaised;
  m_RaiseHome();
  return false;
}

// Full-redraw modes reset the cursor and the scroll bar. OptionLine finishes the screen itself and
// returns false, so Render stops and the page skips the simulator. CursorMove only moves the
// cursor.
bool PageRenderer::RenderMode(const CDeviceData& p_Page, Flags& p_Flags) {
  const UpdateMode l_nMode = p_Page.GetUpdateMode();
  const std::int32_t l_nRow = p_Page.GetSelectedLine();
  if (l_nMode == UpdateMode::FullRedrawOut || l_nMode == UpdateMode::FullRedrawIn ||
      l_nMode == UpdateMode::FullRedraw) {
    p_Flags.m_bFull = true;
    m_Protocol.SendLcdFullRedraw();
    m_Protocol.SendLcdCursorRow(l_nRow);
    g_nLcdCursorRow = l_nRow;
    SendScrollBar(p_Page);
  } else if (l_nMode == UpdateMode::OptionLine) {
    // Only row 0 or 1 holds an option; a page without that line has no text to rewrite.
    const std::vector<_bstr_t> l_Lines = p_Page.GetLines();
    if ((l_nRow == 0 || l_nRow == 1) && l_nRow < static_cast<std::int32_t>(l_Lines.size())) {
      m_Protocol.SendLcdChoice(l_nRow == 0 ? LcdTextLine::First : LcdTextLine::Second);
      m_Protocol.SendLcdText(l_Lines[static_cast<std::size_t>(l_nRow)]);
    }
    if (g_nLcdCursorRow != l_nRow) {
      MoveCursor(l_nRow);
    }
    // The screen is ended here because Render returns at this step's false.
    m_Protocol.SendLcdEndOfScreen();
    return false;
  } else if (l_nMode == UpdateMode::CursorMove) {
    MoveCursor(l_nRow);
    SendScrollBar(p_Page);
  }
  return true;
}

// This sends only on a full redraw or on entering the player screen. When stopped, the stopped
// play mode goes only if the auto-home state was kAutoHomeSeen; the state resets to none either
// way, so one automatic return home marks one title at most.
void PageRenderer::RenderTitle(const CDeviceData& p_Page, const Flags& p_Flags) {
  if (!p_Flags.m_bFull && !p_Flags.m_bEntering) {
    return;
  }
  switch (g_nDevicePlayState) {
    case wmppsPlaying:
      m_Protocol.SendLcdPlayMode(kIconPlaying);
      break;
    case wmppsPaused:
      m_Protocol.SendLcdPlayMode(kIconPaused);
      break;
    case wmppsStopped:
      if (g_nAutoHomeState.exchange(kAutoHomeNone) == kAutoHomeSeen) {
        m_Protocol.SendLcdPlayMode(kIconStopped);
      }
      break;
    default:
      break;
  }
  m_Protocol.SendLcdText(p_Page.GetTitle());
}

// With m_bFull every line goes in order, and the first line is preceded by the all-command and an
// empty text on the player screen or on the console's now-playing display. Otherwise only
// NewBottomLine's last row (g_nLinesPerPage - 1, for example 3 of 4) or NewTopLine's first row is
// sent, each after the scroll bar. A page with fewer lines than that row sends nothing.
void PageRenderer::RenderLines(const CDeviceData& p_Page, const Flags& p_Flags) {
  const std::vector<_bstr_t> l_Lines = p_Page.GetLines();
  const UpdateMode l_nMode = p_Page.GetUpdateMode();
  const auto l_nLastRow = static_cast<std::size_t>(g_nLinesPerPage - 1);
  for (std::size_t l_nIndex = 0; l_nIndex < l_Lines.size(); ++l_nIndex) {
    if (p_Flags.m_bFull) {
      if (l_nIndex == 0 && (g_bPlayerScreenShown || g_bConsoleCurrentlyPlayingDisplayed)) {
        m_Protocol.SendLcdCommand(kCommandAll);
        m_Protocol.SendLcdEmptyText();
      }
      m_Protocol.SendLcdText(l_Lines[l_nIndex]);
    } else if (l_nMode == UpdateMode::NewBottomLine && l_nIndex == l_nLastRow) {
      SendScrollBar(p_Page);
      m_Protocol.SendLcdBottomLine(l_Lines[l_nIndex]);
    } else if (l_nMode == UpdateMode::NewTopLine && l_nIndex == 0) {
      SendScrollBar(p_Page);
      m_Protocol.SendLcdTopLine(l_Lines[l_nIndex]);
    }
  }
}

// Duration and position go whenever m_bTimes is set. The times-shown command is added only while
// the stored state is playing or paused.
void PageRenderer::RenderTimes(const CDeviceData& p_Page, const Flags& p_Flags) {
  if (!p_Flags.m_bTimes) {
    return;
  }
  m_Protocol.SendLcdDuration(p_Page.GetDuration());
  m_Protocol.SendLcdPosition(p_Page.GetElapsedTime());
  const std::int32_t l_nState = g_nDevicePlayState;
  if (l_nState == wmppsPlaying || l_nState == wmppsPaused) {
    m_Protocol.SendLcdCommand(kCommandTimesShown);
  }
}

void PageRenderer::SendScrollBar(const CDeviceData& p_Page) {
  // Sent only for a list longer than a page.
  m_Protocol.SendLcdScrollBar(p_Page.GetPosition(), p_Page.GetTotal());
}

// Keeps g_nLcdCursorRow equal to the LCD's row, so Render and RenderMode can skip unchanged cursor
// packets.
void PageRenderer::MoveCursor(std::int32_t p_nRow) {
  m_Protocol.SendLcdCursorMove(p_nRow);
  g_nLcdCursorRow = p_nRow;
}
