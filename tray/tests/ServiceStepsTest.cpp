// The service steps of the first build's tray and of Drennick against the root's service manager,
// with a test service in Tamsvard's place.

#include "tray/ServiceControlSteps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/tests/support/LogRecorder.h"
#include "platform/base/Time.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/tests/ChildProgram.h"
#include "platform/kernel/tests/Eventually.h"

namespace {

using platform::testing::ChildProgram;
using platform::testing::kProgramPatience;

std::string Control(std::vector<std::string> p_Words) {
  p_Words.insert(p_Words.begin(), PLATFORMCTL);
  ChildProgram l_Program(std::move(p_Words), {});
  l_Program.Wait(kProgramPatience);
  return l_Program.Output();
}

// Starts the managers with the test service installed as Tamsvard and started with `p_Argument`.
void StartService(const std::string& p_Argument) {
  ASSERT_NE(Control({"start"}).find("ready"), std::string::npos);
  Control({"install-service", "Tamsvard", TEST_SERVICE});
  Control({"start-service", "Tamsvard", p_Argument});
}

// A restart waits for the end of a stop that the service took, for no longer than the service's
// stop may take, and not at all after a stop it did not take.
TEST(ServiceSteps, ARestartWaitsOnlyForAStopTheServiceTookAndNoLongerThanItsStopMayTake) {
  struct Case {
    const char* m_pArgument;
    const char16_t* m_pStop;
    std::uint32_t m_nLeastWait;
    std::uint32_t m_nMostWait;
  };
  const Case l_Cases[] = {
      // Still starting, the service takes no stop control.
      {"hold", u"StopService fails with 1061", 0, 20000},
      // It takes the stop but never ends.
      {"holdstop", u"StopService Succeeds", 25000, 40000},
  };
  // Slow enough that the machine's load is small beside the waits looked at.
  const double l_fScale = platform::TimeScale();
  platform::SetTimeScale(5);
  for (const Case& l_Case : l_Cases) {
    SCOPED_TRACE(l_Case.m_pArgument);
    StartService(l_Case.m_pArgument);
    const LogRecorder l_Log;
    CServiceControlSteps l_Steps;
    const std::uint32_t l_nStart = platform::TickCount();
    l_Steps.RestartService();
    const std::uint32_t l_nSpent = platform::TickCount() - l_nStart;
    EXPECT_GE(l_nSpent, l_Case.m_nLeastWait);
    EXPECT_LT(l_nSpent, l_Case.m_nMostWait);
    EXPECT_TRUE(l_Log.Contains(l_Case.m_pStop));
    EXPECT_TRUE(l_Log.Contains(u"StartService fails with 1056"));
    platform::Event::Create(platform::EventReset::Auto, false, u"Global\\TestServiceGo")
        .handle.Set();
    Control({"shutdown"});
  }
  platform::SetTimeScale(l_fScale);
}

}  // namespace
