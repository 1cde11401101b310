#pragma once

// Test support for code that logs through the program's logger: the test programs' own g_Logger,
// and a recorder that collects every call made while it lives, written or not.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/ProgramLogger.h"

class LogRecorder {
 public:
  struct Entry {
    std::uint32_t flags;
    std::u16string text;
    // The note's answer at the call; false without a note.
    bool noted = false;
  };

  // `p_Note`, when given, is asked on the logging thread at each call, for what only that thread
  // can tell at the time (whether it is in an apartment, say); its answer goes with the entry.
  explicit LogRecorder(std::function<bool()> p_Note = {});
  ~LogRecorder();
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  std::vector<Entry> Entries() const;
  std::vector<std::u16string> Texts() const;
  bool Contains(std::u16string_view p_Text) const;
  // Waits up to the real time-out until a call with the text has been made; true when it has.
  bool AwaitText(std::u16string_view p_Text, std::chrono::milliseconds p_Timeout) const;
  void Clear();

 private:
  // Under m_Lock.
  bool HasText(std::u16string_view p_Text) const;

  const std::function<bool()> m_Note;
  mutable std::mutex m_Lock;
  mutable std::condition_variable m_Added;
  std::vector<Entry> m_Entries;
};
