/*
 * Implements the service program's shell. The command line picks registration or a run, and a run
 * either hands ServiceMainEntry to the service manager or calls Run directly as a local server.
 * Run sets up the apartment and the class object, registers the extended handler and the device
 * notifications, creates the workers' terminate events and starts the five workers before pumping
 * messages. The manager's static entries reach the module through g_pTamsvardModule or the
 * handler's context. A stop sets every terminate event, drops the device watch, joins each worker
 * with its own time-out and posts WM_QUIT to end the loop.
 */
#include "service/host/TamsvardModule.h"

#include <atomic>

#include "common/ProgramLogger.h"
#include "platform/base/Process.h"
#include "platform/base/StringTable.h"
#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/kernel/Wait.h"
#include "platform/services/EventLog.h"
#include "platform/user/Window.h"
#include "service/host/HalmavetEventSink.h"
#include "service/host/TamsvardCommandLine.h"
#include "service/host/TamsvardRegistration.h"
#include "service/host/TamsvardResources.h"

namespace {

// The process's module, for the entries that the service manager calls without a context.
std::atomic<CTamsvardModule*> g_pTamsvardModule{nullptr};

constexpr std::uint32_t kNoError = 0;
// Logged in place of a wait result when a worker misses its time-out.
constexpr std::uint32_t kWaitTimeout = 258;
// A longer service name string is cut to its first 256 characters.
constexpr std::size_t kMaxServiceName = 256;

// Every named event made here starts unset and resets itself after releasing one waiter.
platform::Event CreateNamedAutoResetEvent(std::u16string_view p_strName) {
  return platform::Event::Create(platform::EventReset::Auto, false, p_strName).handle;
}

// How long OnStop waits for each worker, in the order it waits.
struct WorkerShutdown {
  WorkerThread m_Thread;
  platform::Timeout m_Timeout;
  const char16_t* m_szSucceeds;
  const char16_t* m_szTimesOut;
};
// The join order and time-outs: device threads first and the session listener last, with the
// longest wait because it stops each session's block before it ends. The worst case adds up to
// 2000+2000+2000+4000+10000 = 20000.
constexpr WorkerShutdown kWorkerShutdowns[] = {
    {WorkerThread::DeviceInput, platform::Timeout(2000),
     u"RemoteDeviceInputThread Shutdown Succeeds",
     u"RemoteDeviceInputThread Shutdown Times Out %d"},
    {WorkerThread::DeviceOutput, platform::Timeout(2000),
     u"RemoteDeviceOutputThread Shutdown Succeeds",
     u"RemoteDeviceOutputThread Shutdown Times Out %d"},
    {WorkerThread::SimulatorInput, platform::Timeout(2000),
     u"SimulateDeviceInputThread Shutdown Succeeds",
     u"SimulateDeviceInputThread Shutdown Times Out %d"},
    {WorkerThread::SimulatorOutput, platform::Timeout(4000),
     u"SimulateDeviceOutputThread Shutdown Succeeds",
     u"SimulateDeviceOutputThread Shutdown Times Out %d"},
    {WorkerThread::SessionListener, platform::Timeout(10000),
     u"WTSLogonListenerThread Shutdown Succeeds", u"WTSLogonListenerThread Shutdown Times Out %d"},
};

// The enum's values are the array indices, so its order must match kWorkerTerminateEvents and the
// procedures passed in.
constexpr std::size_t Index(WorkerThread p_Thread) { return static_cast<std::size_t>(p_Thread); }

}  // namespace

CTamsvardModule::CTamsvardModule(const WorkerProcedures& p_Workers) : m_Workers(p_Workers) {
  DeclareTamsvardResources();
  // The name is read first because the registration, the service table, the control handlers and
  // the event log all use it.
  m_szServiceName = std::u16string(
      platform::LoadString(IDS_SERVICENAME, platform::kLanguageNeutral).substr(0, kMaxServiceName));
  // Publishes the module for the static entries; the destructor clears the pointer only while it
  // still points here.
  g_pTamsvardModule = this;
}

CTamsvardModule::~CTamsvardModule() {
  CTamsvardModule* l_pThis = this;
  g_pTamsvardModule.compare_exchange_strong(l_pThis, nullptr);
}

// Entry, command line and registration.

