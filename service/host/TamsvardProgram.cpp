#include "service/host/TamsvardProgram.h"

#include <cstdlib>

#include "common/ProgramLogger.h"
#include "platform/base/NoDestructor.h"
#include "platform/kernel/Thread.h"

namespace {

// How long a thread that the stop left running may take still before the process ends without
// it: the session listener's own waits end about when the stop stops waiting for it, so it needs
// only its last steps.
constexpr platform::Timeout kLeftRunningGrace{2000};

}  // namespace

int _tWinMain(const WorkerProcedures& p_Workers, std::span<const std::string_view> p_Arguments,
              int p_nShowCmd) {
  // Never destroyed: workers that did not end in their time go on until the process ends.
  static NoDestructor<CTamsvardModule> s_Module(p_Workers);
  g_Logger->Log(LOG_TO_FILE, u"Enter _tWinMain");
  const HRESULT l_hr = s_Module->WinMain(p_nShowCmd, p_Arguments);
  g_Logger->Log(LOG_TO_FILE, u"Leave _tWinMain");
  if (!platform::JoinLeftRunning(kLeftRunningGrace)) {
    // What still runs uses the program's static objects: the process ends without destroying
    // them.
    g_Logger->Log(LOG_WRITTEN_TO_FILE, u"_tWinMain leaves with threads still running");
    std::quick_exit(l_hr);
  }
  return l_hr;
}
