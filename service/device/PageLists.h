#pragma once

// The two lists of display pages: the output list, which the session threads and the session
// listener append to and the device output thread drains, and the simulator's list, which the
// device output thread appends to and the simulator's output thread drains. Each has its own lock, held only for one append or
// one removal. Lists and locks are never destroyed, so they exist before the first thread that
// uses them starts and after the last one ends.

#include <cstddef>
#include <deque>
#include <optional>

#include "common/DeviceData.h"
#include "platform/base/NoDestructor.h"
#include "platform/kernel/CriticalSection.h"

// Set by whoever appends to the output list, so that the device output thread drains it.
inline constexpr char16_t kDeviceOutputDataEvent[] = u"REMOTE_DEVICE_OUTPUT_DATA";

using DeviceDataList = std::deque<CDeviceData>;

// What the output list holds: a page of a session, with that session's now-playing flag, or the
// console's switch to another session, whose pages draw the display whole from then on.
struct DeviceOutput {
  enum class Kind { Page, ConsoleSwitch };
  Kind m_Kind = Kind::Page;
  CDeviceData m_Page;
  bool m_bCurrentlyPlayingDisplayed = false;
};
using DeviceOutputList = std::deque<DeviceOutput>;

extern NoDestructor<DeviceOutputList> g_DeviceOutputList;
extern NoDestructor<platform::CriticalSection> g_DeviceOutputListLock;
extern NoDestructor<DeviceDataList> g_SimulatorOutputList;
extern NoDestructor<platform::CriticalSection> g_SimulatorOutputListLock;

// The simulator's list keeps at most this many pages, dropping the oldest: while no tool reads
// them they are only discarded.
inline constexpr std::size_t kSimulatorOutputListLimit = 64;

// Any thread.
void AppendDeviceOutput(CDeviceData p_Page, bool p_bCurrentlyPlayingDisplayed);
void AppendConsoleSwitch();
std::optional<DeviceOutput> TakeFirstDeviceOutput();
void AppendSimulatorOutput(CDeviceData p_Page);
std::optional<CDeviceData> TakeFirstSimulatorOutput();
