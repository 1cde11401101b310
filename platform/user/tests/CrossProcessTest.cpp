// Windows, posts and hooks between processes: the test process against helpers that own windows.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Text.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Root.h"
#include "platform/kernel/Session.h"
#include "platform/kernel/Wait.h"
#include "platform/kernel/tests/HelperProcess.h"
#include "platform/kernel/tests/OpenDescriptors.h"
#include "platform/kernel/tests/OtherUser.h"
#include "platform/user/MessageQueue.h"
#include "platform/user/TreeView.h"
#include "platform/user/UserRegistry.h"
#include "platform/user/Window.h"

namespace platform {
namespace {

using testing::HelperProcess;

class WindowHelper : public HelperProcess {
 public:
  explicit WindowHelper(const testing::Environment& environment = {})
      : HelperProcess(USER_TEST_HELPER, {}, environment) {}
  // As another user (the test runs as root), in a session of that user's (the other users'
  // session unless the environment names one).
  WindowHelper(uid_t user, testing::Environment environment)
      : HelperProcess(USER_TEST_HELPER, {"--as-user", std::to_string(user)},
                      WithSession(std::move(environment))) {}

  static constexpr std::uint32_t kOtherUsersSession = 7;

  HWND Window(const std::string& className, const std::string& title, HWND parent = 0) {
    return static_cast<HWND>(
        std::stoul(Command("window " + className + " " + title + " " + std::to_string(parent))));
  }
  std::uint32_t WindowThread() { return static_cast<std::uint32_t>(std::stoul(Command("thread"))); }

 private:
  static testing::Environment WithSession(testing::Environment environment) {
    environment.try_emplace("PLATFORM_SESSION", std::to_string(kOtherUsersSession));
    return environment;
  }
};

std::string Line(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::ostringstream line;
  line << window << ':' << message << ':' << wParam << ':' << lParam;
  return line.str();
}

TEST(CrossProcessWindowTest, AWindowIsFoundByClassFromAnotherProcessAndPostedTo) {
  WindowHelper helper;
  const HWND window = helper.Window("ProbeClass", "Probe");
  ASSERT_NE(window, 0u);

  EXPECT_EQ(FindWindow(u"ProbeClass", nullptr), window);
  EXPECT_EQ(FindWindow(u"ProbeClass", u"Probe"), window);
  EXPECT_EQ(FindWindow(nullptr, u"Probe"), window);
  EXPECT_EQ(FindWindow(u"PROBECLASS", u"probe"), window) << "letter case does not count";
  EXPECT_EQ(FindWindow(u"ProbeClass", u"Other"), 0u);
  EXPECT_EQ(GetClassName(window), u"ProbeClass");
  std::uint32_t process = 0;
  EXPECT_EQ(GetWindowThreadProcessId(window, &process), helper.WindowThread());
  EXPECT_EQ(process, static_cast<std::uint32_t>(helper.Pid()));

  ASSERT_TRUE(PostMessage(window, WM_APP + 1, 7, -3));
  EXPECT_EQ(helper.Command("expect " + Line(window, WM_APP + 1, 7, -3)), "seen");
  EXPECT_FALSE(SendMessage(window, WM_NULL, 0, 0)) << "sending stays within a process";
  EXPECT_EQ(LastWindowsError(), ERROR_ACCESS_DENIED);
}

// Lets another user's helper into the root's folders and gives it a session of its own, as the
// root's layout and a logon do.
void OpenRootToOtherUsers(uid_t user = 65534) {
  detail::UserRegistry::Instance();
  ASSERT_TRUE(MakeSessionNamespace(WindowHelper::kOtherUsersSession, user));
  chmod(PlatformRoot().c_str(), 0755);
  for (const char* part : {"windows", "queues", "hooks", "shell"}) {
    chmod((PlatformRoot() / "user" / part).c_str(), 01777);
  }
}

std::filesystem::path QueueSocketOf(std::uint32_t thread) {
  const std::vector<detail::FoundQueue> queues =
      detail::UserRegistry::Instance().FindQueues(thread);
  return queues.empty() ? std::filesystem::path() : queues.front().socket;
}

// A window takes posts from its process's user and root only, whatever the umask was when its
// queue was made: another user's post is refused, and a poster of another user that got in
// anyway (as one could before the socket's mode is set) is dropped unread.
TEST(CrossProcessWindowTest, AnotherUsersPostsNeverReachAWindow) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to post as another user";
  }
  OpenRootToOtherUsers();
  for (const mode_t mask : {mode_t{022}, mode_t{0}}) {
    const mode_t before = umask(mask);
    WindowHelper owner;
    umask(before);
    const HWND window = owner.Window("Guarded", "Guarded");
    ASSERT_NE(window, 0u);
    WindowHelper other(65534, {});
    const std::string refused = "post " + std::to_string(window) + " " + std::to_string(WM_APP + 7);
    EXPECT_EQ(other.Command(refused + " 1 2"), "failed 5") << "umask " << mask;
    ASSERT_EQ(chmod(QueueSocketOf(owner.WindowThread()).c_str(), 0666), 0);
    other.Command(refused + " 3 4");
    ASSERT_TRUE(PostMessage(window, WM_APP + 8, 5, 6));
    EXPECT_EQ(owner.Command("expect " + Line(window, WM_APP + 8, 5, 6)), "seen");
    EXPECT_EQ(owner.Command("seen").find(std::to_string(WM_APP + 7)), std::string::npos)
        << owner.Command("seen");
  }
}

