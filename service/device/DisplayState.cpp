/*
 * Defines the display words the threads share, each starting false, zero or none, and the one-step
 * change of the return-home state from raised to seen.
 */
#include "service/device/DisplayState.h"

std::atomic<bool> g_bDisplayAwake{false};
std::atomic<bool> g_bForceLcdWrite{false};
std::atomic<bool> g_bLcdInitialised{false};
std::atomic<bool> g_bPlayerScreenShown{false};
std::atomic<bool> g_bConsoleCurrentlyPlayingDisplayed{false};
std::atomic<std::int32_t> g_nDevicePlayState{0};
std::atomic<std::int32_t> g_nPreviousDevicePlayState{0};
std::atomic<std::int32_t> g_nAutoHomeState{kAutoHomeNone};
std::atomic<std::int32_t> g_nLcdCursorRow{0};

void MarkAutoHomeSeen() {
  // A state already seen stays so, and none stays none.
  std::int32_t l_nRaised = kAutoHomeRaised;
  // The exchange writes seen only while the value is still raised; otherwise it stores nothing.
  g_nAutoHomeState.compare_exchange_strong(l_nRaised, kAutoHomeSeen);
}
