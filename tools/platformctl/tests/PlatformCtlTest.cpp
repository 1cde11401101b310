/*
 * Runs the built platformctl program as a separate process and checks its exit code, standard
 * output and error text. RunTool copies this process's environment with chosen variables replaced,
 * forks, optionally switches to another user, execs the program, then drains both pipes until they
 * close and reaps the child. The tests cover help and malformed command lines (exit 2), commands
 * failing for a missing root or stopped managers (exit 1), and one long scenario against a single
 * root. In that scenario each command relies on state left by the earlier ones, so their order
 * matters.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/kernel/Root.h"
#include "platform/kernel/tests/OtherUser.h"

extern char** environ;

namespace {

// Code stays -1 when the tool could not be started, when the pipes could not be made, or when the
// child did not exit normally.
struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs platformctl with the test's environment and these changes, as the user `uid` (when the
// test runs as root), and waits for it.
Outcome RunTool(std::vector<std::string> words,
                const std::map<std::string, std::string>& changes = {}, int uid = -1) {
  // A variable's name is the text before its first '='; any variable named in `changes` is left
  // out here so that the replacement added below is the only one the child sees.
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable(*entry);
    if (!changes.contains(variable.substr(0, variable.find('=')))) {
      variables.push_back(variable);
    }
  }
  for (const auto& [name, value] : changes) {
    variables.push_back(name + "=" + value);
  }
  // Another user runs a copy where it may reach one.
  const std::string program =
      uid >= 0 ? platform::testing::ProgramFor(static_cast<uid_t>(uid), PLATFORMCTL).string()
               : std::string(PLATFORMCTL);
  // The program path becomes argv[0].
  words.insert(words.begin(), program);
  int out[2], err[2];
  // O_CLOEXEC keeps the pipe ends out of the executed program; the dup2 copies made in the child
  // do not carry that flag, so stdout and stderr survive the exec.
  if (program.empty() || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return {};
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // The group is set first because once the user is no longer root, setgid would fail; the uid
    // is reused as the gid, and a failed switch exits with 126.
    if (uid >= 0 &&
        (setgid(static_cast<gid_t>(uid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0)) {
      _exit(126);
    }
    std::vector<char*> argv, envp;
    for (std::string& word : words) {
      argv.push_back(word.data());
    }
    for (std::string& variable : variables) {
      envp.push_back(variable.data());
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails.
    _exit(127);
  }
  // The parent must close its write ends, otherwise the reads below would never see end of file.
  close(out[1]);
  close(err[1]);
  Outcome outcome;
  pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&outcome.out, &outcome.err};
  int open = 2;
  // Both pipes are read in the same loop so the child cannot block on a full stderr while the
  // parent waits on stdout; the loop ends when both streams close, or when poll fails or 60
  // seconds pass with no activity.
  while (open > 0 && poll(streams, 2, 60000) > 0) {
    for (int at = 0; at < 2; ++at) {
      if (streams[at].revents != 0) {
        char buffer[512];
        const ssize_t count = read(streams[at].fd, buffer, sizeof buffer);
        if (count <= 0) {
          // A read of 0 (end of file) or an error retires that stream; a negative fd makes poll
          // skip the entry.
          streams[at].fd = -1;
          --open;
        } else {
          texts[at]->append(buffer, static_cast<std::size_t>(count));
        }
      }
    }
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

TEST(PlatformCtl, HelpListsTheCommandsAndBadCommandLinesExitWithTwo) {
  const Outcome help = RunTool({"--help"});
  EXPECT_EQ(help.code, 0);
  for (const char* command : {"start", "logon", "logoff", "sessions", "processes", "services",
                              "start-service", "stop-service", "eventlog", "plug-remote"}) {
    // "\n  " is three characters, so at + 3 + strlen(command) is the character just after the
    // name; requiring a space or newline there means "start" is not counted as found when only a
    // longer name that begins with it follows.
    const std::size_t at = help.out.find(std::string("\n  ") + command);
    ASSERT_NE(at, std::string::npos) << command;
    const char after = help.out[at + 3 + std::strlen(command)];
    EXPECT_TRUE(after == ' ' || after == '\n') << command;
  }
  // The session manager's own entry command must stay out of the help text.
  EXPECT_EQ(help.out.find("run-session-manager"), std::string::npos);
  EXPECT_EQ(RunTool({}).code, 2);
  EXPECT_EQ(RunTool({"no-such-command"}).code, 2);
  EXPECT_EQ(RunTool({"logoff", "x"}).code, 2);
}

TEST(PlatformCtl, EachCommandSaysWhatWentWrongAndExitsWithOne) {
  // A path under the root that does not exist, given as PLATFORM_ROOT so that every command fails
  // before reaching any manager.
  const std::string missing = (platform::PlatformRoot() / "missing").string();
  for (const char* command : {"sessions", "logon", "services", "eventlog", "unplug-remote"}) {
    std::vector<std::string> words{command};
    if (std::string(command) == "logon") {
      words.push_back("alice");
    }
    const Outcome outcome = RunTool(words, {{"PLATFORM_ROOT", missing}});
    EXPECT_EQ(outcome.code, 1) << command;
    EXPECT_NE(outcome.err.find("no platform root at " + missing), std::string::npos) << outcome.err;
  }
  // A root whose managers do not run.
  const Outcome logon = RunTool({"logon", "alice"});
  EXPECT_EQ(logon.code, 1);
  EXPECT_NE(logon.err.find("no session manager runs"), std::string::npos) << logon.err;
  const Outcome services = RunTool({"services"});
  EXPECT_EQ(services.code, 1);
  EXPECT_NE(services.err.find("no service manager runs"), std::string::npos) << services.err;
}

// One root driven from start to shutdown as a person would.
TEST(PlatformCtl, DrivesSessionsAndServicesOfARoot) {
  // Starts the root together with a virtual HID device; everything below depends on this
  // succeeding.
  ASSERT_EQ(RunTool({"start", "--virtual-hid"}).code, 0);
  const Outcome alice = RunTool({"logon", "alice", "--console"});
  ASSERT_EQ(alice.code, 0) << alice.err;
  // Logon prints the new session's number: alice gets 1, bob gets 2, and session 0 is the services
  // session.
  EXPECT_EQ(alice.out, "1\n");
  EXPECT_EQ(RunTool({"logon", "bob"}).out, "2\n");
  EXPECT_EQ(RunTool({"sessions"}).out,
            "0 WTSIdle Services -\n1 WTSActive Console alice console\n2 WTSActive RDP-Tcp#2 bob\n");
  // Moving the console to session 2 leaves alice's session 1 disconnected, as the second listing
  // shows.
  EXPECT_EQ(RunTool({"console", "2"}).code, 0);
  EXPECT_EQ(RunTool({"sessions"}).out,
            "0 WTSIdle Services -\n1 WTSDisconnected - alice\n2 WTSActive Console bob console\n");
  const Outcome noSession = RunTool({"lock", "9"});
  EXPECT_EQ(noSession.code, 1);
  EXPECT_NE(noSession.err.find("session 9: no such session"), std::string::npos) << noSession.err;
  EXPECT_EQ(RunTool({"processes", "9"}).code, 1);

  ASSERT_EQ(RunTool({"install-service", "TestService", TEST_SERVICE}).code, 0);
  const Outcome started = RunTool({"start-service", "TestService"});
  EXPECT_EQ(started.code, 0) << started.err;
  // A second start of a running service fails with 1.
  EXPECT_EQ(RunTool({"start-service", "TestService"}).code, 1);
  const Outcome plugged = RunTool({"plug-remote"});
  ASSERT_EQ(plugged.code, 0) << plugged.err;
  EXPECT_NE(plugged.out.find("VID_FFFE&PID_0003"), std::string::npos) << plugged.out;
  // Plug and unplug each succeed once; repeating either one fails with 1.
  EXPECT_EQ(RunTool({"plug-remote"}).code, 1);
  EXPECT_EQ(RunTool({"unplug-remote"}).code, 0);
  EXPECT_EQ(RunTool({"unplug-remote"}).code, 1);

  if (geteuid() == 0) {
    // Only when running as root: the root is opened up so that the other user's copy of the tool
    // can reach it, which lets the failure come from the managers' access checks.
    chmod(platform::PlatformRoot().c_str(), 0755);
    const Outcome denied = RunTool({"logoff", "1"}, {}, 65534);
    EXPECT_EQ(denied.code, 1);
    EXPECT_NE(denied.err.find("access denied"), std::string::npos) << denied.err;
    const Outcome stopDenied = RunTool({"stop-service", "TestService"}, {}, 65534);
    EXPECT_EQ(stopDenied.code, 1);
    EXPECT_NE(stopDenied.err.find("access denied"), std::string::npos) << stopDenied.err;
  }
  const Outcome stopped = RunTool({"stop-service", "TestService"});
  EXPECT_EQ(stopped.code, 0) << stopped.err;
  const Outcome log = RunTool({"eventlog"});
  EXPECT_NE(log.out.find("TestService information 1 Service started"), std::string::npos)
      << log.out;
  // The doubled backslashes in the literal stand for the device path prefix \\?\HID# written to
  // the log.
  EXPECT_NE(log.out.find("arrival \\\\?\\HID#VID_FFFE&PID_0003#"), std::string::npos) << log.out;

  EXPECT_EQ(RunTool({"logoff", "1"}).code, 0);
  EXPECT_EQ(RunTool({"shutdown"}).code, 0);
  // After shutdown no session manager answers, so listing sessions fails.
  EXPECT_EQ(RunTool({"sessions"}).code, 1);
}

}  // namespace