// A post sets its queue's input by reference, so a poster believes a queue's record only when the
// record's user listens on the queue and the input lies in that user's table: a record that names
// an object of root's makes a post of root's fail, and sets nothing.
TEST(CrossProcessWindowTest, AQueueRecordThatNamesAnotherAccountsObjectSetsNothing) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to make a window as another user";
  }
  OpenRootToOtherUsers();
  const Event rootsEvent = Event::Create(EventReset::Manual, false).handle;
  ASSERT_TRUE(rootsEvent);
  WindowHelper other(65534, {});
  const HWND window = other.Window("Forged", "Forged");
  ASSERT_NE(window, 0u);
  const ObjectRef target = rootsEvent.Ref();
  ASSERT_EQ(other.Command("record-queue-input " + std::to_string(target.slot) + " " +
                          std::to_string(target.generation) + " " + std::to_string(target.domain)),
            "ok");
  EXPECT_FALSE(PostMessage(window, WM_APP + 9, 1, 2));
  EXPECT_FALSE(WaitForObject(rootsEvent.Ref(), Timeout(0)).Signalled(0));
}

// Every account's programs make windows, each counting their handles where no other account can
// hold the count up, and no two windows share a handle.
TEST(CrossProcessWindowTest, TheWindowsOfSeveralAccountsEachGetAHandle) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to make windows as another user";
  }
  OpenRootToOtherUsers();
  WindowHelper own;
  WindowHelper other(65534, {});
  const HWND first = own.Window("OwnClass", "Own");
  const HWND second = other.Window("OtherClass", "Other");
  const HWND third = own.Window("OwnClass", "Later");
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, 0u);
  EXPECT_NE(third, 0u);
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  EXPECT_NE(first, third);
  // The other account's window lies in a session of its own, which a search here does not see.
  EXPECT_EQ(GetWindowText(second), u"Other");
  EXPECT_EQ(FindWindow(u"OwnClass", nullptr), third) << "the newest of an account's windows";
}

// The thread ids that the next processes and threads will get, as far as `count` of them.
std::vector<std::uint32_t> NextThreadIds(std::uint32_t count) {
  std::uint32_t last = 0;
  std::uint32_t highest = 0;
  std::ifstream("/proc/sys/kernel/ns_last_pid") >> last;
  std::ifstream("/proc/sys/kernel/pid_max") >> highest;
  std::vector<std::uint32_t> ids;
  for (std::uint32_t id = last + 1; ids.size() < count; ++id) {
    // Past the highest id the kernel starts low again.
    ids.push_back(id < highest ? id : id - highest + 1);
  }
  return ids;
}

// A user's window thread against another account that works against it; the test, as root,
// posts to both.
class QueuesOfTwoAccountsTest : public ::testing::Test {
 protected:
  static constexpr uid_t kUser = 65534;
  static constexpr uid_t kOther = 65533;

  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root to act as two other users";
    }
    OpenRootToOtherUsers(kUser);
  }
};

