#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/tests/support/LogRecorder.h"
#include "platform/base/Process.h"
#include "platform/base/Time.h"
#include "platform/com/Apartment.h"
#include "platform/com/Registry.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/Wait.h"
#include "platform/services/EventLog.h"
#include "platform/user/Window.h"
#include "service/host/TamsvardCommandLine.h"
#include "service/host/TamsvardInterfaces.h"
#include "service/host/TamsvardModule.h"
#include "service/host/TamsvardRegistration.h"
#include "service/host/TamsvardResources.h"

namespace {

using platform::Event;
using platform::RegistryGetValue;
using platform::RegistryHive;
using platform::Timeout;

// Per the cases, a register or unregister word outranks -Service in any order, and -UnregServer
// outranks -RegServer. Bare words, an extra letter, or -Start alone give None.
TEST(TamsvardCommandLine, RegistrationWordsAfterADashOrSlashInAnyCase) {
  struct Case {
    std::vector<std::string_view> words;
    TamsvardRegistration registration;
  };
  const Case kCases[] = {
      {{"-RegServer"}, TamsvardRegistration::Register},
      {{"/unregserver"}, TamsvardRegistration::Unregister},
      {{"-Service", "/RegServer"}, TamsvardRegistration::Register},
      {{"-UnregServer", "-RegServer"}, TamsvardRegistration::Unregister},
      {{"-service", "-AutoStart"}, TamsvardRegistration::Service},
      {{"/SERVICE"}, TamsvardRegistration::Service},
      {{"-Start"}, TamsvardRegistration::None},
      {{"Service", "RegServer"}, TamsvardRegistration::None},
      {{"-Services"}, TamsvardRegistration::None},
      {{}, TamsvardRegistration::None},
  };
  for (const Case& c : kCases) {
    // The trace names the first word, or "(none)" for the empty list.
    SCOPED_TRACE(testing::Message() << (c.words.empty() ? "(none)" : c.words.front()));
    EXPECT_EQ(ParseTamsvardCommandLine(c.words), c.registration);
  }
}

// Unlike the parser above, the search is case-sensitive and dash-only, and priority beats
// position: "-Stop -Start" finds Start.
TEST(TamsvardCommandLine, SwitchesAreFoundByExactSearchAndTheFirstPresentWins) {
  struct Case {
    std::u16string_view commandLine;
    ServiceSwitch found;
  };
  const Case kCases[] = {
      {u"Tamsvard -Service -AutoStart", ServiceSwitch::AutoStart},
      {u"Tamsvard -RegServer -Stop -Start", ServiceSwitch::Start},
      {u"Tamsvard -Stop -AutoStart", ServiceSwitch::AutoStart},
      {u"Tamsvard -Service -Stop", ServiceSwitch::Stop},
      {u"Tamsvard -Service -start -autostart -stop", ServiceSwitch::None},
      {u"Tamsvard /Start", ServiceSwitch::None},
      {u"Tamsvard -Service", ServiceSwitch::None},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(FindServiceSwitch(c.commandLine), c.found)
        << std::string(c.commandLine.begin(), c.commandLine.end());
  }
}

TEST(TamsvardRegistration, TheDescriptionFollowsThePrimaryLanguageWithTheVersion) {
  // Called before any description is loaded from the resources.
  DeclareTamsvardResources();
  const std::u16string kEnglish =
      u"Version 1.48 Provides the interface for the Calvora Remote Control Device";
  struct Case {
    platform::LanguageId userInterface;
    platform::LanguageId description;
    std::u16string text;
  };
  // 0x0809 drops its sublanguage and shares 1033 with 0x0409, 0x0000 gets the system default id
  // 2048, and 0x0411 maps to 1041, whose expected text is English.
  const Case kCases[] = {
      {0x0409, 1033, kEnglish},
      {0x0809, 1033, kEnglish},
      {0x0407, 1031,
       u"V1.48 Stellt die Schnittstelle f\u00fcr das Calvora Fernbedienger\u00e4t zur "
       u"Verf\u00fcgung"},
      {0x0C0A, 1034,
       u"Version 1.48 Proporciona el interfaz para el dispositivo de mando a distancia Calvora"},
      {0x040C, 3084,
       u"Version 1.48 Fournit l'interface pour le dispositif de t\u00e9l\u00e9commande Calvora"},
      {0x0411, 1041, kEnglish},
      {0x0000, 2048, kEnglish},
      // Italian has no text of its own: the loader's own choice, which is English here.
      {0x0410, 0, kEnglish},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.userInterface);
    EXPECT_EQ(DescriptionLanguage(c.userInterface), c.description);
    EXPECT_EQ(ServiceDescription(DescriptionLanguage(c.userInterface), u"1.48"), c.text);
  }
  // With an empty version, only the text around the placeholder is left: "V " and the rest.
  EXPECT_EQ(
      ServiceDescription(1031, u""),
      u"V Stellt die Schnittstelle f\u00fcr das Calvora Fernbedienger\u00e4t zur Verf\u00fcgung");
  // A file that does not exist gives an empty version.
  EXPECT_EQ(ReadProductVersion(u"NoSuchProgram.exe"), u"");
}

