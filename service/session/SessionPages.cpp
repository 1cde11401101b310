/*
 * Builds the CDeviceData pages that a session's thread queues for the display. Menu pages come
 * from a MenuView snapshot of the music library. Now-playing status pages come from that snapshot
 * or from the player's media texts. Bare play-state and filler pages need neither. The menu
 * builders take the MenuView that ReadMenuView returned, and the now-playing builders also read
 * the session-wide duration, play state and elapsed seconds, so those must be current when the
 * page is built.
 */
#include "service/session/SessionPages.h"

#include <utility>

#include "common/MenuTexts.h"
#include "platform/player/PlayerInterfaces.h"
#include "service/menu/CurrentTrack.h"
#include "service/session/EventProcessing.h"

namespace {

// A now-playing page's lines: name, author and album.
constexpr std::int32_t kNowPlayingLines = 3;
// The selected row that puts the cursor off the now-playing lines.
constexpr std::int32_t kNotPlayingSelectedLine = 7;

// Both menu-based builders start from this page, so the title and the visible lines are set the
// same way for the menu and now-playing views.
CDeviceData PageWithLines(const MenuView& p_View) {
  CDeviceData l_Page;
  l_Page.SetTitle(p_View.m_bstrTitle);
  l_Page.SetLines(p_View.m_Lines);
  return l_Page;
}

_bstr_t OrUnknown(const _bstr_t& p_bstrText) {
  // Only a zero-length text is replaced by the localized unknown-entry word; any other text, even
  // blank spaces, passes unchanged.
  return p_bstrText.length() == 0 ? Localized(g_UnknownEntryText) : p_bstrText;
}

}  // namespace

MenuView ReadMenuView(CMusicLibrary& p_Root) {
  MenuView l_View;
  p_Root.GetDisplayLines(l_View.m_bstrTitle, l_View.m_Lines);
  l_View.m_nScreenLine = p_Root.GetCurrentScreenLine();
  l_View.m_nCategoryLine = p_Root.GetCurrentCategoryLine();
  l_View.m_nMaxLines = p_Root.GetCategoryMaxLines();
  return l_View;
}

CDeviceData MenuPage(const MenuView& p_View, ScreenType p_nScreenType, UpdateMode p_nUpdateMode,
                     ListNumbers p_Numbers) {
  CDeviceData l_Page = PageWithLines(p_View);
  l_Page.SetScreenType(p_nScreenType);
  l_Page.SetUpdateMode(p_nUpdateMode);
  l_Page.SetSelectedLine(p_View.m_nScreenLine);
  // For example, RowOnly sets neither number, Total sets only the list's entry count, and
  // PositionAndTotal (the default) sets both the cursor's index and the entry count.
  if (p_Numbers == ListNumbers::PositionAndTotal) {
    l_Page.SetPosition(p_View.m_nCategoryLine);
  }
  if (p_Numbers != ListNumbers::RowOnly) {
    l_Page.SetTotal(p_View.m_nMaxLines);
  }
  return l_Page;
}

CDeviceData NowPlayingPageFromMenu(const MenuView& p_View) {
  CDeviceData l_Page = PageWithLines(p_View);
  // The duration comes from the session-wide current-duration value, not from the view.
  l_Page.SetDuration(g_bstrCurrentDuration.Get());
  l_Page.SetScreenType(ScreenType::PlayerStatus);
  const std::int32_t l_nState = g_nSessionPlayState;
  l_Page.SetPlayState(l_nState);
  // Any state other than paused or playing, such as stopped, redraws the whole screen. Paused or
  // playing only updates the play state and leaves the selected line unset.
  if (l_nState != wmppsPaused && l_nState != wmppsPlaying) {
    l_Page.SetUpdateMode(UpdateMode::FullRedraw);
    l_Page.SetSelectedLine(kNotPlayingSelectedLine);
  } else {
    l_Page.SetUpdateMode(UpdateMode::PlayStateOnly);
  }
  // The total is fixed at the three now-playing lines, whatever the number of lines in the view.
  l_Page.SetTotal(kNowPlayingLines);
  l_Page.SetElapsedTime(g_nElapsedSeconds);
  return l_Page;
}

CDeviceData MenuOrNowPlayingPage(const MenuView& p_View, ScreenType p_nScreenType,
                                 UpdateMode p_nUpdateMode) {
  // The global flag is read at call time, so a handler that clears it first gets the menu page.
  return g_bCurrentlyPlayingDisplayed ? NowPlayingPageFromMenu(p_View)
                                      : MenuPage(p_View, p_nScreenType, p_nUpdateMode);
}

CDeviceData NowPlayingPageFromMedia(const MediaTexts& p_Texts, std::int32_t p_nPlayState,
                                    bool p_bUnknownForEmpty) {
  CDeviceData l_Page;
  l_Page.SetTitle(Localized(g_CategoryTexts[kCategoryNowPlaying]));
  for (const _bstr_t* l_pLine :
       {&p_Texts.m_bstrName, &p_Texts.m_bstrAuthor, &p_Texts.m_bstrAlbum}) {
    // With p_bUnknownForEmpty false, an empty name, author or album line goes to the display
    // empty.
    l_Page.AddLine(p_bUnknownForEmpty ? OrUnknown(*l_pLine) : *l_pLine);
  }
  l_Page.SetDuration(p_Texts.m_bstrDuration);
  l_Page.SetScreenType(ScreenType::PlayerStatus);
  l_Page.SetPlayState(p_nPlayState);
  l_Page.SetTotal(kNowPlayingLines);
  l_Page.SetElapsedTime(g_nElapsedSeconds);
  return l_Page;
}

CDeviceData PlayerStatusPage(std::int32_t p_nPlayState) {
  CDeviceData l_Page;
  l_Page.SetScreenType(ScreenType::PlayerStatus);
  l_Page.SetPlayState(p_nPlayState);
  return l_Page;
}

CDeviceData FillerPage() {
  CDeviceData l_Page;
  l_Page.SetUpdateMode(UpdateMode::PlayStateOnly);
  return l_Page;
}
