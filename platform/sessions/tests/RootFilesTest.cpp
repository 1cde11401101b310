// The managers' records and locks under the root: their modes whatever the umask, and locks that
// another account can neither hold nor take before their server starts.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/ipc/Pipe.h"
#include "platform/kernel/Root.h"
#include "platform/kernel/tests/HelperProcess.h"
#include "platform/sessions/ControlChannel.h"
#include "platform/sessions/RecordFile.h"

namespace platform {
namespace {

constexpr uid_t kOtherAccount = 65534;

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

bool Write(const RecordFile& records, const char* text) {
  return records.Update([text](std::string& content) {
    content = text;
    return true;
  });
}

TEST(RootFiles, RecordsAndTheirLocksKeepTheirModesWhateverTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    const std::string area = "umask-" + std::to_string(mask);
    const mode_t previous = umask(mask);
    const RecordFile records(RootFolder(area.c_str()) / "table");
    const bool written = Write(records, "x");
    umask(previous);
    ASSERT_TRUE(written) << mask;
    EXPECT_EQ(ModeOf(PlatformRoot() / area), 0755u) << mask;
    EXPECT_EQ(ModeOf(records.Path()), 0644u) << mask;
    EXPECT_EQ(ModeOf(records.Path().string() + ".lock"), 0600u) << mask;
  }
}

// Each lock has been taken and let go once, as by a manager or a server that has ended; another
// account then tries to hold it, which would keep a logon, the manager's or the pipe's next start
// waiting.
TEST(RootFiles, AnotherAccountCannotHoldTheLockOfARecordAManagerOrAPipe) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to run a helper as another account";
  }
  ASSERT_EQ(chmod(PlatformRoot().c_str(), 0755), 0);
  const RecordFile table(RootFolder("sessions") / "table");
  ASSERT_TRUE(Write(table, "first"));
  const std::filesystem::path manager = RootFolder("services") / "manager.sock";
  ASSERT_TRUE(ControlListener::Create(manager));
  constexpr std::u16string_view kPipe = u"\\\\.\\pipe\\Squatted";
  ASSERT_TRUE(PipeServer::Create(kPipe).handle);

  testing::HelperProcess other(testing::RunAs{kOtherAccount});
  const std::string denied = "error " + std::to_string(EACCES);
  for (const std::string& lock : {table.Path().string() + ".lock", manager.string() + ".lock",
                                  (PlatformRoot() / "pipe-locks" / "Squatted").string()}) {
    ASSERT_EQ(other.Command("lock " + lock), denied) << lock;
  }
  EXPECT_TRUE(Write(table, "second"));
  EXPECT_TRUE(ControlListener::Create(manager));
  EXPECT_TRUE(PipeServer::Create(kPipe).handle);
}

}  // namespace
}  // namespace platform