TEST(TamsvardRegistration, TheClassAndTypeLibraryAreRegisteredAndRemovedWhole) {
  const std::u16string classKey = u"CLSID\\" + platform::FormatGuid(CLSID_HalmavetEventSink);
  const std::u16string libKey = u"TypeLib\\" + platform::FormatGuid(LIBID_TamsvardLib);
  // Writes real keys under HKEY_CLASSES_ROOT; the unregistration below removes them again.
  ASSERT_EQ(RegisterTamsvardClasses(), S_OK);
  EXPECT_EQ(RegistryGetValue(RegistryHive::ClassesRoot, classKey, u""), u"HalmavetEventSink Class");
  EXPECT_EQ(RegistryGetValue(RegistryHive::ClassesRoot, classKey + u"\\LocalServer32", u""),
            platform::ModulePath());
  EXPECT_EQ(RegistryGetValue(RegistryHive::ClassesRoot, classKey, u"AppID"),
            platform::FormatGuid(APPID_Tamsvard));
  EXPECT_EQ(RegistryGetValue(RegistryHive::ClassesRoot, classKey + u"\\TypeLib", u""),
            platform::FormatGuid(LIBID_TamsvardLib));
  EXPECT_EQ(RegistryGetValue(RegistryHive::ClassesRoot, u"Tamsvard.HalmavetEvent\\CurVer", u""),
            u"Tamsvard.HalmavetEve.1");
  EXPECT_EQ(RegistryGetValue(RegistryHive::ClassesRoot, libKey + u"\\1.0", u""),
            u"Tamsvard 1.0 Type Library");
  EXPECT_EQ(RegistryGetValue(
                RegistryHive::ClassesRoot,
                u"Interface\\" + platform::FormatGuid(platform::IidOf<IHalmavetEventSink>), u""),
            u"IHalmavetEventSink");
  // Declared in the library only: no class of its own.
  EXPECT_FALSE(RegistryGetValue(RegistryHive::ClassesRoot,
                                u"CLSID\\" + platform::FormatGuid(CLSID_WMPEventSinkOld), u""));

  // Unregistration removes the class key, the versioned programmatic id and the library's version
  // key.
  ASSERT_EQ(UnregisterTamsvardClasses(), S_OK);
  EXPECT_FALSE(RegistryGetValue(RegistryHive::ClassesRoot, classKey, u""));
  EXPECT_FALSE(RegistryGetValue(RegistryHive::ClassesRoot, u"Tamsvard.HalmavetEve.1", u""));
  EXPECT_FALSE(RegistryGetValue(RegistryHive::ClassesRoot, libKey + u"\\1.0", u""));
}

// Stand-ins for the five workers: each notes its thread and its end, and ends after its
// terminate event, or, while the test holds them, only once the test lets them go as well.
struct WorkerRecord {
  std::atomic<std::uint32_t> thread{0};
  std::atomic<bool> ended{false};
};
std::array<WorkerRecord, kWorkerThreadCount> g_Workers;
std::atomic<bool> g_bHoldWorkers{false};
constexpr std::u16string_view kReleaseEvent = u"TamsvardTestReleaseWorkers";

