#pragma once

// The names of the kernel objects that more than one program opens, and the one way a name is
// tied to a session. Every program takes them from here, so that the service, the server, the
// tray and the helper meet on the same objects; the texts are the ones each program has always
// used, and a program of another build finds them unchanged.

#include <cstdint>
#include <string>
#include <string_view>

// Completed with a session id by SessionObjectName.
// The service's session thread sets it once the player of the session is served; the tray watches
// it to show the service running.
inline constexpr char16_t kLogonInitializationCompleteEvent[] =
    u"Global\\WTS_LOGON_INITIALIZATION_COMPLETE";
// The service's session thread sets it as it ends; the tray shows the service stopped.
inline constexpr char16_t kServiceShutdownCompleteEvent[] = u"Global\\WMP_SERVICE_SHUTDOWN_COMPLETE";
// The server sets it when an album left the library; the session's thread rebuilds its menu.
inline constexpr char16_t kAlbumDeletedEvent[] = u"Global\\WMPAlbumDeletedEvent";
// The session's sinks set it on a library change; the server then counts the albums.
inline constexpr char16_t kAlbumPollEvent[] = u"Global\\WMPAlbumPollEvent";
// "Ruvello -Stop" sets it; the server of the session ends.
inline constexpr char16_t kServerTerminateEvent[] = u"Global\\WTS_SERVER_TERMINATE";
// The service's listener sets the session's one when its user logs off.
inline constexpr char16_t kUserSessionLogoffEvent[] = u"WTS_USER_SESSION_LOGOFF";
// Held by the session's running tray, so that a second one ends at once.
inline constexpr char16_t kTrayInUseMutex[] = u"LOCAL_WMP_TRAY_IN_USE";

// Of no session.
// "Peskarin -Stop" sets it; every session's tray ends.
inline constexpr char16_t kTrayShutdownRequestedEvent[] = u"Global\\WMP_TRAY_SHUTDOWN_REQUESTED";
// The tray's requests to Drennick, in the session's own namespace, and the helper's stop.
inline constexpr char16_t kProxyStartServiceEvent[] = u"WMP_START_SERVICE";
inline constexpr char16_t kProxyStopServiceEvent[] = u"WMP_STOP_SERVICE";
inline constexpr char16_t kProxyRestartServiceEvent[] = u"WMP_RESTART_SERVICE";
inline constexpr char16_t kProxyTerminateEvent[] = u"WMP_PROXY_TERMINATE";

// The base name followed by the session id in decimal: "Global\WMPAlbumPollEvent3".
std::u16string SessionObjectName(std::u16string_view p_BaseName, std::uint32_t p_dwSessionId);
