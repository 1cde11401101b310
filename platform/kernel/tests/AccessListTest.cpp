// Access lists of named objects across the users of one root: helpers run as other users, so these
// tests need root.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/kernel/Event.h"
#include "platform/kernel/Root.h"
#include "platform/kernel/Security.h"
#include "platform/kernel/Wait.h"
#include "platform/kernel/tests/HelperProcess.h"

namespace platform {
namespace {

using testing::HelperProcess;
using testing::RunAs;
using testing::SessionOf;

constexpr uid_t kUser = 65534;
constexpr uid_t kOtherUser = 65533;

// The helper's answer to an opening that the list refuses, and to one of an object that lies in a
// table that the helper's account may not map: for it, the object is not there.
const std::string kDenied = std::string("error ").append(std::to_string(ERROR_ACCESS_DENIED));
const std::string kNotThere = std::string("error ").append(std::to_string(ERROR_FILE_NOT_FOUND));

struct Case {
  HelperProcess& helper;
  std::string command;
  std::string answer;
};

void Expect(std::initializer_list<Case> cases) {
  for (const Case& testCase : cases) {
    EXPECT_EQ(testCase.helper.Command(testCase.command), testCase.answer) << testCase.command;
  }
}

// The helpers of each test run in the session of the test's process; each account's session
// there is its own.
class AccessList : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root to run helpers as other users";
    }
    // A fresh root's folder is the test's user's alone, and its table is the root's owner's to
    // make.
    ASSERT_EQ(chmod(PlatformRoot().c_str(), 0755), 0);
    ASSERT_TRUE(Event::Create(EventReset::Auto, false).handle);
  }
};

TEST_F(AccessList, ASessionIsEnteredOnlyByItsUserAndRoot) {
  const testing::Environment users = SessionOf(kUser, 41);
  const testing::Environment others = SessionOf(kOtherUser, 42);
  HelperProcess user(RunAs{kUser}, users);
  HelperProcess intruder(RunAs{kUser}, others);
  HelperProcess administrator(users);
  Expect({
      {user, "event Mine manual reset", "new 0"},
      {administrator, "open-event Mine", "existed 0"},
      {intruder, "event Theirs manual reset", kDenied},
      {intruder, "event Global\\Theirs manual reset", kDenied},
  });
}

// Another account neither opens the object nor reaches it by making its own of that name.
TEST_F(AccessList, TheDefaultListOpensToTheCreatorsUserAndTheAdministratorOnly) {
  HelperProcess user(RunAs{kUser}, SessionOf(kUser, 1));
  HelperProcess sameUser(RunAs{kUser}, SessionOf(kUser, 1));
  HelperProcess other(RunAs{kOtherUser}, SessionOf(kOtherUser, 2));
  HelperProcess administrator(SessionOf(kUser, 1));
  const Event mine = Event::Create(EventReset::Manual, false, u"Global\\AdministratorsOwn").handle;
  ASSERT_TRUE(mine);
  Expect({
      {user, "event Global\\UsersOwn manual reset", "new 0"},
      {sameUser, "open-event Global\\UsersOwn", "existed 0"},
      {sameUser, "set 0", "ok"},
      {administrator, "open-event Global\\UsersOwn", "existed 0"},
      {other, "open-event Global\\UsersOwn", kNotThere},
      {other, "event Global\\UsersOwn manual reset", "new 0"},
      {other, "set 0", "ok"},
      {user, "open-event Global\\AdministratorsOwn", kNotThere},
      {user, "event Global\\AdministratorsOwn manual reset", "new 1"},
      {user, "set 1", "ok"},
  });
  EXPECT_EQ(WaitForObject(mine.Ref(), Timeout(0)).status, WaitStatus::TimedOut);
  EXPECT_EQ(administrator.Command("wait 0 0"), "signalled 0");
}