template <WorkerThread Worker>
std::uint32_t StandIn(void*) {
  constexpr auto kIndex = static_cast<std::size_t>(Worker);
  g_Workers[kIndex].thread = platform::CurrentThreadId();
  const auto terminate = Event::Open(kWorkerTerminateEvents[kIndex]);
  platform::WaitForObject(terminate.handle.Ref(), platform::kInfinite);
  if (g_bHoldWorkers) {
    const auto release = Event::Create(platform::EventReset::Manual, false, kReleaseEvent);
    platform::WaitForObject(release.handle.Ref(), platform::kInfinite);
  }
  g_Workers[kIndex].ended = true;
  return 0;
}

constexpr WorkerProcedures kStandIns = {
    StandIn<WorkerThread::SessionListener>, StandIn<WorkerThread::SimulatorInput>,
    StandIn<WorkerThread::SimulatorOutput>, StandIn<WorkerThread::DeviceInput>,
    StandIn<WorkerThread::DeviceOutput>};

// A module whose device notification registration fails.
class CModuleWithoutDeviceNotices final : public CTamsvardModule {
 public:
  using CTamsvardModule::CTamsvardModule;
  // Makes PreMessageLoop fail after the workers have started; the test at the end of the start
  // path relies on that.
  HRESULT RegisterForDeviceNotifications() override { return E_FAIL; }
};

class TamsvardModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (WorkerRecord& l_Worker : g_Workers) {
      l_Worker.thread = 0;
      l_Worker.ended = false;
    }
    g_bHoldWorkers = false;
    // The fixture keeps the manual-reset release event open and unsignalled for the whole test;
    // held workers open the same name.
    m_Release = Event::Create(platform::EventReset::Manual, false, kReleaseEvent).handle;
  }
  // Releases any held worker, so a test that returned early does not leave threads waiting.
  void TearDown() override { m_Release.Set(); }

  static bool AllStarted() {
    return std::ranges::all_of(g_Workers, [](const WorkerRecord& w) { return w.thread != 0; });
  }
  static void WaitUntilAllStarted() {
    // Polls up to 2000 times at 10 ms, about 20 s, and returns even if not all workers have
    // started; callers assert afterwards.
    for (int l_nLook = 0; l_nLook < 2000 && !AllStarted(); ++l_nLook) {
      platform::Sleep(Timeout(10));
    }
  }
  // Runs the module as a plain server with workers that the stop does not end until the test
  // lets them go; the log starts afresh once they all run.
  void RunHeld(CTamsvardModule& p_Module) {
    g_bHoldWorkers = true;
    // A plain server, so PreMessageLoop runs without the service control manager.
    p_Module.m_bService = false;
    ASSERT_EQ(p_Module.PreMessageLoop(0), S_OK);
    WaitUntilAllStarted();
    // Cleared once all workers run, so the test sees only the stop's lines.
    m_Log.Clear();
  }

  LogRecorder m_Log;
  Event m_Release;
};

TEST_F(TamsvardModuleTest, APlainServerStartsTheWorkersInOrderAndStopsThemAll) {
  CTamsvardModule module(kStandIns);
  module.m_bService = false;
  ASSERT_EQ(module.PreMessageLoop(0), S_OK);
  EXPECT_TRUE(m_Log.Contains(u"RegisterDeviceNotification Succeeds"));
  EXPECT_TRUE(m_Log.Contains(u"PreMessageLoop Succeeds"));
  WaitUntilAllStarted();
  ASSERT_TRUE(AllStarted());
  // The system hands out thread ids in increasing order, so they show the order of the starts.
  for (std::size_t l_nWorker = 1; l_nWorker < kWorkerThreadCount; ++l_nWorker) {
    EXPECT_LT(g_Workers[l_nWorker - 1].thread.load(), g_Workers[l_nWorker].thread.load())
        << l_nWorker;
  }

  module.OnStop();
  for (const WorkerRecord& l_Worker : g_Workers) {
    EXPECT_TRUE(l_Worker.ended);
  }
  const std::vector<std::u16string> l_Texts = m_Log.Texts();
  // The stop order: both device threads, then both simulator threads, then the listener last, all
  // after the OnStop line.
  const std::vector<std::u16string> l_Expected = {u"CTamsvardModule OnStop",
                                                  u"RemoteDeviceInputThread Shutdown Succeeds",
                                                  u"RemoteDeviceOutputThread Shutdown Succeeds",
                                                  u"SimulateDeviceInputThread Shutdown Succeeds",
                                                  u"SimulateDeviceOutputThread Shutdown Succeeds",
                                                  u"WTSLogonListenerThread Shutdown Succeeds"};
  // Lines before OnStop are skipped; everything from it on must match exactly.
  const auto l_First = std::ranges::find(l_Texts, l_Expected.front());
  ASSERT_NE(l_First, l_Texts.end());
  EXPECT_EQ(std::vector<std::u16string>(l_First, l_Texts.end()), l_Expected);
  // The terminate event no longer opens by name, so the stop closed its handles.
  EXPECT_FALSE(Event::Open(kWorkerTerminateEvents[0]).handle) << "the terminate events are closed";
}