// Thread ids are easy to foresee, and every account may make names in the folder open to all: a
// thread's queue lies where only its account makes names, so the names that another account took
// before its thread started leave it a queue, windows and posts from root as from its own.
TEST_F(QueuesOfTwoAccountsTest, NamesThatAnotherAccountTookBeforeAThreadStartedLeaveItItsQueue) {
  const std::filesystem::path queues = PlatformRoot() / "user" / "queues";
  const std::vector<std::uint32_t> planted = NextThreadIds(4096);
  const int planting = testing::AsUser(kOther, [&] {
    const std::string user = std::to_string(kUser);
    for (const std::filesystem::path& folder :
         {queues, queues / user, queues / (user + ".XXXXXX")}) {
      std::filesystem::create_directory(folder);
      for (const std::uint32_t thread : planted) {
        char name[16];
        std::snprintf(name, sizeof name, "%08x", thread);
        std::ofstream(folder / name) << "taken";
        std::ofstream(folder / (std::string(name) + ".socket")) << "taken";
      }
    }
    return 0;
  });
  ASSERT_EQ(planting, 0);

  WindowHelper helper(kUser, {});
  const std::string thread = helper.Command("thread");
  ASSERT_TRUE(!thread.empty() && thread.find_first_not_of("0123456789") == std::string::npos)
      << "the helper has no window thread: \"" << thread << '"';
  ASSERT_NE(std::find(planted.begin(), planted.end(), std::stoul(thread)), planted.end())
      << "the machine made more than " << planted.size() << " threads meanwhile";
  const HWND window = helper.Window("Planted", "Planted");
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(PostMessage(window, WM_APP + 3, 1, 2));
  EXPECT_EQ(helper.Command("expect " + Line(window, WM_APP + 3, 1, 2)), "seen");
  EXPECT_EQ(
      helper.Command("post " + std::to_string(window) + " " + std::to_string(WM_APP + 4) + " 3 4"),
      "ok");
  EXPECT_EQ(helper.Command("expect " + Line(window, WM_APP + 4, 3, 4)), "seen");
}

// Any account may record any thread id in its own folder, even with a socket its own process
// listens on: a post to the thread still reaches the thread, never the account that claimed it.
TEST_F(QueuesOfTwoAccountsTest, AQueueRecordedForAnotherAccountsThreadTakesNoPostOfIt) {
  ASSERT_TRUE(MakeSessionNamespace(WindowHelper::kOtherUsersSession + 1, kOther));
  WindowHelper helper(kUser, {});
  WindowHelper claimant(
      kOther, {{"PLATFORM_SESSION", std::to_string(WindowHelper::kOtherUsersSession + 1)}});
  const std::uint32_t thread = helper.WindowThread();
  ASSERT_EQ(claimant.Command("record-queue-of-thread " + std::to_string(thread)), "ok");
  ASSERT_TRUE(PostThreadMessage(thread, WM_APP + 5, 5, 6));
  EXPECT_EQ(helper.Command("expect " + Line(0, WM_APP + 5, 5, 6)), "seen");
  EXPECT_EQ(claimant.Command("seen").find(std::to_string(WM_APP + 5)), std::string::npos);
}

// Window, hook and shell handles count up from their process's id, which is as easy to foresee:
// the names that another account took for every count of a process leave it handles all the same,
// which other processes reach as any others.
using HandlesOfTwoAccountsTest = QueuesOfTwoAccountsTest;
TEST_F(HandlesOfTwoAccountsTest, NamesThatAnotherAccountTookForEveryCountLeaveAProcessItsHandles) {
  WindowHelper helper(kUser, {});
  const std::uint32_t thread = helper.WindowThread();
  const auto process = static_cast<std::uint32_t>(helper.Pid());
  const std::filesystem::path user = PlatformRoot() / "user";
  const int planting = testing::AsUser(kOther, [&] {
    for (const char* part : {"windows", "hooks", "shell"}) {
      for (std::uint32_t count = 1; count < 1024; ++count) {
        char name[16];
        std::snprintf(name, sizeof name, "%08x", process << 10 | count);
        std::ofstream(user / part / name) << "taken";
      }
    }
    return 0;
  });
  ASSERT_EQ(planting, 0);

  const HWND window = helper.Window("Planted", "Planted");
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(PostMessage(window, WM_APP + 7, 7, 8));
  EXPECT_EQ(helper.Command("expect " + Line(window, WM_APP + 7, 7, 8)), "seen");
  EXPECT_EQ(helper.Command("find Planted"), std::to_string(window));
  const std::string hook =
      helper.Command("hook " + std::to_string(thread) + " " HOOK_PROBE_LIBRARY " ProbeHookProc");
  ASSERT_TRUE(!hook.empty() && hook.find_first_not_of("0123456789") == std::string::npos) << hook;
  EXPECT_NE(hook, std::to_string(window));
  EXPECT_EQ(helper.Command("unhook " + hook), "ok");
}

