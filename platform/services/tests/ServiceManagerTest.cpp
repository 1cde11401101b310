/*
 * Tests the service manager end to end: each test starts a manager in a helper process, connects
 * to it, installs the test service and drives it through the control calls. The service program
 * sets named events that the fixture waits on and writes to the event log, which LoggedTexts
 * reads. Because the manager only passes on what a service reports, status checks poll with
 * WaitForState. TearDown deletes the service and shuts the manager down, so every test begins with
 * an empty root. RunAsNobody runs a separate client under another user to check access rights.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/base/Text.h"
#include "platform/hid/VirtualHidDevice.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Root.h"
#include "platform/kernel/Wait.h"
#include "platform/kernel/tests/HelperProcess.h"
#include "platform/kernel/tests/OtherUser.h"
#include "platform/services/EventLog.h"
#include "platform/services/ServiceControl.h"
#include "platform/services/ServiceManager.h"
#include "platform/sessions/Sessions.h"

namespace platform {
namespace {

using testing::HelperProcess;

constexpr std::u16string_view kName = u"TestService";

// A service manager of the test's root in a process of its own, watching virtual HID devices.
class ServiceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Auto-reset: each set wakes one Waited call, so a plug followed by an unplug needs two waits,
    // one for each device event.
    running_ = Event::Create(EventReset::Auto, false, u"Global\\TestServiceRunning").handle;
    device_ = Event::Create(EventReset::Auto, false, u"Global\\TestServiceDevice").handle;
    // The helper answers "ready" once its manager can be reached, so the SCM is opened only after
    // that answer.
    manager_ = std::make_unique<HelperProcess>(SERVICE_MANAGER_PROBE, std::vector<std::string>{},
                                               testing::Environment{{"PLATFORM_HID", "virtual"}});
    ASSERT_EQ(manager_->Answer(), "ready");
    HandleResult<ScHandle> manager = OpenSCManager({}, u"ServicesActive", SC_MANAGER_ALL_ACCESS);
    ASSERT_EQ(manager.error, ERROR_SUCCESS);
    scm_ = std::move(manager.handle);
  }
  void TearDown() override {
    // scm_ is empty when SetUp failed before connecting; then there is neither a service nor a
    // connection to clean up.
    if (scm_) {
      // The next test of this process finds a root without the test's service.
      if (const HandleResult<ScHandle> left = OpenService(scm_, kName, SERVICE_ALL_ACCESS);
          left.handle) {
        DeleteService(left.handle);
      }
      EXPECT_EQ(ShutdownServiceManager(scm_), ERROR_SUCCESS);
      // After a shutdown the helper is expected to end without another answer.
      EXPECT_EQ(manager_->Answer(), "no answer");
    }
  }

  ScHandle Install(const std::u16string& command) {
    ServiceConfig config;
    config.serviceName = kName;
    config.displayName = u"Test service";
    config.binaryPathName = command;
    HandleResult<ScHandle> service = CreateService(scm_, config, SERVICE_ALL_ACCESS);
    EXPECT_EQ(service.error, ERROR_SUCCESS);
    return std::move(service.handle);
  }
  // The status once it is `state`; the manager reports what its services report, so a test
  // looks until the report has come.
  SERVICE_STATUS WaitForState(const ScHandle& service, std::uint32_t state) {
    SERVICE_STATUS status;
    // At most 1000 tries 10 ms apart (scaled), about 10 s; if the state never comes, the last
    // status is returned and the caller's check on it fails.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      EXPECT_EQ(QueryServiceStatus(service, status), ERROR_SUCCESS);
      if (status.dwCurrentState == state) {
        break;
      }
      Sleep(Timeout(static_cast<long>(10 * testing::kTestTimeScale)));
    }
    return status;
  }
  bool Waited(const Event& event) {
    // Signalled(0) is true when the first and only object of the wait, the event, was set within
    // 20 s (scaled).
    return WaitForObject(event.Ref(), Timeout(static_cast<long>(20000 * testing::kTestTimeScale)))
        .Signalled(0);
  }
  // What the test's service logged since the test began.
  std::vector<std::u16string> LoggedTexts() const {
    std::vector<std::u16string> texts;
    const std::vector<EventLogRecord> records = ReadEventLog();
    for (const EventLogRecord& record :
         std::span(records).subspan(std::min(records.size(), loggedBefore_))) {
      if (record.source == u"TestService" && !record.strings.empty()) {
        texts.push_back(record.strings[0]);
      }
    }
    return texts;
  }

  Event running_;
  Event device_;
  // Initialised when the fixture is constructed, before SetUp, so records left by earlier tests
  // are skipped.
  std::size_t loggedBefore_ = ReadEventLog().size();
  std::unique_ptr<HelperProcess> manager_;
  ScHandle scm_;
};

// The quotes keep the program path as one word of the command line; arguments follow it, as in
// `"path" slowexit`.
std::u16string Quoted(const char* path) { return u"\"" + FromUtf8(path) + u"\""; }

TEST_F(ServiceManagerTest, ServiceRunsReceivesDeviceEventsAndStopsAndIsDeleted) {
  ScHandle service = Install(Quoted(TEST_SERVICE));
  ASSERT_TRUE(service);
  SERVICE_STATUS status;
  ASSERT_EQ(QueryServiceStatus(service, status), ERROR_SUCCESS);
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  // A stopped service refuses a control with its own error, not an access or parameter error.
  EXPECT_EQ(ControlService(service, SERVICE_CONTROL_STOP, status), ERROR_SERVICE_NOT_ACTIVE);

  ASSERT_EQ(StartService(service), ERROR_SUCCESS);
  ASSERT_TRUE(Waited(running_));
  status = WaitForState(service, SERVICE_RUNNING);
  EXPECT_EQ(status.dwControlsAccepted, SERVICE_ACCEPT_STOP);
  EXPECT_EQ(StartService(service), ERROR_SERVICE_ALREADY_RUNNING);
  // Pause is not in dwControlsAccepted (only stop) and is refused; shutdown is refused as an
  // invalid parameter.
  EXPECT_EQ(ControlService(service, SERVICE_CONTROL_PAUSE, status), ERROR_INVALID_SERVICE_CONTROL);
  EXPECT_EQ(ControlService(service, SERVICE_CONTROL_SHUTDOWN, status), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(ControlService(service, SERVICE_CONTROL_INTERROGATE, status), ERROR_SUCCESS);
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);

  // The service runs in the services' session as a process group of its own.
  std::uint32_t session = 99;
  for (const WTS_PROCESS_INFO& process :
       WTSEnumerateProcesses().value_or(std::vector<WTS_PROCESS_INFO>{})) {
    if (process.ProcessName == u"test_service.exe") {
      session = process.SessionId;
      // A process group id equal to the process id means the process leads its own group.
      EXPECT_EQ(getpgid(static_cast<pid_t>(process.ProcessId)),
                static_cast<pid_t>(process.ProcessId));
    }
  }
  EXPECT_EQ(session, kServicesSession);

  VirtualHidDeviceDescription remote;
  remote.attributes = {0xFFFE, 0x0003, 0x0100};
  std::unique_ptr<VirtualHidDevice> device = VirtualHidDevice::Plug(remote);
  ASSERT_TRUE(device);
  const std::u16string path = device->InterfaceName();
  // The device's arrival sets the device event, and the unplug below sets it a second time.
  ASSERT_TRUE(Waited(device_));
  device->Unplug();
  ASSERT_TRUE(Waited(device_));

  // Marked for deletion while it runs: it stays until it has stopped.
  ASSERT_EQ(DeleteService(service), ERROR_SUCCESS);
  // The first delete only marks the service; while it runs, a second delete, a start or a new
  // record of the same name is refused.
  EXPECT_EQ(DeleteService(service), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(StartService(service), ERROR_SERVICE_MARKED_FOR_DELETE);
  ServiceConfig again;
  again.serviceName = kName;
  again.binaryPathName = Quoted(TEST_SERVICE);
  EXPECT_EQ(CreateService(scm_, again, SERVICE_ALL_ACCESS).error, ERROR_SERVICE_MARKED_FOR_DELETE);

  ASSERT_EQ(ControlService(service, SERVICE_CONTROL_STOP, status), ERROR_SUCCESS);
  EXPECT_TRUE(status.dwCurrentState == SERVICE_STOP_PENDING ||
              status.dwCurrentState == SERVICE_STOPPED);
  status = WaitForState(service, SERVICE_STOPPED);
  EXPECT_EQ(status.dwWin32ExitCode, ERROR_SUCCESS);
  // The record goes away asynchronously once the process has stopped, so this polls until opening
  // it fails.
  for (int attempt = 0; attempt < 1000 && OpenService(scm_, kName, SERVICE_QUERY_STATUS).handle;
       ++attempt) {
    Sleep(Timeout(static_cast<long>(10 * testing::kTestTimeScale)));
  }
  EXPECT_EQ(OpenService(scm_, kName, SERVICE_QUERY_STATUS).error, ERROR_SERVICE_DOES_NOT_EXIST);
  // The log shows the events in the order they happened, each device path once per event.
  EXPECT_EQ(LoggedTexts(), (std::vector<std::u16string>{u"Service started", u"arrival " + path,
                                                        u"removal " + path, u"Service stopped"}));
}

TEST_F(ServiceManagerTest, ServiceWhoseProcessDiesIsReportedStopped) {
  ScHandle service = Install(Quoted(TEST_SERVICE));
  // "crash" reaches ServiceMain as its second argument; the program exits right after reporting
  // running, and the manager reports the stop with ERROR_PROCESS_ABORTED.
  ASSERT_EQ(StartService(service, {u"crash"}), ERROR_SUCCESS);
  ASSERT_TRUE(Waited(running_));
  const SERVICE_STATUS status = WaitForState(service, SERVICE_STOPPED);
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(status.dwWin32ExitCode, ERROR_PROCESS_ABORTED);
  // It can start again.
  ASSERT_EQ(StartService(service), ERROR_SUCCESS);
  ASSERT_TRUE(Waited(running_));
  WaitForState(service, SERVICE_RUNNING);
}

// A manager that was killed leaves its services' programs running; the next one takes them back:
// they run, receive device events and controls, and none is started a second time.
TEST_F(ServiceManagerTest, AManagerStartedAgainAfterACrashTakesTheRunningProgramsBack) {
  ScHandle service = Install(Quoted(TEST_SERVICE));
  ASSERT_EQ(StartService(service), ERROR_SUCCESS);
  ASSERT_TRUE(Waited(running_));
  WaitForState(service, SERVICE_RUNNING);
  // Killing the manager leaves the service program running; the old handles belonged to the dead
  // manager's connection and are dropped.
  manager_->Kill();
  service = ScHandle();
  scm_ = ScHandle();

  // The new manager takes the running program back over its reattach socket.
  manager_ = std::make_unique<HelperProcess>(SERVICE_MANAGER_PROBE, std::vector<std::string>{},
                                             testing::Environment{{"PLATFORM_HID", "virtual"}});
  ASSERT_EQ(manager_->Answer(), "ready");
  scm_ = std::move(OpenSCManager({}, u"ServicesActive", SC_MANAGER_ALL_ACCESS).handle);
  service = std::move(OpenService(scm_, kName, SERVICE_ALL_ACCESS).handle);
  ASSERT_TRUE(service);
  EXPECT_EQ(WaitForState(service, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
  // The program is recognised as running and not started a second time.
  EXPECT_EQ(StartService(service), ERROR_SERVICE_ALREADY_RUNNING);
  // A control waits for the program to have connected again.
  SERVICE_STATUS status;
  ASSERT_EQ(ControlService(service, SERVICE_CONTROL_INTERROGATE, status), ERROR_SUCCESS);
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);

  VirtualHidDeviceDescription remote;
  remote.attributes = {0xFFFE, 0x0003, 0x0100};
  std::unique_ptr<VirtualHidDevice> device = VirtualHidDevice::Plug(remote);
  ASSERT_TRUE(device);
  EXPECT_TRUE(Waited(device_)) << "its device registration came back with it";
  ASSERT_EQ(ControlService(service, SERVICE_CONTROL_STOP, status), ERROR_SUCCESS);
  EXPECT_EQ(WaitForState(service, SERVICE_STOPPED).dwWin32ExitCode, ERROR_SUCCESS);
  // Only one "Service started": the program that was running before the crash was kept.
  EXPECT_EQ(LoggedTexts(),
            (std::vector<std::u16string>{u"Service started", u"arrival " + device->InterfaceName(),
                                         u"Service stopped"}));
}

TEST_F(ServiceManagerTest, AStartRightAfterTheStopWaitsForTheStoppedProgramToEnd) {
  // "slowexit" is on the command line, so the program's main sees it: the program reports stopped,
  // and its process ends 3 s later.
  ScHandle service = Install(Quoted(TEST_SERVICE) + u" slowexit");
  ASSERT_EQ(StartService(service), ERROR_SUCCESS);
  ASSERT_TRUE(Waited(running_));
  WaitForState(service, SERVICE_RUNNING);
  SERVICE_STATUS status;
  ASSERT_EQ(ControlService(service, SERVICE_CONTROL_STOP, status), ERROR_SUCCESS);
  WaitForState(service, SERVICE_STOPPED);
  // Its process still ends: the start is not refused as of a running service.
  ASSERT_EQ(StartService(service), ERROR_SUCCESS);
  ASSERT_TRUE(Waited(running_));
  WaitForState(service, SERVICE_RUNNING);
  ASSERT_EQ(ControlService(service, SERVICE_CONTROL_STOP, status), ERROR_SUCCESS);
  WaitForState(service, SERVICE_STOPPED);
}

TEST_F(ServiceManagerTest, ServiceStillStartingTakesNoControl) {
  // Created before the start, so the service's "hold" wait uses the event the test sets later.
  const Event go = Event::Create(EventReset::Auto, false, u"Global\\TestServiceGo").handle;
  ScHandle service = Install(Quoted(TEST_SERVICE));
  ASSERT_EQ(StartService(service, {u"hold"}), ERROR_SUCCESS);
  SERVICE_STATUS status = WaitForState(service, SERVICE_START_PENDING);
  EXPECT_EQ(status.dwCurrentState, SERVICE_START_PENDING);
  // While the service is start-pending it refuses the stop, and a second start counts as already
  // running.
  EXPECT_EQ(ControlService(service, SERVICE_CONTROL_STOP, status),
            ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  EXPECT_EQ(StartService(service), ERROR_SERVICE_ALREADY_RUNNING);
  ASSERT_TRUE(go.Set());
  ASSERT_TRUE(Waited(running_));
  WaitForState(service, SERVICE_RUNNING);
  ASSERT_EQ(ControlService(service, SERVICE_CONTROL_STOP, status), ERROR_SUCCESS);
  EXPECT_EQ(WaitForState(service, SERVICE_STOPPED).dwWin32ExitCode, ERROR_SUCCESS);
}

TEST_F(ServiceManagerTest, RecordsAreKeptChangedAndRefusedAsTheManagerSays) {
  EXPECT_EQ(OpenService(scm_, u"Nothing", SERVICE_QUERY_STATUS).error,
            ERROR_SERVICE_DOES_NOT_EXIST);
  // Installing does not check the program; only the start fails, with ERROR_FILE_NOT_FOUND.
  ScHandle service = Install(u"/no/such/program -x");
  ServiceConfig config;
  config.serviceName = kName;
  config.binaryPathName = u"/bin/true";
  EXPECT_EQ(CreateService(scm_, config, SERVICE_ALL_ACCESS).error, ERROR_SERVICE_EXISTS);
  // A name containing a slash is refused before anything is stored.
  config.serviceName = u"bad/name";
  EXPECT_EQ(CreateService(scm_, config, SERVICE_ALL_ACCESS).error, ERROR_INVALID_SERVICE_NAME);
  EXPECT_EQ(StartService(service), ERROR_FILE_NOT_FOUND);

  ServiceConfigChange change;
  change.startType = SERVICE_AUTO_START;
  ASSERT_EQ(ChangeServiceConfig(service, change), ERROR_SUCCESS);
  // The tab checks that a description holding the wire's field separator is read back unchanged.
  ASSERT_EQ(ChangeServiceConfig2(service, SERVICE_CONFIG_DESCRIPTION,
                                 u"Version 1.48 Provides\tthe interface"),
            ERROR_SUCCESS);
  // Names are found in any letter case.
  HandleResult<ScHandle> reopened = OpenService(scm_, u"testSERVICE", SERVICE_QUERY_CONFIG);
  ASSERT_EQ(reopened.error, ERROR_SUCCESS);
  ServiceConfig read;
  ASSERT_EQ(QueryServiceConfig(reopened.handle, read), ERROR_SUCCESS);
  EXPECT_EQ(read.serviceName, kName);
  EXPECT_EQ(read.displayName, u"Test service");
  EXPECT_EQ(read.startType, SERVICE_AUTO_START);
  EXPECT_EQ(read.errorControl, SERVICE_ERROR_NORMAL);
  EXPECT_EQ(read.binaryPathName, u"/no/such/program -x");
  EXPECT_EQ(read.description, u"Version 1.48 Provides\tthe interface");
  // A handle opened for querying changes nothing.
  EXPECT_EQ(ChangeServiceConfig(reopened.handle, change), ERROR_ACCESS_DENIED);
  SERVICE_STATUS status;
  EXPECT_EQ(QueryServiceStatus(reopened.handle, status), ERROR_ACCESS_DENIED);

  std::vector<ENUM_SERVICE_STATUS> services;
  ASSERT_EQ(EnumServicesStatus(scm_, services), ERROR_SUCCESS);
  // Exactly one, since TearDown removes the service of each earlier test.
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0].lpServiceName, kName);
  EXPECT_EQ(services[0].ServiceStatus.dwCurrentState, SERVICE_STOPPED);

  ASSERT_EQ(DeleteService(service), ERROR_SUCCESS);
  EXPECT_EQ(OpenService(scm_, kName, SERVICE_QUERY_STATUS).error, ERROR_SERVICE_DOES_NOT_EXIST);
}

// A caller that opens without closing holds a bounded number of handles; closing one lets it open
// another, and another connection has its own.
TEST_F(ServiceManagerTest, ACallerHoldsABoundedNumberOfHandles) {
  ScHandle service = Install(u"/bin/true");
  std::vector<ScHandle> held;
  // The manager's handle and the service's are two of them.
  for (std::size_t open = 2; open < ServiceManager::kMaxCallerHandles; ++open) {
    HandleResult<ScHandle> opened = OpenService(scm_, kName, SERVICE_QUERY_STATUS);
    ASSERT_EQ(opened.error, ERROR_SUCCESS) << "handle " << open;
    held.push_back(std::move(opened.handle));
  }
  EXPECT_EQ(OpenService(scm_, kName, SERVICE_QUERY_STATUS).error, ERROR_NOT_ENOUGH_MEMORY);
  held.pop_back();
  EXPECT_EQ(OpenService(scm_, kName, SERVICE_QUERY_STATUS).error, ERROR_SUCCESS);
  // A new connection has its own limit; the returned handle is dropped at once.
  EXPECT_EQ(OpenSCManager({}, {}, SC_MANAGER_CONNECT).error, ERROR_SUCCESS);
  SERVICE_STATUS status;
  EXPECT_EQ(QueryServiceStatus(service, status), ERROR_SUCCESS);
}

TEST_F(ServiceManagerTest, AutomaticServicesStartWithTheManager) {
  ScHandle service = Install(Quoted(TEST_SERVICE));
  ServiceConfigChange change;
  change.startType = SERVICE_AUTO_START;
  ASSERT_EQ(ChangeServiceConfig(service, change), ERROR_SUCCESS);
  service.Close();
  ASSERT_EQ(ShutdownServiceManager(scm_), ERROR_SUCCESS);
  EXPECT_EQ(manager_->Answer(), "no answer");
  // Started without PLATFORM_HID, unlike in SetUp; the automatic start does not depend on it.
  manager_ = std::make_unique<HelperProcess>(SERVICE_MANAGER_PROBE, std::vector<std::string>{});
  ASSERT_EQ(manager_->Answer(), "ready");
  HandleResult<ScHandle> manager = OpenSCManager({}, {}, SC_MANAGER_ALL_ACCESS);
  ASSERT_EQ(manager.error, ERROR_SUCCESS);
  scm_ = std::move(manager.handle);
  // No StartService here: the event comes from the start the manager makes itself.
  ASSERT_TRUE(Waited(running_));
  HandleResult<ScHandle> reopened = OpenService(scm_, kName, SERVICE_QUERY_STATUS);
  ASSERT_EQ(reopened.error, ERROR_SUCCESS);
  EXPECT_EQ(WaitForState(reopened.handle, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
}

// Runs the client as the user "nobody" and gives its lines by step.
std::map<std::string, std::string> RunAsNobody(const std::string& service) {
  const std::string client = testing::ProgramFor(65534, SERVICE_USER_CLIENT).string();
  int output[2];
  // On failure the map is empty, so every step the test looks up is an empty string and the checks
  // fail.
  if (client.empty() || pipe2(output, O_CLOEXEC) != 0) {
    return {};
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    // The group is dropped before the user, because after setuid the child could no longer change
    // its group; if either fails, the child exits with 127 and prints nothing.
    if (setgid(65534) == 0 && setuid(65534) == 0) {
      execl(client.c_str(), client.c_str(), service.c_str(), nullptr);
    }
    _exit(127);
  }
  // The parent closes its write end so that read returns 0 once the child has exited.
  close(output[1]);
  std::string text;
  char buffer[256];
  for (ssize_t count; (count = read(output[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(count));
  }
  close(output[0]);
  waitpid(child, nullptr, 0);
  std::map<std::string, std::string> steps;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    // The first word is the key, the rest the value: "start 0" gives steps["start"] == "0".
    steps[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
    // A last line without a newline ends the loop at the text's end.
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return steps;
}

TEST_F(ServiceManagerTest, UserIsRefusedFullAccessButMayStartAServiceThatAllowsIt) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to run a helper as another user";
  }
  // Opens the root to other users so the client running as nobody can reach the manager.
  chmod(PlatformRoot().c_str(), 0755);
  ScHandle service = Install(Quoted(TEST_SERVICE));
  const std::string denied = std::to_string(ERROR_ACCESS_DENIED);
  std::map<std::string, std::string> steps = RunAsNobody("TestService");
  EXPECT_EQ(steps["manager-full"], denied);
  EXPECT_EQ(steps["manager-connect"], "0");
  EXPECT_EQ(steps["service-full"], denied);
  EXPECT_EQ(steps["service-start-stop"], denied);
  // Opening with start and stop rights was refused, so the client printed no start step.
  EXPECT_FALSE(steps.contains("start"));

  ASSERT_EQ(SetServiceUserRights(service, SERVICE_START | SERVICE_STOP), ERROR_SUCCESS);
  steps = RunAsNobody("TestService");
  EXPECT_EQ(steps["service-full"], denied);
  EXPECT_EQ(steps["service-start-stop"], "0");
  EXPECT_EQ(steps["start"], "0");
  EXPECT_EQ(steps["query"], "0");
  EXPECT_EQ(steps["stop"], "0");
  // Stopped by the client's stop control, not by the test.
  EXPECT_EQ(WaitForState(service, SERVICE_STOPPED).dwCurrentState, SERVICE_STOPPED);
}

}  // namespace
}  // namespace platform
