#pragma once

// What a test needs to act as another user of the machine: a step taken as that user, a program
// that user may run (the build tree may lie where no other user may enter, as in root's home),
// and an account of its own made for the test. Only a test that runs as root can use them. The
// test's thread.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform::testing {

// Runs `step` in a child process as the user (and the group of the same number) and returns what
// it returns, or -1 when the child could not become the user or did not end normally.
int AsUser(uid_t user, const std::function<int()>& step);

// `program`, when the user may run it where it is; otherwise a copy of it that every user may
// run, in a folder of the platform root (which the test opens to other users), gone with the
// root. Empty when no copy can be made.
std::filesystem::path ProgramFor(uid_t user, const std::filesystem::path& program);

// An account made for the test with useradd, named after this process so that tests that run at
// once never share one; userdel removes it when the object goes (the test ends the account's
// processes first). Without useradd, or when it fails, there is none.
class TestAccount {
 public:
  TestAccount();
  TestAccount(const TestAccount&) = delete;
  TestAccount& operator=(const TestAccount&) = delete;
  ~TestAccount();

  explicit operator bool() const noexcept { return uid_.has_value(); }
  const std::string& Name() const noexcept { return name_; }
  uid_t Uid() const noexcept { return uid_.value_or(0); }
  // Why there is none.
  const std::string& Failure() const noexcept { return failure_; }

 private:
  std::string name_;
  bool made_ = false;  // useradd made it: userdel removes it
  std::optional<uid_t> uid_;
  std::string failure_;
};

}  // namespace platform::testing
