/*
 * Encodes a page for the simulator pipe and decodes it back, and names and creates the simulator's
 * named events. A message is the page's serialized record followed by a trailer of seven 32-bit
 * little-endian words: position, total, duration, elapsed time, screen type, update mode and play
 * state. Decoding splits the trailer off the end, so the record's length needs no field of its
 * own.
 */
#include "service/device/SimulatorProtocol.h"

#include <array>
#include <string>

namespace {

// Indexed by SimulatedButton's value, so the order must match that enum, as kKeys does.
constexpr std::array<std::u16string_view, kSimulatedButtonCount> kButtonNames = {
    u"Global\\SimulateDeviceInputThreadButtonUp",
    u"Global\\SimulateDeviceInputThreadButtonDown",
    u"Global\\SimulateDeviceInputThreadButtonLeft",
    u"Global\\SimulateDeviceInputThreadButtonRight",
    u"Global\\SimulateDeviceInputThreadButtonOk",
    u"Global\\SimulateDeviceInputThreadButtonPlay",
    u"Global\\SimulateDeviceInputThreadButtonPause",
    u"Global\\SimulateDeviceInputThreadButtonStop",
    kSimulatorPowerOnEvent,
    u"Global\\SimulateDeviceInputThreadButtonPrev",
    u"Global\\SimulateDeviceInputThreadButtonNext",
    u"Global\\SimulateDeviceInputThreadButtonHome",
};

// A message with fewer record bytes than this before the trailer is refused.
constexpr std::size_t kSelectedRowBytes = 4;

// Reads four bytes low first, whatever the host order. For example, 01 00 00 00 gives 1 and FF FF
// FF FF gives -1. The caller must pass at least four bytes.
std::int32_t ReadWord(std::span<const std::byte> p_Bytes) {
  std::uint32_t l_nWord = 0;
  for (std::size_t l_nIndex = 0; l_nIndex < 4; ++l_nIndex) {
    l_nWord |= std::to_integer<std::uint32_t>(p_Bytes[l_nIndex]) << (8 * l_nIndex);
  }
  return static_cast<std::int32_t>(l_nWord);
}

}  // namespace

std::vector<std::byte> EncodeSimulatorMessage(const CDeviceData& p_Page) {
  std::size_t l_nLength = 0;
  const std::unique_ptr<std::uint8_t[]> l_pRecord = p_Page.Serialize(l_nLength);
  std::vector<std::byte> l_Message;
  l_Message.reserve(l_nLength + kSimulatorTrailerBytes);
  for (std::size_t l_nIndex = 0; l_nIndex < l_nLength; ++l_nIndex) {
    l_Message.push_back(static_cast<std::byte>(l_pRecord[l_nIndex]));
  }
  // This order is the one DecodeSimulatorMessage reads, at trailer offsets 0, 4, 8 and on up to
  // 24.
  const std::int32_t l_Words[] = {p_Page.GetPosition(),
                                  p_Page.GetTotal(),
                                  p_Page.GetDuration(),
                                  p_Page.GetElapsedTime(),
                                  static_cast<std::int32_t>(p_Page.GetScreenType()),
                                  static_cast<std::int32_t>(p_Page.GetUpdateMode()),
                                  p_Page.GetPlayState()};
  for (const std::int32_t l_nValue : l_Words) {
    const auto l_nWord = static_cast<std::uint32_t>(l_nValue);
    // Low byte first; for example, 300 (0x12C) goes out as 2C 01 00 00.
    for (std::size_t l_nIndex = 0; l_nIndex < 4; ++l_nIndex) {
      l_Message.push_back(static_cast<std::byte>(l_nWord >> (8 * l_nIndex)));
    }
  }
  return l_Message;
}

std::optional<CDeviceData> DecodeSimulatorMessage(std::span<const std::byte> p_Message) {
  // For example, a message holding only a trailer has no record and yields no page.
  if (p_Message.size() < kSelectedRowBytes + kSimulatorTrailerBytes) {
    return std::nullopt;
  }
  const std::size_t l_nRecord = p_Message.size() - kSimulatorTrailerBytes;
  const auto l_Record = p_Message.first(l_nRecord);
  // The record is everything before the trailer.
  CDeviceData l_Page(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(l_Record.data()), l_Record.size()));
  const auto l_Trailer = p_Message.subspan(l_nRecord);
  l_Page.SetPosition(ReadWord(l_Trailer.subspan(0)));
  l_Page.SetTotal(ReadWord(l_Trailer.subspan(4)));
  // The page keeps its duration as the player's text gives it.
  l_Page.SetDuration(_bstr_t(std::to_string(ReadWord(l_Trailer.subspan(8))).c_str()));
  l_Page.SetElapsedTime(ReadWord(l_Trailer.subspan(12)));
  l_Page.SetScreenType(static_cast<ScreenType>(ReadWord(l_Trailer.subspan(16))));
  l_Page.SetUpdateMode(static_cast<UpdateMode>(ReadWord(l_Trailer.subspan(20))));
  l_Page.SetPlayState(ReadWord(l_Trailer.subspan(24)));
  return l_Page;
}

std::u16string_view SimulatedButtonEventName(SimulatedButton p_Button) {
  return kButtonNames[static_cast<std::size_t>(p_Button)];
}

platform::Event CreateSimulatedButtonEvent(SimulatedButton p_Button) {
  // PowerOn alone is manual-reset: it stays set until HandleSimulatedButton resets it, which then
  // sets PowerOnPassed.
  const platform::EventReset l_Reset = p_Button == SimulatedButton::PowerOn
                                           ? platform::EventReset::Manual
                                           : platform::EventReset::Auto;
  // The simulator program and the service may run as different users.
  const platform::SecurityDescriptor l_EveryUser = platform::SecurityDescriptor::NullDacl();
  return platform::Event::Create(l_Reset, false, SimulatedButtonEventName(p_Button), &l_EveryUser)
      .handle;
}

// Auto-reset with the same open descriptor as the button events, so one set releases one wait.
platform::Event CreateSimulatorPowerOffEvent() {
  const platform::SecurityDescriptor l_EveryUser = platform::SecurityDescriptor::NullDacl();
  return platform::Event::Create(platform::EventReset::Auto, false, kSimulatorPowerOffEvent,
                                 &l_EveryUser)
      .handle;
}
