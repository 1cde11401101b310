/*
 * Lets a test act as another user: AsUser runs a step in a forked child that takes on the user's
 * number as its user and group, with no supplementary groups, and reports the step's result as the
 * child's exit code. ProgramFor uses AsUser to test whether that user may run a program where it
 * lies, and otherwise copies it into the platform root for every user to run. TestAccount makes an
 * account with useradd and, when it made one, removes it with userdel.
 */
#include "platform/kernel/tests/OtherUser.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <system_error>
#include <vector>

#include "platform/kernel/Root.h"

namespace platform::testing {
namespace {

// Runs a program of the system's administration to its end; whether it exited with 0.
bool RunToEnd(std::vector<std::string> words) {
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> arguments;
    for (std::string& word : words) {
      arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    // execv does no PATH search, so the first word must be a full path; exit code 127 tells that
    // the exec failed.
    execv(arguments.front(), arguments.data());
    _exit(127);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace

int AsUser(uid_t user, const std::function<int()>& step) {
  const pid_t child = fork();
  if (child == 0) {
    // Groups and group come before the user, since once it is no longer root the child cannot
    // change them; 255 marks this failure.
    if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) {
      _exit(255);
    }
    // Only the low eight bits of the step's result survive as an exit code, and a step that
    // returns 255 reads as -1.
    _exit(step() & 0xFF);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) == 255) {
    return -1;
  }
  return WEXITSTATUS(status);
}

std::filesystem::path ProgramFor(uid_t user, const std::filesystem::path& program) {
  // The test runs as the user, so the folders on the way to the program count as well as the
  // program itself.
  if (AsUser(user, [&program] { return access(program.c_str(), X_OK) == 0 ? 0 : 1; }) == 0) {
    return program;
  }
  const std::filesystem::path folder = PlatformRoot() / "programs";
  const std::filesystem::path copy = folder / program.filename();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // 0755 lets every user enter the folder; the copy gets the same so that every user may run it.
  chmod(folder.c_str(), 0755);
  std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing,
                             error);
  if (error || chmod(copy.c_str(), 0755) != 0) {
    return {};
  }
  return copy;
}

TestAccount::TestAccount() {
  constexpr char kUserAdd[] = "/usr/sbin/useradd";
  if (access(kUserAdd, X_OK) != 0) {
    failure_ = std::string(kUserAdd) + " is not installed";
    return;
  }
  // The process id keeps accounts of tests that run at once apart, and the random number from 0 to
  // 99999 keeps apart names of processes that reuse an id.
  name_ = "cvt" + std::to_string(getpid()) + "x" + std::to_string(std::random_device{}() % 100000);
  if (!RunToEnd({kUserAdd, "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                 "--user-group", name_})) {
    failure_ = "useradd " + name_ + " failed";
    return;
  }
  // Set before the lookup, so the destructor removes the account even when getpwnam cannot find
  // it.
  made_ = true;
  if (const passwd* entry = getpwnam(name_.c_str())) {
    uid_ = entry->pw_uid;
  } else {
    failure_ = name_ + " has no entry after useradd";
  }
}

TestAccount::~TestAccount() {
  if (made_) {
    RunToEnd({"/usr/sbin/userdel", name_});
  }
}

}  // namespace platform::testing
