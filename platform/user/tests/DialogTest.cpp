// Dialogs from declared resources: a modal About box ended by its buttons, keys or closing, and
// a modeless dialog kept hidden that gets its commands through the thread's loop.

#include "platform/user/Dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/Text.h"
#include "platform/user/Shell.h"
#include "platform/user/Window.h"

namespace platform {
namespace {

// Cleared in SetUp; the modeless test reads its last entry to see which message came last.
std::vector<UINT> g_dialogMessages;  // what the dialog procedure saw; this thread only
// Set from the lParam of WM_INITDIALOG, so a test can see that DialogBoxParam passed its init
// value through.
LPARAM g_initParam = 0;

// Returns 1 for the messages it handles: WM_INITDIALOG, and a command of IDOK or IDCANCEL, which
// ends the dialog with that id as its result; every other message gets 0.
std::intptr_t AboutProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  g_dialogMessages.push_back(message);
  if (message == WM_INITDIALOG) {
    g_initParam = lParam;
    return 1;
  }
  if (message == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL)) {
    EndDialog(dialog, static_cast<std::intptr_t>(wParam));
    return 1;
  }
  return 0;
}

// The items of a dialog as "id:text" words.
std::string Items(HWND dialog) {
  // Each item adds "id:text " with a space after it, as in "1:OK ". The order follows
  // EnumChildWindows, so the tests search the string rather than compare it whole.
  std::string items;
  EnumChildWindows(
      dialog,
      [](HWND item, LPARAM into) {
        *reinterpret_cast<std::string*>(into) +=
            std::to_string(GetDlgCtrlID(item)) + ':' + ToUtf8(GetWindowText(item)) + ' ';
        return true;
      },
      reinterpret_cast<LPARAM>(&items));
  return items;
}

// DialogBoxParam returns only once the dialog has ended, so the test posts kActNow to the owner
// beforehand; the modal loop dispatches it and this runs while the dialog exists.
std::function<void()> g_whileShown;  // run by the owner window inside the modal loop
constexpr UINT kActNow = WM_APP + 70;

LRESULT OwnerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kActNow) {
    g_whileShown();
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resource 100 holds a text item with id -1 and an OK item with id IDOK; resource 101 is never
    // declared.
    DeclareDialog(
        100,
        {u"About", {{-1, u"Peskarin Application v1.48", false, false}, {IDOK, u"OK", true, true}}});
    RegisterClass(u"DialogTestOwner", OwnerProcedure);
    owner_ = CreateWindow(u"DialogTestOwner", u"", 0);
    ASSERT_NE(owner_, 0u);
    g_dialogMessages.clear();
  }
  void TearDown() override { DestroyWindow(owner_); }

  HWND owner_ = 0;
};

TEST_F(DialogTest, AModalDialogShowsItsItemsAndEndsWithTheResultItsProcedureGives) {
  struct Case {
    const char* name;
    UINT message;  // posted to the dialog (kButton: a click on its OK button)
    WPARAM wParam;
    std::intptr_t result;
  };
  constexpr UINT kButton = 0;
  // Each case ends the dialog another way; kButton (0) stands for a click on the OK item, which is
  // found by walking the dialog's items.
  for (const Case& c : {Case{"click on OK", kButton, 0, IDOK},
                        Case{"Enter presses the default button", WM_KEYDOWN, VK_RETURN, IDOK},
                        Case{"Escape cancels", WM_KEYDOWN, VK_ESCAPE, IDCANCEL},
                        Case{"closing cancels", WM_CLOSE, 0, IDCANCEL}}) {
    SCOPED_TRACE(c.name);
    HWND shown = 0;
    std::string items;
    g_whileShown = [&] {
      shown = FindWindow(WC_DIALOG, u"About");
      ASSERT_NE(shown, 0u);
      items = Items(shown);
      // Starts as the dialog itself, so if no OK item is found the click goes to the dialog.
      HWND target = shown;
      EnumChildWindows(
          shown,
          [](HWND item, LPARAM into) {
            if (GetDlgCtrlID(item) == IDOK) {
              *reinterpret_cast<HWND*>(into) = item;
            }
            return true;
          },
          reinterpret_cast<LPARAM>(&target));
      // Posted rather than sent, so it is handled by the modal loop after this callback has
      // returned.
      PostMessage(c.message == kButton ? target : shown,
                  c.message == kButton ? WM_LBUTTONDOWN : c.message, c.wParam, 0);
    };
    ASSERT_TRUE(PostMessage(owner_, kActNow, 0, 0));
    // The 77 passed here must come back as the lParam of WM_INITDIALOG.
    EXPECT_EQ(DialogBoxParam(100, owner_, AboutProcedure, 77), c.result);
    EXPECT_EQ(g_initParam, 77);
    EXPECT_NE(items.find("-1:Peskarin Application v1.48"), std::string::npos) << items;
    EXPECT_NE(items.find("1:OK"), std::string::npos) << items;
    EXPECT_FALSE(IsWindow(shown)) << "the dialog is gone once it ended";
  }
  EXPECT_EQ(DialogBoxParam(101, owner_, AboutProcedure, 0), -1) << "no such resource";
}

TEST_F(DialogTest, AModelessDialogStaysHiddenAndGetsItsCommandsThroughTheLoop) {
  const HWND dialog = CreateDialogParam(100, 0, AboutProcedure, 5);
  ASSERT_NE(dialog, 0u);
  ASSERT_FALSE(g_dialogMessages.empty());
  EXPECT_EQ(g_dialogMessages.back(), WM_INITDIALOG) << "before it is returned";
  g_dialogMessages.clear();
  // Its command id is neither IDOK nor IDCANCEL, so the procedure records it without ending the
  // dialog.
  ASSERT_TRUE(PostMessage(dialog, WM_COMMAND, 0xE140, 0));
  // Queued after the dialog's post, so the first PeekMessage takes the dialog's message and the
  // second takes the owner's.
  ASSERT_TRUE(PostMessage(owner_, WM_APP, 0, 0));
  MSG message;
  ASSERT_TRUE(PeekMessage(message, 0, 0, 0, PM_REMOVE));
  // The message is the dialog's, so IsDialogMessage hands it to the procedure, which records
  // exactly one WM_COMMAND.
  EXPECT_TRUE(IsDialogMessage(dialog, message));
  EXPECT_EQ(g_dialogMessages, std::vector<UINT>{WM_COMMAND});
  ASSERT_TRUE(PeekMessage(message, 0, 0, 0, PM_REMOVE));
  EXPECT_FALSE(IsDialogMessage(dialog, message)) << "not the dialog's";
  ASSERT_TRUE(DestroyWindow(dialog));
  EXPECT_EQ(g_dialogMessages.back(), WM_DESTROY);
  // EndDialog on a handle whose dialog is already destroyed fails.
  EXPECT_FALSE(EndDialog(dialog, 1));
}

}  // namespace
}  // namespace platform