TEST(CrossProcessWindowTest, APostToAThreadArrivesWithoutAWindow) {
  WindowHelper helper;
  ASSERT_TRUE(PostThreadMessage(helper.WindowThread(), WM_APP + 2, 1, 2));
  EXPECT_EQ(helper.Command("expect " + Line(0, WM_APP + 2, 1, 2)), "seen");
  EXPECT_FALSE(PostThreadMessage(0x7FFFFFF0u, WM_APP, 0, 0));
  EXPECT_EQ(LastWindowsError(), ERROR_INVALID_THREAD_ID);
}

TEST(CrossProcessWindowTest, EnumerationSeesEachProcessesWindowsAndTheirChildren) {
  WindowHelper first;
  WindowHelper second;
  const HWND top = first.Window("EnumClass", "Top");
  const HWND child = first.Window("EnumChild", "Child", top);
  const HWND grandchild = first.Window("EnumChild", "Grandchild", child);
  const HWND other = second.Window("EnumClass", "Other");

  std::vector<HWND> found;
  const auto collect = [](HWND window, LPARAM into) {
    reinterpret_cast<std::vector<HWND>*>(into)->push_back(window);
    return true;
  };
  EnumWindows(collect, reinterpret_cast<LPARAM>(&found));
  EXPECT_NE(std::find(found.begin(), found.end(), top), found.end());
  EXPECT_NE(std::find(found.begin(), found.end(), other), found.end());
  EXPECT_EQ(std::find(found.begin(), found.end(), child), found.end()) << "top-level only";

  found.clear();
  EnumThreadWindows(second.WindowThread(), collect, reinterpret_cast<LPARAM>(&found));
  EXPECT_EQ(found.size(), 2u) << "the helper's control window and its window";
  EXPECT_NE(std::find(found.begin(), found.end(), other), found.end());

  found.clear();
  EnumChildWindows(top, collect, reinterpret_cast<LPARAM>(&found));
  EXPECT_EQ(found, (std::vector<HWND>{grandchild, child}));
  EXPECT_EQ(GetParent(grandchild), child);
  EXPECT_EQ(FindWindow(u"EnumChild", nullptr), 0u) << "children are not top-level";

  found.clear();
  EXPECT_FALSE(EnumWindows(
      [](HWND window, LPARAM into) {
        reinterpret_cast<std::vector<HWND>*>(into)->push_back(window);
        return false;
      },
      reinterpret_cast<LPARAM>(&found)));
  EXPECT_EQ(found.size(), 1u) << "the callback's false ends the walk";
}

// A search sees the windows of the caller's session only, and a hook reaches only a thread of the
// setter's session; a window's handle still takes a post from anywhere.
TEST(CrossProcessWindowTest, SearchesAndHooksStayInTheCallersSession) {
  WindowHelper here;
  WindowHelper away(testing::Environment{{"PLATFORM_SESSION", "7"}});
  const HWND mine = here.Window("SessionClass", "Here");
  const HWND theirs = away.Window("SessionClass", "Away");
  ASSERT_NE(mine, 0u);
  ASSERT_NE(theirs, 0u);

  EXPECT_EQ(FindWindow(u"SessionClass", nullptr), mine);
  EXPECT_EQ(FindWindow(nullptr, u"Away"), 0u);
  EXPECT_EQ(away.Command("find SessionClass"), std::to_string(theirs));
  std::vector<HWND> found;
  const auto collect = [](HWND window, LPARAM into) {
    reinterpret_cast<std::vector<HWND>*>(into)->push_back(window);
    return true;
  };
  EnumWindows(collect, reinterpret_cast<LPARAM>(&found));
  EXPECT_NE(std::find(found.begin(), found.end(), mine), found.end());
  EXPECT_EQ(std::find(found.begin(), found.end(), theirs), found.end());
  found.clear();
  EnumThreadWindows(away.WindowThread(), collect, reinterpret_cast<LPARAM>(&found));
  EXPECT_TRUE(found.empty());

  EXPECT_EQ(away.Command("hook " + std::to_string(here.WindowThread()) +
                         " " HOOK_PROBE_LIBRARY " ProbeHookProc"),
            "failed 5");
  ASSERT_TRUE(PostMessage(theirs, WM_APP + 3, 1, 2));
  EXPECT_EQ(away.Command("expect " + Line(theirs, WM_APP + 3, 1, 2)), "seen");
}

