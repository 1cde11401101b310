#pragma once

// Stopping and starting a service through the service manager, as a control from its console
// would: each waits until the manager reports the service stopped, or started. What went wrong
// is written to `p_Log`.

#include <ostream>
#include <string_view>

bool StopService(std::u16string_view p_Service, std::ostream& p_Log);
bool StartStoppedService(std::u16string_view p_Service, std::ostream& p_Log);
