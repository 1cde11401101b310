#pragma once

// What the service manager says of the service Tamsvard, for the trays and Drennick: its state
// now, and the end of a stop that it took. Neither logs; any thread, which they may block for a
// while: not an apartment's.

#include <cstdint>
#include <optional>

#include "platform/kernel/Wait.h"
#include "platform/services/ServiceControl.h"

inline constexpr char16_t kTamsvardServiceName[] = u"Tamsvard";

// How long a stop that the service took may last: Tamsvard gives its threads up to 20 s in all to
// end, and its process then ends.
inline constexpr platform::Timeout kServiceStopLimit{25000};

// Tamsvard's current state (SERVICE_RUNNING, SERVICE_STOPPED, ...); nothing when the manager
// cannot be asked or does not know the service.
std::optional<std::uint32_t> TamsvardState();

// Waits until the service reports itself stopped, or can no longer be asked, for at most
// kServiceStopLimit of the layer's clock; false when it still had not stopped.
bool WaitUntilServiceStopped(const platform::ScHandle& p_hService);
