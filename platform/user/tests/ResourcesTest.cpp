// Resources declared in code: accelerator tables turning key messages into commands, and menu
// resources in their languages, tracked as popups whose pick arrives as WM_COMMAND.

#include "platform/user/Resources.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/user/UserRegistry.h"
#include "platform/user/Window.h"

namespace platform {
namespace {

// Cleared in SetUp and again before each accelerator case, so each check counts only the commands
// its own key message produced.
std::vector<WPARAM> g_commands;        // WM_COMMAND's wParam as the window saw them
// Must be set before kActNow is posted: the procedure calls it without checking, and an empty
// std::function throws when called.
std::function<void()> g_whileTracked;  // run by the window inside the menu's modal loop
// Posted just before TrackPopupMenu, so it is dispatched by the menu's own modal loop, the one
// point where the shown menu's record exists and can be answered.
constexpr UINT kActNow = WM_APP + 60;

// Stores each WM_COMMAND's wParam without acting on it, so a test sees exactly which command ids
// came and in what order.
LRESULT CommandProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    g_commands.push_back(wParam);
    return 0;
  }
  if (message == kActNow) {
    g_whileTracked();
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// Each test gets a new window; the command list is cleared after creation, so nothing sent while
// the window is created is counted.
class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterClass(u"ResourcesTestWindow", CommandProcedure);
    window_ = CreateWindow(u"ResourcesTestWindow", u"", 0);
    ASSERT_NE(window_, 0u);
    g_commands.clear();
  }
  void TearDown() override { DestroyWindow(window_); }

  HWND window_ = 0;
};

// Table 109 maps Alt with '?' or '/' to 104, virtual key 0x70 to 105, and Ctrl with 'x' to 106;
// the cases check the message kind as well as the key: an FALT entry takes only WM_SYSCHAR, the
// FVIRTKEY entry without FALT takes WM_KEYDOWN but not WM_SYSKEYDOWN, and a plain WM_CHAR 'x' does
// not meet the FCONTROL entry.
TEST_F(ResourcesTest, AcceleratorsTurnMatchingKeyMessagesIntoCommands) {
  DeclareAccelerators(
      109, {{FALT, '?', 104}, {FALT, '/', 104}, {FVIRTKEY, 0x70, 105}, {FCONTROL, 'x', 106}});
  const HACCEL table = LoadAccelerators(109);
  ASSERT_NE(table, 0u);
  struct Case {
    UINT message;
    WPARAM key;
    int taken;
  };
  for (const Case& c : {Case{WM_SYSCHAR, '?', 1}, Case{WM_SYSCHAR, '/', 1}, Case{WM_CHAR, '?', 0},
                        Case{WM_SYSCHAR, 'a', 0}, Case{WM_KEYDOWN, 0x70, 1},
                        Case{WM_SYSKEYDOWN, 0x70, 0}, Case{WM_CHAR, 'x', 0}}) {
    SCOPED_TRACE(::testing::Message() << c.message << " " << c.key);
    g_commands.clear();
    ASSERT_TRUE(PostMessage(window_, c.message, c.key, 0));
    MSG message;
    ASSERT_EQ(GetMessage(message, 0, 0, 0), 1);
    // The message is never dispatched, so any WM_COMMAND counted must have been sent by
    // TranslateAccelerator itself.
    EXPECT_EQ(TranslateAccelerator(message.hwnd, table, message), c.taken);
    EXPECT_EQ(g_commands.size(), static_cast<std::size_t>(c.taken)) << "answered at once";
    if (c.taken == 1) {
      // An accelerator's command carries 1 in the high word: '?' gives (1 << 16) | 104 = 0x10068.
      EXPECT_EQ(g_commands[0], (WPARAM{1} << 16) | (c.key == 0x70 ? 105 : 104));
    }
  }
  EXPECT_EQ(LoadAccelerators(110), 0u);
  EXPECT_EQ(LastWindowsError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  MSG key{window_, WM_SYSCHAR, '?', 0, 0};
  // A handle no table was loaded under; the call answers 0 instead of translating.
  EXPECT_EQ(TranslateAccelerator(window_, table + 100, key), 0) << "no such table";
}

// The German menu lacks "About", so the test also shows that each language's declaration stands
// whole rather than being merged with the other's.
TEST_F(ResourcesTest, AMenuResourceLoadsInItsLanguageAndItsSubmenuPickArrivesAsACommand) {
  const std::vector<MenuItemResource> english{
      {0, u"Not ready", {{32775, u"Start", {}}, {32778, u"About", {}}}},
      {0, u"Ready", {{32776, u"Stop", {}}, {32777, u"Restart", {}}}}};
  const std::vector<MenuItemResource> german{
      {0, u"Nicht bereit", {{32775, u"Starten", {}}}},
      {0, u"Bereit", {{32776, u"Stoppen", {}}, {32777, u"Neu starten", {}}}}};
  DeclareMenu(201, 0, english);
  DeclareMenu(201, 7, german);
  EXPECT_EQ(LoadMenu(202), 0u);
  EXPECT_EQ(LastWindowsError(), ERROR_RESOURCE_NAME_NOT_FOUND);

  struct Case {
    std::uint16_t language;
    std::u16string restart;
  };
  for (const Case& c : {Case{7, u"Neu starten"}, Case{12, u"Restart"}}) {
    SCOPED_TRACE(c.language);
    // Language 12 has no declaration; the expected "Restart" shows LoadMenu falling back to the
    // one declared with language 0.
    const HMENU menu = LoadMenu(201, c.language);
    ASSERT_NE(menu, 0u);
    const HMENU ready = GetSubMenu(menu, 1);
    ASSERT_NE(ready, 0u);
    EXPECT_EQ(GetSubMenu(menu, 2), 0u);
    EXPECT_EQ(GetSubMenu(ready, 0), 0u) << "a command opens no submenu";

    std::vector<detail::ShellItem> shown;
    // The answer == 0 test skips records already answered, so only the menu shown now is copied
    // and picked.
    g_whileTracked = [&shown] {
      for (const detail::ShellRecord& record : detail::UserRegistry::Instance().ShellRecords()) {
        if (record.kind == detail::ShellKind::Menu && record.answer == 0) {
          shown = record.items;
          AnswerShellRecord(record.handle, 32777);
        }
      }
    };
    ASSERT_TRUE(PostMessage(window_, kActNow, 0, 0));
    // Without TPM_RETURNCMD the call returns 1 and the pick is posted to the window as WM_COMMAND
    // rather than returned.
    EXPECT_EQ(TrackPopupMenu(ready, 0, 0, 0, window_), 1u);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text, c.restart);
    MSG message;
    // The command is taken with PeekMessage and not dispatched, so g_commands stays empty; its
    // high word is 0, unlike an accelerator's.
    ASSERT_TRUE(PeekMessage(message, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_COMMAND);
    EXPECT_EQ(message.wParam, 32777u);

    EXPECT_TRUE(DestroyMenu(menu));
    // Destroying the top menu also destroyed the submenu it held, so the second handle no longer
    // names a menu.
    EXPECT_FALSE(DestroyMenu(ready)) << "the submenu went with its menu";
  }
}

}  // namespace
}  // namespace platform
