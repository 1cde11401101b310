#include "platform/kernel/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>

namespace platform {
namespace {

// Runs the shell script as a detached program with `spec`'s options; what it wrote to its
// descriptor 3.
std::string Answer(detail::LaunchSpec spec, const std::string& script) {
  int answer[2];
  if (pipe2(answer, O_CLOEXEC) != 0) {
    return "no pipe";
  }
  const detail::UniqueFd reading(answer[0]);
  detail::UniqueFd writing(answer[1]);
  spec.arguments = {"/bin/sh", "-c", script};
  spec.inherited = writing.Get();
  spec.detached = true;
  spec.quiet = true;
  const detail::Launched launched = detail::LaunchProgram(spec);
  writing.Reset();
  if (launched.error != 0) {
    return "not started";
  }
  std::string text;
  char buffer[16];
  for (ssize_t got; (got = read(reading.Get(), buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// A program started while another thread has a file open without close-on-exec (a device file
// it is reading, say) must not keep that file: only what it is given passes to it.
TEST(ChildProcess, AProgramGetsOnlyTheDescriptorsItIsGiven) {
  const detail::UniqueFd devNull(open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(devNull);
  const detail::UniqueFd stray(fcntl(devNull.Get(), F_DUPFD, 10));  // no close-on-exec
  ASSERT_TRUE(stray);
  const std::string strayPath = "/proc/self/fd/" + std::to_string(stray.Get());
  EXPECT_EQ(Answer({}, "if [ -e " + strayPath + " ]; then echo open >&3; else echo closed >&3; fi"),
            "closed\n");
}

// A program leads a process group of its own, or a session of its own (away from its starter's
// terminal), only when asked to.
TEST(ChildProcess, AProgramLeadsItsOwnGroupOrSessionOnlyWhenAsked) {
  struct Case {
    const char* name;
    bool ownGroup;
    bool ownSession;
    bool leadsGroup;
    bool leadsSession;
  };
  for (const Case& each :
       {Case{"neither", false, false, false, false}, Case{"group", true, false, true, false},
        Case{"session", false, true, true, true}}) {
    detail::LaunchSpec spec;
    spec.ownProcessGroup = each.ownGroup;
    spec.ownSession = each.ownSession;
    // The process id, group and session: fields 1, 5 and 6 of its status.
    std::istringstream status(Answer(spec, "set -- $(cat /proc/$$/stat); echo $1 $5 $6 >&3"));
    long pid = 0;
    long group = 0;
    long session = 0;
    ASSERT_TRUE(status >> pid >> group >> session) << each.name;
    EXPECT_EQ(group == pid, each.leadsGroup) << each.name;
    EXPECT_EQ(session == pid, each.leadsSession) << each.name;
  }
}

}  // namespace
}  // namespace platform
