/*
 * Builds the one-line "player:" summary the console shows by querying the media player application
 * in a given session over COM. Attach keeps one IWMPPlayer4 pointer with the identity of the
 * process it came from, and reuses it while that process is alive. Otherwise it finds the process
 * among the root processes by image name and session, and binds the class object registered in
 * that session. Read attaches on every call and drops the pointer when the state query fails, so
 * the next call attaches again. It appends the media's name, author, position and duration when
 * they are available.
 */
#include "tools/run-system/PlayerLine.h"

#include <cstdio>
#include <optional>

#include "platform/base/Text.h"
#include "platform/com/Activation.h"
#include "platform/player/PlayerApplication.h"
#include "platform/sessions/RootProcesses.h"

namespace {

using platform::ComPtr;

// The first root process whose image name matches exactly and whose session matches wins.
std::optional<platform::detail::ProcessIdentity> ApplicationIn(std::uint32_t p_nSession) {
  for (const platform::detail::RootProcess& l_Process : platform::detail::ListRootProcesses()) {
    if (l_Process.imageName == u"wmplayer.exe" && l_Process.sessionId == p_nSession) {
      return l_Process.identity;
    }
  }
  return std::nullopt;
}

std::string Text(BSTR p_Text) {
  // A null BSTR gives an empty string; the length comes from SysStringLen rather than a
  // terminator.
  return p_Text ? platform::ToUtf8(std::u16string_view(p_Text, SysStringLen(p_Text))) : "";
}

// Truncates to whole seconds and clamps negatives to zero; minutes are not split into hours, so
// 125.7 gives "2:05" and 3725 gives "62:05".
std::string Minutes(double p_dSeconds) {
  const int l_nSeconds = p_dSeconds > 0 ? static_cast<int>(p_dSeconds) : 0;
  char l_Text[32];
  std::snprintf(l_Text, sizeof l_Text, "%d:%02d", l_nSeconds / 60, l_nSeconds % 60);
  return l_Text;
}

std::string StateName(WMPPlayState p_State) {
  switch (p_State) {
    case wmppsStopped:
      return "stopped";
    case wmppsPaused:
      return "paused";
    case wmppsPlaying:
      return "playing";
    case wmppsMediaEnded:
      return "ended";
    case wmppsTransitioning:
      return "changing";
    case wmppsReady:
      return "ready";
    default:
      // Any state not listed, including wmppsUndefined, reads as idle.
      return "idle";
  }
}

std::string Attribute(IWMPMedia& p_Media, const char16_t* p_pName) {
  UniqueBstr l_Name(SysAllocString(p_pName));
  UniqueBstr l_Value;
  // A failed lookup gives an empty string, which Read treats as an absent attribute.
  return SUCCEEDED(p_Media.getItemInfo(l_Name.get(), l_Value.out())) ? Text(l_Value.get()) : "";
}

}  // namespace

bool PlayerLine::Attach(std::uint32_t p_nSession) {
  // The cached pointer is kept only while the process it came from is still alive; otherwise it is
  // released and the search starts again.
  if (m_spPlayer && platform::detail::IsAlive(m_Application)) {
    return true;
  }
  m_spPlayer.Release();
  const std::optional<platform::detail::ProcessIdentity> l_Application = ApplicationIn(p_nSession);
  if (!l_Application) {
    return false;
  }
  // The application has registered its class before it shows its window, so this binds the
  // running one.
  ComPtr<IClassFactory> l_spFactory;
  if (FAILED(platform::BindClassObject(p_nSession, CLSID_PlayerApplication,
                                       platform::IidOf<IClassFactory>, l_spFactory.put_void())) ||
      FAILED(l_spFactory->CreateInstance(nullptr, platform::IidOf<IWMPPlayer4>,
                                         m_spPlayer.put_void()))) {
    // Releases whatever the failed creation may have left, so Read never sees a half-made pointer.
    m_spPlayer.Release();
    return false;
  }
  // Recorded only after the pointer exists, so the liveness check always refers to the process the
  // pointer came from.
  m_Application = *l_Application;
  return true;
}

std::string PlayerLine::Read(std::uint32_t p_nSession) {
  if (!Attach(p_nSession)) {
    return "player: not running";
  }
  WMPPlayState l_State = wmppsUndefined;
  if (FAILED(m_spPlayer->get_playState(&l_State))) {
    // Dropping the pointer makes the next Read attach again, for example to a restarted
    // application.
    m_spPlayer.Release();
    return "player: not running";
  }
  // Built by appending: the optimised build's overlap check misreads a literal before a string.
  std::string l_Line = "player: ";
  l_Line.append(StateName(l_State));
  ComPtr<IWMPMedia> l_spMedia;
  if (SUCCEEDED(m_spPlayer->get_currentMedia(l_spMedia.put())) && l_spMedia) {
    UniqueBstr l_Name;
    // The result is not checked; without a name the line shows "".
    l_spMedia->get_name(l_Name.out());
    l_Line.append(" \"").append(Text(l_Name.get())).append("\"");
    const std::string l_Author = Attribute(*l_spMedia, u"Author");
    if (!l_Author.empty()) {
      l_Line.append(" (").append(l_Author).append(")");
    }
    ComPtr<IWMPControls> l_spControls;
    double l_dPosition = 0;
    // Position and duration appear only when the controls give a position. A line might read:
    // player: playing "Song" (Artist) 1:05 of 3:30.
    if (SUCCEEDED(m_spPlayer->get_controls(l_spControls.put())) && l_spControls &&
        SUCCEEDED(l_spControls->get_currentPosition(&l_dPosition))) {
      const std::string l_Duration = Attribute(*l_spMedia, u"Duration");
      l_Line.append(" ").append(Minutes(l_dPosition));
      if (!l_Duration.empty()) {
        // strtod gives 0 for a value that is not a number, which shows as 0:00.
        l_Line.append(" of ").append(Minutes(std::strtod(l_Duration.c_str(), nullptr)));
      }
    }
  }
  return l_Line;
}
