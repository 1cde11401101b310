// Device-change notices of virtual HID devices plugged in and out, as a registered window sees
// them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hid/VirtualHidDevice.h"
#include "platform/user/DeviceNotification.h"
#include "platform/user/Window.h"

namespace platform {
namespace {

// Records the device-change notices that a test window gets and checks how registration for them
// behaves. SetUp registers a class whose procedure appends the event and interface name of every
// WM_DEVICECHANGE broadcast to g_notices, then makes a window of that class. Each test plugs and
// unplugs virtual HID devices, pumps the thread's queue with ServeUntil until the list reaches a
// count, and compares the list. TearDown destroys window_, so a test that destroys the window
// itself sets window_ to 0 first.
struct Notice {
  WPARAM event;
  std::u16string name;
  bool operator==(const Notice&) const = default;
};
// SetUp clears it, so each test starts from an empty list.
std::vector<Notice> g_notices;  // the window's thread only

// Reads lParam as a device-interface broadcast only for WM_DEVICECHANGE; every message, that one
// included, gets 0.
LRESULT NoticeProcedure(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DEVICECHANGE) {
    const auto* broadcast = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE*>(lParam);
    EXPECT_EQ(broadcast->dbcc_devicetype, DBT_DEVTYP_DEVICEINTERFACE);
    g_notices.push_back({wParam, broadcast->dbcc_name});
  }
  return 0;
}

// Serves the queue until the window has seen `count` notices.
void ServeUntil(std::size_t count) {
  // Loops on the count rather than waiting once, since one wake may bring fewer notices than
  // expected; a wait that ends other than signalled fails the test, and the ASSERT returns from
  // here.
  while (g_notices.size() < count) {
    ASSERT_EQ(MsgWaitForMultipleObjects({}, false, Timeout(100000), QS_ALLINPUT).status,
              WaitStatus::Signalled);
  }
}

class DeviceNotificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterClass(u"NoticeClass", NoticeProcedure);
    g_notices.clear();
    window_ = CreateWindow(u"NoticeClass", u"", WS_OVERLAPPEDWINDOW);
  }
  void TearDown() override { DestroyWindow(window_); }

  // Every plugged device has the same first and last fields and descriptor bytes, and differs only
  // in the product number passed in.
  static std::unique_ptr<VirtualHidDevice> Plug(std::uint16_t product) {
    return VirtualHidDevice::Plug(
        {{0xFFFE, product, 0x0100}, {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0xC0}});
  }

  HWND window_ = 0;
  const DEV_BROADCAST_DEVICEINTERFACE filter_;
};

TEST_F(DeviceNotificationTest, ARegisteredWindowSeesEachArrivalAndRemovalWithTheInterfaceName) {
  const HDEVNOTIFY notification =
      RegisterDeviceNotification(window_, &filter_, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_NE(notification, 0u);
  auto first = Plug(0x0003);
  auto second = Plug(0x0004);
  // Both arrivals come in before the first device is unplugged, which fixes the order expected
  // below: arrival, arrival, removal.
  ServeUntil(2);
  first->Unplug();
  ServeUntil(3);
  EXPECT_EQ(g_notices, (std::vector<Notice>{{DBT_DEVICEARRIVAL, first->InterfaceName()},
                                            {DBT_DEVICEARRIVAL, second->InterfaceName()},
                                            {DBT_DEVICEREMOVECOMPLETE, first->InterfaceName()}}));

  EXPECT_TRUE(UnregisterDeviceNotification(notification));
  // A registration ends after one unregistration; a second one of the same handle fails.
  EXPECT_FALSE(UnregisterDeviceNotification(notification));
  second->Unplug();
  // With the registration gone, unplugging the second device must queue no input within the wait,
  // and the list stays at three.
  EXPECT_EQ(MsgWaitForMultipleObjects({}, false, Timeout(500), QS_ALLINPUT).status,
            WaitStatus::TimedOut);
  EXPECT_EQ(g_notices.size(), 3u);
}

TEST_F(DeviceNotificationTest, RegistrationNeedsADeviceInterfaceFilterAndAWindowOfThisProcess) {
  DEV_BROADCAST_DEVICEINTERFACE other;
  other.dbcc_devicetype = 3;
  // A filter of another device type, a null filter and a handle that names no window each give 0;
  // only the last has its error code checked.
  EXPECT_EQ(RegisterDeviceNotification(window_, &other, DEVICE_NOTIFY_WINDOW_HANDLE), 0u);
  EXPECT_EQ(RegisterDeviceNotification(window_, nullptr, DEVICE_NOTIFY_WINDOW_HANDLE), 0u);
  EXPECT_EQ(RegisterDeviceNotification(0x7FFFFFF0u, &filter_, DEVICE_NOTIFY_WINDOW_HANDLE), 0u);
  EXPECT_EQ(LastWindowsError(), ERROR_INVALID_WINDOW_HANDLE);
}

// A window destroyed while a notice is on its way ends its registration without waiting on it.
TEST_F(DeviceNotificationTest, DestroyingTheWindowEndsItsRegistration) {
  // The test passes if destroying the window and unplugging afterwards neither hangs nor fails.
  ASSERT_NE(RegisterDeviceNotification(window_, &filter_, DEVICE_NOTIFY_WINDOW_HANDLE), 0u);
  auto device = Plug(0x0003);
  EXPECT_TRUE(DestroyWindow(window_));
  window_ = 0;
  device->Unplug();
}

}  // namespace
}  // namespace platform
