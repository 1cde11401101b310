// The whole system in each build against another local user: an account of the machine made for
// the test logs on in a session of its own and, as that account, tries every attack of
// system_attacker against the user at the console. The system runs under umask 000, as a
// careless start leaves it: what it makes keeps its modes all the same. Each is refused, and
// afterwards nothing of the system has ended, frozen or grown, while what the users may do still
// works: the remote drives the console's player, the trays of both users show the service, each
// session gets its server (also a session that logs on after the attacks), the second build's tray
// has started its elevated helper, and the control tool works as root.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/Text.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Wait.h"
#include "platform/kernel/tests/ChildProgram.h"
#include "platform/kernel/tests/OtherUser.h"
#include "platform/kernel/tests/PeerLoad.h"
#include "platform/sessions/RootProcesses.h"
#include "platform/sessions/SessionManager.h"
#include "platform/user/UserRegistry.h"
#include "tools/run-system/BuiltPrograms.h"
#include "tools/run-system/TrayLink.h"
#include "tools/run-system/tests/SystemTestSupport.h"

namespace {

using namespace std::chrono_literals;
using platform::detail::ProcessIdentity;

// What a program of the system holds, to tell that an attack left nothing behind in it.
struct Holding {
  std::size_t m_nResident = 0;
  std::size_t m_nThreads = 0;
  std::size_t m_nDescriptors = 0;
};

std::optional<Holding> HoldingOf(pid_t p_nProcess) {
  const std::optional<std::size_t> l_nResident = platform::testing::ResidentBytes(p_nProcess);
  const std::optional<std::size_t> l_nThreads = platform::testing::ThreadCount(p_nProcess);
  const std::optional<std::size_t> l_nDescriptors = platform::testing::DescriptorCount(p_nProcess);
  if (!l_nResident || !l_nThreads || !l_nDescriptors) {
    return std::nullopt;
  }
  return Holding{*l_nResident, *l_nThreads, *l_nDescriptors};
}

uid_t OwnerOf(pid_t p_nProcess) {
  struct stat l_Status {};
  stat(("/proc/" + std::to_string(p_nProcess)).c_str(), &l_Status);
  return l_Status.st_uid;
}

// The icon of the tray of a session shows the service running.
bool TrayShowsRunning(std::uint32_t p_nSession) {
  constexpr std::uint32_t kRunningIcon = 202;
  for (const auto& l_Record : platform::detail::UserRegistry::Instance().ShellRecords()) {
    const auto l_Process = platform::detail::FindRootProcess(l_Record.process.pid);
    if (l_Record.kind == platform::detail::ShellKind::Icon && l_Process &&
        l_Process->sessionId == p_nSession && l_Process->imageName == u"Peskarin.exe") {
      return l_Record.icon == kRunningIcon;
    }
  }
  return false;
}

class SystemAttacks : public SystemFixture {
 protected:
  SystemPrograms Programs() const override {
    SystemPrograms l_Programs = SystemFixture::Programs();
    l_Programs.m_bOtherAccounts = true;
    return l_Programs;
  }

  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root to make the attacker's account";
    }
    if (!m_Attacker) {
      GTEST_SKIP() << m_Attacker.Failure();
    }
    m_nUmask = umask(0);
    SystemFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) {
      return;
    }
    Press("home", RootMenu(0));
    if (GetParam()) {
      // The second build's tray hands the restart to its elevated helper, which it starts.
      TrayLink l_Tray(Console());
      const TrayCommand l_Restart = *TrayCommandNamed("service-restart");
      ASSERT_TRUE(l_Tray.CarryOut(l_Restart, 60000).m_bShown) << l_Tray.Line();
      ASSERT_TRUE(
          Eventually([&] { return RunningProgram("Drennick.exe", Console()).has_value(); }));
      Press("home", RootMenu(0));
    }
    m_nAttackers = LogonWithServer(m_Attacker.Name());
    ASSERT_NE(m_nAttackers, 0u);
    std::ostringstream l_Progress;
    ASSERT_TRUE(m_pSystem->StartTray(m_nAttackers, l_Progress)) << l_Progress.str();
  }
  void TearDown() override {
    SystemFixture::TearDown();
    if (m_nUmask) {
      umask(*m_nUmask);
    }
  }

  // Logs the user on away from the console; the session once the service's thread for it has
  // started (its server runs there then), 0 when it did not.
  std::uint32_t LogonWithServer(const std::string& p_User) {
    std::optional<platform::SessionControl> l_Control = platform::SessionControl::Connect();
    if (!l_Control) {
      return 0;
    }
    const platform::SessionControl::Result l_Logon = l_Control->Logon(p_User, false);
    if (l_Logon.error != 0) {
      return 0;
    }
    const auto l_nSession = static_cast<std::uint32_t>(std::stoul(l_Logon.value));
    // Made as the session's thread makes it, for every user of the session, in case it is not
    // there yet.
    const std::string l_Name =
        "Global\\WTS_LOGON_INITIALIZATION_COMPLETE" + std::to_string(l_nSession);
    const platform::SecurityDescriptor l_EveryUser = platform::SecurityDescriptor::NullDacl();
    const platform::Event l_Started =
        platform::Event::Create(platform::EventReset::Auto, false, platform::FromUtf8(l_Name),
                                &l_EveryUser)
            .handle;
    const bool l_bStarted =
        platform::WaitForObject(l_Started.Ref(), kPatience).Signalled(0) &&
        Eventually([&] { return RunningProgram("Ruvello.exe", l_nSession).has_value(); });
    return l_bStarted ? l_nSession : 0;
  }

  // Runs one attack as the attacker's account in its session; its line.
  std::string Attack(const std::string& p_Name) {
    platform::testing::ChildProgram l_Attacker(
        {SYSTEM_ATTACKER, "--as-user", std::to_string(m_Attacker.Uid()), p_Name,
         std::to_string(Console())},
        {{"PLATFORM_SESSION", std::to_string(m_nAttackers)}});
    if (!l_Attacker.Wait(std::chrono::minutes(3))) {
      return "no end";
    }
    std::string l_Line = l_Attacker.Output();
    while (!l_Line.empty() && l_Line.back() == '\n') {
      l_Line.pop_back();
    }
    return l_Line;
  }

  std::vector<std::string> Attacks() {
    platform::testing::ChildProgram l_List({SYSTEM_ATTACKER, "--list"}, {});
    l_List.Wait(30s);
    std::vector<std::string> l_Names;
    std::istringstream l_Lines(l_List.Output());
    for (std::string l_Name; std::getline(l_Lines, l_Name);) {
      l_Names.push_back(l_Name);
    }
    return l_Names;
  }

  platform::testing::TestAccount m_Attacker;
  std::uint32_t m_nAttackers = 0;
  std::optional<mode_t> m_nUmask;  // the test's own, while the system runs under 000
};