TEST_F(TamsvardModuleTest, WorkersThatDoNotEndAreWaitedForInOrderEachWithItsTimeOut) {
  CTamsvardModule module(kStandIns);
  ASSERT_NO_FATAL_FAILURE(RunHeld(module));
  // Measured in milliseconds with the layer's tick count.
  const std::uint32_t l_nBefore = platform::TickCount();
  module.OnStop();
  const std::uint32_t l_nWaited = platform::TickCount() - l_nBefore;
  // Each timed-out wait logs its worker with 258, in the same order as a clean stop.
  EXPECT_EQ(m_Log.Texts(),
            (std::vector<std::u16string>{u"CTamsvardModule OnStop",
                                         u"RemoteDeviceInputThread Shutdown Times Out 258",
                                         u"RemoteDeviceOutputThread Shutdown Times Out 258",
                                         u"SimulateDeviceInputThread Shutdown Times Out 258",
                                         u"SimulateDeviceOutputThread Shutdown Times Out 258",
                                         u"WTSLogonListenerThread Shutdown Times Out 258"}));
  // 2000 + 2000 + 2000 + 4000 + 10000 ms of the layer's clock, one wait after another.
  EXPECT_GE(l_nWaited, 20000u);
  // The stop returned without ending any held worker.
  for (const WorkerRecord& l_Worker : g_Workers) {
    EXPECT_FALSE(l_Worker.ended);
  }
  // The workers it left run on, and end in their own time.
  m_Release.Set();
  // After the release, this joins the threads the stop gave up on.
  EXPECT_TRUE(platform::JoinLeftRunning(Timeout(600000)));
  for (const WorkerRecord& l_Worker : g_Workers) {
    EXPECT_TRUE(l_Worker.ended);
  }
}

// A stop control while the first one's stop still runs, or after it, runs nothing again.
TEST_F(TamsvardModuleTest, ASecondStopControlRunsNothing) {
  CTamsvardModule module(kStandIns);
  ASSERT_NO_FATAL_FAILURE(RunHeld(module));
  // The first stop runs on another thread, where it blocks in its timed waits on the held workers.
  std::future<void> l_First = std::async(std::launch::async, [&module] { module.OnStop(); });
  // Waits until the first stop has begun before the second control is sent.
  ASSERT_TRUE(m_Log.AwaitText(u"CTamsvardModule OnStop", std::chrono::seconds(20)));
  // The second control comes while the first stop still waits.
  module.Handler(platform::SERVICE_CONTROL_STOP);
  // Releasing the workers lets the first stop's remaining waits end early.
  m_Release.Set();
  l_First.get();
  // A control after the stop has finished also runs nothing.
  module.Handler(platform::SERVICE_CONTROL_STOP);
  const std::vector<std::u16string> l_Texts = m_Log.Texts();
  // Across both controls there is exactly one OnStop line and one listener shutdown line.
  EXPECT_EQ(std::ranges::count(l_Texts, u"CTamsvardModule OnStop"), 1);
  EXPECT_EQ(std::ranges::count_if(l_Texts,
                                  [](const std::u16string& p_Text) {
                                    return p_Text.starts_with(u"WTSLogonListenerThread Shutdown");
                                  }),
            1);
  EXPECT_TRUE(platform::JoinLeftRunning(Timeout(600000)));
}

