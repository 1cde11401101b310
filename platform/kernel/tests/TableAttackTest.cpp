// What another account can do to the object tables without the layer: hold the lock of, write
// over or shorten every table file it may write. A process of root (the victim) goes on with its
// own objects, and loses at most the public ones. Helpers run as another account, so these tests
// need root.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/kernel/Event.h"
#include "platform/kernel/Root.h"
#include "platform/kernel/tests/HelperProcess.h"

namespace platform {
namespace {

using testing::HelperProcess;

constexpr uid_t kAttacker = 65534;
// Long enough for a helper's answer under load; a frozen victim gives none.
constexpr std::chrono::seconds kPatience(10);

class TableAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root to run a helper as another account";
    }
    ASSERT_EQ(chmod(PlatformRoot().c_str(), 0755), 0);
    victim_ = std::make_unique<HelperProcess>();
    ASSERT_EQ(Victim("event Global\\Bell auto reset everyone"), "new 0");
    ASSERT_EQ(Victim("event Own auto reset"), "new 1");
    attacker_ = std::make_unique<HelperProcess>(testing::RunAs{kAttacker},
                                                testing::SessionOf(kAttacker, 7));
  }

  std::string Victim(const std::string& command) { return victim_->Command(command, kPatience); }

  std::unique_ptr<HelperProcess> victim_;
  std::unique_ptr<HelperProcess> attacker_;
};

// Holding the public table's lock holds up the public objects only: the victim's own set and a
// wait that also watches a public object go on, and a public object is refused, not waited for
// without end. Root's table the attacker cannot even map.
TEST_F(TableAttack, HoldingALockItMayTakeHoldsUpOnlyThePublicObjects) {
  ASSERT_EQ(attacker_->Command("hold-table public"), "holding");
  EXPECT_EQ(attacker_->Command("hold-table 0"), "no table");
  EXPECT_EQ(Victim("set 1"), "ok");
  EXPECT_EQ(Victim("wait 1,0 1000"), "signalled 0");
  EXPECT_EQ(Victim("set 0"), "false");
  EXPECT_EQ(Victim("wait 0 1000"), "timeout");
  EXPECT_EQ(Victim("event Global\\Later auto reset everyone"),
            "error " + std::to_string(ERROR_NO_SYSTEM_RESOURCES));
}

// Writing 0xff over every table file it may write, or shortening each to nothing, fires none of
// root's objects and crashes nothing: the victim's own event stays unset and works, and its next
// look at the public table finds nothing there.
TEST_F(TableAttack, WritingOverOrShorteningTheTablesItMayWriteReachesNoObjectOfRoot) {
  const std::string tables = (PlatformRoot() / "objects").string();
  ASSERT_NE(attacker_->Command("scribble " + tables), "0 files");
  EXPECT_EQ(Victim("wait 1 1000"), "timeout");
  EXPECT_EQ(Victim("set 1"), "ok");
  EXPECT_EQ(Victim("wait 1 0"), "signalled 0");
  EXPECT_NE(Victim("wait 0 1000"), "no answer");
  ASSERT_NE(attacker_->Command("truncate " + tables), "0 files");
  EXPECT_NE(Victim("wait 1,0 1000"), "no answer");
  EXPECT_NE(Victim("event Global\\After auto reset everyone"), "no answer");
  EXPECT_EQ(Victim("set 1"), "ok");
  EXPECT_EQ(Victim("wait 1 0"), "signalled 0");
}

}  // namespace
}  // namespace platform
