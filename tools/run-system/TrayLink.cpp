/*
 * Reads and drives one session's tray icon through the user registry's shell records. Icon finds
 * the session's icon afresh on each call. OpenMenu right-clicks that icon, and Shown polls until a
 * menu or box appears that has not been answered yet. Line caches the menu's item text in m_Menu
 * for the icon number in m_nIcon, and reopens the menu only when that number changes. CarryOut
 * waits for the state in which a command is offered, picks it through Choose, and then waits for
 * the icon to show the outcome.
 */
#include "tools/run-system/TrayLink.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "platform/base/Text.h"
#include "platform/user/Shell.h"
#include "platform/user/Window.h"

namespace {

using platform::detail::ShellKind;
using platform::detail::ShellRecord;
using platform::detail::UserRegistry;

// The tray's icons: the service runs, or it does not.
constexpr std::uint32_t kRunningIcon = 202;
constexpr std::uint32_t kStoppedIcon = 203;
// Shown looks every kLookAgain (20 ms) for up to 10 s, so it makes about 500 looks before it gives
// up.
constexpr auto kMenuPatience = std::chrono::seconds(10);
constexpr auto kLookAgain = std::chrono::milliseconds(20);
// Answering a menu with this closes it without picking anything; Line and Choose use it to close a
// menu they only read.
constexpr std::int32_t kDismiss = -1;
constexpr std::int32_t kAboutCommand = 0x8006;  // the menu's About, which shows a box

// Restart is both running before and running after; CarryOut uses that equality to wait for the
// stop in between.
constexpr std::array kTrayCommands = {
    TrayCommand{"service-start", "S", 0x8004, false, true},
    TrayCommand{"service-stop", "T", 0x8007, true, false},
    TrayCommand{"service-restart", "R", 0x8009, true, true},
};

}  // namespace

std::span<const TrayCommand> TrayCommands() { return kTrayCommands; }

std::optional<TrayCommand> TrayCommandNamed(std::string_view p_Word) {
  // Exact, case-sensitive match on m_Word; an unknown word gives nullopt.
  const auto l_Found = std::ranges::find(kTrayCommands, p_Word, &TrayCommand::m_Word);
  return l_Found != kTrayCommands.end() ? std::optional(*l_Found) : std::nullopt;
}

std::optional<ShellRecord> TrayLink::Icon() const {
  for (ShellRecord& l_Record : UserRegistry::Instance().ShellRecords()) {
    // The first record that passes all four tests wins: an icon from another session or with
    // another owner window is skipped.
    if (l_Record.kind == ShellKind::Icon && l_Record.session == m_nSession &&
        platform::GetClassName(l_Record.owner) == u"#32770" &&
        platform::GetWindowText(l_Record.owner) == u"Peskarin") {
      return std::move(l_Record);
    }
  }
  return std::nullopt;
}

std::optional<ShellRecord> TrayLink::Shown(ShellKind p_Kind, HWND p_hOwner) {
  const auto l_End = std::chrono::steady_clock::now() + kMenuPatience;
  while (std::chrono::steady_clock::now() < l_End) {
    for (ShellRecord& l_Record : UserRegistry::Instance().ShellRecords()) {
      // Only unanswered records count, so a menu that was already dismissed is not returned again.
      if (l_Record.kind == p_Kind && l_Record.owner == p_hOwner && l_Record.answer == 0) {
        return std::move(l_Record);
      }
    }
    std::this_thread::sleep_for(kLookAgain);
  }
  return std::nullopt;
}

std::optional<ShellRecord> TrayLink::OpenMenu(const ShellRecord& p_Icon) {
  // When the click fails there is nothing to wait for.
  if (!platform::ClickIcon(p_Icon.handle, WM_RBUTTONDOWN)) {
    return std::nullopt;
  }
  return Shown(ShellKind::Menu, p_Icon.owner);
}

