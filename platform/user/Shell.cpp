/*
 * Keeps notification icons, menus, message boxes and open requests as shell records in the user
 * registry, where a control tool outside the process finds and answers them. Icons and open
 * requests are written and left there. A menu or box is published by WaitForAnswer, which serves
 * the calling thread's messages until AnswerShellRecord writes an answer into the record and posts
 * WM_NULL to that thread. Menus themselves live only in this process, in the Menus table, and are
 * copied into a record when tracked. AskWindow and AnswerRequest work differently: the asker waits
 * on a named auto-reset event, which the answering window's thread sets after writing its reply.
 */
#include "platform/user/Shell.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include "platform/base/NoDestructor.h"
#include "platform/base/Process.h"
#include "platform/base/Text.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Session.h"
#include "platform/user/LocalWindows.h"
#include "platform/user/ShellRequest.h"
#include "platform/user/UserRegistry.h"
#include "platform/user/Window.h"

namespace platform {
namespace {

using detail::ShellItem;
using detail::ShellKind;
using detail::ShellRecord;
using detail::UserRegistry;

// Zero already means "no answer yet" in a record, so a dismissal needs its own value;
// TrackPopupMenu turns it back into command 0.
constexpr std::int32_t kDismissed = -1;  // a menu closed without a pick

// Fills the fields every kind shares. The handle may be 0 when it comes from a failed allocation;
// the callers that pass one in check it before writing.
ShellRecord NewRecord(std::uint32_t handle, ShellKind kind, HWND owner) {
  ShellRecord record;
  record.handle = handle;
  record.kind = kind;
  record.process = detail::ThisProcess();
  record.session = ProcessSessionId();
  record.owner = owner;
  return record;
}

// Scans every shell record and returns the first icon matching both owner window and id; NIM_ADD
// refuses an owner and id that already have one.
std::optional<ShellRecord> FindIcon(HWND owner, UINT id) {
  for (ShellRecord& record : UserRegistry::Instance().ShellRecords()) {
    if (record.kind == ShellKind::Icon && record.owner == owner && record.id == id) {
      return std::move(record);
    }
  }
  return std::nullopt;
}

// The event that tells a waiting menu or box that its record holds the answer.
std::u16string AnswerEventName(std::uint32_t handle) {
  char name[48];
  // The handle as eight hex digits keeps the name well inside the buffer. Because the name is
  // built from the handle alone, AnswerRequest can open the same event from the answering side.
  std::snprintf(name, sizeof name, "Global\\platform-shell-answer-%08x", handle);
  return FromUtf8(name);
}

// Gives the record a handle and publishes it; false when it cannot be.
bool Publish(ShellRecord& record) {
  UserRegistry& registry = UserRegistry::Instance();
  // A handle of 0 means allocation failed; both that and a failed write are reported as lack of
  // memory.
  record.handle = registry.AllocateHandle();
  if (record.handle == 0 || !registry.WriteShell(record)) {
    detail::SetLastWindowsError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return true;
}

// Gives the record a handle and publishes it with the event that tells its asker of the answer.
std::optional<Event> PublishWithEvent(ShellRecord& record) {
  UserRegistry& registry = UserRegistry::Instance();
  record.handle = registry.AllocateHandle();
  // The event is created before the record is written, so it exists as soon as the record is
  // visible. Auto reset means one Set wakes the single waiter and then clears.
  Event answered = Event::Create(EventReset::Auto, false, AnswerEventName(record.handle)).handle;
  if (record.handle == 0 || !answered || !registry.WriteShell(record)) {
    detail::SetLastWindowsError(ERROR_NOT_ENOUGH_MEMORY);
    return std::nullopt;
  }
  return answered;
}

// Takes the answered record out of the registry.
std::optional<ShellRecord> TakeAnswer(std::uint32_t handle) {
  UserRegistry& registry = UserRegistry::Instance();
  // Read before removal so the answer survives. The record is removed even when the read found
  // nothing.
  std::optional<ShellRecord> answered = registry.ReadShell(handle);
  registry.RemoveShell(handle);
  return answered;
}

// Serves the calling thread's messages that are there; false when one of them is the quit
// message, which a modal loop leaves to the thread's own loop: it posts it again and ends.
bool ServeModalMessages() {
  MSG message;
  // Only messages already queued are served; the caller then sleeps in MsgWaitForMultipleObjects
  // until more arrive.
  while (PeekMessage(message, 0, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Posting it again lets the thread's outer loop still see WM_QUIT after the modal wait has
      // returned 0.
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    DispatchMessage(message);
  }
  return true;
}

// Publishes the record, then runs the calling thread's messages until the tool answers it; 0
// when the thread is told to quit first. The tool wakes the thread through its queue, so a menu
// or box needs no object of the kernel's table, which may be full.
std::int32_t WaitForAnswer(ShellRecord record) {
  // Stored so AnswerShellRecord knows which thread's queue to post WM_NULL to.
  record.thread = CurrentThreadId();
  // Without a queue the answering post could not wake this thread, so the wait is not started.
  if (!EnsureMessageQueue() || !Publish(record)) {
    return 0;
  }
  UserRegistry& registry = UserRegistry::Instance();
  while (ServeModalMessages()) {
    // Checked after serving messages and before sleeping. An answer written after this read also
    // posts WM_NULL, which makes the wait below return, so the answer is seen on the next pass.
    const std::optional<ShellRecord> shown = registry.ReadShell(record.handle);
    // The record has left the registry, so no answer can come; this counts as nothing picked.
    if (!shown) {
      break;
    }
    if (shown->answer != 0) {
      registry.RemoveShell(record.handle);
      return shown->answer;
    }
    // With no objects and QS_ALLINPUT, this sleeps only until a message reaches the queue.
    if (MsgWaitForMultipleObjects({}, false, kInfinite, QS_ALLINPUT).status ==
        WaitStatus::Failed) {
      break;
    }
  }
  // Removing the record on every exit path keeps no stale menu or box listed for the tool.
  registry.RemoveShell(record.handle);
  return 0;
}

// This process's menus by handle; a popup item keeps its submenu's handle (0 for a command).
// Any thread.
class Menus {
 public:
  // The handle is allocated outside the lock, and an empty entry is made only when it is nonzero.
  HMENU Create() {
    const HMENU menu = UserRegistry::Instance().AllocateHandle();
    std::lock_guard lock(lock_);
    if (menu != 0) {
      menus_[menu];
    }
    return menu;
  }
  bool Append(HMENU menu, ShellItem item, HMENU popup) {
    std::lock_guard lock(lock_);
    const auto found = menus_.find(menu);
    // A popup item must name a menu already in the table; a command item passes 0. The items and
    // popups vectors grow together, so one position indexes both.
    if (found == menus_.end() || (popup != 0 && !menus_.contains(popup))) {
      return false;
    }
    found->second.items.push_back(std::move(item));
    found->second.popups.push_back(popup);
    return true;
  }
  // The menu and its submenus.
  bool Destroy(HMENU menu) {
    std::lock_guard lock(lock_);
    return DestroyLocked(menu);
  }
  HMENU SubMenu(HMENU menu, int position) {
    std::lock_guard lock(lock_);
    const auto found = menus_.find(menu);
    if (found == menus_.end() || position < 0 ||
        static_cast<std::size_t>(position) >= found->second.popups.size()) {
      // Any position out of range, negative ones included, gives 0. So does a command item, whose
      // stored popup is 0.
      return 0;
    }
    return found->second.popups[static_cast<std::size_t>(position)];
  }
  std::optional<std::vector<ShellItem>> Items(HMENU menu) {
    std::lock_guard lock(lock_);
    const auto found = menus_.find(menu);
    // Returns a copy so the caller can use the items after the lock is released.
    return found == menus_.end() ? std::nullopt : std::optional(found->second.items);
  }

 private:
  struct Menu {
    std::vector<ShellItem> items;
    std::vector<HMENU> popups;
  };

  bool DestroyLocked(HMENU menu) {
    const auto found = menus_.find(menu);
    if (found == menus_.end()) {
      return false;
    }
    // The popups are moved out and the entry erased before recursing. A submenu reached twice, or
    // a menu listed as its own submenu, is then found missing and skipped instead of looping.
    const std::vector<HMENU> popups = std::move(found->second.popups);
    menus_.erase(found);
    for (const HMENU popup : popups) {
      if (popup != 0) {
        DestroyLocked(popup);
      }
    }
    return true;
  }

  std::mutex lock_;
  std::map<HMENU, Menu> menus_;  // guarded by lock_
};

Menus& ProcessMenus() {
  // NoDestructor never destroys the table, so calls made late in process exit still find it.
  static NoDestructor<Menus> menus;
  return *menus;
}

std::vector<ShellItem> Buttons(UINT type) {
  // Only the low four bits choose the buttons. For example, MB_YESNO (0x4) gives Yes and No, while
  // MB_OK and any unlisted value, such as 0x2, give OK alone.
  switch (type & 0xF) {
    case MB_OKCANCEL:
      return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNOCANCEL:
      return {{IDYES, u"Yes"}, {IDNO, u"No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO:
      return {{IDYES, u"Yes"}, {IDNO, u"No"}};
    default:
      return {{IDOK, u"OK"}};
  }
}

}  // namespace

bool Shell_NotifyIcon(UINT message, const NOTIFYICONDATAW& data) {
  UserRegistry& registry = UserRegistry::Instance();
  std::optional<ShellRecord> icon = FindIcon(data.hWnd, data.uID);
  // Deleting an existing icon needs no flags and ends here.
  if (message == NIM_DELETE && icon) {
    registry.RemoveShell(icon->handle);
    return true;
  }
  // Rejects NIM_ADD for an icon that exists, and NIM_MODIFY or NIM_DELETE for one that does not
  // (for those, both sides of == are false). Any other message is rejected as well.
  if ((message == NIM_ADD) == icon.has_value() || (message != NIM_ADD && message != NIM_MODIFY)) {
    detail::SetLastWindowsError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!icon) {
    // A failed allocation leaves handle 0, which makes the final step return false.
    icon = NewRecord(registry.AllocateHandle(), ShellKind::Icon, data.hWnd);
    icon->id = data.uID;
    // A program with an icon offers its menu also while the root's disk is full.
    registry.ReserveShellRoom();
  }
  // Only fields whose flag is set change, so NIM_MODIFY with NIF_TIP alone keeps the earlier
  // callback and icon.
  if ((data.uFlags & NIF_MESSAGE) != 0) {
    icon->callbackMessage = data.uCallbackMessage;
  }
  if ((data.uFlags & NIF_ICON) != 0) {
    icon->icon = data.hIcon;
  }
  if ((data.uFlags & NIF_TIP) != 0) {
    icon->text.assign(data.szTip, TextLength(data.szTip));
  }
  return icon->handle != 0 && registry.WriteShell(*icon);
}

bool Shell_NotifyIconA(UINT message, const NOTIFYICONDATAA& data) {
  NOTIFYICONDATAW wide;
  wide.hWnd = data.hWnd;
  wide.uID = data.uID;
  wide.uFlags = data.uFlags;
  wide.uCallbackMessage = data.uCallbackMessage;
  wide.hIcon = data.hIcon;
  const std::u16string tip = FromAnsi(std::string_view(data.szTip, TextLength(data.szTip)));
  // At most 127 characters are copied, so the zero-initialized last element stays as the
  // terminator.
  std::copy_n(tip.begin(), std::min(tip.size(), std::size(wide.szTip) - 1), wide.szTip);
  return Shell_NotifyIcon(message, wide);
}

HMENU CreatePopupMenu() { return ProcessMenus().Create(); }

bool AppendMenu(HMENU menu, UINT flags, UINT command, std::u16string_view text) {
  // For a popup item the command slot holds 0 and the submenu handle goes to Append as the popup.
  // For any other item the popup is 0.
  const bool popup = (flags & MF_POPUP) != 0;
  return ProcessMenus().Append(menu, {popup ? 0 : command, std::u16string(text)},
                               popup ? command : 0);
}

HMENU GetSubMenu(HMENU menu, int position) { return ProcessMenus().SubMenu(menu, position); }

bool DestroyMenu(HMENU menu) { return ProcessMenus().Destroy(menu); }

UINT TrackPopupMenu(HMENU menu, UINT flags, int, int, HWND owner) {
  // The items are copied out of the table, so the record does not depend on the menu while it
  // waits.
  std::optional<std::vector<ShellItem>> items = ProcessMenus().Items(menu);
  if (!items) {
    detail::SetLastWindowsError(ERROR_INVALID_HANDLE);
    return 0;
  }
  ShellRecord record = NewRecord(0, ShellKind::Menu, owner);
  record.items = std::move(*items);
  const std::int32_t picked = WaitForAnswer(std::move(record));
  // AnswerShellRecord refuses 0 as an answer, so here 0 comes only from dismissal, a quit message
  // or a failed start.
  const UINT command = picked == kDismissed ? 0 : static_cast<UINT>(picked);
  if ((flags & TPM_RETURNCMD) != 0) {
    return command;
  }
  // Without TPM_RETURNCMD the result is 1 only when a command was picked and the post to the owner
  // succeeded.
  return command != 0 && PostMessage(owner, WM_COMMAND, command, 0) ? 1 : 0;
}

int MessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) {
  ShellRecord record = NewRecord(0, ShellKind::MessageBox, owner);
  record.caption = caption;
  record.text = text;
  record.items = Buttons(type);
  // Returns 0 instead of a button id when the wait could not start or the thread got WM_QUIT
  // first.
  return WaitForAnswer(std::move(record));
}

std::intptr_t ShellExecute(HWND owner, std::u16string_view verb, std::u16string_view file,
                           std::u16string_view, std::u16string_view, int) {
  UserRegistry& registry = UserRegistry::Instance();
  ShellRecord record = NewRecord(registry.AllocateHandle(), ShellKind::Open, owner);
  record.caption = verb;
  record.text = file;
  // Nothing waits for the tool here. Any value above 32 counts as success, so a written record
  // gives 42.
  return record.handle != 0 && registry.WriteShell(record) ? 42 : 0;
}

bool AnswerShellRecord(std::uint32_t handle, std::int32_t answer) {
  UserRegistry& registry = UserRegistry::Instance();
  std::optional<ShellRecord> record = registry.ReadShell(handle);
  // Only a menu or box that still has no answer can take one.
  const bool waits =
      record && (record->kind == ShellKind::Menu || record->kind == ShellKind::MessageBox) &&
      record->answer == 0;
  // A menu also accepts kDismissed. Otherwise the answer must equal the command of one of the
  // items.
  const bool known =
      waits && ((record->kind == ShellKind::Menu && answer == kDismissed) ||
                std::any_of(record->items.begin(), record->items.end(), [answer](const ShellItem& item) {
                  return static_cast<std::int32_t>(item.command) == answer;
                }));
  // 0 is refused even when an item carries it, because 0 means "no answer yet" to the waiting
  // loop.
  if (!known || answer == 0) {
    return false;
  }
  record->answer = answer;
  // The waiting thread looks at its record again once it takes a message.
  return registry.WriteShell(*record) && PostThreadMessage(record->thread, WM_NULL, 0, 0);
}

bool ClickIcon(std::uint32_t handle, UINT mouseMessage) {
  // The owner gets the icon's callback message, with the icon's id as wParam and the mouse message
  // as lParam.
  const std::optional<ShellRecord> record = UserRegistry::Instance().ReadShell(handle);
  return record && record->kind == ShellKind::Icon &&
         PostMessage(record->owner, record->callbackMessage, record->id, mouseMessage);
}

namespace detail {

std::optional<ShellRecord> AskWindow(ShellRecord request, UINT message, Timeout timeout) {
  const std::optional<Event> answered = PublishWithEvent(request);
  if (!answered) {
    return std::nullopt;
  }
  // The window's thread receives the record's handle in wParam and finds the request through it.
  const bool asked = PostMessage(request.owner, message, request.handle, 0);
  const bool done = asked && WaitForObject(answered->Ref(), timeout).Signalled(0);
  // The record is taken even after a timeout or a failed post, so the request does not stay in the
  // registry.
  std::optional<ShellRecord> answer = TakeAnswer(request.handle);
  return done ? answer : std::nullopt;
}

bool AnswerRequest(const ShellRecord& answered) {
  // Nothing is written when the asker's event cannot be opened.
  const Event asker = Event::Open(AnswerEventName(answered.handle)).handle;
  // The record is written before Set, so the woken asker finds the answer in TakeAnswer.
  return asker && UserRegistry::Instance().WriteShell(answered) && asker.Set();
}

}  // namespace detail

}  // namespace platform
