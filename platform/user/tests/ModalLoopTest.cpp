// The modal loops of menus, message boxes and dialogs meet the quit message as the thread's own
// loop would: they end, and the quit stays queued for the loop around them. A menu or a box
// needs no object of the kernel's table, and a program with an icon shows them on a full disk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "platform/kernel/Event.h"
#include "platform/kernel/Posix.h"
#include "platform/kernel/Root.h"
#include "platform/kernel/ObjectTable.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/Wait.h"
#include "platform/user/Dialog.h"
#include "platform/user/Shell.h"
#include "platform/user/UserRegistry.h"
#include "platform/user/Window.h"

namespace platform {
namespace {

constexpr UINT kQuitNow = WM_APP + 80;
constexpr int kQuitCode = 22;
constexpr UINT kStartCommand = 0x8004;

// Told inside the modal loop that its program is to end, as a tray told to stop is.
LRESULT QuittingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kQuitNow) {
    PostQuitMessage(kQuitCode);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// Answers every menu and box still shown once `done` has not come in time, so that a loop that
// swallows the quit fails the test instead of holding it.
Thread StartWatchdog(const Event& done) {
  const ObjectRef doneRef = done.Ref();
  return Thread::Start([doneRef] {
    if (WaitForObject(doneRef, Timeout(60000)).status == WaitStatus::TimedOut) {
      for (const detail::ShellRecord& record : detail::UserRegistry::Instance().ShellRecords()) {
        const bool menu = record.kind == detail::ShellKind::Menu;
        if (menu || record.kind == detail::ShellKind::MessageBox) {
          AnswerShellRecord(record.handle, menu ? static_cast<std::int32_t>(kStartCommand) : IDNO);
        }
      }
    }
    return 0u;
  });
}

TEST(ModalLoop, TheQuitMessageEndsAMenuBoxOrDialogAndStaysForTheThreadsLoop) {
  DeclareDialog(100, {u"About", {{IDOK, u"OK", true, true}}});
  RegisterClass(u"ModalLoopOwner", QuittingProcedure);
  const HWND owner = CreateWindow(u"ModalLoopOwner", u"", 0);
  ASSERT_NE(owner, 0u);
  const HMENU menu = CreatePopupMenu();
  ASSERT_TRUE(AppendMenu(menu, MF_STRING, kStartCommand, u"Start"));

  struct Case {
    const char* name;
    std::function<std::intptr_t()> show;
  };
  const Case cases[] = {
      {"menu", [&] { return TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, owner); }},
      {"box", [&] { return MessageBox(owner, u"Stop it?", u"Peskarin", MB_YESNO); }},
      {"dialog",
       [&] {
         return DialogBoxParam(100, owner,
                               [](HWND dialog, UINT message, WPARAM wParam, LPARAM) {
                                 return EndOnOkOrCancel(dialog, message, wParam);
                               },
                               0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Event done = Event::Create(EventReset::Manual, false).handle;
    Thread watchdog = StartWatchdog(done);
    ASSERT_TRUE(PostMessage(owner, kQuitNow, 0, 0));
    EXPECT_EQ(c.show(), 0) << "nothing was picked";
    done.Set();
    watchdog.Join();

    MSG message;
    ASSERT_TRUE(PeekMessage(message, 0, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit was swallowed";
    EXPECT_EQ(message.wParam, static_cast<WPARAM>(kQuitCode));
    EXPECT_TRUE(detail::UserRegistry::Instance().ShellRecords().empty()) << "it is no longer shown";
  }
  DestroyMenu(menu);
  DestroyWindow(owner);
}

// Answers the first menu or box shown with `answer`, as the control tool does, unless the caller
// is done first; whether it answered. Runs on a thread of the standard library, which needs no
// object of the table.
bool AnswerWhenShown(std::int32_t answer, const std::atomic<bool>& done) {
  while (!done) {
    for (const detail::ShellRecord& record : detail::UserRegistry::Instance().ShellRecords()) {
      if ((record.kind == detail::ShellKind::Menu ||
           record.kind == detail::ShellKind::MessageBox) &&
          record.answer == 0) {
        return AnswerShellRecord(record.handle, answer);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Shows the menu and the box, each answered by a tool that picks what it is given as soon as it is
// shown, on a thread of the standard library, which needs no object of the table.
void ShowAndAnswerAMenuAndABox(HWND owner) {
  const HMENU menu = CreatePopupMenu();
  ASSERT_TRUE(AppendMenu(menu, MF_STRING, kStartCommand, u"Start"));
  struct Case {
    const char* name;
    std::int32_t answer;
    std::function<std::intptr_t()> show;
  };
  const Case cases[] = {
      {"menu", static_cast<std::int32_t>(kStartCommand),
       [&] { return TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, owner); }},
      {"box", IDNO, [&] { return MessageBox(owner, u"Stop it?", u"Peskarin", MB_YESNO); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> done{false};
    std::future<bool> tool =
        std::async(std::launch::async, AnswerWhenShown, c.answer, std::cref(done));
    EXPECT_EQ(c.show(), c.answer);
    done = true;
    EXPECT_TRUE(tool.get()) << "it was shown";
  }
  DestroyMenu(menu);
}

TEST(ModalLoop, AMenuAndABoxAreShownAndAnsweredWhileTheTableIsFull) {
  RegisterClass(u"FullTableOwner", DefWindowProc);
  const HWND owner = CreateWindow(u"FullTableOwner", u"", 0);
  ASSERT_NE(owner, 0u);
  std::vector<Event> filling;
  for (HandleResult<Event> made; (made = Event::Create(EventReset::Auto, false)).handle;) {
    ASSERT_LE(filling.size(), detail::kObjectCapacity);
    filling.push_back(std::move(made.handle));
  }

  ShowAndAnswerAMenuAndABox(owner);

  filling.clear();
  DestroyWindow(owner);
}

// The shell's records lie on a small file system of this test's own, in a mount namespace of this
// thread's own (the mount goes with the process), which the test fills: a tray whose root's disk
// is full still shows its menu, and its box after it. Needs root.
TEST(ModalLoop, AMenuAndABoxOfAProgramWithAnIconAreShownAndAnsweredWhileTheDiskIsFull) {
  const std::filesystem::path shell = PlatformRoot() / "user" / "shell";
  detail::UserRegistry::Instance();
  if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", shell.c_str(), "tmpfs", 0, "size=256k,mode=1777") != 0) {
    GTEST_SKIP() << "needs root to mount a small file system in a namespace of its own";
  }
  RegisterClass(u"FullDiskOwner", DefWindowProc);
  const HWND owner = CreateWindow(u"FullDiskOwner", u"", 0);
  ASSERT_NE(owner, 0u);
  NOTIFYICONDATAW icon;
  icon.hWnd = owner;
  icon.uID = 1;
  ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, icon));
  {
    const detail::UniqueFd filler = detail::OpenFile(shell / "filler", O_WRONLY | O_CREAT);
    ASSERT_TRUE(filler);
    const std::string block(4096, 'x');
    while (::write(filler.Get(), block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, ENOSPC);
  }

  ShowAndAnswerAMenuAndABox(owner);

  std::filesystem::remove(shell / "filler");
  EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, icon));
  DestroyWindow(owner);
  ::umount2(shell.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace platform
