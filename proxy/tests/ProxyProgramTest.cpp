// Drennick's program in this process: it says why it cannot serve when its request events cannot
// be made.

#include <gtest/gtest.h>

#include "common/tests/support/LogRecorder.h"
#include "platform/user/ShellProcess.h"
#include "proxy/ProxyProgram.h"
#include "tray/tests/OtherUsersEvent.h"

namespace {

TEST(ProxyProgram, ARequestEventWhoseListRefusesItIsLoggedAndDrennickEnds) {
  const platform::Event l_Restart = tray_test::MakeOtherUsersEvent(u"WMP_RESTART_SERVICE");
  ASSERT_TRUE(l_Restart);

  const LogRecorder l_Log;
  EXPECT_EQ(ProxyMain(SW_HIDE), 0);
  EXPECT_TRUE(l_Log.Contains(
      u"ServiceEventThread refuses WMP_RESTART_SERVICE: it exists, made by another user or with "
      u"another list"));
  EXPECT_TRUE(l_Log.Contains(u"Drennick exits without its request events"));
}

}  // namespace