// A listener that looks at its terminate event only once its set-up is over, and notes whether
// the stop was there then.
constexpr std::u16string_view kSetUpOverEvent = u"TamsvardTestSetUpOver";
std::atomic<bool> g_bStopSeen{false};
// Records its thread, then blocks on the set-up event before it ever touches the terminate event.
std::uint32_t ListenerStillSettingUp(void*) {
  g_Workers[0].thread = platform::CurrentThreadId();
  const auto l_SetUpOver = Event::Create(platform::EventReset::Manual, false, kSetUpOverEvent);
  platform::WaitForObject(l_SetUpOver.handle.Ref(), platform::kInfinite);
  // Reaches the terminate event by name only after the module's stop has already set it.
  const auto l_Terminate =
      Event::Create(platform::EventReset::Auto, false, kWorkerTerminateEvents[0]);
  // A zero-timeout look: true only if the stop's set was kept until now.
  g_bStopSeen = platform::WaitForObject(l_Terminate.handle.Ref(), Timeout(0)).Signalled(0);
  g_Workers[0].ended = true;
  return 0;
}

// The stop comes while the listener still sets up, by the stop control or after the device
// registration failed: the listener outlives its wait, and the stop waits for it when it looks.
TEST_F(TamsvardModuleTest, AStopWhileTheListenerSetsUpIsKeptForIt) {
  // Both ways the workers get stopped: an explicit OnStop, and PreMessageLoop's own stop after the
  // device registration fails.
  for (const bool l_bRegistrationFails : {false, true}) {
    SCOPED_TRACE(l_bRegistrationFails);
    // SetUp runs again, so each pass starts with fresh records and a fresh release event.
    SetUp();
    g_bStopSeen = false;
    const Event l_SetUpOver =
        Event::Create(platform::EventReset::Manual, false, kSetUpOverEvent).handle;
    const WorkerProcedures l_Workers = {ListenerStillSettingUp, kStandIns[1], kStandIns[2],
                                        kStandIns[3], kStandIns[4]};
    std::unique_ptr<CTamsvardModule> l_pModule =
        l_bRegistrationFails ? std::make_unique<CModuleWithoutDeviceNotices>(l_Workers)
                             : std::make_unique<CTamsvardModule>(l_Workers);
    l_pModule->m_bService = false;
    if (l_bRegistrationFails) {
      // Without device notifications, PreMessageLoop stops the workers itself and returns the
      // failure.
      EXPECT_EQ(l_pModule->PreMessageLoop(0), E_FAIL);
    } else {
      ASSERT_EQ(l_pModule->PreMessageLoop(0), S_OK);
      l_pModule->OnStop();
    }
    // The listener is still blocked in set-up, so the stop's wait for it runs out.
    EXPECT_TRUE(m_Log.Contains(u"WTSLogonListenerThread Shutdown Times Out 258"));
    // Lets the listener reach its look at the terminate event, after the stop has already run.
    ASSERT_TRUE(l_SetUpOver.Set());
    EXPECT_TRUE(platform::JoinLeftRunning(Timeout(600000)));
    // The stop's set was still there when the listener finally looked.
    EXPECT_TRUE(g_bStopSeen);
  }
}

TEST_F(TamsvardModuleTest, OnlyTheSlowListenerTimesOutAndTheOthersEndInTime) {
  // A listener that never looks at its terminate event and ends only on the release event.
  CTamsvardModule module({[](void*) -> std::uint32_t {
                            const auto release =
                                Event::Create(platform::EventReset::Manual, false, kReleaseEvent);
                            platform::WaitForObject(release.handle.Ref(), platform::kInfinite);
                            return 0;
                          },
                          kStandIns[1], kStandIns[2], kStandIns[3], kStandIns[4]});
  module.m_bService = false;
  ASSERT_EQ(module.PreMessageLoop(0), S_OK);
  m_Log.Clear();
  module.OnStop();
  // The other workers still end in time while the listener's wait runs out.
  EXPECT_TRUE(m_Log.Contains(u"SimulateDeviceOutputThread Shutdown Succeeds"));
  EXPECT_TRUE(m_Log.Contains(u"WTSLogonListenerThread Shutdown Times Out 258"));
  for (std::size_t l_nWorker = 1; l_nWorker < kWorkerThreadCount; ++l_nWorker) {
    EXPECT_TRUE(g_Workers[l_nWorker].ended) << l_nWorker;
  }
  m_Release.Set();
  EXPECT_TRUE(platform::JoinLeftRunning(Timeout(600000)));
}

