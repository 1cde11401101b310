/*
 * Starts the tray process. With -Stop on the command line it only sets the shutdown request (and,
 * in the second build, the proxy's terminate event) and returns. Otherwise it claims the session's
 * in-use mutex, declares its resources and runs the hidden dialog's message loop.
 */
#include "tray/TrayProgram.h"

#include <string>

#include "common/ObjectNames.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Mutex.h"
#include "platform/kernel/Session.h"
#include "platform/user/Window.h"
#include "tray/MainDlg.h"
#include "tray/TrayResources.h"

namespace {

// Only sets: an event that others made may allow this user no more than that.
void SetAndClose(std::u16string_view p_Name, const platform::SecurityDescriptor* p_pSecurity) {
  // The event is made if it is not there yet, then set, and its handle goes at the end of the
  // statement.
  platform::Event::Create(platform::EventReset::Manual, false, p_Name, p_pSecurity,
                          platform::EVENT_MODIFY_STATE)
      .handle.Set();
}

int Run() {
  if (!platform::EnsureMessageQueue()) {
    return 0;
  }
  CMainDlg l_Dialog;
  if (!l_Dialog.Create()) {
    return 0;
  }
  MSG l_Message;
  int l_nGot = 0;
  while ((l_nGot = platform::GetMessage(l_Message, 0, 0, 0)) > 0) {
    if (!l_Dialog.PreTranslateMessage(l_Message)) {
      platform::DispatchMessage(l_Message);
    }
  }
  // A result of 0 ends the loop with the quit message's wParam as the exit code; a negative result
  // ends it with 0.
  return l_nGot == 0 ? static_cast<int>(l_Message.wParam) : 0;
}

}  // namespace

int TrayMain(std::u16string_view p_CommandLine) {
  if (p_CommandLine.find(u"-Stop") != std::u16string_view::npos) {
    const platform::SecurityDescriptor l_EveryUser = platform::SecurityDescriptor::NullDacl();
    SetAndClose(kTrayShutdownRequestedEvent, &l_EveryUser);
#if defined(SECOND_BUILD)
    SetAndClose(kProxyTerminateEvent, nullptr);
#endif
    return 0;
  }
  // l_InUse stays held for the whole run, so a second tray in the same session sees alreadyExisted
  // and leaves with kExitAnotherTrayRuns.
  const platform::HandleResult<platform::Mutex> l_InUse = platform::Mutex::Create(
      false, SessionObjectName(kTrayInUseMutex, platform::ProcessSessionId()));
  if (l_InUse.alreadyExisted) {
    return kExitAnotherTrayRuns;
  }
  DeclareTrayResources();
  return Run();
}
