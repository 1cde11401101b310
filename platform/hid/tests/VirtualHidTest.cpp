/*
 * Tests the virtual HID layer from both sides: VirtualHidDevice plugs devices and feeds or drains
 * their reports, while the consumer side (EnumerateHidDevices, HidDevice, HidDeviceWatch) finds,
 * opens, reads, writes and watches them. Each test plugs its own devices, and they unplug when
 * their unique_ptr is destroyed, so a later test sees none of them. Reads follow one order
 * throughout: BeginRead returns ERROR_IO_PENDING, the caller waits on the event it passed, then
 * EndRead copies out the report or the error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/hid/Hid.h"
#include "platform/hid/VirtualHidDevice.h"
#include "platform/kernel/Wait.h"
#include "platform/kernel/tests/OtherUser.h"

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;

// Bounds the waits for output reports and watch notices, so a broken test fails after ten seconds
// instead of hanging.
constexpr auto kPatience = std::chrono::seconds(10);

// Report 8: seven bytes in, seven bytes out.
const Bytes kRemoteDescriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x08,
                                 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x07,
                                 0x09, 0x01, 0x81, 0x02, 0x09, 0x02, 0x91, 0x02, 0xC0};
// Report 2: three bytes in, nothing out.
const Bytes kMouseDescriptor = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x02, 0x15, 0x81, 0x25,
                                0x7F, 0x75, 0x08, 0x95, 0x03, 0x09, 0x30, 0x81, 0x06, 0xC0};

// EXPECT rather than ASSERT, since ASSERT cannot return a value; callers still test the pointer
// before using it. `lowerCase` selects the lower-case interface name checked in the discovery
// test.
std::unique_ptr<VirtualHidDevice> PlugRemote(bool lowerCase = false) {
  auto device = VirtualHidDevice::Plug({{0xFFFE, 0x0003, 0x0100}, kRemoteDescriptor, lowerCase});
  EXPECT_TRUE(device);
  return device;
}

// Records a failed open but still returns the handle, so the test goes on and its later
// expectations report the fault.
HidDevice OpenOrFail(const std::u16string& path, HidAccess access) {
  auto opened = HidDevice::Open(path, access);
  EXPECT_EQ(opened.error, ERROR_SUCCESS);
  return std::move(opened.handle);
}

// Expects exactly three devices, which holds only because every earlier test's devices were
// unplugged by their destructors.
TEST(VirtualHidTest, DiscoveryListsDevicesInPluggingOrderWithTheirCapabilities) {
  const auto mouse = VirtualHidDevice::Plug({{0x046D, 0xC52B, 0}, kMouseDescriptor});
  const auto first = PlugRemote();
  const auto second = PlugRemote(true);
  ASSERT_TRUE(mouse && first && second);

  const std::vector<HidDeviceInfo> devices = EnumerateHidDevices();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].path, mouse->InterfaceName());
  EXPECT_EQ(devices[1].path, first->InterfaceName());
  EXPECT_EQ(devices[2].path, second->InterfaceName());
  EXPECT_NE(devices[0].path.find(u"VID_046D&PID_C52B"), std::u16string::npos);
  EXPECT_TRUE(devices[1].path.starts_with(u"\\\\?\\HID#VID_FFFE&PID_0003#"));
  EXPECT_TRUE(devices[2].path.starts_with(u"\\\\?\\hid#vid_fffe&pid_0003#"));

  EXPECT_EQ(devices[0].attributes, (HidAttributes{0x046D, 0xC52B, 0}));
  EXPECT_EQ(devices[1].attributes, (HidAttributes{0xFFFE, 0x0003, 0x0100}));
  ASSERT_TRUE(devices[0].descriptor && devices[1].descriptor);
  // Four bytes: the identifier 2 and the three value bytes.
  EXPECT_EQ(devices[0].descriptor->Report(HidReportType::Input).byteLength, 4u);
  EXPECT_EQ(devices[0].descriptor->Report(HidReportType::Output).byteLength, 0u);
  EXPECT_EQ(devices[0].descriptor->Report(HidReportType::Input).values.at(0).reportId, 2);
  // Eight bytes: the identifier 8 and seven value bytes, for input and output alike.
  EXPECT_EQ(devices[1].descriptor->Report(HidReportType::Input).byteLength, 8u);
  EXPECT_EQ(devices[1].descriptor->Report(HidReportType::Output).byteLength, 8u);
  EXPECT_EQ(devices[1].descriptor->Report(HidReportType::Input).values.at(0).reportId, 8);

  // The removal shows in enumeration as soon as Unplug returns.
  second->Unplug();
  EXPECT_EQ(EnumerateHidDevices().size(), 2u);
}

TEST(VirtualHidTest, OpeningNeedsAPresentDeviceAndGivesOnlyTheAccessAskedFor) {
  const auto remote = PlugRemote();
  // No folder has that name, so the open finds nothing.
  EXPECT_EQ(HidDevice::Open(u"\\\\?\\HID#VID_FFFE&PID_0003#nothing", HidAccess::Read).error,
            ERROR_FILE_NOT_FOUND);
  // A name whose tail is ".." is refused like a missing device rather than resolving to a parent
  // folder.
  EXPECT_EQ(HidDevice::Open(u"\\\\?\\HID#VID_FFFE&PID_0003#..", HidAccess::Read).error,
            ERROR_FILE_NOT_FOUND);

  // An open with no access only queries: it is not counted among open handles and is refused reads
  // and writes.
  HidDevice query = OpenOrFail(remote->InterfaceName(), HidAccess::None);
  EXPECT_EQ(query.Info().attributes.vendorId, 0xFFFE);
  EXPECT_EQ(remote->OpenHandles(), 0u);
  const auto event = Event::Create(EventReset::Auto, false).handle;
  EXPECT_EQ(query.BeginRead(event), ERROR_ACCESS_DENIED);
  EXPECT_EQ(query.Write(Bytes{8, 1}), ERROR_ACCESS_DENIED);

  HidDevice reader = OpenOrFail(remote->InterfaceName(), HidAccess::Read);
  HidDevice writer = OpenOrFail(remote->InterfaceName(), HidAccess::Write);
  EXPECT_EQ(remote->OpenHandles(), 2u);
  EXPECT_EQ(reader.Write(Bytes{8, 1}), ERROR_ACCESS_DENIED);
  EXPECT_EQ(writer.BeginRead(event), ERROR_ACCESS_DENIED);
  // The writer has write access, so an empty report fails as a bad parameter instead.
  EXPECT_EQ(writer.Write(Bytes{}), ERROR_INVALID_PARAMETER);
}

TEST(VirtualHidTest, ReadsCompleteAnEventThatAWaitCombinesAndWritesReachTheDevice) {
  const auto remote = PlugRemote();
  HidDevice reader = OpenOrFail(remote->InterfaceName(), HidAccess::Read);
  HidDevice writer = OpenOrFail(remote->InterfaceName(), HidAccess::Write);
  const auto terminate = Event::Create(EventReset::Auto, false).handle;
  const auto readDone = Event::Create(EventReset::Auto, false).handle;
  // Index 0 is `terminate` and index 1 is `readDone`; Signalled(i) names an index in this array.
  const std::array objects{terminate.Ref(), readDone.Ref()};

  ASSERT_EQ(reader.BeginRead(readDone), ERROR_IO_PENDING);
  // A handle takes one read in flight; a second BeginRead before EndRead is refused.
  EXPECT_EQ(reader.BeginRead(readDone), ERROR_INVALID_PARAMETER);
  // Timeout(0) only polls, showing the event stays unset until a report arrives.
  EXPECT_EQ(WaitForObjects(objects, Timeout(0)).status, WaitStatus::TimedOut);
  ASSERT_TRUE(remote->SendInputReport(Bytes{8, 21, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(WaitForObjects(objects, kInfinite).Signalled(1));
  std::array<std::uint8_t, 8> buffer{};
  const HidReport report = reader.EndRead(buffer);
  EXPECT_EQ(report.error, ERROR_SUCCESS);
  EXPECT_EQ(report.length, 8u);
  EXPECT_EQ(buffer[1], 21);

  // Reports wait for the next read; the lowest signalled object ends a wait first.
  ASSERT_TRUE(remote->SendInputReport(Bytes{8, 5}));
  // Here the report is sent before the read begins, so it waits in the handle's buffer and
  // completes the read as soon as it starts.
  ASSERT_TRUE(terminate.Set());
  ASSERT_EQ(reader.BeginRead(readDone), ERROR_IO_PENDING);
  // With both events set, the first wait ends on index 0 and resets that auto-reset event; the
  // second then ends on index 1.
  EXPECT_TRUE(WaitForObjects(objects, kInfinite).Signalled(0));
  EXPECT_TRUE(WaitForObjects(objects, kInfinite).Signalled(1));
  EXPECT_EQ(reader.EndRead(buffer).length, 2u);
  EXPECT_EQ(buffer[1], 5);

  // Output reports of any length reach the device and come out in write order.
  EXPECT_EQ(writer.Write(Bytes{8, 0x20, 1, 0, 0, 0, 0, 0}), ERROR_SUCCESS);
  EXPECT_EQ(writer.Write(Bytes{8, 0x21, 0}), ERROR_SUCCESS);
  EXPECT_THAT(remote->ReadOutputReport(kPatience),
              ::testing::Optional(ElementsAre(8, 0x20, 1, 0, 0, 0, 0, 0)));
  EXPECT_THAT(remote->ReadOutputReport(kPatience), ::testing::Optional(ElementsAre(8, 0x21, 0)));
}

// A reader that is not root tells the device an event of its own account's table, which the
// device sets: an account's own device and reader, in a root of that account's, work as root's do.
TEST(VirtualHidTest, AReaderOfAnotherAccountIsWokenThroughItsOwnTable) {
  // AsUser must switch to uid 65534, which only root can do.
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to read as another user";
  }
  // The lambda's result tells the outcome: 0 woken, 1 the event never set, 2 no root folder, 3 the
  // read or the send failed.
  const int outcome = testing::AsUser(65534, [] {
    std::string root = (std::filesystem::temp_directory_path() / "hid-user-XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) {
      return 2;
    }
    // A fresh root owned by this account, so the device and the reader both live in a root of its
    // own.
    setenv("PLATFORM_ROOT", root.c_str(), 1);
    int woken = 3;
    {
      const auto remote = PlugRemote();
      HidDevice reader = OpenOrFail(remote->InterfaceName(), HidAccess::Read);
      const auto readDone = Event::Create(EventReset::Auto, false).handle;
      if (reader.BeginRead(readDone) == ERROR_IO_PENDING &&
          remote->SendInputReport(Bytes{8, 21, 0, 0, 0, 0, 0, 0})) {
        woken = WaitForObject(readDone.Ref(), kPatience).Signalled(0) ? 0 : 1;
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return woken;
  });
  EXPECT_EQ(outcome, 0) << "1: the read's event was never set";
}

// An empty report is a report of no bytes; only the device's going ends the reads.
TEST(VirtualHidTest, AnEmptyReportIsAReportAndTheReadsGoOn) {
  const auto remote = PlugRemote();
  HidDevice reader = OpenOrFail(remote->InterfaceName(), HidAccess::Read);
  const auto readDone = Event::Create(EventReset::Auto, false).handle;
  // Both reports are sent before any read and wait in the handle's buffer in order.
  ASSERT_TRUE(remote->SendInputReport(Bytes{}));
  ASSERT_TRUE(remote->SendInputReport(Bytes{8, 9}));
  std::array<std::uint8_t, 8> buffer{};
  // The first read yields the empty report (length 0), the second the two-byte one.
  for (const std::size_t expected : {0u, 2u}) {
    ASSERT_EQ(reader.BeginRead(readDone), ERROR_IO_PENDING);
    ASSERT_TRUE(WaitForObject(readDone.Ref(), kInfinite).Signalled(0));
    const HidReport report = reader.EndRead(buffer);
    EXPECT_EQ(report.error, ERROR_SUCCESS);
    EXPECT_EQ(report.length, expected);
  }
  // Only the second report wrote into the buffer, since the first had no bytes.
  EXPECT_EQ(buffer[1], 9);
}

TEST(VirtualHidTest, RemovalFailsTheReadInFlightAndEveryWriteAfterTheEarlierReports) {
  auto remote = PlugRemote();
  HidDevice reader = OpenOrFail(remote->InterfaceName(), HidAccess::Read);
  HidDevice writer = OpenOrFail(remote->InterfaceName(), HidAccess::Write);
  const std::u16string name = remote->InterfaceName();
  const auto readDone = Event::Create(EventReset::Auto, false).handle;
  // Sent before Unplug, so the reader still receives it at its next read.
  ASSERT_TRUE(remote->SendInputReport(Bytes{8, 3}));
  remote->Unplug();
  // Once unplugged, sending fails.
  EXPECT_FALSE(remote->SendInputReport(Bytes{8, 4}));

  std::array<std::uint8_t, 8> buffer{};
  ASSERT_EQ(reader.BeginRead(readDone), ERROR_IO_PENDING);
  ASSERT_TRUE(WaitForObject(readDone.Ref(), kInfinite).Signalled(0));
  EXPECT_EQ(reader.EndRead(buffer).error, ERROR_SUCCESS);
  // Two failed reads in a row show the failure persists after the buffered report is gone.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(reader.BeginRead(readDone), ERROR_IO_PENDING);
    ASSERT_TRUE(WaitForObject(readDone.Ref(), kInfinite).Signalled(0));
    EXPECT_EQ(reader.EndRead(buffer).error, ERROR_DEVICE_NOT_CONNECTED);
  }
  EXPECT_EQ(writer.Write(Bytes{8, 0x20, 0}), ERROR_DEVICE_NOT_CONNECTED);
  // The folder has been moved out, so the old name no longer opens.
  EXPECT_EQ(HidDevice::Open(name, HidAccess::Read).error, ERROR_FILE_NOT_FOUND);
}

// The device sets a read's event itself after each report: the going of the device, which it
// cannot tell, still ends a read that waits for input.
TEST(VirtualHidTest, AReadThatWaitsEndsWhenTheDeviceGoes) {
  auto remote = PlugRemote();
  HidDevice reader = OpenOrFail(remote->InterfaceName(), HidAccess::Read);
  const auto readDone = Event::Create(EventReset::Auto, false).handle;
  std::array<std::uint8_t, 8> buffer{};
  ASSERT_EQ(reader.BeginRead(readDone), ERROR_IO_PENDING);
  ASSERT_TRUE(remote->SendInputReport(Bytes{8, 1}));
  ASSERT_TRUE(WaitForObject(readDone.Ref(), kInfinite).Signalled(0));
  EXPECT_EQ(reader.EndRead(buffer).length, 2u);
  ASSERT_EQ(reader.BeginRead(readDone), ERROR_IO_PENDING);
  // The read is still pending: no report has come since it began.
  EXPECT_EQ(WaitForObject(readDone.Ref(), Timeout(0)).status, WaitStatus::TimedOut);
  // The device sets the read's event when it goes, ending the wait without any report.
  remote->Unplug();
  ASSERT_TRUE(WaitForObject(readDone.Ref(), kInfinite).Signalled(0));
  EXPECT_EQ(reader.EndRead(buffer).error, ERROR_DEVICE_NOT_CONNECTED);
}

// Collects a watch's notices for the test thread.
class NoticeLog {
 public:
  // The callback may run on the watch's own thread, so it appends under the mutex; it captures
  // `this`, so the log must outlive the watch.
  HidDeviceWatch::Callback Callback() {
    return [this](HidDeviceChange change, const std::u16string& path) {
      const std::lock_guard lock(mutex_);
      notices_.emplace_back(change, path);
      arrived_.notify_all();
    };
  }
  // Returns a copy after `count` notices or after kPatience; on timeout the shorter list fails the
  // caller's match instead of hanging.
  std::vector<std::pair<HidDeviceChange, std::u16string>> WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, kPatience, [&] { return notices_.size() >= count; });
    return notices_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<HidDeviceChange, std::u16string>> notices_;
};

// `present` is plugged before the watch starts, so only its removal is noticed.
TEST(VirtualHidTest, AWatchReportsEachArrivalAndRemovalWithTheInterfaceName) {
  const auto present = PlugRemote();
  NoticeLog log;
  {
    const HidDeviceWatch watch(log.Callback());
    ASSERT_TRUE(watch.Watching());
    auto mouse = VirtualHidDevice::Plug({{0x046D, 0xC52B, 0}, kMouseDescriptor});
    auto remote = PlugRemote(true);
    ASSERT_TRUE(mouse && remote);
    const std::u16string mouseName = mouse->InterfaceName();
    const std::u16string remoteName = remote->InterfaceName();
    // Destroying the device unplugs it as Unplug does.
    mouse.reset();
    present->Unplug();
    remote->Unplug();
    // Five notices: two arrivals, then three removals in unplugging order.
    EXPECT_THAT(log.WaitFor(5),
                ElementsAre(std::pair(HidDeviceChange::Arrival, mouseName),
                            std::pair(HidDeviceChange::Arrival, remoteName),
                            std::pair(HidDeviceChange::Removal, mouseName),
                            std::pair(HidDeviceChange::Removal, present->InterfaceName()),
                            std::pair(HidDeviceChange::Removal, remoteName)));
  }
}

// A device's node name may come back with another device behind it; its instance tells them
// apart, and a name in use cannot be taken twice.
TEST(VirtualHidTest, AReusedNodeNameCarriesAnotherInstance) {
  // The node name becomes the interface name's tail, here "#remote".
  auto first = VirtualHidDevice::Plug({{0xFFFE, 0x0003, 0}, kRemoteDescriptor, false, "remote"});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->InterfaceName(), u"\\\\?\\HID#VID_FFFE&PID_0003#remote");
  // The name is in use while the first device stays plugged, so this plug fails.
  EXPECT_FALSE(VirtualHidDevice::Plug({{0xFFFE, 0x0003, 0}, kRemoteDescriptor, false, "remote"}));
  // Taken while the first device is plugged, to compare its instance with the second's.
  const std::vector<HidDeviceInfo> before = EnumerateHidDevices();
  first->Unplug();
  const auto second =
      VirtualHidDevice::Plug({{0xFFFE, 0x0003, 0}, kRemoteDescriptor, false, "remote"});
  ASSERT_TRUE(second);
  const std::vector<HidDeviceInfo> after = EnumerateHidDevices();
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(before[0].path, after[0].path);
  EXPECT_FALSE(before[0].instance.empty());
  // Same path, but a different instance, telling the replugged device from the old one.
  EXPECT_NE(before[0].instance, after[0].instance);
}

}  // namespace
}  // namespace platform
