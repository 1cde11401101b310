/*
 * Implements a tree-view window class whose items live in a TreeItems object owned by the window,
 * and lets another process list or click those items. Each TVM_ message it handles is answered on
 * the window's thread from that object. A remote caller finds the control with FindTreeView.
 * AskTree then publishes a ControlRequest record and posts kControlRequest to the window, whose
 * procedure fills in or acts on the record and answers through AnswerRequest. A listing packs each
 * line's depth and selection into the item command.
 */
#include "platform/user/TreeView.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/Text.h"
#include "platform/user/LocalWindows.h"
#include "platform/user/ShellRequest.h"
#include "platform/user/UserRegistry.h"
#include "platform/user/Window.h"

namespace platform {
namespace {

// The items of one control. Its owning thread only. Siblings are linked to each other, so that
// inserting, deleting and walking cost the same under a parent of a hundred thousand children as
// under one of ten.
class TreeItems {
 public:
  HTREEITEM Insert(HTREEITEM parent, HTREEITEM after, std::u16string_view text) {
    // TVI_ROOT and 0 both mean the top level, stored as parent 0.
    parent = parent == TVI_ROOT ? 0 : parent;
    if (parent != 0 && !items_.contains(parent)) {
      return 0;
    }
    Siblings& siblings = ChildrenOf(parent);
    // After the item named when it is one of the siblings; else first or last as asked.
    HTREEITEM previous = after == TVI_FIRST ? 0 : siblings.last;
    if (after != TVI_FIRST && after != TVI_LAST) {
      const Item* named = Find(after);
      if (named != nullptr && named->parent == parent) {
        previous = after;
      }
    }
    const HTREEITEM item = ++lastHandle_;
    // The siblings reference taken above stays valid through this insertion, because unordered_map
    // keeps element references across rehashing.
    Item& made = items_[item];
    made.text = ToUtf8(text);
    made.parent = parent;
    made.previous = previous;
    // Links the item between previous and previous's old next. For example, with siblings A and B
    // and after set to A, made.next is B, A.next becomes the new item, and B.previous becomes the
    // new item. With previous 0 the item becomes first; with next 0 it becomes last.
    made.next = previous == 0 ? siblings.first : items_.at(previous).next;
    (previous == 0 ? siblings.first : items_.at(previous).next) = item;
    (made.next == 0 ? siblings.last : items_.at(made.next).previous) = item;
    return item;
  }

  bool Delete(HTREEITEM item) {
    if (item == TVI_ROOT || item == 0) {
      // TVI_ROOT or 0 clears the whole tree. Each Drop returns the next top item, so the walk
      // never reads an erased item's links.
      for (HTREEITEM top = top_.first; top != 0;) {
        top = Drop(top);
      }
      top_ = {};
      return true;
    }
    Item* found = Find(item);
    if (found == nullptr) {
      return false;
    }
    // The item is unlinked first so its siblings close the gap; Drop then erases the subtree.
    Siblings& siblings = ChildrenOf(found->parent);
    (found->previous == 0 ? siblings.first : items_.at(found->previous).next) = found->next;
    (found->next == 0 ? siblings.last : items_.at(found->next).previous) = found->previous;
    Drop(item);
    return true;
  }

  HTREEITEM Next(WPARAM relation, HTREEITEM item) {
    switch (relation) {
      case TVGN_ROOT:
        return top_.first;
      case TVGN_CARET:
        return caret_;
      case TVGN_CHILD:
        // 0 or TVI_ROOT asks for the first top-level item.
        if (item == 0 || item == TVI_ROOT) {
          return top_.first;
        }
        return Find(item) ? Find(item)->children.first : 0;
      case TVGN_PARENT:
        return Find(item) ? Find(item)->parent : 0;
      case TVGN_NEXT:
        return Find(item) ? Find(item)->next : 0;
      case TVGN_PREVIOUS:
        return Find(item) ? Find(item)->previous : 0;
      default:
        return 0;
    }
  }