TEST_F(TamsvardModuleTest, AFailedDeviceRegistrationStopsAndJoinsTheStartedWorkers) {
  CModuleWithoutDeviceNotices module(kStandIns);
  module.m_bService = false;
  // The failure is returned, but the workers that had already started are stopped and joined
  // first.
  EXPECT_EQ(module.PreMessageLoop(0), E_FAIL);
  EXPECT_FALSE(m_Log.Contains(u"PreMessageLoop Succeeds"));
  for (std::size_t l_nWorker = 0; l_nWorker < kWorkerThreadCount; ++l_nWorker) {
    EXPECT_NE(g_Workers[l_nWorker].thread.load(), 0u) << "started " << l_nWorker;
    EXPECT_TRUE(g_Workers[l_nWorker].ended) << "ended " << l_nWorker;
  }
  // On this path the listener ends normally, not by time-out.
  EXPECT_TRUE(m_Log.Contains(u"WTSLogonListenerThread Shutdown Succeeds"));
}

TEST_F(TamsvardModuleTest, WithoutTheServiceManagerTheHandlerFailsAndNothingStarts) {
  CTamsvardModule module(kStandIns);
  // m_Bservice is left as constructed, so the module tries to register a service handler and fails
  // outside the service manager.
  EXPECT_EQ(module.PreMessageLoop(0), E_FAIL);
  EXPECT_TRUE(m_Log.Contains(u"InitializeSecurity"));
  // Process security was set up before the handler failed: no authentication, with impersonation
  // allowed.
  const auto l_Security = platform::ProcessSecurity();
  ASSERT_TRUE(l_Security);
  EXPECT_EQ(l_Security->authenticationLevel, RPC_C_AUTHN_LEVEL_NONE);
  EXPECT_EQ(l_Security->impersonationLevel, RPC_C_IMP_LEVEL_IMPERSONATE);
  EXPECT_TRUE(m_Log.Contains(u"RegisterServiceCtrlHandlerEx Fails With Error 424"));
  // A short pause gives a started worker time to record its thread, had one been started.
  platform::Sleep(Timeout(100));
  for (const WorkerRecord& l_Worker : g_Workers) {
    EXPECT_EQ(l_Worker.thread.load(), 0u);
  }
  // The terminate events were never created either.
  EXPECT_FALSE(Event::Open(kWorkerTerminateEvents[0]).handle);
}

// Builds a device broadcast as the handler receives it; the device type is a parameter so that a
// non-interface type can be tried.
platform::DEV_BROADCAST_DEVICEINTERFACE Broadcast(
    std::u16string_view p_strName, std::uint32_t p_nDeviceType = DBT_DEVTYP_DEVICEINTERFACE) {
  platform::DEV_BROADCAST_DEVICEINTERFACE l_Broadcast;
  l_Broadcast.dbcc_size = sizeof l_Broadcast;
  l_Broadcast.dbcc_devicetype = p_nDeviceType;
  std::ranges::copy(p_strName, l_Broadcast.dbcc_name);
  return l_Broadcast;
}

