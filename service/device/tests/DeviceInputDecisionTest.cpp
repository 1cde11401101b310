/*
 * Checks DecideDeviceInput, which maps a report code and a DeviceInputState to the list of
 * InputSteps the input thread carries out. Each state is built from kMenu by changing one field,
 * so a failing row points at the field that changes the answer. The table test compares whole step
 * lists for equality. Two sweeps over codes 0 to 127 then check two rules: while asleep, every
 * code but the sleep codes gives exactly the wake sequence, and across several states no
 * page-raising step comes before the display is awake and initialised.
 */
#include "service/device/DeviceInputDecision.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using Steps = std::vector<InputStep>;
using K = InputStepKind;
using E = ServiceEvent;
using R = RemoteKey;

// The steps are compared with ==, so these builders must fill every member exactly as
// DecideDeviceInput does; S leaves all members but the kind at their defaults.
InputStep S(K p_Kind) { return {p_Kind}; }
InputStep Ev(E p_Event) { return {K::SetEvent, p_Event}; }
// The event member is fixed at MediaPlayerEvent, so a command step matches only if the decision
// also carries that event alongside the command byte.
InputStep Cmd(std::uint8_t p_byCommand) {
  return {K::SendCommand, E::MediaPlayerEvent, p_byCommand};
}

// Awake, menu shown, stopped, initialised: the state in which every key means itself.
constexpr DeviceInputState kMenu{true, false, false, 1, true};

// Takes the state by value and sets one bool through a pointer to member, so the derived constants
// below differ from their base in that one field and the base stays unchanged.
DeviceInputState With(DeviceInputState p_State, bool DeviceInputState::*p_Member, bool p_bValue) {
  p_State.*p_Member = p_bValue;
  return p_State;
}
// The case names read 2 as paused and 3 as playing; kMenu's own value of 1 is the stopped state.
DeviceInputState Playing(DeviceInputState p_State, std::int32_t p_nState) {
  p_State.m_nDevicePlayState = p_nState;
  return p_State;
}

const DeviceInputState kPlayerScreen = With(kMenu, &DeviceInputState::m_bPlayerScreenShown, true);
const DeviceInputState kNowPlaying =
    With(kMenu, &DeviceInputState::m_bCurrentlyPlayingDisplayed, true);
// Both flags set: with these, Back raises ButtonLeft like the menu, while on the player screen
// alone it sends command 18 and a refresh.
const DeviceInputState kPlayerScreenAndList =
    With(kPlayerScreen, &DeviceInputState::m_bCurrentlyPlayingDisplayed, true);
// Still initialised, so waking it adds no SendInit; kAsleepUninitialised below is the state whose
// wake inserts SendInit after DisplayAwake.
const DeviceInputState kAsleep = With(kMenu, &DeviceInputState::m_bDisplayAwake, false);
const DeviceInputState kAsleepUninitialised =
    With(kAsleep, &DeviceInputState::m_bLcdInitialised, false);

// The code of a key, as the input report carries it.
int Key(R p_Key) { return static_cast<int>(p_Key); }

// The code is an int so values outside the key table, such as 40 or 0xFF, can be written directly;
// it is narrowed to a byte only at the call. The name is streamed on failure because one test runs
// every row.
struct Case {
  std::string m_Name;
  int m_nCode;
  DeviceInputState m_State;
  Steps m_Expected;
};

// The wake ends in ButtonHome when stopped and in IdleRecord when playing or paused, as the asleep
// Up rows with play states 1, 3 and 2 show.
const Steps kWakeHome{S(K::ResetRing), S(K::DisplayAwake), S(K::ClearPlayerScreen),
                      Ev(E::ButtonHome)};
const Steps kWakeIdle{S(K::ResetRing), S(K::DisplayAwake), S(K::ClearPlayerScreen),
                      S(K::IdleRecord)};
// A refused key produces only this command with byte 0; Rewind, FastForward and DisplayInit also
// end with it after their own step.
const Steps kRefused{Cmd(0)};