  bool GetItem(TVITEMA& item) {
    const Item* found = Find(item.hItem);
    if (found == nullptr) {
      return false;
    }
    // The text is converted to ANSI and cut to cchTextMax - 1 bytes plus a terminator; for
    // example, with cchTextMax 4, "Hello" gives "Hel".
    if ((item.mask & TVIF_TEXT) != 0 && item.pszText != nullptr && item.cchTextMax > 0) {
      const std::string text = ToAnsi(FromUtf8(found->text));
      const std::size_t length =
          std::min(text.size(), static_cast<std::size_t>(item.cchTextMax - 1));
      std::memcpy(item.pszText, text.data(), length);
      item.pszText[length] = '\0';
    }
    if ((item.mask & TVIF_STATE) != 0) {
      // Only the expanded and selected bits are reported.
      item.state =
          (found->expanded ? TVIS_EXPANDED : 0u) | (caret_ == item.hItem ? TVIS_SELECTED : 0u);
    }
    return true;
  }

  bool Expand(WPARAM action, HTREEITEM item) {
    Item* found = Find(item);
    if (found == nullptr) {
      return false;
    }
    // TVE_TOGGLE flips the state, TVE_EXPAND sets it, and any other action collapses the item.
    found->expanded = action == TVE_TOGGLE ? !found->expanded : action == TVE_EXPAND;
    return true;
  }

  bool EnsureVisible(HTREEITEM item) {
    if (!Find(item)) {
      return false;
    }
    // Expands every ancestor up to the top level; the item itself is left as it is.
    for (HTREEITEM parent = Find(item)->parent; parent != 0; parent = Find(parent)->parent) {
      Find(parent)->expanded = true;
    }
    return true;
  }

  bool Select(WPARAM relation, HTREEITEM item) {
    // Only TVGN_CARET selects. Item 0 clears the selection and succeeds.
    if (relation != TVGN_CARET || (item != 0 && !Find(item))) {
      return false;
    }
    caret_ = item;
    return item == 0 || EnsureVisible(item);
  }

  // The item whose text and whose ancestors' texts are the path, root first; 0 for none.
  HTREEITEM FindPath(std::span<const std::u16string> path) {
    HTREEITEM found = 0;
    for (const std::u16string& wanted : path) {
      const std::string text = ToUtf8(wanted);
      // Each step searches only the children of the previous match, starting at the top level. The
      // first sibling with equal text wins, and an empty path gives 0.
      HTREEITEM match = ChildrenOf(found).first;
      while (match != 0 && items_.at(match).text != text) {
        match = items_.at(match).next;
      }
      if (match == 0) {
        return 0;
      }
      found = match;
    }
    return found;
  }

  // Every item under `parent`, each before its children.
  void List(std::vector<TreeItemLine>& lines, HTREEITEM parent = 0, int depth = 0) {
    // Pre-order walk; the recursion goes as deep as the tree.
    for (HTREEITEM item = ChildrenOf(parent).first; item != 0; item = items_.at(item).next) {
      lines.push_back({depth, FromUtf8(items_.at(item).text), item == caret_});
      List(lines, item, depth + 1);
    }
  }

 private:
  struct Siblings {
    HTREEITEM first = 0;
    HTREEITEM last = 0;
  };
  struct Item {
    std::string text;  // UTF-8: most texts then fit in the string itself
    HTREEITEM parent = 0;
    HTREEITEM previous = 0;
    HTREEITEM next = 0;
    Siblings children;
    bool expanded = false;
  };

  Item* Find(HTREEITEM item) {
    const auto found = items_.find(item);
    return found == items_.end() ? nullptr : &found->second;
  }
  // Expects 0 or an existing handle; at throws for any other.
  Siblings& ChildrenOf(HTREEITEM parent) { return parent == 0 ? top_ : items_.at(parent).children; }

  // Forgets the item and everything under it, without unlinking it from its siblings; its next
  // sibling.
  HTREEITEM Drop(HTREEITEM item) {
    const auto found = items_.find(item);
    // Children are dropped before the item is erased. Their links are not repaired, since all of
    // them go.
    for (HTREEITEM child = found->second.children.first; child != 0;) {
      child = Drop(child);
    }
    // A selection anywhere inside the dropped subtree is cleared.
    if (caret_ == item) {
      caret_ = 0;
    }
    const HTREEITEM next = found->second.next;
    items_.erase(found);
    return next;
  }

