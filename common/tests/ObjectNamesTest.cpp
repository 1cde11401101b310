#include "common/ObjectNames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The names are what programs of either build, and of earlier versions, open: their texts are
// fixed, and so is the session's decimal suffix.
TEST(ObjectNames, ASessionsNameIsItsBaseFollowedByTheSessionInDecimal) {
  struct Case {
    std::u16string_view m_Base;
    std::uint32_t m_dwSession;
    std::u16string_view m_Expected;
  };
  const Case kCases[] = {
      {kLogonInitializationCompleteEvent, 0, u"Global\\WTS_LOGON_INITIALIZATION_COMPLETE0"},
      {kServiceShutdownCompleteEvent, 1, u"Global\\WMP_SERVICE_SHUTDOWN_COMPLETE1"},
      {kAlbumDeletedEvent, 12, u"Global\\WMPAlbumDeletedEvent12"},
      {kAlbumPollEvent, 3, u"Global\\WMPAlbumPollEvent3"},
      {kServerTerminateEvent, 65536, u"Global\\WTS_SERVER_TERMINATE65536"},
      {kUserSessionLogoffEvent, 7, u"WTS_USER_SESSION_LOGOFF7"},
      {kTrayInUseMutex, 2, u"LOCAL_WMP_TRAY_IN_USE2"},
  };
  for (const Case& l_Case : kCases) {
    EXPECT_EQ(SessionObjectName(l_Case.m_Base, l_Case.m_dwSession), l_Case.m_Expected);
  }
}

}  // namespace
