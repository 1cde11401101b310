// The service program as the service manager runs it: installed and registered by its command
// line, started, driven by device notices and stopped. Its workers are stand-ins that write their
// start and end to the event log (StandInService.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Guid.h"
#include "platform/base/Text.h"
#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/com/Registry.h"
#include "platform/hid/VirtualHidDevice.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Root.h"
#include "platform/kernel/Wait.h"
#include "platform/kernel/tests/ChildProgram.h"
#include "platform/kernel/tests/Eventually.h"
#include "platform/kernel/tests/HelperProcess.h"
#include "platform/services/EventLog.h"
#include "platform/services/ServiceControl.h"
#include "service/device/tests/RemoteDescriptor.h"
#include "service/host/TamsvardInterfaces.h"

namespace {

using platform::ScHandle;
using platform::testing::ChildProgram;
using platform::testing::Eventually;
using platform::testing::HelperProcess;

// The name the service is installed under and also the event-log source of its own "Service
// started" and "Service stopped" records, which EventTexts(kService) reads.
constexpr std::u16string_view kService = u"Tamsvard";
// The longest each child program is given to end; it bounds every RunProgram result, every box
// listing and every answer.
constexpr auto kPatience = std::chrono::seconds(60);

// Runs the program with these words to its end; its exit code.
std::optional<int> RunProgram(const char* p_szProgram, std::vector<std::string> p_Words,
                              const std::map<std::string, std::string>& p_Changes = {}) {
  // The program's path goes in front as the first word, so callers pass only its arguments.
  p_Words.insert(p_Words.begin(), p_szProgram);
  ChildProgram l_Program(std::move(p_Words), p_Changes);
  return l_Program.Wait(kPatience);
}
std::optional<int> RunTamsvard(std::vector<std::string> p_Words,
                               const std::map<std::string, std::string>& p_Changes = {}) {
  return RunProgram(TAMSVARD, std::move(p_Words), p_Changes);
}

// E_FAIL, as far as an exit status carries it.
constexpr int kFailed = 0x05;

// Runs the service's program with these words and answers each of its boxes, which must come
// with these texts in this order and its name as their caption; its exit code.
std::optional<int> RunTamsvardAnsweringBoxes(std::vector<std::string> p_Words,
                                             const std::vector<std::string>& p_Boxes) {
  // Unlike RunProgram, the child is kept alive here so that its boxes can be found and answered
  // while it runs.
  p_Words.insert(p_Words.begin(), TAMSVARD);
  ChildProgram l_Program(std::move(p_Words), {});
  for (const std::string& l_strText : p_Boxes) {
    std::string l_strBox;
    // Eventually retries the listing until the text shows; each try keeps the whole listing so
    // that a failure can print what was shown instead.
    EXPECT_TRUE(Eventually([&l_strBox, &l_strText] {
      ChildProgram l_List({PLATFORMCTL, "boxes"}, {});
      l_List.Wait(kPatience);
      l_strBox = l_List.Output();
      // The text is matched with its quotes, so a box whose text only contains the sought one does
      // not count.
      return l_strBox.find("\"" + l_strText + "\"") != std::string::npos;
    })) << l_strText
        << " is not shown; the boxes: " << l_strBox;
    // The caption is searched in the whole listing, not only on the box's own line.
    EXPECT_NE(l_strBox.find("caption \"Tamsvard\""), std::string::npos) << l_strBox;
    // A zero wait must find no exit code: the program is still held by its box.
    EXPECT_EQ(l_Program.Wait(std::chrono::milliseconds(0)), std::nullopt) << "waits for the answer";
    // The box's id is taken as the listing's text before its first space, so this answers the box
    // the listing names first; with one box at a time that is the one just matched.
    ChildProgram l_Answer({PLATFORMCTL, "answer", l_strBox.substr(0, l_strBox.find(' ')), "ok"},
                          {});
    // The control tool itself must succeed; only then can the program go on past its box.
    EXPECT_EQ(l_Answer.Wait(kPatience), 0);
  }
  // After the last box has been answered, the program's exit code decides the result.
  return l_Program.Wait(kPatience);
}

// Keeps the first string of each record from this source, in log order; records with no strings
// are skipped, and nothing is removed from the log.
std::vector<std::u16string> EventTexts(std::u16string_view p_strSource) {
  std::vector<std::u16string> l_Texts;
  for (const platform::EventLogRecord& l_Record : platform::ReadEventLog()) {
    if (l_Record.source == p_strSource && !l_Record.strings.empty()) {
      l_Texts.push_back(l_Record.strings.front());
    }
  }
  return l_Texts;
}

std::size_t CountOf(const std::vector<std::u16string>& p_Texts, std::u16string_view p_strText) {
  // Counts only whole, exact matches: "0 started" does not count for "0 ended" or for "10
  // started".
  return static_cast<std::size_t>(std::ranges::count(p_Texts, p_strText));
}

// A service manager of the test's root in a process of its own, watching virtual HID devices.
class TamsvardServiceTest : public ::testing::Test {
 protected:
  // The service manager runs in a helper process with virtual HID devices, so
  // VirtualHidDevice::Plug in the tests reaches it; "ready" is awaited before the manager is
  // opened.
  void SetUp() override {
    m_pManager = std::make_unique<HelperProcess>(
        SERVICE_MANAGER_PROBE, std::vector<std::string>{},
        platform::testing::Environment{{"PLATFORM_HID", "virtual"}});
    ASSERT_EQ(m_pManager->Answer(), "ready");
    // This handle to the active database, opened with full access, serves every later open, create
    // and control, and the shutdown in TearDown.
    auto l_Manager =
        platform::OpenSCManager({}, u"ServicesActive", platform::SC_MANAGER_ALL_ACCESS);
    ASSERT_EQ(l_Manager.error, ERROR_SUCCESS);
    m_Manager = std::move(l_Manager.handle);
  }
  void TearDown() override {
    // If SetUp failed before it got the handle, no manager is known to be running and there is
    // nothing to undo.
    if (!m_Manager) {
      return;
    }
    // The result is not checked, because tests that never installed anything pass through here
    // too; it must come before the shutdown, while the manager still answers.
    RunTamsvard({"-UnregServer"});
    EXPECT_EQ(platform::ShutdownServiceManager(m_Manager), ERROR_SUCCESS);
    // After the shutdown, the helper process must no longer answer.
    EXPECT_EQ(m_pManager->Answer(), "no answer");
  }

