/*
 * Maps a remote key code and a snapshot of the display words to an ordered list of steps, without
 * touching shared state itself; DeviceInputActions on the input thread carries them out. Codes
 * with bit 7 set give no steps. Keys pressed while the display sleeps, unless they act while
 * asleep, get a wake sequence instead. The rest choose from the current screen and play state, and
 * a refused key answers with an end-of-screen command instead of its event.
 */
#include "service/device/DeviceInputDecision.h"

#include "platform/player/PlayerInterfaces.h"
#include "service/device/DisplayState.h"

namespace {

// LCD command bytes sent through SendCommand steps.
constexpr std::uint8_t kEndOfScreen = 0;
constexpr std::uint8_t kDisplayOn = 6;
constexpr std::uint8_t kDisplayOff = 7;
constexpr std::uint8_t kLeavePlayerScreen = 18;

InputStep Step(InputStepKind p_Kind) { return {p_Kind}; }
InputStep Event(ServiceEvent p_Event) { return {InputStepKind::SetEvent, p_Event}; }
InputStep Command(std::uint8_t p_byCommand) {
  // The event is given its default only to reach m_byCommand in the aggregate, so two command
  // steps with the same byte compare equal.
  return {InputStepKind::SendCommand, ServiceEvent::MediaPlayerEvent, p_byCommand};
}

bool PlayingOrPaused(const DeviceInputState& p_State) {
  return p_State.m_nDevicePlayState == wmppsPlaying || p_State.m_nDevicePlayState == wmppsPaused;
}

// A key refused while a condition holds answers with an end of screen; otherwise its event.
std::vector<InputStep> RefusedOr(bool p_bRefused, ServiceEvent p_Event) {
  return {p_bRefused ? Command(kEndOfScreen) : Event(p_Event)};
}

// The display awake with the init packet, unless the display knows its language already, and
// off the player screen. The page that the key asks for comes after these: raised before them,
// a page drawn at once would meet a sleeping display and be dropped, or be wiped by the init.
void Wake(const DeviceInputState& p_State, std::vector<InputStep>& p_Steps) {
  p_Steps.push_back(Step(InputStepKind::DisplayAwake));
  if (!p_State.m_bLcdInitialised) {
    p_Steps.push_back(Step(InputStepKind::SendInit));
  }
  p_Steps.push_back(Step(InputStepKind::ClearPlayerScreen));
}

// For a sleeping display, an initialised LCD and a paused player this gives ResetRing,
// DisplayAwake, ClearPlayerScreen, IdleRecord; a stopped player ends with the Home event instead.
std::vector<InputStep> WakeOnly(const DeviceInputState& p_State) {
  std::vector<InputStep> l_Steps{Step(InputStepKind::ResetRing)};
  Wake(p_State, l_Steps);
  l_Steps.push_back(PlayingOrPaused(p_State) ? Step(InputStepKind::IdleRecord)
                                             : Event(ServiceEvent::ButtonHome));
  return l_Steps;
}

}  // namespace

