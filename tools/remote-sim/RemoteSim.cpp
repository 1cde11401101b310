/*
 * Turns one text command into an action on the simulated remote and returns a one-line answer.
 * Command dispatches on the first word. "power-on" sets the PowerOn button event and then connects
 * to the simulator pipe, retrying until a deadline. "press" sets the named button's event,
 * "power-off" sets the power-off event and closes the pipe, and "read" waits for one pipe message
 * and formats it as a page. The pipe is the state the commands share: "read" answers "not powered
 * on" until "power-on" has connected it, and "power-off" drops it again.
 */
#include "tools/remote-sim/RemoteSim.h"

#include <chrono>
#include <optional>
#include <thread>

#include "platform/base/Text.h"
#include "platform/base/Time.h"
#include "tools/common/ToolCommands.h"

namespace {

// Passed to ParseMilliseconds as the fallback for "power-on" and "read".
constexpr int kDefaultMilliseconds = 5000;

// Indexed like SimulatedButton: the word at index i names the button whose event is m_Buttons[i],
// so the order must follow the enum's values or "press" would set another button's event.
constexpr std::array<std::string_view, kSimulatedButtonCount> kButtonWords = {
    "up", "down", "left", "right", "ok", "play", "pause", "stop", "power", "prev", "next", "home",
};

// Converts the text to UTF-8 and wraps it in double quotes, so the title Music becomes "Music"
// with its quotes.
std::string Quoted(const _bstr_t& p_Text) {
  std::string l_Quoted = "\"";
  l_Quoted += platform::ToUtf8(p_Text.view());
  l_Quoted += '"';
  return l_Quoted;
}

}  // namespace

std::string FormatPage(const CDeviceData& p_Page) {
  std::string l_Text = "page " + Quoted(p_Page.GetTitle());
  const std::vector<_bstr_t> l_Lines = p_Page.GetLines();
  for (std::size_t l_nIndex = 0; l_nIndex < l_Lines.size(); ++l_nIndex) {
    // The selected line is signed, so the index is cast before comparing; a selected value
    // matching no index marks no line.
    const bool l_bCursor = static_cast<std::int32_t>(l_nIndex) == p_Page.GetSelectedLine();
    l_Text += l_bCursor ? " | >" : " | ";
    l_Text += Quoted(l_Lines[l_nIndex]);
  }
  l_Text += " | position " + std::to_string(p_Page.GetPosition()) + " of " +
            std::to_string(p_Page.GetTotal());
  l_Text += " | screen " + std::to_string(static_cast<std::int32_t>(p_Page.GetScreenType()));
  l_Text += " | mode " + std::to_string(static_cast<std::int32_t>(p_Page.GetUpdateMode()));
  l_Text += " | play " + std::to_string(p_Page.GetPlayState());
  return l_Text;
}

// Creates the power-off event and one event per simulated button, stored at the button's enum
// value.
RemoteSim::RemoteSim()
    : m_PowerOff(CreateSimulatorPowerOffEvent()) {
  for (std::size_t l_nIndex = 0; l_nIndex < kSimulatedButtonCount; ++l_nIndex) {
    m_Buttons[l_nIndex] = CreateSimulatedButtonEvent(static_cast<SimulatedButton>(l_nIndex));
  }
}

std::string RemoteSim::Command(std::string_view p_Line) {
  const auto [l_Word, l_Argument] = SplitCommand(p_Line);
  if (l_Word == "power-on" || l_Word == "read") {
    // "power-on" and "read" share this parsing; an argument that does not parse answers with an
    // error and touches neither the events nor the pipe.
    const std::optional<int> l_nMilliseconds = ParseMilliseconds(l_Argument, kDefaultMilliseconds);
    if (!l_nMilliseconds) {
      return "error: not a time in milliseconds";
    }
    return l_Word == "read" ? Read(*l_nMilliseconds) : PowerOn(*l_nMilliseconds);
  }
  if (l_Word == "power-off") {
    return PowerOff();
  }
  if (l_Word == "press") {
    return Press(l_Argument);
  }
  if (l_Word == "quit") {
    m_bQuit = true;
    return "bye";
  }
  return "error: unknown command";
}

std::string RemoteSim::PowerOn(int p_nMilliseconds) {
  // Set on every "power-on", even when the pipe is already open, so a second "power-on" still
  // raises the service's power button.
  m_Buttons[static_cast<std::size_t>(SimulatedButton::PowerOn)].Set();
  // Powered on already: the service keeps the one pipe.
  if (m_Pipe) {
    return "powered on";
  }
  // The service opens its pipe once its output thread has seen the power-on; nothing tells the
  // tool when, so it tries again a little later.
  const auto l_Deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(p_nMilliseconds);
  // Tries every 5 ms until the deadline, which is up to about 4000 tries for 20000 ms. The
  // deadline is checked only after a failed try, so even 0 ms gets one attempt.
  for (;;) {
    auto l_Connected = platform::PipeConnection::Connect(kSimulatorPipeName);
    if (l_Connected.handle) {
      m_Pipe = std::move(l_Connected.handle);
      return "powered on";
    }
    if (std::chrono::steady_clock::now() >= l_Deadline) {
      return "no pipe";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string RemoteSim::PowerOff() {
  // The event is set before the pipe is closed.
  m_PowerOff.Set();
  m_Pipe.Close();
  return "powered off";
}

std::string RemoteSim::Press(std::string_view p_Button) {
  // Linear search by word. The PowerOn index is refused here, so that button is reached only
  // through "power-on", which also opens the pipe.
  for (std::size_t l_nIndex = 0; l_nIndex < kSimulatedButtonCount; ++l_nIndex) {
    if (kButtonWords[l_nIndex] == p_Button &&
        static_cast<SimulatedButton>(l_nIndex) != SimulatedButton::PowerOn) {
      m_Buttons[l_nIndex].Set();
      return "pressed " + std::string(p_Button);
    }
  }
  return "error: unknown button";
}

std::string RemoteSim::Read(int p_nMilliseconds) {
  if (!m_Pipe) {
    return "not powered on";
  }
  // The pipe waits on the layer's clock; the tool's times are real ones.
  const platform::PipeRead l_Read = m_Pipe.Read(std::chrono::duration_cast<platform::Timeout>(
      std::chrono::duration<double, std::milli>(p_nMilliseconds * platform::TimeScale())));
  switch (l_Read.status) {
    case platform::PipeReadStatus::Message: {
      const std::optional<CDeviceData> l_Page = DecodeSimulatorMessage(l_Read.message);
      return l_Page ? FormatPage(*l_Page) : "error: not a page";
    }
    case platform::PipeReadStatus::TimedOut:
      return "no page";
    case platform::PipeReadStatus::Disconnected:
      return "disconnected";
    case platform::PipeReadStatus::Failed:
      // Falls through to the shared error answer after the switch.
      break;
  }
  return "error: read failed";
}