TEST_F(AccessList, ANullListOpensToEveryUser) {
  const SecurityDescriptor everyUser = SecurityDescriptor::NullDacl();
  const Event shared =
      Event::Create(EventReset::Manual, false, u"Global\\Shared", &everyUser).handle;
  ASSERT_TRUE(shared);
  HelperProcess user(RunAs{kUser}, SessionOf(kUser, 1));
  HelperProcess other(RunAs{kOtherUser}, SessionOf(kOtherUser, 2));
  Expect({
      {user, "event Global\\Shared manual reset", "existed 0"},
      {other, "open-event Global\\Shared", "existed 0"},
      {other, "set 0", "ok"},
  });
  EXPECT_EQ(WaitForObject(shared.Ref(), Timeout(0)).status, WaitStatus::Signalled);
}

TEST_F(AccessList, AGivenListAllowsItsUsersTheirRightsAndNobodyElseAnything) {
  Acl list;
  ASSERT_TRUE(list.AddAccessAllowedAce(EVENT_MODIFY_STATE | SYNCHRONIZE, Sid{kUser}));
  const SecurityDescriptor security = SecurityDescriptor::WithDacl(list);
  const Event request =
      Event::Create(EventReset::Manual, false, u"Global\\Request", &security).handle;
  ASSERT_TRUE(request);
  HelperProcess user(RunAs{kUser}, SessionOf(kUser, 1));
  HelperProcess other(RunAs{kOtherUser}, SessionOf(kOtherUser, 2));
  HelperProcess administrator(SessionOf(kUser, 1));
  Expect({
      {user, "open-event Global\\Request", kDenied},
      {user, "event Global\\Request manual reset", kDenied},
      {user, "open-event Global\\Request 100002", "existed 0"},
      {user, "set 0", "ok"},
      {other, "open-event Global\\Request 2", kNotThere},
      {administrator, "open-event Global\\Request 2", kDenied},
  });
  EXPECT_EQ(WaitForObject(request.Ref(), Timeout(0)).status, WaitStatus::Signalled);
  // The creator's handle has every right whatever the list says.
  EXPECT_TRUE(request.Reset());

  // A handle does only what it was opened for.
  Expect({
      {other, "open-event Global\\Request 100000", kNotThere},
      {user, "open-event Global\\Request 100000", "existed 1"},
  });
  HelperProcess waiter(RunAs{kUser}, SessionOf(kUser, 1));
  Expect({
      {waiter, "open-event Global\\Request 100000", "existed 0"},
      {waiter, "set 0", "false"},
      {waiter, "reset 0", "false"},
  });
  EXPECT_EQ(WaitForObject(request.Ref(), Timeout(0)).status, WaitStatus::TimedOut);
}

// A creator that gives a list of its own needs its own object: a name that another user made
// first, or that its own user made with another list, is refused; the same list of the same user
// is the object it made.
TEST_F(AccessList, ACreatorWithAListOfItsOwnRefusesAnObjectNotMadeSo) {
  Acl list;
  ASSERT_TRUE(list.AddAccessAllowedAce(EVENT_MODIFY_STATE | SYNCHRONIZE, Sid{kUser}));
  ASSERT_TRUE(list.AddAccessAllowedAce(EVENT_ALL_ACCESS, CurrentUserSid()));
  const SecurityDescriptor own = SecurityDescriptor::WithDacl(list);
  HelperProcess squatter(RunAs{kUser}, SessionOf(kUser, 1));
  ASSERT_EQ(squatter.Command("event Global\\Squatted manual set"), "new 0");
  const Event otherList = Event::Create(EventReset::Manual, false, u"Global\\OtherList").handle;
  const Event first = Event::Create(EventReset::Manual, false, u"Global\\Own", &own).handle;
  ASSERT_TRUE(otherList && first);
  for (const char16_t* refused : {u"Global\\Squatted", u"Global\\OtherList"}) {
    const HandleResult<Event> created = Event::Create(EventReset::Manual, false, refused, &own);
    EXPECT_FALSE(created.handle);
    EXPECT_TRUE(created.alreadyExisted);
    EXPECT_EQ(created.error, ERROR_ACCESS_DENIED);
  }
  const HandleResult<Event> again = Event::Create(EventReset::Manual, false, u"Global\\Own", &own);
  EXPECT_TRUE(again.handle);
  EXPECT_TRUE(again.alreadyExisted);
  // Without a list of its own, a creator opens what is there.
  EXPECT_TRUE(Event::Create(EventReset::Manual, false, u"Global\\Squatted").handle);
}

}  // namespace
}  // namespace platform
