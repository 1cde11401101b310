/*
 * Runs the tray's watch thread, which turns the service's named events for this session into
 * messages to the hidden dialog. WM_SERVICE_RUNNING is posted when the readiness event fires or
 * already existed, and WM_SERVICE_STOPPED when the shutdown-complete event fires. WM_TRAY_STOP is
 * posted when a tray shutdown is requested, when a needed event cannot be made, or when the wait
 * fails. The thread first makes the shutdown-request event, then retries the readiness event every
 * second, then waits on all four handles until the dialog's stop event ends it.
 */
#include "tray/ServiceMonitorThread.h"

#include <array>
#include <string>
#include <vector>

#include "common/ObjectNames.h"
#include "common/ProgramLogger.h"
#include "platform/kernel/Session.h"
#include "platform/kernel/Wait.h"
#include "platform/user/Window.h"
#include "tray/TrayResources.h"

namespace {

constexpr platform::Timeout kCreateRetry{1000};

// Waits a retry's pause for the stop event or the shutdown request; false when either came (after
// posting WM_TRAY_STOP for the request): the thread is to end.
bool PauseBeforeRetry(HWND p_hDialog, platform::ObjectRef p_Stop,
                      const platform::Event& p_ShutdownRequested) {
  // The shutdown request is slot 0 and the stop event, when there is one, slot 1, so Signalled(1)
  // means the dialog's own stop, which needs no message back.
  std::vector<platform::ObjectRef> l_Handles{p_ShutdownRequested.Ref()};
  if (!p_Stop.IsNull()) {
    l_Handles.push_back(p_Stop);
  }
  const platform::WaitResult l_Result = platform::WaitForObjects(l_Handles, kCreateRetry);
  if (l_Result.status == platform::WaitStatus::TimedOut) {
    return true;
  }
  // Every result other than a timeout or the stop, a failed wait included, is handled as the
  // shutdown request and tells the dialog to close.
  if (!l_Result.Signalled(1)) {
    platform::PostMessage(p_hDialog, WM_TRAY_STOP, 0, 0);
  }
  return false;
}

// Watches until the stop event or the shutdown request.
void WatchService(HWND p_hDialog, platform::ObjectRef p_Stop) {
  const std::uint32_t l_nSession = platform::ProcessSessionId();
  const std::u16string l_ReadyName =
      SessionObjectName(kLogonInitializationCompleteEvent, l_nSession);
  // The service makes these events too, and every session's tray waits for the request.
  const platform::SecurityDescriptor l_EveryUser = platform::SecurityDescriptor::NullDacl();
  // Made first: a tray whose readiness event cannot be made still ends when it is asked to.
  const platform::Event l_ShutdownRequested =
      platform::Event::Create(platform::EventReset::Manual, false, kTrayShutdownRequestedEvent,
                              &l_EveryUser)
          .handle;
  if (!l_ShutdownRequested) {
    platform::PostMessage(p_hDialog, WM_TRAY_STOP, 0, 0);
    return;
  }
  platform::HandleResult<platform::Event> l_Ready;
  for (;;) {
    // Auto-reset, so each signal from the service releases the wait once and gives one
    // WM_SERVICE_RUNNING.
    l_Ready = platform::Event::Create(platform::EventReset::Auto, false, l_ReadyName, &l_EveryUser);
    if (l_Ready.handle) {
      break;
    }
    g_Logger->Log(LOG_TO_FILE, u"ServiceMonitorThread CreateEvent for %s fails with error %d",
                  l_ReadyName, l_Ready.error);
    // Without this way out, a name held by another object would keep the loop retrying for ever,
    // even after the tray was told to end.
    if (!PauseBeforeRetry(p_hDialog, p_Stop, l_ShutdownRequested)) {
      return;
    }
  }
  // An event that was there already: the service serves this session.
  if (l_Ready.alreadyExisted) {
    platform::PostMessage(p_hDialog, WM_SERVICE_RUNNING, 0, 0);
  }

  const platform::Event l_Ended =
      platform::Event::Create(platform::EventReset::Auto, false,
                              SessionObjectName(kServiceShutdownCompleteEvent, l_nSession),
                              &l_EveryUser)
          .handle;
  // Without the shutdown-complete event the tray could never show a stop, so it asks the dialog to
  // close instead.
  if (!l_Ended) {
    platform::PostMessage(p_hDialog, WM_TRAY_STOP, 0, 0);
  } else if (p_Stop.IsNull()) {
    g_Logger->Log(LOG_TO_FILE, u"ServiceMonitorThread Invalid wait Handle");
  } else {
    // The indexes 0 to 3 tested below follow this order: stop, readiness, end, shutdown request.
    const std::array<platform::ObjectRef, 4> l_Handles{p_Stop, l_Ready.handle.Ref(), l_Ended.Ref(),
                                                       l_ShutdownRequested.Ref()};
    for (bool l_bWatching = true; l_bWatching;) {
      const platform::WaitResult l_Result =
          platform::WaitForObjects(l_Handles, platform::kInfinite);
      if (l_Result.Signalled(0)) {
        l_bWatching = false;
      } else if (l_Result.Signalled(1)) {
        platform::PostMessage(p_hDialog, WM_SERVICE_RUNNING, 0, 0);
      } else if (l_Result.Signalled(2)) {
        platform::PostMessage(p_hDialog, WM_SERVICE_STOPPED, 0, 0);
      } else if (l_Result.Signalled(3) || l_Result.status == platform::WaitStatus::Failed) {
        platform::PostMessage(p_hDialog, WM_TRAY_STOP, 0, 0);
        l_bWatching = false;
      } else {
        g_Logger->Log(LOG_TO_FILE, u"ServiceMonitorThread WaitForMultipleObjects returns %d",
                      static_cast<std::int32_t>(l_Result.index));
      }
    }
  }
}

std::uint32_t ServiceMonitorThread(HWND p_hDialog, platform::ObjectRef p_Stop) {
  WatchService(p_hDialog, p_Stop);
  g_Logger->Log(LOG_TO_FILE, u"ServiceMonitorThread Exits");
  return 0;
}

}  // namespace

// Only a reference to the stop event goes into the thread, so the Event must stay open until the
// thread has ended.
platform::Thread StartServiceMonitorThread(HWND p_hDialog, const platform::Event& p_StopEvent) {
  const platform::ObjectRef l_Stop = p_StopEvent.Ref();
  return platform::Thread::Start(
      [p_hDialog, l_Stop] { return ServiceMonitorThread(p_hDialog, l_Stop); });
}