  std::unordered_map<HTREEITEM, Item> items_;
  Siblings top_;
  HTREEITEM caret_ = 0;
  HTREEITEM lastHandle_ = 0;  // handles only grow, so a deleted item's is never seen again
};

// Asks the control's thread for a listing or a click (the operation in the record's id, the path
// in its items); a listing comes back in the items, each item's command its depth times two, plus
// one for the selected item.
constexpr UINT kControlRequest = 0x11FF;
constexpr std::uint32_t kListItems = 1;
constexpr std::uint32_t kClickItem = 2;

// Selects the item and, when that changed the selection, tells the control's parent.
bool SelectItem(HWND window, TreeItems& items, WPARAM relation, HTREEITEM item, UINT action) {
  // The caret before selecting decides whether a notice is sent, so re-selecting the current item
  // sends none.
  const HTREEITEM before = items.Next(TVGN_CARET, 0);
  if (!items.Select(relation, item)) {
    return false;
  }
  const HWND parent = GetParent(window);
  if (before != item && parent != 0) {
    NMTREEVIEWW notice;
    // idFrom is the control id, which is also passed as wParam below.
    notice.hdr = {window, static_cast<std::uintptr_t>(GetDlgCtrlID(window)), TVN_SELCHANGEDW};
    notice.action = action;
    notice.itemOld = before;
    notice.itemNew = item;
    // SendMessage has the parent handle the notice before this returns, so a pointer to this local
    // is all it needs.
    SendMessage(parent, WM_NOTIFY, notice.hdr.idFrom, reinterpret_cast<LPARAM>(&notice));
  }
  return true;
}

void AnswerControlRequest(HWND window, TreeItems& items, std::uint32_t handle) {
  std::optional<detail::ShellRecord> request = detail::UserRegistry::Instance().ReadShell(handle);
  // Ignores records of another kind or another window, so a stray handle in wParam answers
  // nothing.
  if (!request || request->kind != detail::ShellKind::ControlRequest || request->owner != window) {
    return;
  }
  bool done = true;
  if (request->id == kClickItem) {
    std::vector<std::u16string> path;
    for (const detail::ShellItem& entry : request->items) {
      path.push_back(entry.text);
    }
    // A click fails when the path is empty or leads to no item.
    const HTREEITEM item = path.empty() ? 0 : items.FindPath(path);
    done = item != 0 && SelectItem(window, items, TVGN_CARET, item, TVC_BYMOUSE);
  } else {
    std::vector<TreeItemLine> lines;
    items.List(lines);
    request->items.clear();
    for (TreeItemLine& line : lines) {
      request->items.push_back(
          {static_cast<std::uint32_t>(line.depth) * 2 + (line.selected ? 1 : 0),
           std::move(line.text)});
    }
  }
  // -1 marks failure; the askers accept only 1.
  request->answer = done ? 1 : -1;
  detail::AnswerRequest(*request);
}

LRESULT Answer(HWND window, TreeItems& items, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case TVM_INSERTITEMW: {
      const auto* insert = reinterpret_cast<const TVINSERTSTRUCTW*>(lParam);
      const bool hasText = (insert->mask & TVIF_TEXT) != 0 && insert->pszText != nullptr;
      // A missing text inserts an item with empty text.
      return static_cast<LRESULT>(
          items.Insert(insert->hParent, insert->hInsertAfter, hasText ? insert->pszText : u""));
    }
    case TVM_DELETEITEM:
      return items.Delete(static_cast<HTREEITEM>(lParam));
    case TVM_GETNEXTITEM:
      return static_cast<LRESULT>(items.Next(wParam, static_cast<HTREEITEM>(lParam)));
    case TVM_GETITEMA:
      return items.GetItem(*reinterpret_cast<TVITEMA*>(lParam));
    case TVM_EXPAND:
      return items.Expand(wParam, static_cast<HTREEITEM>(lParam));
    case TVM_ENSUREVISIBLE:
      return items.EnsureVisible(static_cast<HTREEITEM>(lParam));
    case TVM_SELECTITEM:
      return SelectItem(window, items, wParam, static_cast<HTREEITEM>(lParam), TVC_UNKNOWN);
    default:
      return 0;
  }
}

LRESULT TreeViewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    // The window owns the items through AttachToWindow, and the user data keeps a raw pointer to
    // them for each later message.
    auto items = std::make_shared<TreeItems>();
    SetWindowUserData(window, items.get());
    AttachToWindow(window, std::move(items));
    return 0;
  }
  auto* items = static_cast<TreeItems*>(GetWindowUserData(window));
  // Messages before WM_CREATE, or on a window without items, get default handling.
  if (items == nullptr) {
    return DefWindowProc(window, message, wParam, lParam);
  }
  if (message == kControlRequest) {
    AnswerControlRequest(window, *items, static_cast<std::uint32_t>(wParam));
    return 0;
  }
  // Messages in this range that Answer does not handle return 0.
  return message >= TVM_INSERTITEMA && message <= TVM_INSERTITEMW
             ? Answer(window, *items, message, wParam, lParam)
             : DefWindowProc(window, message, wParam, lParam);
}

