// The second build's tray asks Drennick through its request events, and says why when it may not.

#include <gtest/gtest.h>

#include "common/tests/support/LogRecorder.h"
#include "platform/kernel/Wait.h"
#include "platform/user/Window.h"
#include "tray/ProxyClient.h"
#include "tray/tests/OtherUsersEvent.h"

namespace {

TEST(ProxyClient, ARequestEventWhoseListRefusesTheTrayIsLoggedAndNotSet) {
  // Drennick's window is there, so the tray starts no Drennick of its own.
  platform::RegisterClass(u"DRENNICK", platform::DefWindowProc);
  const HWND l_hProxy = platform::CreateWindow(u"DRENNICK", u"Drennick", 0);
  ASSERT_NE(l_hProxy, 0u);
  const platform::Event l_Stop = tray_test::MakeOtherUsersEvent(u"WMP_STOP_SERVICE");
  ASSERT_TRUE(l_Stop);

  const LogRecorder l_Log;
  RequestProxyStop();
  EXPECT_TRUE(l_Log.Contains(u"RequestProxy CreateEvent for WMP_STOP_SERVICE fails with error 5"));
  EXPECT_EQ(platform::WaitForObject(l_Stop.Ref(), platform::Timeout(0)).status,
            platform::WaitStatus::TimedOut);
  platform::DestroyWindow(l_hProxy);
}

}  // namespace