  // The handle is empty when no service of this name exists; tests use that to mean "not
  // installed".
  ScHandle OpenTamsvard() const {
    return std::move(
        platform::OpenService(m_Manager, kService, platform::SERVICE_ALL_ACCESS).handle);
  }
  // Returns 0 instead of failing when the service cannot be opened or queried, so Eventually can
  // poll it before installation or after deletion.
  std::uint32_t State() const {
    const ScHandle l_Service = OpenTamsvard();
    platform::SERVICE_STATUS l_Status;
    if (!l_Service || platform::QueryServiceStatus(l_Service, l_Status) != ERROR_SUCCESS) {
      return 0;
    }
    return l_Status.dwCurrentState;
  }
  // With no service this returns a default config without failing; a failed query on an existing
  // service fails the test but still returns what was filled.
  platform::ServiceConfig Config() const {
    platform::ServiceConfig l_Config;
    if (const ScHandle l_Service = OpenTamsvard()) {
      EXPECT_EQ(platform::QueryServiceConfig(l_Service, l_Config), ERROR_SUCCESS);
    }
    return l_Config;
  }
  // True only when each worker, numbered 0 to 4, has exactly p_nTimes records of "<digit> <what>".
  // For example, WorkersAll(u"started", 2) needs "0 started" through "4 started" twice each, so a
  // third start also makes it false.
  bool WorkersAll(std::u16string_view p_strWhat, std::size_t p_nTimes) const {
    const std::vector<std::u16string> l_Texts = EventTexts(u"TamsvardWorkers");
    for (char16_t l_cWorker = u'0'; l_cWorker < u'5'; ++l_cWorker) {
      if (CountOf(l_Texts, std::u16string(1, l_cWorker) + u" " + std::u16string(p_strWhat)) !=
          p_nTimes) {
        return false;
      }
    }
    return true;
  }
  // Sends the stop control and polls until the manager reports the service stopped; a failed
  // ASSERT ends only this helper, not the test.
  void Stop() {
    const ScHandle l_Service = OpenTamsvard();
    platform::SERVICE_STATUS l_Status;
    ASSERT_EQ(platform::ControlService(l_Service, platform::SERVICE_CONTROL_STOP, l_Status),
              ERROR_SUCCESS);
    ASSERT_TRUE(Eventually([this] { return State() == platform::SERVICE_STOPPED; }));
  }