HRESULT CTamsvardModule::WinMain(int p_nShowCmd, std::span<const std::string_view> p_Arguments) {
  // The registration commands end the program here with their result; only None goes on to run.
  const TamsvardRegistration l_Registration = ParseTamsvardCommandLine(p_Arguments);
  switch (l_Registration) {
    case TamsvardRegistration::Unregister: {
      const HRESULT l_hr = UnregisterServer(true);
      // The application id is removed only if the classes were unregistered; otherwise the class
      // unregistration's failure is returned.
      return SUCCEEDED(l_hr) ? UnregisterTamsvardAppId(m_szServiceName) : l_hr;
    }
    case TamsvardRegistration::Register:
    case TamsvardRegistration::Service: {
      // Passes true for "Service" and false for "RegServer"; the classes are registered only if
      // the application id was.
      const HRESULT l_hr =
          RegisterTamsvardAppId(m_szServiceName, l_Registration == TamsvardRegistration::Service);
      return SUCCEEDED(l_hr) ? RegisterServer(true) : l_hr;
    }
    case TamsvardRegistration::None:
      break;
  }
  std::u16string l_strLocalService;
  // A failed read returns the system error itself as the result.
  if (const std::uint32_t l_nError = ReadLocalService(l_strLocalService); l_nError != kNoError) {
    return static_cast<HRESULT>(l_nError);
  }
  // An empty local-service value means a plain local server, and Run is then called here directly
  // instead of through the service manager.
  m_bService = !l_strLocalService.empty();
  if (m_bService) {
    const platform::SERVICE_TABLE_ENTRY l_ServiceTable[] = {{m_szServiceName, ServiceMainEntry}};
    // ServiceMain sets the exit code in m_Status, and a failed hand-over overwrites it with the
    // system error.
    if (const std::uint32_t l_nError = platform::StartServiceCtrlDispatcher(l_ServiceTable);
        l_nError != kNoError) {
      m_Status.SetExitCode(l_nError);
    }
  } else {
    m_Status.SetExitCode(static_cast<std::uint32_t>(Run(p_nShowCmd)));
  }
  return static_cast<HRESULT>(m_Status.ExitCode());
}

HRESULT CTamsvardModule::RegisterServer(bool, const CLSID*) {
  // The version, description and switch are gathered first; the installed service is configured
  // only after the classes were registered.
  const std::u16string l_strVersion = ReadProductVersion(u"Tamsvard.exe");
  const std::u16string l_strDescription =
      ServiceDescription(DescriptionLanguage(platform::GetUserDefaultUILanguage()), l_strVersion);
  const ServiceSwitch l_Switch = FindServiceSwitch(platform::GetCommandLineW());
  const HRESULT l_hr = RegisterTamsvardClasses();
  if (FAILED(l_hr)) {
    g_Logger->Log(LOG_TO_FILE, u"RegisterServer Fails");
    return l_hr;
  }
  g_Logger->Log(LOG_TO_FILE, u"RegisterServer Succeeds");
  ConfigureInstalledService(m_szServiceName, l_strDescription, l_Switch);
  return l_hr;
}

HRESULT CTamsvardModule::UnregisterServer(bool, const CLSID*) {
  const HRESULT l_hr = UnregisterTamsvardClasses();
  if (SUCCEEDED(l_hr)) {
    g_Logger->Log(LOG_TO_FILE, u"UnregisterServer Succeeds");
  } else {
    g_Logger->Log(LOG_TO_FILE, u"UnregisterServer fails with %x", l_hr);
  }
  return l_hr;
}

HRESULT CTamsvardModule::InitializeSecurity() {
  g_Logger->Log(LOG_TO_FILE, u"InitializeSecurity");
  // Called from PlatformPreMessageLoop only when running as a service, before the class object is
  // registered; the method always gives S_OK.
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE,
                       RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  return S_OK;
}

// The service's life.

void CTamsvardModule::ServiceMainEntry(std::uint32_t, char16_t**) {
  // This entry has no context, so it reaches the module through the global; with none published it
  // returns without reporting anything.
  if (CTamsvardModule* l_pModule = g_pTamsvardModule.load()) {
    l_pModule->ServiceMain();
  }
}

void CTamsvardModule::HandlerEntry(std::uint32_t p_dwOpcode) {
  if (CTamsvardModule* l_pModule = g_pTamsvardModule.load()) {
    l_pModule->Handler(p_dwOpcode);
  }
}

std::uint32_t CTamsvardModule::HandlerExEntry(std::uint32_t p_dwControl,
                                              std::uint32_t p_dwEventType, void* p_pEventData,
                                              void* p_pContext) {
  // The module passed its own address as the context when it registered, so the context is cast
  // back to it.
  return static_cast<CTamsvardModule*>(p_pContext)
      ->WMPHandlerExCallback(p_dwControl, p_dwEventType, p_pEventData, p_pContext);
}

