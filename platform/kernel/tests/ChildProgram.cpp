/*
 * Starts a program with posix_spawn, its standard output (and, when asked, its standard error)
 * going into a pipe, and its environment the test's own with the given variables replaced or
 * added. The parent's end of the pipe is non-blocking: Read appends whatever one poll and read
 * bring to written_, which Output and WaitForOutput both grow and search. Wait reaps the child by
 * polling waitpid every 10 ms and keeps its code, so the destructor only kills and reaps a child
 * that has not yet been seen to end.
 */
#include "platform/kernel/tests/ChildProgram.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace platform::testing {

ChildProgram::ChildProgram(std::vector<std::string> words,
                           const std::map<std::string, std::string>& changes, bool withErrors) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable(*entry);
    // A variable named in `changes` is dropped here so that the value appended below is its only
    // one; an entry with no '=' gives npos, so its whole text is taken as its name.
    if (!changes.contains(variable.substr(0, variable.find('=')))) {
      variables.push_back(variable);
    }
  }
  for (const auto& [name, value] : changes) {
    variables.push_back(name + "=" + value);
  }
  int out[2];
  // Close-on-exec keeps both pipe ends out of the child; only the descriptors that dup2 makes for
  // it, which do not carry the flag, pass to it.
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (withErrors) {
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  }
  std::vector<char*> argv, envp;
  for (std::string& word : words) {
    // The pointers point into `words` and `variables`, which live until the spawn call has
    // returned.
    argv.push_back(word.data());
  }
  for (std::string& variable : variables) {
    envp.push_back(variable.data());
  }
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  // argv[0] is taken as a path, with no PATH search, since posix_spawn rather than posix_spawnp is
  // called.
  EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a read sees end of file once the child and anything it
  // passed the pipe to have closed theirs.
  close(out[1]);
  output_ = out[0];
  fcntl(output_, F_SETFL, O_NONBLOCK);
}

ChildProgram::~ChildProgram() {
  // Only a child not yet reaped is killed, so the signal never goes to another process that was
  // given the same id.
  if (!ended_) {
    kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(20));
  }
  close(output_);
}

std::optional<int> ChildProgram::Wait(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ended_) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      ended_ = true;
      // A child ended by a signal gets 128 plus its number; SIGKILL, 9, gives 137.
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    // The deadline is checked only after one waitpid, so a limit of zero still catches a child
    // that has already ended.
    if (std::chrono::steady_clock::now() > end) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return code_;
}

bool ChildProgram::Read(int milliseconds) {
  pollfd readable{output_, POLLIN, 0};
  char buffer[512];
  // A timeout, an error, end of file or an empty non-blocking read each leave got at 0 or below,
  // so nothing is appended.
  const ssize_t got =
      poll(&readable, 1, milliseconds) == 1 ? read(output_, buffer, sizeof buffer) : 0;
  if (got <= 0) {
    return false;
  }
  written_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

std::string ChildProgram::Output() {
  // Drains only what is already readable: each poll has a zero timeout, so this does not wait for
  // the child to end.
  while (Read(0)) {
  }
  return written_;
}

bool ChildProgram::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (written_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // Gives up when the deadline has passed or a read brings nothing (timeout or end of file),
    // then checks once more what has arrived.
    if (left.count() <= 0 || !Read(static_cast<int>(left.count()))) {
      return written_.find(text) != std::string::npos;
    }
  }
  return true;
}

}  // namespace platform::testing