  std::unique_ptr<HelperProcess> m_pManager;
  ScHandle m_Manager;
};

// "-Service -Start" both installs and starts the service, and the program exits 0 before the
// service need be running, hence the polling.
TEST_F(TamsvardServiceTest, InstalledAndStartedItRunsUntilStoppedWithEveryWorkerEnded) {
  ASSERT_EQ(RunTamsvard({"-Service", "-Start"}, {{"PLATFORM_UI_LANGUAGE", "en_US"}}), 0);
  ASSERT_TRUE(Eventually([this] { return State() == platform::SERVICE_RUNNING; }));
  const platform::ServiceConfig l_Config = Config();
  EXPECT_EQ(l_Config.startType, platform::SERVICE_DEMAND_START);
  // Built by appending: the optimised build's overlap check misreads a literal before a string.
  std::u16string l_Command(1, u'"');
  l_Command.append(platform::FromUtf8(TAMSVARD)).push_back(u'"');
  // The image path is the program's own path in double quotes.
  EXPECT_EQ(l_Config.binaryPathName, l_Command);
  EXPECT_EQ(l_Config.dependencies, std::vector<std::u16string>{u"RPCSS"});
  EXPECT_EQ(l_Config.description,
            u"Version 1.48 Provides the interface for the Calvora Remote Control Device");
  // The AppID's LocalService value names the service, which ties the registered class to it.
  EXPECT_EQ(platform::RegistryGetValue(platform::RegistryHive::ClassesRoot,
                                       u"AppID\\" + platform::FormatGuid(APPID_Tamsvard),
                                       u"LocalService"),
            u"Tamsvard");
  ASSERT_TRUE(Eventually([this] { return WorkersAll(u"started", 1); }));
  EXPECT_EQ(CountOf(EventTexts(kService), u"Service started"), 1u);

  // Stop returns only once the service is stopped, so the end records are checked without polling.
  Stop();
  EXPECT_TRUE(WorkersAll(u"ended", 1));
  EXPECT_EQ(CountOf(EventTexts(kService), u"Service stopped"), 1u);
}

TEST_F(TamsvardServiceTest, AutoStartMakesItStartWithTheSystemAndStartsItInGerman) {
  // The slash form and lower case are accepted as well; the German UI language selects the German
  // description.
  ASSERT_EQ(RunTamsvard({"/service", "-AutoStart"}, {{"PLATFORM_UI_LANGUAGE", "de_DE"}}), 0);
  EXPECT_EQ(Config().startType, platform::SERVICE_AUTO_START);
  EXPECT_EQ(Config().description,
            u"V1.48 Stellt die Schnittstelle f\u00fcr das Calvora Fernbedienger\u00e4t zur "
            u"Verf\u00fcgung");
  EXPECT_TRUE(Eventually([this] { return State() == platform::SERVICE_RUNNING; }));
  Stop();
}

TEST_F(TamsvardServiceTest, InstallingAgainWhileItRunsStopsAndReplacesTheRunningService) {
  ASSERT_EQ(RunTamsvard({"-Service", "-Start"}), 0);
  ASSERT_TRUE(Eventually([this] { return State() == platform::SERVICE_RUNNING; }));
  ASSERT_TRUE(Eventually([this] { return WorkersAll(u"started", 1); }));

  // Once this returns, the old instance has stopped and every worker has logged its end, so the
  // count of 1 holds without polling; the new instance then starts each worker a second time.
  ASSERT_EQ(RunTamsvard({"-Service", "-Stop", "-Start"}), 0);
  EXPECT_TRUE(WorkersAll(u"ended", 1));
  ASSERT_TRUE(Eventually([this] { return State() == platform::SERVICE_RUNNING; }));
  ASSERT_TRUE(Eventually([this] { return WorkersAll(u"started", 2); }));

  // Without -Start the service is installed again but left stopped, so this also ends the second
  // run.
  ASSERT_EQ(RunTamsvard({"-Service", "-Stop"}), 0) << "installed again, and not running";
  EXPECT_EQ(State(), platform::SERVICE_STOPPED);
  EXPECT_TRUE(WorkersAll(u"ended", 2));
}

TEST_F(TamsvardServiceTest, RegisteredAsAPlainServerThereIsNoServiceToStart) {
  ASSERT_EQ(RunTamsvard({"-Service"}), 0);
  // Registering as a plain server removes the service that -Service installed, and keeps only the
  // COM registration.
  ASSERT_EQ(RunTamsvard({"-RegServer", "-Start"}), 0);
  EXPECT_FALSE(OpenTamsvard());
  const std::u16string l_AppIdKey = u"AppID\\" + platform::FormatGuid(APPID_Tamsvard);
  EXPECT_EQ(platform::RegistryGetValue(platform::RegistryHive::ClassesRoot, l_AppIdKey, u""),
            u"Tamsvard");
  EXPECT_FALSE(
      platform::RegistryGetValue(platform::RegistryHive::ClassesRoot, l_AppIdKey, u"LocalService"));
  // The class's AppID value links it to the same application id, without any service.
  const std::u16string l_ClassKey = u"CLSID\\" + platform::FormatGuid(CLSID_HalmavetEventSink);
  EXPECT_EQ(platform::RegistryGetValue(platform::RegistryHive::ClassesRoot, l_ClassKey, u"AppID"),
            platform::FormatGuid(APPID_Tamsvard));

  // Unregistering removes both the AppID key and the class key.
  ASSERT_EQ(RunTamsvard({"-UnregServer"}), 0);
  EXPECT_FALSE(platform::RegistryGetValue(platform::RegistryHive::ClassesRoot, l_AppIdKey, u""));
  EXPECT_FALSE(platform::RegistryGetValue(platform::RegistryHive::ClassesRoot, l_ClassKey, u""));
}

// Run without a registration, the program cannot read its application id and ends with the
// registry's error.
TEST_F(TamsvardServiceTest, RunUnregisteredItEndsWithTheRegistrysError) {
  EXPECT_EQ(RunTamsvard({}), static_cast<int>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(OpenTamsvard()) << "nothing was installed";
}

// A client in another process gets the class's own interface and the player's event interface
// from the running service, and its calls reach the object.
TEST_F(TamsvardServiceTest, ItsClassAnswersAClientInAnotherProcessWithItsInterfaces) {
  ASSERT_EQ(RunTamsvard({"-Service", "-Start"}), 0);
  ASSERT_TRUE(Eventually([this] { return State() == platform::SERVICE_RUNNING; }));
  // COM is initialised on the test thread for the client; the inner scope below releases every
  // interface before CoUninitialize.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  {
    platform::ComPtr<IHalmavetEventSink> l_spSink;
    ASSERT_EQ(CoCreateInstance(CLSID_HalmavetEventSink, nullptr, CLSCTX_LOCAL_SERVER,
                               platform::IidOf<IHalmavetEventSink>, l_spSink.put_void()),
              S_OK);
    platform::ComPtr<IWMPEvents> l_spEvents;
    EXPECT_EQ(l_spSink.QueryInterface(l_spEvents), S_OK);
    platform::ComPtr<IDispatch> l_spDispatch;
    EXPECT_EQ(l_spSink.QueryInterface(l_spDispatch), S_OK);
    platform::ComPtr<IWMPEventSinkOld> l_spOld;
    // The older sink interface is not given out.
    EXPECT_EQ(l_spSink.QueryInterface(l_spOld), E_NOINTERFACE);
    // The library gives the interface no member: the object's own answer comes back.
    DISPPARAMS l_Parameters;
    EXPECT_EQ(l_spSink->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &l_Parameters, nullptr),
              DISP_E_MEMBERNOTFOUND);
  }
  CoUninitialize();
  Stop();
}

