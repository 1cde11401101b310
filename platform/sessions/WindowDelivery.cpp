#include "platform/sessions/SessionManager.h"

#include <vector>

#include "platform/user/UserRegistry.h"
#include "platform/user/Window.h"

namespace platform {
namespace {

// Posts to the windows layer's windows: posting is what crosses processes there.
class WindowsLayerDelivery final : public SessionWindowDelivery {
 public:
  void PostSessionChange(std::uint32_t window, std::uint32_t changeType,
                         std::uint32_t sessionId) override {
    PostMessage(window, WM_WTSSESSION_CHANGE, changeType, static_cast<LPARAM>(sessionId));
  }

  std::size_t EndSession(std::uint32_t sessionId) override {
    // The session's own top-level windows, which no search from another session would see.
    std::vector<HWND> windows;
    for (const detail::WindowRecord& record : detail::UserRegistry::Instance().Windows()) {
      if (record.parent == 0 && record.session == sessionId) {
        windows.push_back(record.handle);
      }
    }
    for (const HWND window : windows) {
      PostMessage(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
      PostMessage(window, WM_ENDSESSION, 1, ENDSESSION_LOGOFF);
    }
    return windows.size();
  }
};

}  // namespace

std::unique_ptr<SessionWindowDelivery> MakeWindowDelivery() {
  return std::make_unique<WindowsLayerDelivery>();
}

}  // namespace platform