bool TrayLink::LeaveOpen(bool p_bAboutBox) {
  const std::optional<ShellRecord> l_Icon = Icon();
  const std::optional<ShellRecord> l_Menu = l_Icon ? OpenMenu(*l_Icon) : std::nullopt;
  // Without the box, the result is only whether the menu showed; the menu is left open either way.
  if (!l_Menu || !p_bAboutBox) {
    return l_Menu.has_value();
  }
  // The box is looked for under the icon's owner window, the same window that owns the menu.
  return platform::AnswerShellRecord(l_Menu->handle, kAboutCommand) &&
         Shown(ShellKind::MessageBox, l_Icon->owner).has_value();
}

std::string TrayLink::Line() {
  const std::optional<ShellRecord> l_Icon = Icon();
  if (!l_Icon) {
    // Clearing the number makes the next Line that finds an icon read its menu again.
    m_nIcon = 0;
    return "tray: not running";
  }
  if (l_Icon->icon != m_nIcon) {
    m_Menu.clear();
    // If the menu does not show, m_nIcon keeps its old value and m_Menu stays empty, so the next
    // call tries again.
    if (const std::optional<ShellRecord> l_Menu = OpenMenu(*l_Icon)) {
      for (const platform::detail::ShellItem& l_Item : l_Menu->items) {
        m_Menu.append(m_Menu.empty() ? "" : ", ").append(platform::ToUtf8(l_Item.text));
      }
      platform::AnswerShellRecord(l_Menu->handle, kDismiss);
      m_nIcon = l_Icon->icon;
    }
  }
  std::string l_Line = "tray: service ";
  // Any icon number other than these two reads "unknown".
  l_Line += l_Icon->icon == kRunningIcon   ? "running"
            : l_Icon->icon == kStoppedIcon ? "stopped"
                                           : "unknown";
  if (!m_Menu.empty()) {
    l_Line.append("; menu: ").append(m_Menu);
  }
  return l_Line;
}

std::string TrayLink::Choose(std::uint32_t p_nCommand, const std::string& p_Word) {
  const std::optional<ShellRecord> l_Icon = Icon();
  if (!l_Icon) {
    return "no tray";
  }
  const std::optional<ShellRecord> l_Menu = OpenMenu(*l_Icon);
  if (!l_Menu) {
    return "the tray shows no menu";
  }
  for (const platform::detail::ShellItem& l_Item : l_Menu->items) {
    // Matched by command number, not text; a menu without it (Start while running, say) is
    // dismissed below.
    if (l_Item.command == p_nCommand) {
      platform::AnswerShellRecord(l_Menu->handle, static_cast<std::int32_t>(l_Item.command));
      return p_Word + " picked in the tray's menu";
    }
  }
  platform::AnswerShellRecord(l_Menu->handle, kDismiss);
  return std::string("the tray's menu offers no ").append(p_Word);
}

bool TrayLink::WaitForState(bool p_bRunning, int p_nMilliseconds) const {
  const auto l_End = std::chrono::steady_clock::now() + std::chrono::milliseconds(p_nMilliseconds);
  const std::uint32_t l_nWanted = p_bRunning ? kRunningIcon : kStoppedIcon;
  // do-while, so even with zero or negative milliseconds the icon is looked at once.
  do {
    const std::optional<ShellRecord> l_Icon = Icon();
    if (l_Icon && l_Icon->icon == l_nWanted) {
      return true;
    }
    std::this_thread::sleep_for(kLookAgain);
  } while (std::chrono::steady_clock::now() < l_End);
  return false;
}

TrayLink::Outcome TrayLink::CarryOut(const TrayCommand& p_Command, int p_nMilliseconds) {
  // The result is ignored: Choose runs anyway and reports a menu that does not offer the command.
  WaitForState(p_Command.m_bRunsBefore, p_nMilliseconds);
  Outcome l_Outcome{Choose(p_Command.m_nCommand, std::string(p_Command.m_Word))};
  // A restart shows the service stopped on its way back: the icon is running before it too.
  if (p_Command.m_bRunsBefore == p_Command.m_bRunsAfter) {
    // A stop too brief for the 20 ms polling only costs this wait's time; the last wait alone sets
    // m_bShown.
    WaitForState(!p_Command.m_bRunsAfter, p_nMilliseconds);
  }
  // With all three waits, CarryOut can take up to three times p_nMilliseconds.
  l_Outcome.m_bShown = WaitForState(p_Command.m_bRunsAfter, p_nMilliseconds);
  return l_Outcome;
}