TEST_F(TamsvardModuleTest, DeviceEventsOfTheRemoteSetItsEventsAndOthersAreOnlyLogged) {
  CTamsvardModule module(kStandIns);
  // As a service the device events are made before the handler; here its registration fails.
  ASSERT_EQ(module.PreMessageLoop(0), E_FAIL);
  // The device events exist after the failed start, so the test can open them by name and check
  // them.
  const std::array<Event, 4> l_Events = {
      Event::Open(kInputDeviceArrivesEvent).handle, Event::Open(kOutputDeviceArrivesEvent).handle,
      Event::Open(kInputDeviceRemovedEvent).handle, Event::Open(kOutputDeviceRemovedEvent).handle};
  for (const Event& l_Event : l_Events) {
    ASSERT_TRUE(l_Event);
  }
  // Reports which of the four events are signalled at this moment, in array order.
  const auto l_Set = [&l_Events] {
    std::array<bool, 4> l_bSet{};
    for (std::size_t l_nEvent = 0; l_nEvent < l_Events.size(); ++l_nEvent) {
      l_bSet[l_nEvent] = platform::WaitForObject(l_Events[l_nEvent].Ref(), Timeout(0)).Signalled(0);
    }
    return l_bSet;
  };
  // The remote's interface name; kOther names a different device.
  constexpr std::u16string_view kRemote = u"\\\\?\\hid#vid_fffe&pid_0003#1";
  constexpr std::u16string_view kOther = u"\\\\?\\HID#VID_046D&PID_C52B#2";
  struct Case {
    std::uint32_t eventType;
    std::u16string_view name;
    std::uint32_t deviceType;
    std::array<bool, 4> set;
    std::u16string_view logged;
  };
  // The remote's arrival sets both arrival events, and its removal both removal events. Another
  // device only logs; a non-interface type does nothing; query, failed-query, pending and unknown
  // types only log.
  const Case kCases[] = {
      {DBT_DEVICEARRIVAL,
       kRemote,
       DBT_DEVTYP_DEVICEINTERFACE,
       {true, true, false, false},
       u"WMPHandlerExCallback sees DBT_DEVICEARRIVAL for \\\\?\\hid#vid_fffe&pid_0003#1"},
      {DBT_DEVICEREMOVECOMPLETE,
       kRemote,
       DBT_DEVTYP_DEVICEINTERFACE,
       {false, false, true, true},
       u"WMPHandlerExCallback sees DBT_DEVICEREMOVECOMPLETE for \\\\?\\hid#vid_fffe&pid_0003#1"},
      {DBT_DEVICEARRIVAL,
       kOther,
       DBT_DEVTYP_DEVICEINTERFACE,
       {},
       u"WMPHandlerExCallback sees DBT_DEVICEARRIVAL for \\\\?\\HID#VID_046D&PID_C52B#2"},
      {DBT_DEVICEREMOVECOMPLETE,
       kOther,
       DBT_DEVTYP_DEVICEINTERFACE,
       {},
       u"WMPHandlerExCallback sees DBT_DEVICEREMOVECOMPLETE for \\\\?\\HID#VID_046D&PID_C52B#2"},
      {DBT_DEVICEARRIVAL, kRemote, 3, {}, {}},
      {DBT_DEVICEQUERYREMOVE,
       kRemote,
       DBT_DEVTYP_DEVICEINTERFACE,
       {},
       u"WMPHandlerExCallback sees DBT_DEVICEQUERYREMOVE"},
      {DBT_DEVICEQUERYREMOVEFAILED,
       kRemote,
       DBT_DEVTYP_DEVICEINTERFACE,
       {},
       u"WMPHandlerExCallback sees DBT_DEVICEQUERYREMOVEFAILED"},
      {DBT_DEVICEREMOVEPENDING,
       kRemote,
       DBT_DEVTYP_DEVICEINTERFACE,
       {},
       u"WMPHandlerExCallback sees DBT_DEVICEREMOVEPENDING"},
      {0x0007,
       kRemote,
       DBT_DEVTYP_DEVICEINTERFACE,
       {},
       u"WMPHandlerExCallback sees SERVICE_CONTROL_DEVICEEVENT With EventType 7"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.eventType << " type " << c.deviceType);
    m_Log.Clear();
    platform::DEV_BROADCAST_DEVICEINTERFACE l_Broadcast = Broadcast(c.name, c.deviceType);
    // The handler returns 0 in every case.
    EXPECT_EQ(module.WMPHandlerExCallback(platform::SERVICE_CONTROL_DEVICEEVENT, c.eventType,
                                          &l_Broadcast, &module),
              0u);
    EXPECT_EQ(l_Set(), c.set);
    if (c.logged.empty()) {
      // A non-interface device type leaves the log empty.
      EXPECT_TRUE(m_Log.Texts().empty());
    } else {
      EXPECT_EQ(m_Log.Texts(), std::vector<std::u16string>{std::u16string(c.logged)});
    }
  }
}