// The installer's boxes when the service manager refuses a step: a service of the name that
// does not take the stop control, the same marked for deletion while it still runs, and a record
// that the manager cannot write.
TEST_F(TamsvardServiceTest, TheInstallersBoxesSayWhatTheManagerRefused) {
  // A different program is installed directly under the service's name, so the installer meets a
  // service it did not make.
  platform::ServiceConfig l_Config;
  l_Config.serviceName = std::u16string(kService);
  l_Config.binaryPathName.assign(1, u'"').append(platform::FromUtf8(TEST_SERVICE)).push_back(u'"');
  const ScHandle l_Running =
      std::move(platform::CreateService(m_Manager, l_Config, platform::SERVICE_ALL_ACCESS).handle);
  ASSERT_TRUE(l_Running);
  // The running service keeps going until this named event is set; once it is set, the service
  // marked for deletion goes away.
  const platform::Event l_Go =
      platform::Event::Create(platform::EventReset::Auto, false, u"Global\\TestServiceGo").handle;
  // "nostop" makes this service refuse the stop control.
  ASSERT_EQ(platform::StartService(l_Running, {u"nostop"}), ERROR_SUCCESS);
  ASSERT_TRUE(Eventually([this] { return State() == platform::SERVICE_RUNNING; }));
  // The removal goes on after the stop it could not make: the service is marked for deletion.
  EXPECT_EQ(RunTamsvardAnsweringBoxes({"-UnregServer"}, {"Could not stop service"}), 0);
  // The second removal cannot stop the service either, and cannot delete one already marked for
  // deletion, so it shows both boxes and fails.
  EXPECT_EQ(RunTamsvardAnsweringBoxes({"-UnregServer"},
                                      {"Could not stop service", "Could not delete service"}),
            kFailed);
  ASSERT_TRUE(l_Go.Set());
  ASSERT_TRUE(Eventually([this] { return !OpenTamsvard(); }));

  // A directory at the record's path keeps the manager from writing the record there, so the
  // install fails; it is removed afterwards, and no service must be left.
  const std::filesystem::path l_Record =
      platform::PlatformRoot() / "services" / "records" / "tamsvard";
  ASSERT_TRUE(std::filesystem::create_directory(l_Record));
  EXPECT_EQ(RunTamsvardAnsweringBoxes({"-Service"}, {"Could not start service"}), kFailed);
  std::filesystem::remove(l_Record);
  EXPECT_FALSE(OpenTamsvard());
}

