/*
 * Holds one fixed table that pairs each remote button's script word with its terminal key and its
 * RemoteKey code, and answers lookups on it. RemoteButtons hands out the whole table as a span
 * over static storage, so its string views stay valid for the program's life. ButtonNamed scans
 * the same table linearly by word.
 */
#include "tools/run-system/RemoteButtons.h"

#include <algorithm>
#include <array>

#include "service/device/RemoteKey.h"

namespace {

constexpr RemoteButton Button(std::string_view p_Word, std::string_view p_TerminalKey,
                              RemoteKey p_Code) {
  return {p_Word, p_TerminalKey, static_cast<int>(p_Code)};
}

// The order here is the order the help line shows; a repeated word would be shadowed, since
// ButtonNamed returns the first match.
constexpr std::array kButtons = {
    Button("up", "Up", RemoteKey::Up),
    Button("down", "Down", RemoteKey::Down),
    Button("left", "Left", RemoteKey::Left),
    Button("right", "Right", RemoteKey::Right),
    Button("ok", "Enter", RemoteKey::Ok),
    Button("play", "p", RemoteKey::Play),
    Button("pause", "Space", RemoteKey::Pause),
    Button("stop", "s", RemoteKey::Stop),
    Button("prev", ",", RemoteKey::Prev),
    Button("next", ".", RemoteKey::Next),
    Button("rewind", "[", RemoteKey::Rewind),
    Button("forward", "]", RemoteKey::FastForward),
    Button("pageup", "PgUp", RemoteKey::PageUp),
    Button("pagedown", "PgDn", RemoteKey::PageDown),
    Button("pagesup", "<", RemoteKey::PagesUp),
    Button("pagesdown", ">", RemoteKey::PagesDown),
    Button("home", "Home", RemoteKey::Home),
    Button("back", "Backspace", RemoteKey::Back),
    Button("nowplaying", "n", RemoteKey::NowPlaying),
    Button("power", "o", RemoteKey::Power),
    Button("sleep", "z", RemoteKey::Sleep),
    Button("reset", "r", RemoteKey::Reset),
    Button("init", "i", RemoteKey::DisplayInit),
};

}  // namespace

std::span<const RemoteButton> RemoteButtons() { return kButtons; }

std::optional<RemoteButton> ButtonNamed(std::string_view p_Word) {
  const auto l_Found =
      std::find_if(kButtons.begin(), kButtons.end(),
                   [p_Word](const RemoteButton& p_Button) { return p_Button.m_Word == p_Word; });
  // The copy it returns still holds string views into the static table, so it may outlive the
  // call.
  return l_Found != kButtons.end() ? std::optional(*l_Found) : std::nullopt;
}
