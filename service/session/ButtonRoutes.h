#pragma once

// A routed signal's numberings inside the service, and the one table that joins them: the
// service's event that the session listener waits on, the code by which the listener passes it
// to a control block, and the wait index of the session's event that the block then sets. The
// session's event bears the service event's name followed by the session id.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/ObjectNames.h"

// The codes that CUserControlBlock::SignalButton takes: a numbering of their own, distinct from
// the remote's report codes and from the wait indices.
enum ButtonCode : std::uint32_t {
  kButtonUp = 1,
  kButtonDown = 2,
  kButtonLeft = 3,
  kButtonRight = 4,
  kButtonOk = 5,
  kButtonPlay = 6,
  kButtonPause = 7,
  kButtonStop = 8,
  kButtonPrev = 9,
  kButtonNext = 10,
  kButtonRewind = 11,
  kButtonFastForward = 12,
  kButtonPageDown = 13,
  kButtonPageUp = 14,
  kButtonHome = 15,
  kButtonPagesDown = 16,
  kButtonPagesUp = 17,
  kButtonPower = 18,
  kButtonMediaPlayerEvent = 19,
  kButtonRefreshScreen = 20,
  kButtonAlbumDeleted = 21,
  kButtonMediaCollectionChange = 22,
};

// The session thread's wait indices; the order is the wait's priority.
enum SessionWaitIndex : std::size_t {
  kWaitTerminate = 0,
  kWaitUp = 1,
  kWaitDown = 2,
  kWaitLeft = 3,
  kWaitRight = 4,
  kWaitOk = 5,
  kWaitPlay = 6,
  kWaitPause = 7,
  kWaitStop = 8,
  kWaitPower = 9,
  kWaitMediaPlayerEvent = 10,
  kWaitUserLogoff = 11,
  kWaitRefreshScreen = 12,
  kWaitPrev = 13,
  kWaitNext = 14,
  kWaitRewind = 15,
  kWaitFastForward = 16,
  kWaitPageDown = 17,
  kWaitPageUp = 18,
  kWaitHome = 19,
  kWaitPagesDown = 20,
  kWaitPagesUp = 21,
  kWaitAlbumDeleted = 22,
  kWaitMediaCollectionChange = 23,
  kSessionWaitEventCount = 24,
};

struct CButtonRoute {
  const char16_t* m_szEventName;
  ButtonCode m_nButton;
  SessionWaitIndex m_nWait;
};

// By button code.
inline constexpr std::array<CButtonRoute, kButtonMediaCollectionChange> kButtonRoutes = {{
    {u"RemoteButtonUp", kButtonUp, kWaitUp},
    {u"RemoteButtonDown", kButtonDown, kWaitDown},
    {u"RemoteButtonLeft", kButtonLeft, kWaitLeft},
    {u"RemoteButtonRight", kButtonRight, kWaitRight},
    {u"RemoteButtonOk", kButtonOk, kWaitOk},
    {u"RemoteButtonPlay", kButtonPlay, kWaitPlay},
    {u"RemoteButtonPause", kButtonPause, kWaitPause},
    {u"RemoteButtonStop", kButtonStop, kWaitStop},
    {u"RemoteButtonPrev", kButtonPrev, kWaitPrev},
    {u"RemoteButtonNext", kButtonNext, kWaitNext},
    {u"RemoteButtonRewind", kButtonRewind, kWaitRewind},
    {u"RemoteButtonFastForward", kButtonFastForward, kWaitFastForward},
    {u"RemoteButtonPageDown", kButtonPageDown, kWaitPageDown},
    {u"RemoteButtonPageUp", kButtonPageUp, kWaitPageUp},
    {u"RemoteButtonHome", kButtonHome, kWaitHome},
    {u"RemoteButtonPagesDown", kButtonPagesDown, kWaitPagesDown},
    {u"RemoteButtonPagesUp", kButtonPagesUp, kWaitPagesUp},
    {u"RemoteButtonPower", kButtonPower, kWaitPower},
    {u"RemoteMediaPlayerEvent", kButtonMediaPlayerEvent, kWaitMediaPlayerEvent},
    {u"RefreshScreen", kButtonRefreshScreen, kWaitRefreshScreen},
    {kAlbumDeletedEvent, kButtonAlbumDeleted, kWaitAlbumDeleted},
    {u"OnMediaCollectionChange", kButtonMediaCollectionChange, kWaitMediaCollectionChange},
}};

// The row of a code from 1 to 22.
constexpr const CButtonRoute& ButtonRoute(ButtonCode p_nButton) {
  return kButtonRoutes[p_nButton - 1];
}

// The rows go by code, and each has a wait of its own, neither the terminate nor the logoff one.
static_assert(
    [] {
      std::array<bool, kSessionWaitEventCount> l_bTaken{};
      l_bTaken[kWaitTerminate] = true;
      l_bTaken[kWaitUserLogoff] = true;
      for (std::size_t l_nRow = 0; l_nRow < kButtonRoutes.size(); ++l_nRow) {
        const CButtonRoute& l_Route = kButtonRoutes[l_nRow];
        if (l_Route.m_nButton != l_nRow + 1 || l_bTaken[l_Route.m_nWait]) {
          return false;
        }
        l_bTaken[l_Route.m_nWait] = true;
      }
      return true;
    }(),
    "one row per code and per wait");