// After the stop the module's device events are closed and its registration is gone: a notice
// that still comes acts on nothing.
TEST_F(TamsvardModuleTest, DeviceNoticesAfterTheStopSetNothing) {
  CTamsvardModule module(kStandIns);
  // As a service the device events are made before the handler; here its registration fails.
  ASSERT_EQ(module.PreMessageLoop(0), E_FAIL);
  const std::array<Event, 4> l_Events = {
      Event::Open(kInputDeviceArrivesEvent).handle, Event::Open(kOutputDeviceArrivesEvent).handle,
      Event::Open(kInputDeviceRemovedEvent).handle, Event::Open(kOutputDeviceRemovedEvent).handle};
  // The test's own opened handles keep the events alive after the stop, so they can still be
  // checked.
  module.OnStop();
  const std::uint32_t kEventTypes[] = {DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE};
  for (const std::uint32_t l_nEventType : kEventTypes) {
    platform::DEV_BROADCAST_DEVICEINTERFACE l_Broadcast =
        Broadcast(u"\\\\?\\HID#VID_FFFE&PID_0003#1");
    EXPECT_EQ(module.WMPHandlerExCallback(platform::SERVICE_CONTROL_DEVICEEVENT, l_nEventType,
                                          &l_Broadcast, &module),
              0u);
  }
  for (const Event& l_Event : l_Events) {
    ASSERT_TRUE(l_Event);
    // No notice after the stop set any event.
    EXPECT_FALSE(platform::WaitForObject(l_Event.Ref(), Timeout(0)).Signalled(0));
  }
}

// As a plain server the plug window holds the registration: the stop destroys it, so no device
// notice reaches the module any more.
TEST_F(TamsvardModuleTest, AsAPlainServerTheStopTakesThePlugWindowAway) {
  CTamsvardModule module(kStandIns);
  module.m_bService = false;
  ASSERT_EQ(module.PreMessageLoop(0), S_OK);
  // The plug window exists only while the plain server runs.
  EXPECT_NE(platform::FindWindow(u"CRemoteDevicePlugEventsMonitorWindow", nullptr), 0u);
  module.OnStop();
  EXPECT_EQ(platform::FindWindow(u"CRemoteDevicePlugEventsMonitorWindow", nullptr), 0u);
}

TEST_F(TamsvardModuleTest, TheShutdownControlCallsNoOnStopAndAnUnknownOneIsReported) {
  CTamsvardModule module(kStandIns);
  module.m_bService = false;
  ASSERT_EQ(module.PreMessageLoop(0), S_OK);
  // Counts the event log's records first, so only new ones are compared.
  const std::size_t l_nLogged = platform::ReadEventLog().size();
  // Shutdown, pause, continue and interrogate each return 0 without stopping anything or writing
  // to the event log.
  for (const std::uint32_t l_nControl :
       {platform::SERVICE_CONTROL_SHUTDOWN, platform::SERVICE_CONTROL_PAUSE,
        platform::SERVICE_CONTROL_CONTINUE, platform::SERVICE_CONTROL_INTERROGATE}) {
    EXPECT_EQ(module.WMPHandlerExCallback(l_nControl, 0, nullptr, &module), 0u);
  }
  EXPECT_FALSE(m_Log.Contains(u"CTamsvardModule OnStop"));
  for (const WorkerRecord& l_Worker : g_Workers) {
    EXPECT_FALSE(l_Worker.ended);
  }
  EXPECT_EQ(platform::ReadEventLog().size(), l_nLogged);

  // An unknown control also returns 0, but adds one record from the Tamsvard source.
  EXPECT_EQ(module.WMPHandlerExCallback(0x80, 0, nullptr, &module), 0u);
  const std::vector<platform::EventLogRecord> l_Records = platform::ReadEventLog();
  ASSERT_EQ(l_Records.size(), l_nLogged + 1);
  EXPECT_EQ(l_Records.back().source, u"Tamsvard");
  EXPECT_EQ(l_Records.back().strings, std::vector<std::u16string>{u"Bad service request"});

  // The stop control through the callback runs OnStop and ends every worker.
  EXPECT_EQ(module.WMPHandlerExCallback(platform::SERVICE_CONTROL_STOP, 0, nullptr, &module), 0u);
  EXPECT_TRUE(m_Log.Contains(u"CTamsvardModule OnStop"));
  for (const WorkerRecord& l_Worker : g_Workers) {
    EXPECT_TRUE(l_Worker.ended);
  }
}

}  // namespace
