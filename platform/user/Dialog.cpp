/*
 * Builds dialogs from resources declared with DeclareDialog. MakeDialog creates a top-level
 * WC_DIALOG window with a Static or Button child for each item, then sends the procedure
 * WM_INITDIALOG. Each dialog's DialogState is attached to its window at WM_CREATE, and the
 * process-wide registry maps the handle to it weakly. DialogProcedure forwards messages to the
 * dialog's procedure. EndDialog only records a result, which DialogBoxParam's own loop notices
 * before destroying the window. IsDialogMessage turns Return and Escape into commands.
 */
#include "platform/user/Dialog.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/base/NoDestructor.h"
#include "platform/user/LocalWindows.h"
#include "platform/user/Resources.h"
#include "platform/user/Shell.h"
#include "platform/user/Window.h"

namespace platform {
namespace {

inline constexpr char16_t kTextClass[] = u"Static";
inline constexpr char16_t kButtonClass[] = u"Button";

// What a dialog's window keeps: its procedure, and the result once EndDialog was called. The
// dialog's thread only, apart from the handles.
struct DialogState {
  DLGPROC procedure = nullptr;
  // Stays IDOK unless an item is marked default; when several are, the last one wins.
  std::int32_t defaultButton = IDOK;
  // Empty until EndDialog; DialogBoxParam keeps its loop running while it is empty.
  std::optional<std::intptr_t> ended;
};

// This process's dialog resources, and its dialogs while they live. Any thread.
class ProcessDialogs {
 public:
  void Declare(std::uint32_t id, DialogResource dialog) {
    std::lock_guard lock(lock_);
    resources_[id] = std::move(dialog);
  }
  std::optional<DialogResource> Resource(std::uint32_t id) {
    std::lock_guard lock(lock_);
    const auto found = resources_.find(id);
    return found == resources_.end() ? std::nullopt : std::optional(found->second);
  }
  void Add(HWND dialog, const std::shared_ptr<DialogState>& state) {
    std::lock_guard lock(lock_);
    dialogs_[dialog] = state;
  }
  void Remove(HWND dialog) {
    std::lock_guard lock(lock_);
    dialogs_.erase(dialog);
  }
  std::shared_ptr<DialogState> Find(HWND dialog) {
    std::lock_guard lock(lock_);
    const auto found = dialogs_.find(dialog);
    // Null when the handle was never added, was removed at WM_DESTROY, or its state is already
    // gone.
    return found == dialogs_.end() ? nullptr : found->second.lock();
  }

 private:
  std::mutex lock_;
  std::map<std::uint32_t, DialogResource> resources_;   // guarded by lock_
  std::map<HWND, std::weak_ptr<DialogState>> dialogs_;  // guarded by lock_; the window owns each
};

ProcessDialogs& Dialogs() {
  static NoDestructor<ProcessDialogs> dialogs;
  return *dialogs;
}

// A button tells its dialog of a click as the command of its id.
LRESULT ItemProcedure(HWND item, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only buttons turn a press into WM_COMMAND, with the item's id as wParam and its handle as
  // lParam. Static items fall through to the default procedure.
  if (message == WM_LBUTTONDOWN && GetClassName(item) == kButtonClass) {
    SendMessage(GetParent(item), WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(item)),
                static_cast<LPARAM>(item));
    return 0;
  }
  return DefWindowProc(item, message, wParam, lParam);
}

LRESULT DialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
    // lpCreateParams points at the shared_ptr MakeDialog keeps alive during CreateWindow. Copying
    // it into the registry and the window here is what keeps the state once creation returns.
    const auto& state = *static_cast<const std::shared_ptr<DialogState>*>(create->lpCreateParams);
    Dialogs().Add(dialog, state);
    AttachToWindow(dialog, state);
    return 0;
  }
  const std::shared_ptr<DialogState> state = Dialogs().Find(dialog);
  // Messages before WM_CREATE or after the removal at WM_DESTROY go to the default procedure.
  if (!state) {
    return DefWindowProc(dialog, message, wParam, lParam);
  }
  // The procedure's return only decides WM_CLOSE; the window always gets 0.
  const bool handled = state->procedure(dialog, message, wParam, lParam) != 0;
  if (message == WM_DESTROY) {
    Dialogs().Remove(dialog);
  } else if (message == WM_CLOSE && !handled) {
    // An unhandled close acts as Cancel, so EndOnOkOrCancel ends the dialog with IDCANCEL.
    SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
  }
  return 0;
}