void CTamsvardModule::ServiceMain() {
  const platform::SERVICE_STATUS_HANDLE l_hStatus =
      platform::RegisterServiceCtrlHandler(m_szServiceName, HandlerEntry);
  // Without a status handle nothing can be reported, so the service returns with only an event-log
  // entry.
  if (!l_hStatus) {
    LogEvent(u"Handler not installed");
    return;
  }
  m_Status.SetHandle(l_hStatus);
  // Start-pending is reported before Run, which reports running once its set-up succeeds; whatever
  // Run returns becomes the exit code reported with the stop.
  m_Status.SetExitCode(kNoError);
  m_Status.Report(platform::SERVICE_START_PENDING);
  m_Status.SetExitCode(static_cast<std::uint32_t>(Run(0)));
  LogEvent(u"Service stopped");
  m_Status.Report(platform::SERVICE_STOPPED);
}

HRESULT CTamsvardModule::Run(int p_nShowCmd) {
  // The apartment lives for all of Run and ends only after PostMessageLoop has revoked the class
  // object.
  const platform::ApartmentScope l_Apartment;
  if (FAILED(l_Apartment.Result())) {
    return l_Apartment.Result();
  }
  const HRESULT l_hr = PreMessageLoop(p_nShowCmd);
  // Only exactly S_OK runs the loop. PostMessageLoop runs in every case, so a class object that
  // was registered before a later failure is revoked.
  if (l_hr == S_OK) {
    if (m_bService) {
      m_Status.Report(platform::SERVICE_RUNNING);
      LogEvent(u"Service started");
    }
    RunMessageLoop();
  }
  PostMessageLoop();
  return l_hr;
}

HRESULT CTamsvardModule::PlatformPreMessageLoop() {
  // The thread id is kept for OnStop's WM_QUIT, and the queue is made now so that a post arriving
  // before the loop starts has a queue to land in.
  m_dwThreadID = platform::CurrentThreadId();
  platform::EnsureMessageQueue();
  if (m_bService) {
    InitializeSecurity();
  }
  const platform::ComPtr<CHalmavetEventSinkFactory> l_spFactory =
      platform::MakeObject<CHalmavetEventSinkFactory>();
  // Registered for multiple use by local-server clients; the cookie lets PostMessageLoop revoke
  // it.
  return CoRegisterClassObject(CLSID_HalmavetEventSink, l_spFactory->Identity(),
                               CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &m_dwClassCookie);
}

HRESULT CTamsvardModule::PreMessageLoop(int) {
  if (const HRESULT l_hr = PlatformPreMessageLoop(); FAILED(l_hr)) {
    return l_hr;
  }
  if (m_bService) {
    // Made before the handler exists, so that no device notification finds them missing.
    CreateDeviceEvents();
    std::uint32_t l_nError = kNoError;
    const platform::SERVICE_STATUS_HANDLE l_hStatus =
        platform::RegisterServiceCtrlHandlerEx(m_szServiceName, HandlerExEntry, this, &l_nError);
    if (!l_hStatus) {
      g_Logger->Log(LOG_TO_FILE, u"RegisterServiceCtrlHandlerEx Fails With Error %x", l_nError);
      return E_FAIL;
    }
    m_Status.SetHandle(l_hStatus);
  }
  // The result is held until later: the workers start even when the device registration failed.
  const HRESULT l_hr = RegisterForDeviceNotifications();
  for (std::size_t l_nWorker = 0; l_nWorker < kWorkerThreadCount; ++l_nWorker) {
    // The terminate events exist before any worker starts, so a worker can open its own by name.
    m_hTerminateEvents[l_nWorker] = CreateNamedAutoResetEvent(kWorkerTerminateEvents[l_nWorker]);
  }
  StartWorkers();
  if (FAILED(l_hr)) {
    // The message loop never runs, so the workers are stopped here before the service reports
    // that it has stopped and the process ends under them.
    m_bStopped = true;
    StopWorkers();
    return l_hr;
  }
  g_Logger->Log(LOG_TO_FILE, u"PreMessageLoop Succeeds");
  return l_hr;
}

void CTamsvardModule::CreateDeviceEvents() {
  m_hInputDeviceArrives = CreateNamedAutoResetEvent(kInputDeviceArrivesEvent);
  m_hOutputDeviceArrives = CreateNamedAutoResetEvent(kOutputDeviceArrivesEvent);
  m_hInputDeviceRemoved = CreateNamedAutoResetEvent(kInputDeviceRemovedEvent);
  m_hOutputDeviceRemoved = CreateNamedAutoResetEvent(kOutputDeviceRemovedEvent);
}

