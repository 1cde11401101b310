#pragma once

// The display pages that a session's thread builds, for its buttons and for the player's event
// records: one builder for each kind of page. The builders only build; the caller queues the
// page and keeps its own flags.

#include <cstdint>

#include "common/DeviceData.h"
#include "platform/base/Bstr.h"
#include "service/menu/MusicLibrary.h"

// What the menu shows: its title and visible lines, and where its cursor stands.
struct MenuView {
  _bstr_t m_bstrTitle;
  DisplayLines m_Lines;
  std::int32_t m_nScreenLine = 0;    // the selected row
  std::int32_t m_nCategoryLine = 0;  // the cursor's index in the whole list
  std::int32_t m_nMaxLines = 0;      // the entries of the list
};

// Reads the lines before the numbers: reading the now-playing node's lines reads the player and
// marks the track as shown.
MenuView ReadMenuView(CMusicLibrary& p_Root);

// Which of the view's list numbers a menu page carries besides its selected row.
enum class ListNumbers { RowOnly, Total, PositionAndTotal };

// The view's title and lines, its selected row and the numbers asked for, the screen type and
// the update mode.
CDeviceData MenuPage(const MenuView& p_View, ScreenType p_nScreenType, UpdateMode p_nUpdateMode,
                     ListNumbers p_Numbers = ListNumbers::PositionAndTotal);

// The player-status page that the menu's now-playing node shows: its title and lines, with the
// session's play state, duration and elapsed seconds. Not playing nor paused, it redraws whole
// with the cursor off the list.
CDeviceData NowPlayingPageFromMenu(const MenuView& p_View);

// The now-playing page while the display shows the track, else the menu page.
CDeviceData MenuOrNowPlayingPage(const MenuView& p_View, ScreenType p_nScreenType,
                                 UpdateMode p_nUpdateMode);

// What a now-playing page shows of the player's current media.
struct MediaTexts {
  _bstr_t m_bstrName;
  _bstr_t m_bstrAuthor;
  _bstr_t m_bstrAlbum;
  _bstr_t m_bstrDuration;
};

// The player-status page of the current media: the localized "Now Playing" title and the name,
// author and album lines (an empty one as the unknown word when asked), with the elapsed seconds.
CDeviceData NowPlayingPageFromMedia(const MediaTexts& p_Texts, std::int32_t p_nPlayState,
                                    bool p_bUnknownForEmpty);

// A player-status page with the play state alone.
CDeviceData PlayerStatusPage(std::int32_t p_nPlayState);

// The page that redraws nothing, so that the display answers a button that changed nothing.
CDeviceData FillerPage();