// The dialog with its items, after its procedure's WM_INITDIALOG; 0 when it cannot be made.
HWND MakeDialog(std::uint32_t id, DLGPROC procedure, LPARAM initParam, std::uint32_t style) {
  const std::optional<DialogResource> resource = Dialogs().Resource(id);
  // A missing resource and a null procedure both set ERROR_RESOURCE_NAME_NOT_FOUND.
  if (!resource || procedure == nullptr) {
    detail::SetLastWindowsError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  RegisterClass(WC_DIALOG, DialogProcedure);
  RegisterClass(kTextClass, ItemProcedure);
  RegisterClass(kButtonClass, ItemProcedure);
  auto state = std::make_shared<DialogState>();
  state->procedure = procedure;
  // The address of this copy goes to WM_CREATE, so it must outlive the CreateWindow call.
  std::shared_ptr<DialogState> creating = state;
  // A dialog is a top-level window that its owner does not contain; the owner is not recorded.
  const HWND dialog = CreateWindow(WC_DIALOG, resource->caption, style, 0, 0, &creating);
  if (dialog == 0) {
    return 0;
  }
  for (const DialogItemResource& item : resource->items) {
    if (CreateWindow(item.button ? kButtonClass : kTextClass, item.text, WS_CHILD | WS_VISIBLE,
                     dialog, item.id) == 0) {
      // If any item fails, the whole dialog is destroyed, so no half-built dialog is returned.
      DestroyWindow(dialog);
      return 0;
    }
    if (item.defaultButton) {
      state->defaultButton = item.id;
    }
  }
  // The procedure's answer to WM_INITDIALOG is not used.
  procedure(dialog, WM_INITDIALOG, 0, initParam);
  return dialog;
}

// True when the window is the dialog or has it among its GetParent ancestors; a 0 handle ends the
// walk.
bool IsWithin(HWND window, HWND dialog) {
  for (; window != 0; window = GetParent(window)) {
    if (window == dialog) {
      return true;
    }
  }
  return false;
}

}  // namespace

void DeclareDialog(std::uint32_t id, DialogResource dialog) {
  Dialogs().Declare(id, std::move(dialog));
}

HWND CreateDialogParam(std::uint32_t id, HWND, DLGPROC procedure, LPARAM initParam) {
  // Built without WS_VISIBLE and with no loop of its own; the owner handle is ignored.
  return MakeDialog(id, procedure, initParam, WS_OVERLAPPED);
}

std::intptr_t DialogBoxParam(std::uint32_t id, HWND, DLGPROC procedure, LPARAM initParam) {
  const HWND dialog = MakeDialog(id, procedure, initParam, WS_OVERLAPPED | WS_VISIBLE);
  // A failed MakeDialog gives 0, which Find does not know, so the result is -1.
  const std::shared_ptr<DialogState> state = Dialogs().Find(dialog);
  if (!state) {
    return -1;
  }
  MSG message;
  while (!state->ended) {
    const int got = GetMessage(message, 0, 0, 0);
    // On WM_QUIT (0), the quit is posted again with its code so the caller's loop ends too. On an
    // error (-1) the loop just stops. Either way the dialog is destroyed and 0 is returned unless
    // EndDialog set a result.
    if (got <= 0) {
      if (got == 0) {
        PostQuitMessage(static_cast<int>(message.wParam));  // the thread's loop ends too
      }
      break;
    }
    if (!IsDialogMessage(dialog, message)) {
      DispatchMessage(message);
    }
  }
  DestroyWindow(dialog);
  return state->ended.value_or(0);
}

std::intptr_t EndOnOkOrCancel(HWND dialog, UINT message, WPARAM wParam) {
  if (message == WM_INITDIALOG) {
    return true;
  }
  // The low 16 bits of wParam hold the command id.
  const auto id = static_cast<std::intptr_t>(wParam & 0xFFFF);
  if (message == WM_COMMAND && (id == IDOK || id == IDCANCEL)) {
    EndDialog(dialog, id);
    return true;
  }
  return false;
}

bool EndDialog(HWND dialog, std::intptr_t result) {
  const std::shared_ptr<DialogState> state = Dialogs().Find(dialog);
  if (!state) {
    detail::SetLastWindowsError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // Only records the result; the window lives on until DialogBoxParam's loop sees it and destroys
  // the window.
  state->ended = result;
  return true;
}

bool IsDialogMessage(HWND dialog, const MSG& message) {
  const std::shared_ptr<DialogState> state = Dialogs().Find(dialog);
  // Messages for windows outside the dialog are left to the caller.
  if (!state || !IsWithin(message.hwnd, dialog)) {
    return false;
  }
  if (message.message == WM_KEYDOWN &&
      (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE)) {
    // Return sends the default button's id, IDOK unless an item is marked default, and Escape
    // sends IDCANCEL; both go with lParam 0.
    const auto command =
        static_cast<WPARAM>(message.wParam == VK_RETURN ? state->defaultButton : IDCANCEL);
    SendMessage(dialog, WM_COMMAND, command, 0);
  } else {
    DispatchMessage(message);
  }
  // Returns true for every message within the dialog, including ones dispatched here, so the
  // caller does not dispatch them again.
  return true;
}

}  // namespace platform