const std::vector<Case> kCases = {
    // The wake rule: any code but Sleep, OtherSleep and Power while asleep only wakes the display.
    {"asleep up stopped", Key(R::Up), kAsleep, kWakeHome},
    {"asleep up playing", Key(R::Up), Playing(kAsleep, 3), kWakeIdle},
    {"asleep up paused", Key(R::Up), Playing(kAsleep, 2), kWakeIdle},
    {"asleep code 0", 0, kAsleep, kWakeHome},
    {"asleep code above table", 40, kAsleep, kWakeHome},
    {"asleep uninitialised sends init",
     Key(R::Play),
     kAsleepUninitialised,
     {S(K::ResetRing), S(K::DisplayAwake), S(K::SendInit), S(K::ClearPlayerScreen),
      Ev(E::ButtonHome)}},
    {"asleep bit 7", 0x80, kAsleep, {}},
    {"awake bit 7", 0xFF, kMenu, {}},
    {"asleep sleep",
     Key(R::Sleep),
     kAsleep,
     {S(K::CursorRowToZero), S(K::DisplayAsleep), S(K::ClearPlayerScreen)}},
    {"asleep power playing",
     Key(R::Power),
     Playing(kAsleep, 3),
     {S(K::DisplayAwake), Cmd(6), S(K::IdleRecord)}},
    {"asleep power paused",
     Key(R::Power),
     Playing(kAsleep, 2),
     {S(K::DisplayAsleep), S(K::ForceLcdWrite), Cmd(7)}},
    // Awake: each code of the table.
    {"code 0", 0, kMenu, {}},
    {"code above table", 26, kMenu, {}},
    {"reset",
     Key(R::Reset),
     kMenu,
     {S(K::StopUpload), S(K::ResetRing), S(K::DisplayAwake), S(K::ClearPlayerScreen),
      Ev(E::ButtonHome)}},
    {"reset uninitialised",
     Key(R::Reset),
     With(kMenu, &DeviceInputState::m_bLcdInitialised, false),
     {S(K::StopUpload), S(K::ResetRing), S(K::DisplayAwake), S(K::SendInit),
      S(K::ClearPlayerScreen), Ev(E::ButtonHome)}},
    {"up", Key(R::Up), kMenu, {Ev(E::ButtonUp)}},
    {"up player screen", Key(R::Up), kPlayerScreen, kRefused},
    {"up now playing", Key(R::Up), kNowPlaying, kRefused},
    {"down", Key(R::Down), kMenu, {Ev(E::ButtonDown)}},
    {"down now playing", Key(R::Down), kNowPlaying, kRefused},
    {"ok", Key(R::Ok), kMenu, {Ev(E::ButtonOk)}},
    {"ok player screen", Key(R::Ok), kPlayerScreen, kRefused},
    {"left", Key(R::Left), kMenu, {Ev(E::ButtonLeft), S(K::ClearPlayerScreen)}},
    {"left player screen",
     Key(R::Left),
     kPlayerScreen,
     {Cmd(18), Ev(E::RefreshScreen), S(K::ClearPlayerScreen)}},
    {"left now playing", Key(R::Left), kNowPlaying, {Ev(E::ButtonLeft), S(K::ClearPlayerScreen)}},
    {"back player screen and list",
     Key(R::Back),
     kPlayerScreenAndList,
     {Ev(E::ButtonLeft), S(K::ClearPlayerScreen)}},
    {"back player screen",
     Key(R::Back),
     kPlayerScreen,
     {Cmd(18), Ev(E::RefreshScreen), S(K::ClearPlayerScreen)}},
    {"stop stopped", Key(R::Stop), kMenu, kRefused},
    {"stop paused", Key(R::Stop), Playing(kMenu, 2), {Ev(E::ButtonStop)}},
    {"stop playing", Key(R::Stop), Playing(kMenu, 3), {Ev(E::ButtonStop)}},
    {"pause paused", Key(R::Pause), Playing(kMenu, 2), kRefused},
    {"pause playing", Key(R::Pause), Playing(kMenu, 3), {Ev(E::ButtonPause)}},
    {"play", Key(R::Play), kPlayerScreen, {Ev(E::ButtonPlay)}},
    {"right", Key(R::Right), kNowPlaying, {Ev(E::ButtonRight)}},
    {"right player screen", Key(R::Right), kPlayerScreen, kRefused},
    {"prev", Key(R::Prev), kPlayerScreen, {S(K::ClearPlayerScreen), Ev(E::ButtonPrev)}},
    {"next", Key(R::Next), kMenu, {S(K::ClearPlayerScreen), Ev(E::ButtonNext)}},
    {"rewind", Key(R::Rewind), kMenu, {Ev(E::ButtonRewind), Cmd(0)}},
    {"fast forward", Key(R::FastForward), kMenu, {Ev(E::ButtonFastForward), Cmd(0)}},
    {"other sleep",
     Key(R::OtherSleep),
     kPlayerScreen,
     {S(K::CursorRowToZero), S(K::DisplayAsleep), S(K::ClearPlayerScreen)}},
    {"page down", Key(R::PageDown), kMenu, {Ev(E::ButtonPageDown)}},
    {"page down player screen", Key(R::PageDown), kPlayerScreen, kRefused},
    {"page up", Key(R::PageUp), kMenu, {Ev(E::ButtonPageUp)}},
    {"page up now playing", Key(R::PageUp), kNowPlaying, kRefused},
    {"home",
     Key(R::Home),
     kPlayerScreen,
     {S(K::DisplayAwake), S(K::ClearPlayerScreen), Ev(E::ButtonHome)}},
    {"now playing stopped",
     Key(R::NowPlaying),
     kPlayerScreen,
     {Ev(E::ButtonHome), S(K::ClearPlayerScreen)}},
    {"now playing paused",
     Key(R::NowPlaying),
     Playing(kMenu, 2),
     {S(K::ClearPlayerScreen), S(K::IdleRecord)}},
    {"power playing",
     Key(R::Power),
     Playing(kMenu, 3),
     {S(K::DisplayAwake), Cmd(6), S(K::IdleRecord)}},
    {"power stopped", Key(R::Power), kMenu, {S(K::DisplayAsleep), S(K::ForceLcdWrite), Cmd(7)}},
    {"pages up", Key(R::PagesUp), kNowPlaying, {Ev(E::ButtonPagesUp)}},
    {"pages up player screen", Key(R::PagesUp), kPlayerScreen, kRefused},
    {"pages down", Key(R::PagesDown), kNowPlaying, {Ev(E::ButtonPagesDown)}},
    {"pages down player screen", Key(R::PagesDown), kPlayerScreen, kRefused},
    {"display init", Key(R::DisplayInit), kMenu, {S(K::SendInit), Cmd(0)}},
    {"firmware upload", Key(R::FirmwareUpload), kMenu, {S(K::StartUpload)}},
};

// EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
TEST(DeviceInputDecisionTest, EveryCodeInEveryStateThatChangesItsAnswer) {
  for (const Case& l_Case : kCases) {
    EXPECT_EQ(DecideDeviceInput(static_cast<std::uint8_t>(l_Case.m_nCode), l_Case.m_State),
              l_Case.m_Expected)
        << l_Case.m_Name;
  }
}

// Only Sleep, OtherSleep and Power act while asleep; every other code first wakes the display.
TEST(DeviceInputDecisionTest, OnlySleepCodesActWhileAsleep) {
  // The sweep stops at 127: a code with bit 7 set gives no steps even while asleep, as the 0x80
  // row shows. For such a code the empty list would not equal kWakeHome, and this check would
  // fail.
  for (int l_nCode = 0; l_nCode <= 127; ++l_nCode) {
    const Steps l_Steps = DecideDeviceInput(static_cast<std::uint8_t>(l_nCode), kAsleep);
    const bool l_bSleepCode =
        l_nCode == Key(R::Sleep) || l_nCode == Key(R::OtherSleep) || l_nCode == Key(R::Power);
    // Exact equality is required, not just the presence of DisplayAwake. Up while asleep must give
    // exactly kWakeHome. Sleep, OtherSleep and Power must give anything else.
    EXPECT_EQ(l_Steps == kWakeHome, !l_bSleepCode) << l_nCode;
  }
}

// A key that wakes the display raises what draws its page only once the display is awake and
// the init packet is queued: the session's page may be drawn before this thread goes on, and
// drawn onto a sleeping display it would be dropped, or wiped by an init behind it.
TEST(DeviceInputDecisionTest, AWakingKeyRaisesItsPageOnlyOnceTheDisplayIsAwake) {
  // Awake states are included so that Reset, which wakes the display from any state, is checked,
  // including its SendInit when uninitialised.
  const DeviceInputState kStates[] = {kAsleep,
                                      kAsleepUninitialised,
                                      Playing(kAsleep, 3),
                                      kMenu,
                                      kPlayerScreen,
                                      kNowPlaying,
                                      Playing(kMenu, 3),
                                      With(kMenu, &DeviceInputState::m_bLcdInitialised, false)};
  for (const DeviceInputState& l_State : kStates) {
    for (int l_nCode = 0; l_nCode <= 127; ++l_nCode) {
      const Steps l_Steps = DecideDeviceInput(static_cast<std::uint8_t>(l_nCode), l_State);
      const auto l_Awake = std::find(l_Steps.begin(), l_Steps.end(), S(K::DisplayAwake));
      // A code whose steps never wake the display raises its page against a display that is
      // already awake, so it is skipped.
      if (l_Awake == l_Steps.end()) {
        continue;
      }
      const auto l_Init = std::find(l_Steps.begin(), l_Steps.end(), S(K::SendInit));
      // Both iterators point into the same vector, so std::max picks the later position. For Play
      // while asleep and uninitialised, the steps are ResetRing, DisplayAwake, SendInit,
      // ClearPlayerScreen, ButtonHome. l_Ready lands on SendInit, so ResetRing and DisplayAwake
      // are checked and ButtonHome, which comes after, passes.
      const auto l_Ready = l_Init == l_Steps.end() ? l_Awake : std::max(l_Awake, l_Init);
      for (auto l_It = l_Steps.begin(); l_It != l_Ready; ++l_It) {
        // SetEvent and IdleRecord are both treated as raising the page, so neither may appear
        // before the ready point.
        EXPECT_TRUE(l_It->m_Kind != K::SetEvent && l_It->m_Kind != K::IdleRecord)
            << "code " << l_nCode << " raises its page before the display is ready";
      }
    }
  }
}

}  // namespace