TEST_F(TamsvardServiceTest, ThePluggedRemoteSetsBothArrivalEventsOnceAndAnotherDeviceNone) {
  ASSERT_EQ(RunTamsvard({"-Service", "-Start"}), 0);
  ASSERT_TRUE(Eventually([this] { return WorkersAll(u"started", 1); }));
  // Auto-reset events: each successful wait uses up one signal, so any later setting still shows
  // at a zero wait.
  const auto l_Open = [](std::u16string_view p_strName) {
    return platform::Event::Create(platform::EventReset::Auto, false, p_strName).handle;
  };
  const platform::Event l_InputArrives = l_Open(u"REMOTE_INPUT_DEVICE_ARRIVES");
  const platform::Event l_OutputArrives = l_Open(u"REMOTE_OUTPUT_DEVICE_ARRIVES");
  const platform::Event l_InputRemoved = l_Open(u"REMOTE_INPUT_DEVICE_REMOVED");
  const platform::Event l_OutputRemoved = l_Open(u"REMOTE_OUTPUT_DEVICE_REMOVED");
  const auto l_Signalled = [](const platform::Event& p_Event, platform::Timeout p_Timeout) {
    // Signalled(0) asks whether the one object waited on, at index 0, was signalled.
    return platform::WaitForObject(p_Event.Ref(), p_Timeout).Signalled(0);
  };
  // 60000 ms, the same minute as kPatience.
  const platform::Timeout kLong(60000);

  // The other device's notices come first, so once the remote's have been handled so have they.
  auto l_pOther = platform::VirtualHidDevice::Plug({{0x046D, 0xC52B, 0}, RemoteDescriptor()});
  ASSERT_TRUE(l_pOther);
  auto l_pRemote =
      platform::VirtualHidDevice::Plug({{0xFFFE, 0x0003, 0}, RemoteDescriptor(), true});
  ASSERT_TRUE(l_pRemote);
  // Both arrival events must be set for the remote; the other device was plugged first, so its
  // notices have been handled too.
  EXPECT_TRUE(l_Signalled(l_InputArrives, kLong));
  EXPECT_TRUE(l_Signalled(l_OutputArrives, kLong));
  // Both devices are removed; only the remote's removal must set the removal events.
  l_pOther->Unplug();
  l_pRemote->Unplug();
  EXPECT_TRUE(l_Signalled(l_InputRemoved, kLong));
  EXPECT_TRUE(l_Signalled(l_OutputRemoved, kLong));
  // Every event was taken once above; a second setting by either device would still be pending and
  // fail here.
  for (const platform::Event* l_pEvent :
       {&l_InputArrives, &l_OutputArrives, &l_InputRemoved, &l_OutputRemoved}) {
    EXPECT_FALSE(l_Signalled(*l_pEvent, platform::Timeout(0))) << "set once only";
  }
  Stop();
}