// A person's view of another process's tree view: its items listed with the selection marked,
// and a click by path that its thread performs and reports to the control's parent.
TEST(CrossProcessWindowTest, AnotherProcessesTreeViewIsListedAndClickedByPath) {
  WindowHelper helper;
  const HWND top = helper.Window("PlayerFrame", "Player");
  ASSERT_NE(top, 0u);
  const std::string made =
      helper.Command("tree " + std::to_string(top) +
                     " 1007 Music/Albums/Blue Music/Albums/Red Music/Artists Playlists");
  ASSERT_EQ(made.find("failed"), std::string::npos);
  const auto process = static_cast<std::uint32_t>(helper.Pid());
  const HWND tree = FindTreeView(process, u"playerframe", 1007);
  ASSERT_NE(tree, 0u) << "letter case of the class does not count";
  EXPECT_EQ(FindTreeView(process, u"PlayerFrame", 1008), 0u);
  EXPECT_EQ(FindTreeView(process + 1, u"PlayerFrame", 1007), 0u);

  const std::vector<std::u16string> red{u"Music", u"Albums", u"Red"};
  ASSERT_TRUE(ClickTreeItem(tree, red, Timeout(10000)));
  EXPECT_EQ(helper.Command("expect notify:1007:1:Red"), "seen");
  const std::vector<std::u16string> missing{u"Music", u"Genres"};
  EXPECT_FALSE(ClickTreeItem(tree, missing, Timeout(10000))) << "no item has that path";
  EXPECT_FALSE(ClickTreeItem(top, red, Timeout(10000))) << "not a tree view";

  const std::optional<std::vector<TreeItemLine>> lines = ListTreeItems(tree, Timeout(10000));
  ASSERT_TRUE(lines.has_value());
  std::string listing;
  for (const TreeItemLine& line : *lines) {
    listing += std::to_string(line.depth) + ToUtf8(line.text) + (line.selected ? "* " : " ");
  }
  EXPECT_EQ(listing, "0Music 1Albums 2Blue 2Red* 1Artists 0Playlists ");
}

TEST(CrossProcessWindowTest, ADeadProcessesWindowsAndQueuesAreGone) {
  WindowHelper helper;
  const HWND window = helper.Window("DyingClass", "Dying");
  const std::uint32_t thread = helper.WindowThread();
  ASSERT_TRUE(IsWindow(window));
  const std::filesystem::path socket = QueueSocketOf(thread);
  ASSERT_FALSE(socket.empty());
  helper.Kill();

  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(FindWindow(u"DyingClass", nullptr), 0u);
  EXPECT_FALSE(PostMessage(window, WM_APP, 0, 0));
  EXPECT_EQ(LastWindowsError(), ERROR_INVALID_WINDOW_HANDLE);

  WindowHelper later;
  later.WindowThread();
  std::filesystem::path record = socket;
  record.replace_extension();
  EXPECT_FALSE(std::filesystem::exists(record)) << "a new queue sweeps the dead ones";
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_FALSE(PostThreadMessage(thread, WM_APP, 0, 0));
}

// A process posts to the threads of many processes over its life (each session's server, each
// player started again): what it keeps for the queue of a process that has ended must go at its
// next post, not pile up one descriptor a process.
TEST(CrossProcessWindowTest, APosterKeepsNoConnectionToTheQueuesOfProcessesThatHaveEnded) {
  const auto postToAProcessThatEnds = [] {
    WindowHelper helper;
    EXPECT_TRUE(PostThreadMessage(helper.WindowThread(), WM_APP, 0, 0));
    helper.Kill();
  };
  postToAProcessThatEnds();
  const int afterOne = testing::OpenDescriptorCount();
  for (int round = 0; round < 4; ++round) {
    postToAProcessThatEnds();
  }
  EXPECT_EQ(testing::OpenDescriptorCount(), afterOne);
}