std::vector<InputStep> DecideDeviceInput(std::uint8_t p_byCode, const DeviceInputState& p_State) {
  // Read as signed, codes 128 to 255 turn negative; e.g. 0x90 becomes -112 and yields no steps.
  const auto l_nCode = static_cast<std::int8_t>(p_byCode);
  if (l_nCode < 0) {
    return {};
  }
  const auto l_Key = static_cast<RemoteKey>(l_nCode);
  if (!p_State.m_bDisplayAwake && !ActsWhileAsleep(l_Key)) {
    return WakeOnly(p_State);
  }
  const bool l_bPlayerScreen = p_State.m_bPlayerScreenShown;
  // Up, Down, Ok and the single page keys are refused on either screen; Right and the multi-page
  // keys only on the player screen.
  const bool l_bListOrPlayer = l_bPlayerScreen || p_State.m_bCurrentlyPlayingDisplayed;
  switch (l_Key) {
    case RemoteKey::Reset: {
      // The upload stops before the ring is reset, and Reset wakes and goes Home whatever the play
      // state.
      std::vector<InputStep> l_Steps{Step(InputStepKind::StopUpload),
                                     Step(InputStepKind::ResetRing)};
      Wake(p_State, l_Steps);
      l_Steps.push_back(Event(ServiceEvent::ButtonHome));
      return l_Steps;
    }
    case RemoteKey::Up:
      return RefusedOr(l_bListOrPlayer, ServiceEvent::ButtonUp);
    case RemoteKey::Down:
      return RefusedOr(l_bListOrPlayer, ServiceEvent::ButtonDown);
    case RemoteKey::Ok:
      return RefusedOr(l_bListOrPlayer, ServiceEvent::ButtonOk);
    case RemoteKey::Left:
    case RemoteKey::Back:
      // The player screen without the now-playing flag is left with a command and a refresh;
      // otherwise the key goes on as Left.
      if (l_bPlayerScreen && !p_State.m_bCurrentlyPlayingDisplayed) {
        return {Command(kLeavePlayerScreen), Event(ServiceEvent::RefreshScreen),
                Step(InputStepKind::ClearPlayerScreen)};
      }
      return {Event(ServiceEvent::ButtonLeft), Step(InputStepKind::ClearPlayerScreen)};
    case RemoteKey::Stop:
      // Stop is refused unless playing or paused, Pause unless playing, so Pause while paused
      // gives only an end of screen.
      return RefusedOr(!PlayingOrPaused(p_State), ServiceEvent::ButtonStop);
    case RemoteKey::Pause:
      return RefusedOr(p_State.m_nDevicePlayState != wmppsPlaying, ServiceEvent::ButtonPause);
    case RemoteKey::Play:
      return {Event(ServiceEvent::ButtonPlay)};
    case RemoteKey::Right:
      return RefusedOr(l_bPlayerScreen, ServiceEvent::ButtonRight);
    case RemoteKey::Prev:
      return {Step(InputStepKind::ClearPlayerScreen), Event(ServiceEvent::ButtonPrev)};
    case RemoteKey::Next:
      return {Step(InputStepKind::ClearPlayerScreen), Event(ServiceEvent::ButtonNext)};
    case RemoteKey::Rewind:
      return {Event(ServiceEvent::ButtonRewind), Command(kEndOfScreen)};
    case RemoteKey::FastForward:
      return {Event(ServiceEvent::ButtonFastForward), Command(kEndOfScreen)};
    case RemoteKey::Sleep:
    case RemoteKey::OtherSleep:
      return {Step(InputStepKind::CursorRowToZero), Step(InputStepKind::DisplayAsleep),
              Step(InputStepKind::ClearPlayerScreen)};
    case RemoteKey::PageDown:
      return RefusedOr(l_bListOrPlayer, ServiceEvent::ButtonPageDown);
    case RemoteKey::PageUp:
      return RefusedOr(l_bListOrPlayer, ServiceEvent::ButtonPageUp);
    case RemoteKey::Home:
      // Home sets the awake flag without the init packet that Wake adds.
      return {Step(InputStepKind::DisplayAwake), Step(InputStepKind::ClearPlayerScreen),
              Event(ServiceEvent::ButtonHome)};
    case RemoteKey::NowPlaying:
      if (PlayingOrPaused(p_State)) {
        return {Step(InputStepKind::ClearPlayerScreen), Step(InputStepKind::IdleRecord)};
      }
      return {Event(ServiceEvent::ButtonHome), Step(InputStepKind::ClearPlayerScreen)};
    case RemoteKey::Power:
      // Power turns the display on only while playing; otherwise ForceLcdWrite follows
      // DisplayAsleep so the display-off packet still passes the sleep gate.
      if (p_State.m_nDevicePlayState == wmppsPlaying) {
        return {Step(InputStepKind::DisplayAwake), Command(kDisplayOn),
                Step(InputStepKind::IdleRecord)};
      }
      return {Step(InputStepKind::DisplayAsleep), Step(InputStepKind::ForceLcdWrite),
              Command(kDisplayOff)};
    case RemoteKey::PagesUp:
      return RefusedOr(l_bPlayerScreen, ServiceEvent::ButtonPagesUp);
    case RemoteKey::PagesDown:
      return RefusedOr(l_bPlayerScreen, ServiceEvent::ButtonPagesDown);
    case RemoteKey::DisplayInit:
      return {Step(InputStepKind::SendInit), Command(kEndOfScreen)};
    case RemoteKey::FirmwareUpload:
      return {Step(InputStepKind::StartUpload)};
    // Codes 0 to 127 that name no handled key give no steps.
    default:
      return {};
  }
}