// The program with its real workers, with the session manager beside the service manager.
class TamsvardProgramTest : public TamsvardServiceTest {
 protected:
  // The session manager is started and ready before the base SetUp starts the service manager.
  void SetUp() override {
    m_pSessions = std::make_unique<HelperProcess>(SESSION_MANAGER_PROBE,
                                                  std::vector<std::string>{"--windows"});
    ASSERT_EQ(m_pSessions->Answer(), "ready");
    TamsvardServiceTest::SetUp();
  }

  std::unique_ptr<HelperProcess> m_pSessions;
};

TEST_F(TamsvardProgramTest, StartedByTheManagerItRunsAndStopsWithItsListenerEnded) {
  // Created before the program runs, so the test holds the event the listener sets at the end of
  // its stop.
  const platform::Event l_ShutdownComplete =
      platform::Event::Create(platform::EventReset::Auto, false,
                              u"Global\\WMP_SERVICE_SHUTDOWN_COMPLETE")
          .handle;
  // The Spanish UI language must give the Spanish description.
  ASSERT_EQ(
      RunProgram(TAMSVARD_PROGRAM, {"-Service", "-AutoStart"}, {{"PLATFORM_UI_LANGUAGE", "es_ES"}}),
      0);
  EXPECT_EQ(Config().description,
            u"Version 1.48 Proporciona el interfaz para el dispositivo de mando a distancia "
            u"Calvora");
  ASSERT_TRUE(Eventually([this] { return State() == platform::SERVICE_RUNNING; }));
  EXPECT_EQ(CountOf(EventTexts(kService), u"Service started"), 1u);

  Stop();
  // Stop returns only once the service is stopped, so a zero wait must already find the event set.
  EXPECT_TRUE(platform::WaitForObject(l_ShutdownComplete.Ref(), platform::Timeout(0)).Signalled(0))
      << "the listener has run its stop sequence to its end";
  EXPECT_EQ(CountOf(EventTexts(kService), u"Service stopped"), 1u);
}

// Without a service manager the installation shows its box, which the control tool answers.
TEST(TamsvardInstallation, WithoutAServiceManagerItShowsItsBoxAndFails) {
  // No fixture runs here, so no service manager is running and the install can only show its box
  // and fail.
  EXPECT_EQ(RunTamsvardAnsweringBoxes({"-Service"}, {"Could not open Service Manager"}), kFailed);
}

}  // namespace
