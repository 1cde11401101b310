#pragma once

// The steps by which the tray, or its elevated proxy, starts, stops and restarts the service
// Tamsvard through the service manager. They ask only for the rights that starting, stopping and
// querying need, so that a user whom the service's access list allows those can use them. A
// successful stop closes the media player's main window unless it is part of a restart. Failures
// are only logged. Used on one thread (the caller's window thread).

#include <cstdint>

#include "platform/services/ServiceControl.h"

class CServiceControlSteps {
 public:
  void StartService() const;
  void StopService() const;
  // Stops and starts again; after a stop that the service took, waits first (for no longer than
  // the service's stop may take) until it reports itself stopped.
  void RestartService();

 private:
  // Sends the stop control; whether the service took it.
  bool Stop(const platform::ScHandle& p_hService) const;

  bool m_bRestarting = false;
};
