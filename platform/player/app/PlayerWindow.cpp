/*
 * Creates the main window and its library tree child, fills the tree from the engine, then advises
 * a follower on the player's events so that later media and playlist changes refresh it.
 * Destruction unadvises before destroying the window. Closing the window ends the thread's message
 * loop, because the procedure posts a quit with 0 on WM_DESTROY.
 */
#include "platform/player/app/PlayerWindow.h"

#include "platform/user/Window.h"

namespace platform::player {

std::unique_ptr<PlayerWindow> PlayerWindow::Create(const std::shared_ptr<Engine>& engine,
                                                   TreeNames names) {
  RegisterTreeViewClass();
  RegisterClass(kPlayerWindowClass, &PlayerWindow::Procedure);
  const HWND window = CreateWindow(kPlayerWindowClass, u"Player", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  const HWND tree =
      window == 0 ? 0
                  : CreateWindow(WC_TREEVIEW, u"", WS_CHILD | WS_VISIBLE, window, kLibraryTreeId);
  // A failed tree takes the new main window with it, so Create leaves no window behind when it
  // returns null.
  if (tree == 0) {
    if (window != 0) {
      DestroyWindow(window);
    }
    return nullptr;
  }
  return std::unique_ptr<PlayerWindow>(new PlayerWindow(window, tree, engine, std::move(names)));
}

PlayerWindow::PlayerWindow(HWND window, HWND tree, const std::shared_ptr<Engine>& engine,
                           TreeNames names)
    : window_(window),
      player_(engine->Player()),
      tree_(tree, *engine, std::move(names)),
      follower_(MakeObject<CLibraryFollower>(tree_)) {
  tree_.Fill();
  follower_->DispEventAdvise(player_.get());
}

PlayerWindow::~PlayerWindow() {
  follower_->DispEventUnadvise(player_.get());
  if (IsWindow(window_)) {
    DestroyWindow(window_);
  }
}

LRESULT PlayerWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace platform::player
