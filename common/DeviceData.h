#pragma once

// One display page, or one navigation selection of the player's library tree, and its flat byte
// format, the only form in which a page crosses a process boundary.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "platform/base/Bstr.h"

// What kind of page this is and what caused it. PlayerStatus is the player screen with the current
// track; every other value is a menu page, drawn alike, whose value names its cause. The values
// cross processes as 32-bit words.
enum class ScreenType : std::int32_t {
  Unset = 0,
  LibraryChange = 1,  // a library or navigation change
  PlayerStatus = 2,
  Down = 3,
  Up = 4,
  Left = 5,
  Right = 6,
  Ok = 7,
  Refresh = 8,
  PageDown = 10,  // PageDown and PagesDown
  PageUp = 11,    // PageUp and PagesUp
  Home = 12,
  ModeChange = 13,  // a repeat or shuffle option
};

// How the output thread redraws the display for a page. The values cross processes as 32-bit
// words.
enum class UpdateMode : std::int32_t {
  Unset = 0,          // drawn as PlayStateOnly
  PlayStateOnly = 1,  // only what the play state asks for
  NewTopLine = 2,     // the list scrolled by one: line 0 comes in at the top
  NewBottomLine = 3,  // the list scrolled by one: the last line comes in at the bottom
  // Three full redraws, drawn alike; the value tells whether Left or Right/Ok, or anything else
  // (Home, Power, refresh, a library change), caused it.
  FullRedrawOut = 4,
  FullRedrawIn = 5,
  FullRedraw = 6,
  RewriteLines = 7,  // every line rewritten in place
  CursorMove = 8,
  OptionLine = 9,  // only the selected repeat or shuffle line; the page ends there
};

// The display's rows: AddLine and InsertLine stop there.
extern const int g_nDeviceDataMaxLines;

// A value: filled by one thread, then copied whole into a list under that list's lock.
class CDeviceData {
 public:
  CDeviceData() = default;
  // Reads a flat record from bytes that may come from another process: it never reads past the
  // buffer, and a record that runs out before its terminator ends there (an unterminated text is
  // dropped). Title, lines and selected row as read; every other field 0.
  explicit CDeviceData(std::span<const std::uint8_t> p_Buffer);
  CDeviceData(const CDeviceData&) = default;
  CDeviceData& operator=(const CDeviceData&) = default;
  CDeviceData(CDeviceData&&) noexcept = default;
  CDeviceData& operator=(CDeviceData&&) noexcept = default;
  virtual ~CDeviceData() = default;

  void SetTitle(_bstr_t p_bstrTitle) { m_bstrTitle = std::move(p_bstrTitle); }
  _bstr_t& GetTitle() { return m_bstrTitle; }
  const _bstr_t& GetTitle() const { return m_bstrTitle; }

  // Both drop the line silently once the page holds g_nDeviceDataMaxLines lines.
  void AddLine(_bstr_t p_bstrLine);
  void InsertLine(_bstr_t p_bstrLine);
  // Replaces the lines with the whole list, with no limit.
  void SetLines(std::vector<_bstr_t> p_Lines) { m_Lines = std::move(p_Lines); }
  int GetLineCount() const { return static_cast<int>(m_Lines.size()); }
  std::vector<_bstr_t> GetLines() const { return m_Lines; }

  void SetSelectedLine(std::int32_t p_nRow) { m_nSelectedLine = p_nRow; }
  std::int32_t GetSelectedLine() const { return m_nSelectedLine; }
  void SetPosition(std::int32_t p_nPosition) { m_nPosition = p_nPosition; }
  std::int32_t GetPosition() const { return m_nPosition; }
  void SetTotal(std::int32_t p_nTotal) { m_nTotal = p_nTotal; }
  std::int32_t GetTotal() const { return m_nTotal; }
  // Reads the leading decimal integer of the text ("215.6" gives 215; empty or not a number, 0).
  void SetDuration(_bstr_t p_bstrDuration);
  std::int32_t GetDuration() const { return m_nDuration; }
  void SetElapsedTime(std::int32_t p_nSeconds) { m_nElapsed = p_nSeconds; }
  std::int32_t GetElapsedTime() const { return m_nElapsed; }
  void SetScreenType(ScreenType p_nScreenType) { m_nScreenType = p_nScreenType; }
  ScreenType GetScreenType() const { return m_nScreenType; }
  void SetUpdateMode(UpdateMode p_nUpdateMode) { m_nUpdateMode = p_nUpdateMode; }
  UpdateMode GetUpdateMode() const { return m_nUpdateMode; }
  void SetPlayState(std::int32_t p_nPlayState) { m_nPlayState = p_nPlayState; }
  std::int32_t GetPlayState() const { return m_nPlayState; }

  // The flat record: the selected row as 4 bytes little-endian, then the title and each line as
  // zero-terminated text in the ANSI code page, then one more zero byte.
  std::unique_ptr<std::uint8_t[]> Serialize(std::size_t& p_nLength) const;

 private:
  _bstr_t m_bstrTitle;
  std::vector<_bstr_t> m_Lines;
  std::int32_t m_nSelectedLine = 0;
  std::int32_t m_nPosition = 0;
  std::int32_t m_nTotal = 0;
  std::int32_t m_nDuration = 0;
  std::int32_t m_nElapsed = 0;
  ScreenType m_nScreenType = ScreenType::Unset;
  UpdateMode m_nUpdateMode = UpdateMode::Unset;
  std::int32_t m_nPlayState = 0;
};
