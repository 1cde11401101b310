#pragma once

// The device output thread: takes the session threads' pages from the output list, draws them
// on the LCD (the only thread that draws, so that a console switch is ordered with the pages), hands them on to the simulator, and runs the report writer while the remote is
// present.

#include <cstdint>

#include "platform/kernel/Event.h"
#include "service/device/PageLists.h"
#include "service/device/PageRenderer.h"

inline constexpr char16_t kDeviceOutputTerminateEvent[] = u"REMOTE_DEVICE_OUTPUT_THREAD_TERMINATE";

// Takes everything off the output list: each page publishes the now-playing flag it carries and
// is rendered, and passed on to the simulator's list unless it is dropped; a console switch leaves
// the player screen. Then sets the simulator's data event. The device output thread's.
void RenderDeviceOutput(PageRenderer& p_Renderer, const platform::Event& p_SimulatorData);

// Appends the console's switch to another session to the output list and sets
// "REMOTE_DEVICE_OUTPUT_DATA". Any thread.
void QueueConsoleSwitch();

// The thread procedure; the argument is ignored. Ends with 0 on
// "REMOTE_DEVICE_OUTPUT_THREAD_TERMINATE", after it has stopped and joined its writer; the
// service starts and joins it.
std::uint32_t RemoteDeviceOutput(void* p_pArgument);
