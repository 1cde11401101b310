/*
 * Each test runs a session manager probe in a process of its own and drives it through
 * SessionControl requests. It checks two things: the lines the probe prints for what windows would
 * receive, and the session table read back through the WTS calls. SetUp waits for "ready" and
 * connects. TearDown asks for shutdown and reads the probe's output until it ends. Delivered reads
 * lines strictly in order, so each test must consume exactly the notices its steps cause before it
 * asserts on later ones. A test that restarts the manager replaces both manager_ and control_.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Text.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Root.h"
#include "platform/kernel/Wait.h"
#include "platform/kernel/tests/Eventually.h"
#include "platform/kernel/tests/HelperProcess.h"
#include "platform/kernel/tests/OtherUser.h"
#include "platform/kernel/tests/PeerLoad.h"
#include "platform/sessions/SessionManager.h"
#include "platform/sessions/Sessions.h"

namespace platform {
namespace {

using testing::HelperProcess;

// A session manager of the test's root in a process of its own, whose windows are lines of its
// output (SessionManagerProbe.cpp).
class SessionManagerTest : public ::testing::Test {
 protected:
  // The probe prints "ready" only once its table is made, so connecting before that line could
  // find no manager. A test may call SetUp again after shutting the manager down, to start a fresh
  // one with the same fixture.
  void SetUp() override {
    manager_ = std::make_unique<HelperProcess>(SESSION_MANAGER_PROBE, std::vector<std::string>{});
    ASSERT_EQ(manager_->Answer(), "ready");
    // An ASSERT here only leaves SetUp; control_ then stays empty, and TearDown skips the shutdown
    // it could not send.
    std::optional<SessionControl> control = SessionControl::Connect();
    ASSERT_TRUE(control);
    control_.emplace(std::move(*control));
  }
  void TearDown() override {
    if (control_) {
      // After the shutdown, lines are read and thrown away until Answer gives "no answer", so the
      // next test never starts while this manager still runs. The lines the manager prints while
      // logging sessions off on its way out are not checked.
      EXPECT_EQ(control_->Shutdown().error, ERROR_SUCCESS);
      // The manager logs every session off before it ends.
      while (manager_->Answer() != "no answer") {
      }
    }
  }

  // Returns the id of the new session, parsed from the reply's text value. With console true the
  // session takes the console, which the probe reports as connect and logon lines; see the second
  // test.
  std::uint32_t Logon(const std::string& user, bool console) {
    const SessionControl::Result result = control_->Logon(user, console);
    EXPECT_EQ(result.error, ERROR_SUCCESS);
    return static_cast<std::uint32_t>(std::stoul(result.value));
  }
  // The next `count` lines the windows received.
  std::vector<std::string> Delivered(std::size_t count) {
    std::vector<std::string> lines;
    while (lines.size() < count) {
      lines.push_back(manager_->Answer(std::chrono::seconds(30)));
    }
    return lines;
  }
  // Builds the same text as the probe's PostSessionChange; for example, Post(41, type, 3) gives
  // "post 41 <type> 3".
  static std::string Post(std::uint32_t window, std::uint32_t type, std::uint32_t session) {
    return "post " + std::to_string(window) + " " + std::to_string(type) + " " +
           std::to_string(session);
  }

  std::unique_ptr<HelperProcess> manager_;
  std::optional<SessionControl> control_;
};

// Returns a pointer into sessions, so it is valid only while that vector lives, or null when no
// session has the id.
const WTS_SESSION_INFO* FindSession(const std::vector<WTS_SESSION_INFO>& sessions,
                                    std::uint32_t id) {
  for (const WTS_SESSION_INFO& session : sessions) {
    if (session.SessionId == id) {
      return &session;
    }
  }
  return nullptr;
}

TEST_F(SessionManagerTest, ReadinessEventIsSetManualResetOnceTheTableIsMade) {
  const HandleResult<Event> ready = Event::Open(u"Global\\TermSrvReadyEvent");
  ASSERT_TRUE(ready.handle);
  // Waits twice with a zero timeout. A manual-reset event stays signalled after a wait, while an
  // auto-reset one would fail the second check.
  EXPECT_TRUE(WaitForObject(ready.handle.Ref(), Timeout(0)).Signalled(0));
  EXPECT_TRUE(WaitForObject(ready.handle.Ref(), Timeout(0)).Signalled(0));
  // A fresh manager's table holds only the services session, and no session has the console.
  const std::optional<std::vector<WTS_SESSION_INFO>> sessions = WTSEnumerateSessions();
  ASSERT_TRUE(sessions);
  ASSERT_EQ(sessions->size(), 1u);
  EXPECT_EQ((*sessions)[0].SessionId, kServicesSession);
  EXPECT_EQ((*sessions)[0].WinStationName, u"Services");
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), kNoConsoleSession);
}

// Each step's notices, in order, and the table it leaves.
TEST_F(SessionManagerTest, EachChangeIsPostedInOrderAndLeavesTheTableAsItSays) {
  // Window 41 registers before any logon, so every notice below is one line "post 41 ...". With no
  // console session yet, alice's console logon gives only a connect and then the logon.
  ASSERT_TRUE(WTSRegisterSessionNotification(41, NOTIFY_FOR_ALL_SESSIONS));
  const std::uint32_t alice = Logon("alice", true);
  EXPECT_EQ(Delivered(2), (std::vector<std::string>{Post(41, WTS_CONSOLE_CONNECT, alice),
                                                    Post(41, WTS_SESSION_LOGON, alice)}));
  // bob taking the console first disconnects alice from it, then connects and logs bob on. alice
  // stays in the table as disconnected, so with the services session there are three sessions.
  const std::uint32_t bob = Logon("bob", true);
  EXPECT_EQ(Delivered(3), (std::vector<std::string>{Post(41, WTS_CONSOLE_DISCONNECT, alice),
                                                    Post(41, WTS_CONSOLE_CONNECT, bob),
                                                    Post(41, WTS_SESSION_LOGON, bob)}));
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), bob);
  std::vector<WTS_SESSION_INFO> sessions = WTSEnumerateSessions().value();
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(FindSession(sessions, alice)->State, WTSDisconnected);
  EXPECT_EQ(FindSession(sessions, bob)->State, WTSActive);
  EXPECT_EQ(FindSession(sessions, bob)->WinStationName, u"Console");
  EXPECT_EQ(FindSession(sessions, bob)->UserName, u"bob");

  // Five requests whose notices are read together, to show they reach the windows in request
  // order. ConnectSession with false connects alice remotely. Disconnecting bob, who holds the
  // console, leaves no console session.
  ASSERT_EQ(control_->ConnectSession(alice, false).error, ERROR_SUCCESS);
  ASSERT_EQ(control_->Lock(alice).error, ERROR_SUCCESS);
  ASSERT_EQ(control_->Unlock(alice).error, ERROR_SUCCESS);
  ASSERT_EQ(control_->RemoteControl(alice).error, ERROR_SUCCESS);
  ASSERT_EQ(control_->Disconnect(bob).error, ERROR_SUCCESS);
  EXPECT_EQ(Delivered(5),
            (std::vector<std::string>{
                Post(41, WTS_REMOTE_CONNECT, alice), Post(41, WTS_SESSION_LOCK, alice),
                Post(41, WTS_SESSION_UNLOCK, alice), Post(41, WTS_SESSION_REMOTE_CONTROL, alice),
                Post(41, WTS_CONSOLE_DISCONNECT, bob)}));
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), kNoConsoleSession);
  sessions = WTSEnumerateSessions().value();
  // A remote session's station name is "RDP-Tcp#" followed by its id; for example, "RDP-Tcp#2" for
  // id 2.
  EXPECT_EQ(FindSession(sessions, alice)->WinStationName,
            u"RDP-Tcp#" + FromUtf8(std::to_string(alice)));
  EXPECT_EQ(FindSession(sessions, bob)->State, WTSDisconnected);

  // No session holds the console now, so switching it to alice posts only a console connect, with
  // no disconnect before it.
  ASSERT_EQ(control_->SwitchConsole(alice).error, ERROR_SUCCESS);
  EXPECT_EQ(Delivered(1), (std::vector<std::string>{Post(41, WTS_CONSOLE_CONNECT, alice)}));
  // Logoff first sends the end of session, which the probe prints with the count of alice's
  // processes still running (0 here), and only then posts the logoff. alice then leaves the table
  // and the console is empty again.
  ASSERT_EQ(control_->Logoff(alice).error, ERROR_SUCCESS);
  EXPECT_EQ(Delivered(2),
            (std::vector<std::string>{"end-session " + std::to_string(alice) + " running 0",
                                      Post(41, WTS_SESSION_LOGOFF, alice)}));
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), kNoConsoleSession);
  EXPECT_EQ(FindSession(WTSEnumerateSessions().value(), alice), nullptr);
}

// The console is read from the manager's word, not from the table's file, and a manager that
// comes after another keeps it current for the processes that read it before.
TEST_F(SessionManagerTest, TheConsoleIsReadFromMemoryAcrossManagers) {
  const std::uint32_t alice = Logon("alice", true);
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), alice);
  // The file is saved, overwritten with text that does not parse, and written back. The console id
  // staying alice while the file is broken shows the reader does not go through the file.
  const std::filesystem::path table = PlatformRoot() / "sessions" / "table";
  const std::string text = [&] {
    std::ifstream file(table);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }();
  std::ofstream(table, std::ios::trunc) << "not a table";
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), alice);
  std::ofstream(table, std::ios::trunc) << text;

  // The shutdown logs alice off, so with no manager the console reads as none. SetUp then starts a
  // second manager, which starts with no console and updates the same value this process reads.
  // control_ now belongs to that manager, so TearDown shuts it down.
  ASSERT_EQ(control_->Shutdown().error, ERROR_SUCCESS);
  while (manager_->Answer() != "no answer") {
  }
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), kNoConsoleSession);
  SetUp();
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), kNoConsoleSession);
  const std::uint32_t bob = Logon("bob", true);
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), bob);
}

// This test never creates session 9, so requests on it are not found. The services session exists
// but may not be logged off. A tab in a user name is refused because IsRecordName rejects it.
TEST_F(SessionManagerTest, RequestsOnMissingOrServicesSessionsAreRefused) {
  EXPECT_EQ(control_->Lock(9).error, ERROR_CTX_WINSTATION_NOT_FOUND);
  EXPECT_EQ(control_->Logoff(9).error, ERROR_CTX_WINSTATION_NOT_FOUND);
  EXPECT_EQ(control_->SwitchConsole(9).error, ERROR_CTX_WINSTATION_NOT_FOUND);
  EXPECT_EQ(control_->Logoff(kServicesSession).error, ERROR_ACCESS_DENIED);
  EXPECT_EQ(control_->Logon("a\tb", false).error, ERROR_INVALID_PARAMETER);
}

// The bound is inclusive: kMaxUserName + 1 characters are refused, while exactly kMaxUserName are
// accepted and stored whole. The 60000-character name checks that a far longer name is refused
// too.
TEST_F(SessionManagerTest, AUserNameLongerThanTheBoundIsRefused) {
  EXPECT_EQ(control_->Logon(std::string(detail::kMaxUserName + 1, 'u'), false).error,
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(control_->Logon(std::string(60000, 'u'), false).error, ERROR_INVALID_PARAMETER);
  const std::uint32_t longest = Logon(std::string(detail::kMaxUserName, 'u'), false);
  const std::vector<WTS_SESSION_INFO> sessions = WTSEnumerateSessions().value();
  ASSERT_NE(FindSession(sessions, longest), nullptr);
  EXPECT_EQ(FindSession(sessions, longest)->UserName.size(), detail::kMaxUserName);
}

// A crowd of callers that say nothing: each costs the manager no thread, it goes on serving the
// callers it has while it has descriptors to work with, and after a shortage of descriptors it
// takes new callers again, instead of ending (and logging every session off) at the first one.
TEST_F(SessionManagerTest, ACrowdOfIdleCallersNeitherEndsTheManagerNorCostsItAThreadEach) {
  // The loop runs twice. With 256 descriptors the manager still answers a lock while the crowd is
  // connected. With 40, the crowd may take every descriptor, so no request is tried until the
  // limit is raised again.
  const std::uint32_t session = Logon("ida", false);
  const struct {
    std::size_t descriptors;
    bool shortage;  // the crowd takes every descriptor the manager may have
  } kCases[] = {{256, false}, {40, true}};
  for (const auto& crowded : kCases) {
    // Lowers the manager process's descriptor limit from outside, before the crowd connects.
    ASSERT_TRUE(testing::LimitDescriptors(manager_->Pid(), crowded.descriptors));
    // Opens up to 300 connections that send nothing; at least 100 must succeed for the crowd to
    // count.
    std::vector<detail::UniqueFd> crowd =
        testing::IdleConnections(SessionManager::SocketPath(), SOCK_SEQPACKET, 300);
    ASSERT_GE(crowd.size(), 100u) << crowded.descriptors;
    if (!crowded.shortage) {
      EXPECT_EQ(control_->Lock(session).error, ERROR_SUCCESS);
    }
    // Fewer than 16 threads while over 100 callers are connected shows the callers do not each get
    // a thread.
    const std::optional<std::size_t> threads = testing::ThreadCount(manager_->Pid());
    ASSERT_TRUE(threads) << crowded.descriptors;
    EXPECT_LT(*threads, 16u) << crowded.descriptors;
    // The sanitizers need descriptors of their own for what the manager does next.
    ASSERT_TRUE(testing::LimitDescriptors(manager_->Pid(), 1024));
    // Closing the crowd frees the manager's descriptors. Eventually retries a fresh connection and
    // an unlock until the manager takes new callers again, which it could not do had it ended at
    // the shortage.
    crowd.clear();
    EXPECT_TRUE(testing::Eventually([session] {
      std::optional<SessionControl> next = SessionControl::Connect();
      return next && next->Unlock(session).error == ERROR_SUCCESS;
    })) << crowded.descriptors;
  }
}

// One user's crowd, up to that user's bound, leaves room for every other user's callers.
TEST_F(SessionManagerTest, OneUsersCrowdHoldsUpNoOtherUser) {
  // Running a callback as user 65534 needs root.
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to call as another user";
  }
  // Gives other users read and search rights on the platform root, so that a process of user 65534
  // can reach paths under it.
  chmod(PlatformRoot().c_str(), 0755);
  ASSERT_TRUE(testing::LimitDescriptors(manager_->Pid(), 256));
  const std::vector<detail::UniqueFd> crowd =
      testing::IdleConnections(SessionManager::SocketPath(), SOCK_SEQPACKET, 300);
  ASSERT_GE(crowd.size(), 100u);
  // Another user may change no session, and hears so at once.
  EXPECT_EQ(testing::AsUser(65534,
                            [] {
                              std::optional<SessionControl> control = SessionControl::Connect();
                              return control && control->Lock(1).error == ERROR_ACCESS_DENIED ? 0
                                                                                              : 1;
                            }),
            0);
  // The crowding user can still log on through the fixture's connection, made before the crowd.
  EXPECT_NE(Logon("judy", false), 0u);
}

TEST_F(SessionManagerTest, ChangesFromSeveralCallersAtOnceAllReachTheWindowsInTheirOrder) {
  ASSERT_TRUE(WTSRegisterSessionNotification(7, NOTIFY_FOR_ALL_SESSIONS));
  // Notices of this process's own session only: the services session never changes.
  ASSERT_TRUE(WTSRegisterSessionNotification(8, NOTIFY_FOR_THIS_SESSION));
  // Each of three callers locks and unlocks its own session 20 times, concurrently and over its
  // own connection. Notices of different sessions may interleave, but within a session they must
  // alternate. That gives 3 × 20 × 2 = 120 lines, all for window 7.
  constexpr int kCallers = 3;
  constexpr int kRounds = 20;
  std::vector<std::uint32_t> sessions;
  for (int caller = 0; caller < kCallers; ++caller) {
    sessions.push_back(Logon("user" + std::to_string(caller), false));
  }
  // Drops the two lines each logon causes, so only lock and unlock lines remain.
  Delivered(2 * kCallers);
  std::vector<std::thread> callers;
  for (const std::uint32_t id : sessions) {
    callers.emplace_back([id] {
      std::optional<SessionControl> control = SessionControl::Connect();
      ASSERT_TRUE(control);
      for (int round = 0; round < kRounds; ++round) {
        EXPECT_EQ(control->Lock(id).error, ERROR_SUCCESS);
        EXPECT_EQ(control->Unlock(id).error, ERROR_SUCCESS);
      }
    });
  }
  for (std::thread& caller : callers) {
    caller.join();
  }
  std::map<std::uint32_t, std::vector<std::uint32_t>> bySession;
  for (const std::string& line : Delivered(kCallers * kRounds * 2)) {
    unsigned window = 0, type = 0, session = 0;
    // Every remaining line must parse as a post; an end-session or stray line fails here.
    ASSERT_EQ(std::sscanf(line.c_str(), "post %u %u %u", &window, &type, &session), 3) << line;
    EXPECT_EQ(window, 7u);
    bySession[session].push_back(type);
  }
  for (const std::uint32_t id : sessions) {
    ASSERT_EQ(bySession[id].size(), 2u * kRounds);
    for (std::size_t at = 0; at < bySession[id].size(); ++at) {
      EXPECT_EQ(bySession[id][at], at % 2 == 0 ? WTS_SESSION_LOCK : WTS_SESSION_UNLOCK);
    }
  }
  // A window that unregistered hears nothing more.
  ASSERT_TRUE(WTSUnRegisterSessionNotification(7));
  // The lock posted while window 7 was unregistered must not appear, so the single line read is
  // the unlock posted after registering again.
  ASSERT_EQ(control_->Lock(sessions[0]).error, ERROR_SUCCESS);
  ASSERT_TRUE(WTSRegisterSessionNotification(7, NOTIFY_FOR_ALL_SESSIONS));
  ASSERT_EQ(control_->Unlock(sessions[0]).error, ERROR_SUCCESS);
  EXPECT_EQ(Delivered(1), (std::vector<std::string>{Post(7, WTS_SESSION_UNLOCK, sessions[0])}));
}

TEST_F(SessionManagerTest, ProcessesAndThreadsAreListedBySessionWithExeNames) {
  const std::uint32_t session = Logon("carol", false);
  // PLATFORM_SESSION puts a helper into carol's session. PLATFORM_ROOT pointing elsewhere makes
  // the other helper belong to another root, which this root's listing and lookups must not see.
  HelperProcess inSession({{"PLATFORM_SESSION", std::to_string(session)}});
  ASSERT_EQ(inSession.Command("session"), std::to_string(session));
  HelperProcess otherRoot({{"PLATFORM_ROOT", (PlatformRoot() / "elsewhere").string()}});
  ASSERT_NE(otherRoot.Command("session"), "no answer");

  const std::vector<WTS_PROCESS_INFO> processes = WTSEnumerateProcesses().value();
  std::map<std::uint32_t, WTS_PROCESS_INFO> byId;
  for (const WTS_PROCESS_INFO& process : processes) {
    byId[process.ProcessId] = process;
  }
  ASSERT_TRUE(byId.contains(static_cast<std::uint32_t>(inSession.Pid())));
  EXPECT_EQ(byId[static_cast<std::uint32_t>(inSession.Pid())].SessionId, session);
  // Process names are listed with an ".exe" suffix.
  EXPECT_EQ(byId[static_cast<std::uint32_t>(inSession.Pid())].ProcessName,
            u"platform_test_helper.exe");
  EXPECT_EQ(byId[static_cast<std::uint32_t>(manager_->Pid())].ProcessName,
            u"session_manager_probe.exe");
  EXPECT_EQ(byId[static_cast<std::uint32_t>(manager_->Pid())].SessionId, kServicesSession);
  EXPECT_FALSE(byId.contains(static_cast<std::uint32_t>(otherRoot.Pid())));

  // found starts at 99, so a lookup that fails to set it cannot pass by chance with 0.
  std::uint32_t found = 99;
  ASSERT_TRUE(ProcessIdToSessionId(static_cast<std::uint32_t>(inSession.Pid()), found));
  EXPECT_EQ(found, session);
  EXPECT_FALSE(ProcessIdToSessionId(static_cast<std::uint32_t>(otherRoot.Pid()), found));

  // The manager runs its main thread and the thread that posts notices at least.
  std::set<std::uint32_t> managerThreads;
  std::size_t helperThreads = 0;
  // A process's main thread has the process id as its thread id, which the check on
  // manager_->Pid() relies on. The helper runs a single thread.
  for (const THREADENTRY32& thread : CreateThreadSnapshot()) {
    if (thread.th32OwnerProcessID == static_cast<std::uint32_t>(manager_->Pid())) {
      managerThreads.insert(thread.th32ThreadID);
    }
    helperThreads += thread.th32OwnerProcessID == static_cast<std::uint32_t>(inSession.Pid());
  }
  EXPECT_GE(managerThreads.size(), 2u);
  EXPECT_TRUE(managerThreads.contains(static_cast<std::uint32_t>(manager_->Pid())));
  EXPECT_EQ(helperThreads, 1u);
}

TEST_F(SessionManagerTest, LogoffSendsTheEndOfSessionBeforeEndingOnlyThatSessionsProcesses) {
  // Two helpers run in the session being ended and one in another. The probe counts 2 still
  // running when the end of session goes out, which shows the end of session comes before those
  // processes are ended. Afterwards only the other session's helper still answers.
  const std::uint32_t ending = Logon("dave", false);
  const std::uint32_t staying = Logon("erin", false);
  HelperProcess first({{"PLATFORM_SESSION", std::to_string(ending)}});
  HelperProcess second({{"PLATFORM_SESSION", std::to_string(ending)}});
  HelperProcess other({{"PLATFORM_SESSION", std::to_string(staying)}});
  for (HelperProcess* helper : {&first, &second, &other}) {
    ASSERT_NE(helper->Command("session"), "no answer");
  }
  ASSERT_TRUE(WTSRegisterSessionNotification(5, NOTIFY_FOR_ALL_SESSIONS));
  ASSERT_EQ(control_->Logoff(ending).error, ERROR_SUCCESS);
  EXPECT_EQ(Delivered(2),
            (std::vector<std::string>{"end-session " + std::to_string(ending) + " running 2",
                                      Post(5, WTS_SESSION_LOGOFF, ending)}));
  // Their output ends with them.
  EXPECT_EQ(first.Answer(), "no answer");
  EXPECT_EQ(second.Answer(), "no answer");
  EXPECT_EQ(other.Command("session"), std::to_string(staying));
}

TEST_F(SessionManagerTest, AManagerStartedAgainAfterACrashKeepsTheLiveSessionsAndTheirIds) {
  const std::uint32_t alice = Logon("alice", true);
  const std::uint32_t bob = Logon("bob", false);
  HelperProcess inAlices({{"PLATFORM_SESSION", std::to_string(alice)}});
  ASSERT_EQ(inAlices.Command("session"), std::to_string(alice));
  // Kill ends the manager without a shutdown, so no session is logged off. control_ is reset so
  // that the old connection is dropped before the new manager is reached.
  manager_->Kill();
  control_.reset();

  manager_ = std::make_unique<HelperProcess>(SESSION_MANAGER_PROBE, std::vector<std::string>{});
  ASSERT_EQ(manager_->Answer(), "ready");
  std::optional<SessionControl> control = SessionControl::Connect();
  ASSERT_TRUE(control);
  control_.emplace(std::move(*control));
  // The restarted manager reads back its table: both sessions, bob's name and alice's console
  // survive, and alice's helper keeps running.
  const std::vector<WTS_SESSION_INFO> sessions = WTSEnumerateSessions().value();
  ASSERT_NE(FindSession(sessions, alice), nullptr);
  ASSERT_NE(FindSession(sessions, bob), nullptr);
  EXPECT_EQ(FindSession(sessions, bob)->UserName, u"bob");
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), alice);
  EXPECT_EQ(inAlices.Command("session"), std::to_string(alice)) << "its programs run on";

  const std::uint32_t carol = Logon("carol", true);
  // An id greater than bob's shows the next id survived the restart instead of being counted again
  // from the start.
  EXPECT_GT(carol, bob) << "no id is given out twice";
  ASSERT_EQ(control_->Logoff(alice).error, ERROR_SUCCESS);
  EXPECT_EQ(inAlices.Answer(), "no answer") << "its programs end with it";
}

TEST_F(SessionManagerTest, LogonStartsTheStartupProgramsInTheNewSession) {
  const std::filesystem::path mark = PlatformRoot() / "started";
  // The FIFO is opened for reading with O_NONBLOCK, because a blocking open of a FIFO waits for a
  // writer. poll then waits, for up to 10 seconds, until the startup program writes.
  ASSERT_EQ(mkfifo(mark.c_str(), 0600), 0);
  const detail::UniqueFd reader(open(mark.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader);
  ASSERT_TRUE(RegisterStartupProgram(
      {"/bin/sh", "-c", "echo $PLATFORM_SESSION > " + mark.string() + " && exec sleep 60"}));
  const std::uint32_t session = Logon("frank", true);
  pollfd ready{reader.Get(), POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 10000), 1);
  // At most 15 bytes are read, leaving a zero terminator; an id of 3 reads as "3\n".
  char written[16] = {};
  ASSERT_GT(read(reader.Get(), written, sizeof written - 1), 0);
  EXPECT_EQ(std::string(written), std::to_string(session) + "\n");
  // The program runs in the session, so the logoff at the end of the test ends it.
  std::size_t inSession = 0;
  const std::vector<WTS_PROCESS_INFO> processes = WTSEnumerateProcesses().value();
  for (const WTS_PROCESS_INFO& process : processes) {
    inSession += process.SessionId == session;
  }
  // Exactly one process is in the new session: the shell, which exec replaced with sleep under the
  // same process id.
  EXPECT_EQ(inSession, 1u);
}

// The manager with the windows layer's delivery, and a window in a process of a session.
TEST(SessionWindows, ChangesAndTheEndOfTheSessionReachTheWindowBeforeItsProcessEnds) {
  // This test uses no fixture: the probe runs with "--windows", so notices go to real windows. The
  // window is a helper process in the session that prints each message it receives.
  HelperProcess manager(SESSION_MANAGER_PROBE, {"--windows"});
  ASSERT_EQ(manager.Answer(), "ready");
  std::optional<SessionControl> control = SessionControl::Connect();
  ASSERT_TRUE(control);
  const SessionControl::Result logon = control->Logon("grace", false);
  ASSERT_EQ(logon.error, ERROR_SUCCESS);
  const std::string session = logon.value;
  const auto id = static_cast<std::uint32_t>(std::stoul(session));
  HelperProcess window(SESSION_WINDOW_HELPER, {}, {{"PLATFORM_SESSION", session}});
  ASSERT_EQ(window.Answer(), "ready");
  ASSERT_EQ(control->Lock(id).error, ERROR_SUCCESS);
  ASSERT_EQ(control->Unlock(id).error, ERROR_SUCCESS);
  ASSERT_EQ(control->Logoff(id).error, ERROR_SUCCESS);
  // Expected lines: two session changes, each with type and session id. Then WM_QUERYENDSESSION
  // with 0 and WM_ENDSESSION with 1, both carrying ENDSESSION_LOGOFF.
  const std::string change = "message " + std::to_string(WM_WTSSESSION_CHANGE) + " ";
  const std::string end = " " + std::to_string(ENDSESSION_LOGOFF);
  EXPECT_EQ(window.Answer(), change + std::to_string(WTS_SESSION_LOCK) + " " + session);
  EXPECT_EQ(window.Answer(), change + std::to_string(WTS_SESSION_UNLOCK) + " " + session);
  EXPECT_EQ(window.Answer(), "message " + std::to_string(WM_QUERYENDSESSION) + " 0" + end);
  EXPECT_EQ(window.Answer(), "message " + std::to_string(WM_ENDSESSION) + " 1" + end);
  // The window's process was in the session: it has ended, so its output has.
  EXPECT_EQ(window.Answer(), "no answer");
  // With no fixture, the test shuts the manager down itself and checks that its output ends.
  EXPECT_EQ(control->Shutdown().error, ERROR_SUCCESS);
  EXPECT_EQ(manager.Answer(), "no answer");
}

}  // namespace
}  // namespace platform