void CTamsvardModule::StartWorkers() {
  for (std::size_t l_nWorker = 0; l_nWorker < kWorkerThreadCount; ++l_nWorker) {
    m_hThreads[l_nWorker] = platform::Thread::Start(m_Workers[l_nWorker], nullptr);
  }
}

HRESULT CTamsvardModule::RegisterForDeviceNotifications() {
  if (m_bService) {
    platform::DEV_BROADCAST_DEVICEINTERFACE l_Filter;
    l_Filter.dbcc_size = 32;
    l_Filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    // Limits the service's notices to the HID device-interface class.
    platform::HidD_GetHidGuid(&l_Filter.dbcc_classguid);
    m_hServiceDeviceNotify =
        platform::ServiceDeviceRegistration(platform::RegisterDeviceNotification(
            m_Status.Handle(), l_Filter, platform::DEVICE_NOTIFY_SERVICE_HANDLE));
  } else {
    m_pDevicePlugWindow = std::make_unique<CRemoteDevicePlugEventsMonitorWindow>();
    // A zero window handle leaves no registration, which the check below turns into E_FAIL.
    if (const HWND l_hWnd = m_pDevicePlugWindow->Create(); l_hWnd != 0) {
      const ::DEV_BROADCAST_DEVICEINTERFACE l_Filter;
      m_hWindowDeviceNotify =
          platform::RegisterDeviceNotification(l_hWnd, &l_Filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
  }
  // Either registration counts as success; on failure the last system error is logged.
  if (m_hServiceDeviceNotify || m_hWindowDeviceNotify != 0) {
    g_Logger->Log(LOG_TO_FILE, u"RegisterDeviceNotification Succeeds");
    return S_OK;
  }
  g_Logger->Log(LOG_TO_FILE, u"RegisterDeviceNotification Fails With Error %d",
                platform::LastSystemError());
  return E_FAIL;
}

void CTamsvardModule::RunMessageLoop() {
  MSG l_Message;
  // GetMessage gives 0 on WM_QUIT and -1 on error, and both end the loop.
  while (platform::GetMessage(l_Message, 0, 0, 0) > 0) {
    platform::DispatchMessage(l_Message);
  }
}

void CTamsvardModule::PostMessageLoop() {
  if (m_dwClassCookie != 0) {
    CoRevokeClassObject(m_dwClassCookie);
  }
  m_dwClassCookie = 0;
}

void CTamsvardModule::LogEvent(std::u16string_view p_strText) const {
  const std::u16string l_Strings[] = {std::u16string(p_strText)};
  platform::ReportEvent(platform::RegisterEventSource({}, m_szServiceName),
                        platform::EVENTLOG_INFORMATION_TYPE, 0, 0, l_Strings);
}

// Controls.

std::uint32_t CTamsvardModule::WMPHandlerExCallback(std::uint32_t p_dwControl,
                                                    std::uint32_t p_dwEventType, void* p_pEventData,
                                                    void*) {
  if (p_dwControl == platform::SERVICE_CONTROL_DEVICEEVENT) {
    // The event data is only valid during this call, so the member holds it just for OnDeviceEvent
    // and is cleared right after.
    m_pDeviceEventData = p_pEventData;
    OnDeviceEvent(p_dwEventType);
    m_pDeviceEventData = nullptr;
  } else {
    // Every other control goes to the plain handler, and the callback reports success for all of
    // them.
    Handler(p_dwControl);
  }
  return kNoError;
}

void CTamsvardModule::OnDeviceEvent(std::uint32_t p_dwEventType) {
  const auto* l_pHeader = static_cast<const platform::DEV_BROADCAST_HDR*>(m_pDeviceEventData);
  // Only device-interface notices are logged by name; the name then decides whether the device is
  // a remote.
  const auto l_RemoteInterface = [l_pHeader](const char16_t* p_szFormat) {
    if (l_pHeader == nullptr || l_pHeader->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
      return false;
    }
    const std::u16string_view l_strName =
        reinterpret_cast<const platform::DEV_BROADCAST_DEVICEINTERFACE*>(l_pHeader)->dbcc_name;
    g_Logger->Log(LOG_TO_FILE, p_szFormat, std::u16string(l_strName));
    return IsRemoteDeviceInterface(l_strName);
  };
  switch (p_dwEventType) {
    case DBT_DEVICEARRIVAL:
      if (l_RemoteInterface(u"WMPHandlerExCallback sees DBT_DEVICEARRIVAL for %s")) {
        // The input and output threads each get their own event, because each auto-reset event
        // releases one waiter.
        m_hInputDeviceArrives.Set();
        m_hOutputDeviceArrives.Set();
      }
      break;
    case DBT_DEVICEREMOVECOMPLETE:
      if (l_RemoteInterface(u"WMPHandlerExCallback sees DBT_DEVICEREMOVECOMPLETE for %s")) {
        m_hInputDeviceRemoved.Set();
        m_hOutputDeviceRemoved.Set();
      }
      break;
    case DBT_DEVICEQUERYREMOVE:
      g_Logger->Log(LOG_TO_FILE, u"WMPHandlerExCallback sees DBT_DEVICEQUERYREMOVE");
      break;
    case DBT_DEVICEQUERYREMOVEFAILED:
      g_Logger->Log(LOG_TO_FILE, u"WMPHandlerExCallback sees DBT_DEVICEQUERYREMOVEFAILED");
      break;
    case DBT_DEVICEREMOVEPENDING:
      g_Logger->Log(LOG_TO_FILE, u"WMPHandlerExCallback sees DBT_DEVICEREMOVEPENDING");
      break;
    default:
      g_Logger->Log(LOG_TO_FILE,
                    u"WMPHandlerExCallback sees SERVICE_CONTROL_DEVICEEVENT With EventType %x",
                    p_dwEventType);
      break;
  }
}

void CTamsvardModule::Handler(std::uint32_t p_dwOpcode) {
  switch (p_dwOpcode) {
    case platform::SERVICE_CONTROL_STOP:
      OnStop();
      break;
    case platform::SERVICE_CONTROL_PAUSE:
    case platform::SERVICE_CONTROL_CONTINUE:
    case platform::SERVICE_CONTROL_INTERROGATE:
    case platform::SERVICE_CONTROL_SHUTDOWN:
      break;
    default:
      // Only an unknown control is logged; pause, continue, interrogate and shutdown are accepted
      // and ignored.
      LogEvent(u"Bad service request");
      break;
  }
}

void CTamsvardModule::OnStop() {
  // A stop control that comes while the first one's stop runs, or after it, finds nothing to do.
  if (m_bStopped.exchange(true)) {
    return;
  }
  g_Logger->Log(LOG_TO_FILE, u"CTamsvardModule OnStop");
  StopWorkers();
  // Stop-pending is reported only after the joins. WM_QUIT then ends the main thread's loop so
  // that Run returns and the stop can be reported.
  m_Status.Report(platform::SERVICE_STOP_PENDING);
  platform::PostThreadMessage(m_dwThreadID, WM_QUIT, 0, 0);
}

void CTamsvardModule::StopWorkers() {
  // From here all five stop at the same time; the waits below only take their ends in order.
  for (const WorkerThread l_Worker :
       {WorkerThread::DeviceInput, WorkerThread::DeviceOutput, WorkerThread::SimulatorInput,
        WorkerThread::SimulatorOutput, WorkerThread::SessionListener}) {
    m_hTerminateEvents[Index(l_Worker)].Set();
  }
  // Released after the terminate events are set, so the device threads are already told to stop
  // when their device events close.
  ReleaseDeviceWatch();
  for (const WorkerShutdown& l_Shutdown : kWorkerShutdowns) {
    const std::size_t l_nWorker = Index(l_Shutdown.m_Thread);
    // A worker that ended in time has its terminate event closed. With all five timing out, the
    // stop waits at most 20000 in total.
    if (m_hThreads[l_nWorker].Join(l_Shutdown.m_Timeout)) {
      g_Logger->Log(LOG_TO_FILE, l_Shutdown.m_szSucceeds);
      m_hTerminateEvents[l_nWorker].Close();
    } else {
      // The worker may not have opened its terminate event yet (the listener opens its own once
      // its set-up is over): the module's handle keeps the event, set, for as long as it lives.
      g_Logger->Log(LOG_TO_FILE, l_Shutdown.m_szTimesOut, kWaitTimeout);
      platform::LeaveRunning(std::move(m_hThreads[l_nWorker]));
    }
  }
}

void CTamsvardModule::ReleaseDeviceWatch() {
  // The service registration is reset and the plug window destroyed; clearing the window's handle
  // after the window is gone keeps the success check in RegisterForDeviceNotifications accurate.
  m_hServiceDeviceNotify.Reset();
  if (m_pDevicePlugWindow) {
    m_pDevicePlugWindow->DestroyWindow();
    m_pDevicePlugWindow.reset();
    m_hWindowDeviceNotify = 0;
  }
  m_hInputDeviceArrives.Close();
  m_hOutputDeviceArrives.Close();
  m_hInputDeviceRemoved.Close();
  m_hOutputDeviceRemoved.Close();
}