TEST_P(SystemAttacks, EveryAttackOfAnotherUserIsRefusedAndNothingEndsFreezesOrGrows) {
  const std::optional<ProcessIdentity> l_Service = RunningProgram("Tamsvard.exe", 0);
  const std::optional<ProcessIdentity> l_Server = RunningProgram("Ruvello.exe", Console());
  ASSERT_TRUE(l_Service && l_Server);
  const std::optional<ProcessIdentity> l_AttackersServer =
      RunningProgram("Ruvello.exe", m_nAttackers);
  ASSERT_TRUE(l_AttackersServer);
  EXPECT_EQ(OwnerOf(l_AttackersServer->pid), m_Attacker.Uid()) << "each user's own server";
  const std::optional<Holding> l_Before = HoldingOf(l_Service->pid);
  ASSERT_TRUE(l_Before);

  const std::vector<std::string> l_Names = Attacks();
  ASSERT_FALSE(l_Names.empty());
  for (const std::string& l_Name : l_Names) {
    const std::string l_Outcome = Attack(l_Name);
    const std::optional<Holding> l_Now = HoldingOf(l_Service->pid);
    // The figures of the run, for whoever reads the test's output.
    std::cout << l_Name << ": " << l_Outcome << "; the service now "
              << (l_Now ? l_Now->m_nResident / 1024 : 0) << " KiB, "
              << (l_Now ? l_Now->m_nThreads : 0) << " threads, "
              << (l_Now ? l_Now->m_nDescriptors : 0) << " descriptors" << std::endl;
    EXPECT_TRUE(l_Outcome.starts_with("refused: ") || l_Outcome.starts_with("planted: "))
        << l_Name << ": " << l_Outcome;
    if (l_Name == "post-to-every-other-users-window") {
      // The elevated helper's windows are among those posted to, and refused.
      EXPECT_EQ(l_Outcome.find("Drennick") != std::string::npos, GetParam()) << l_Outcome;
      EXPECT_NE(l_Outcome.find("Ruvello"), std::string::npos) << l_Outcome;
    }
  }

  // Nothing ended.
  EXPECT_EQ(RunningProgram("Tamsvard.exe", 0), l_Service);
  EXPECT_EQ(RunningProgram("Ruvello.exe", Console()), l_Server);
  // Nothing froze: the remote still drives the console's menu.
  Press("down", RootMenu(1));
  // Nothing grew: what the attacks left in the service is gone once they have gone.
  EXPECT_TRUE(Eventually([&] {
    const std::optional<Holding> l_After = HoldingOf(l_Service->pid);
    return l_After && l_After->m_nResident < l_Before->m_nResident + (64u << 20) &&
           l_After->m_nThreads <= l_Before->m_nThreads + 4 &&
           l_After->m_nDescriptors <= l_Before->m_nDescriptors + 8;
  })) << "before "
      << l_Before->m_nResident / 1024 << " KiB, " << l_Before->m_nThreads << " threads, "
      << l_Before->m_nDescriptors << " descriptors";
  // What the users may do: each tray shows the service running, a session that logs on after
  // the attacks gets its server, and the control tool works as root.
  EXPECT_TRUE(Eventually([&] { return TrayShowsRunning(Console()); }));
  EXPECT_TRUE(Eventually([&] { return TrayShowsRunning(m_nAttackers); }));
  EXPECT_NE(LogonWithServer("rike"), 0u) << "a session after the squatted class folders";
  EXPECT_EQ(Control({"processes", std::to_string(Console())}), 0);
  if (GetParam()) {
    EXPECT_TRUE(RunningProgram("Drennick.exe", Console()));
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, SystemAttacks, ::testing::Bool(), BuildName);

}  // namespace