// The hook probe's trace file, and the lines of one process in it.
class HookTest : public ::testing::Test {
 protected:
  std::string TraceOf(pid_t process) {
    std::ifstream in(trace_);
    std::string line, lines;
    std::string suffix(1, ' ');
    suffix += std::to_string(process);
    suffix += ' ';
    while (std::getline(in, line)) {
      if (line.find(suffix) != std::string::npos) {
        lines += line.substr(0, line.find(' ')) + line.substr(line.rfind(' ')) + ";";
      }
    }
    return lines;
  }

  const std::filesystem::path trace_ =
      std::filesystem::path(std::getenv("PLATFORM_ROOT")) / "hook-trace";
  const testing::Environment environment_{{"HOOK_PROBE_TRACE", trace_.string()}};
};

TEST_F(HookTest, AHookLoadsItsLibraryIntoTheHookedProcessSeesItsMessagesAndUnloads) {
  WindowHelper hooked(environment_);
  WindowHelper setter(environment_);
  const HWND window = hooked.Window("HookedClass", "Hooked");
  const std::string hook = setter.Command("hook " + std::to_string(hooked.WindowThread()) +
                                          " " HOOK_PROBE_LIBRARY " ProbeHookProc");
  ASSERT_EQ(hook.find("failed"), std::string::npos) << hook;

  ASSERT_TRUE(PostMessage(window, WM_APP + 5, 0, 0));
  EXPECT_EQ(hooked.Command("expect " + Line(window, WM_APP + 5, 0, 0)), "seen");
  EXPECT_EQ(TraceOf(hooked.Pid()), "loaded 0;message 32773;")
      << "its load-time code ran there and its procedure saw the message, which went on";

  ASSERT_EQ(setter.Command("unhook " + hook), "ok");
  ASSERT_TRUE(PostMessage(window, WM_APP + 6, 0, 0));
  EXPECT_EQ(hooked.Command("expect " + Line(window, WM_APP + 6, 0, 0)), "seen");
  EXPECT_EQ(TraceOf(hooked.Pid()), "loaded 0;message 32773;unloaded 0;");
  EXPECT_EQ(setter.Command("unhook " + hook), "failed 1404");
}

TEST_F(HookTest, HookingAThreadThatIsGoneFails) {
  WindowHelper setter(environment_);
  std::uint32_t thread = 0;
  {
    WindowHelper gone(environment_);
    thread = gone.WindowThread();
  }
  EXPECT_EQ(
      setter.Command("hook " + std::to_string(thread) + " " HOOK_PROBE_LIBRARY " ProbeHookProc"),
      "failed 87");
  EXPECT_EQ(setter.Command("hook " + std::to_string(setter.WindowThread()) +
                           " " HOOK_PROBE_LIBRARY " NoSuchProc"),
            "no such procedure");
}

// A hook that another user recorded for a thread is no hook of that thread's process: its library
// is never loaded there, whoever tells the thread that its hooks changed.
TEST_F(HookTest, AHookThatAnotherUserRecordedLoadsNothing) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to record a hook as another user";
  }
  WindowHelper hooked(environment_);
  OpenRootToOtherUsers();
  const HWND window = hooked.Window("HookedClass", "Hooked");
  const std::uint32_t thread = hooked.WindowThread();
  WindowHelper other(65534, environment_);
  ASSERT_EQ(other.Command("record-hook " + std::to_string(thread) +
                          " " HOOK_PROBE_LIBRARY " ProbeHookProc"),
            "ok");
  detail::QueueWire changed;
  changed.kind = detail::kWireHooksChanged;
  ASSERT_EQ(detail::DeliverToThread(thread, changed), ERROR_SUCCESS);
  ASSERT_TRUE(PostMessage(window, WM_APP + 9, 0, 0));
  EXPECT_EQ(hooked.Command("expect " + Line(window, WM_APP + 9, 0, 0)), "seen");
  EXPECT_EQ(TraceOf(hooked.Pid()), "");
}

// A window thread with nothing to do sleeps: its process uses no processor time while idle.
TEST(IdleWindowTest, AnIdleProcessWithWindowsUsesNoCpu) {
  WindowHelper helper;
  helper.Window("IdleClass", "Idle");
  ASSERT_TRUE(helper.Command("timer 0 0").find("failed") == 0) << "no timer on a missing window";
  const std::uint64_t before = std::stoull(helper.Command("cpu"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::uint64_t after = std::stoull(helper.Command("cpu"));
  EXPECT_LT(after - before, 30000u) << "microseconds of CPU in 300 ms of idling";
}

}  // namespace
}  // namespace platform
