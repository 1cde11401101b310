#pragma once

// The remote's keys by the codes it sends: byte 1 of its input report, a signed value whose bit 7
// marks a report of another kind.
//
// A key press reaches a session's player-control thread under four numberings, each mapped to the
// next in one place:
//   RemoteKey, the report code (this file)
//     -> DecideDeviceInput (DeviceInputDecision.cpp): LCD packets, display changes and at most
//        one event to raise
//   ServiceEvent, the named event that the device and simulator input threads set (ServiceEvent.h)
//     -> the session listener (service/host/SessionListener.cpp), which passes the event on to
//        the console session's control block as
//   ButtonCode, the argument of CUserControlBlock::SignalButton, which sets the session's event of
//   SessionWaitIndex, the session thread's event that wakes it.
// From the event's name on, one table holds them: kButtonRoutes (service/session/ButtonRoutes.h),
// a row of name, code and wait index for each code, whence the listener and the block take theirs.
// So Up is report code 2, ServiceEvent::ButtonUp ("RemoteButtonUp"), kButtonUp (1) and kWaitUp (1).
// Back raises the event of Left; Reset, Home and (while nothing plays) NowPlaying raise that of
// Home; Power raises none (ButtonPower comes from the simulator alone).

#include <cstdint>

enum class RemoteKey : std::uint8_t {
  Reset = 1,  // home, with the packet ring and any firmware upload started over
  Up = 2,
  Down = 3,
  Ok = 4,
  Left = 5,
  Stop = 6,
  Pause = 7,
  Play = 8,
  Right = 9,
  Back = 10,  // as Left
  Prev = 11,
  Next = 12,
  Rewind = 13,
  FastForward = 14,
  Sleep = 15,       // the display off
  OtherSleep = 16,  // as Sleep
  PageDown = 17,
  PageUp = 18,
  Home = 19,  // the display on, and the main menu
  NowPlaying = 20,
  Power = 21,  // the display on while playing, off otherwise
  PagesUp = 22,
  PagesDown = 23,
  DisplayInit = 24,
  FirmwareUpload = 25,
};

// Whether the key acts while the display sleeps; every other key then only wakes it.
constexpr bool ActsWhileAsleep(RemoteKey p_Key) {
  return p_Key == RemoteKey::Sleep || p_Key == RemoteKey::OtherSleep || p_Key == RemoteKey::Power;
}