// Asks the control's thread; the answered record, or nothing.
std::optional<detail::ShellRecord> AskTree(HWND tree, std::uint32_t operation,
                                           std::vector<detail::ShellItem> items, Timeout timeout) {
  // Refuses any window not of this class, so the request is only posted to this procedure.
  if (GetClassName(tree) != WC_TREEVIEW) {
    return std::nullopt;
  }
  detail::ShellRecord request;
  request.kind = detail::ShellKind::ControlRequest;
  request.process = detail::ThisProcess();
  request.owner = tree;
  request.id = operation;
  request.items = std::move(items);
  return detail::AskWindow(std::move(request), kControlRequest, timeout);
}

}  // namespace

void RegisterTreeViewClass() { RegisterClass(WC_TREEVIEW, TreeViewProcedure); }

HWND FindTreeView(std::uint32_t processId, std::u16string_view windowClass,
                  std::int32_t controlId) {
  struct Search {
    std::int32_t controlId;
    HWND found = 0;
  } search{controlId};
  // Only top-level windows of the given process and class are searched, and the first tree-view
  // child with the control id wins.
  for (const detail::WindowRecord& top : detail::UserRegistry::Instance().Windows()) {
    if (top.parent != 0 || static_cast<std::uint32_t>(top.process.pid) != processId ||
        !detail::SameWindowName(top.className, windowClass)) {
      continue;
    }
    EnumChildWindows(
        top.handle,
        [](HWND child, LPARAM searching) {
          auto& inner = *reinterpret_cast<Search*>(searching);
          if (GetDlgCtrlID(child) == inner.controlId && GetClassName(child) == WC_TREEVIEW) {
            inner.found = child;
            // Returning false stops the enumeration at the first match.
            return false;
          }
          return true;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found != 0) {
      break;
    }
  }
  return search.found;
}

bool ClickTreeItem(HWND tree, std::span<const std::u16string> path, Timeout timeout) {
  std::vector<detail::ShellItem> entries;
  for (const std::u16string& text : path) {
    // Commands are unused in a click path; only the texts matter.
    entries.push_back({0, text});
  }
  const std::optional<detail::ShellRecord> answer =
      AskTree(tree, kClickItem, std::move(entries), timeout);
  return answer && answer->answer == 1;
}

std::optional<std::vector<TreeItemLine>> ListTreeItems(HWND tree, Timeout timeout) {
  const std::optional<detail::ShellRecord> answer = AskTree(tree, kListItems, {}, timeout);
  if (!answer || answer->answer != 1) {
    return std::nullopt;
  }
  std::vector<TreeItemLine> lines;
  for (const detail::ShellItem& item : answer->items) {
    // Decodes the command as depth times two plus one if selected; for example, 5 gives depth 2,
    // selected.
    lines.push_back({static_cast<int>(item.command / 2), item.text, item.command % 2 == 1});
  }
  return lines;
}

}  // namespace platform
