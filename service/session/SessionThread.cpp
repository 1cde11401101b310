#include "service/session/SessionThread.h"

#include <memory>
#include <string>

#include "common/Edition.h"
#include "common/ObjectNames.h"
#include "common/ProgramLogger.h"
#include "platform/base/Format.h"
#include "platform/base/Process.h"
#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/kernel/Wait.h"
#include "service/device/PageLists.h"
#include "service/device/ServiceEvents.h"
#include "service/menu/MusicLibrary.h"
#include "service/records/MediaPlayerEvents.h"
#include "service/session/EventSinks.h"
#include "service/session/SessionWaitLoop.h"
#include "service/session/UserControlBlock.h"

using platform::ComPtr;

namespace {

constexpr int kBindRetries = 5;
constexpr platform::Timeout kBindRetryPause{1000};

HRESULT BindWithRetries(IMoniker& p_Moniker, IBindCtx* p_pContext,
                        ComPtr<IClassFactory>& p_spFactory) {
  HRESULT l_hr = p_Moniker.BindToObject(p_pContext, nullptr, platform::IidOf<IClassFactory>,
                                        p_spFactory.put_void());
  // A server still starting answers one of these until it has registered.
  for (int l_nRetry = 1;
       (l_hr == kServerStarting || l_hr == CO_E_SERVER_EXEC_FAILURE) && l_nRetry <= kBindRetries;
       ++l_nRetry) {
    g_Logger->Log(LOG_TO_FILE, u"Polling BindToObject....  %x last response %x", l_nRetry, l_hr);
    platform::Sleep(kBindRetryPause);
    l_hr = p_Moniker.BindToObject(p_pContext, nullptr, platform::IidOf<IClassFactory>,
                                  p_spFactory.put_void());
  }
  return l_hr;
}

// The player's docked test: a player that is not docked gets the tree-view monitor.
HRESULT LoadMonitorUnlessDocked(IWMPPlayer4& p_Player, IWMPProxy& p_Proxy) {
  ComPtr<IWMPPlayerApplication> l_spApplication;
  HRESULT l_hr = p_Player.get_playerApplication(l_spApplication.put());
  if (SUCCEEDED(l_hr) && !l_spApplication) {
    l_hr = E_POINTER;
  }
  if constexpr (kEdition == Edition::Second) {
    if (FAILED(l_hr)) {
      g_Logger->Log(LOG_WRITTEN_TO_FILE, u"get_playerApplication fails with %x", l_hr);
    } else {
      g_Logger->Log(LOG_TO_FILE, u"get_playerApplication Succeeds");
    }
  }
  if (FAILED(l_hr)) {
    return l_hr;
  }
  VARIANT_BOOL l_vbDocked = VARIANT_FALSE;
  if (l_hr = l_spApplication->get_playerDocked(&l_vbDocked); FAILED(l_hr)) {
    return l_hr;
  }
  if (l_vbDocked != VARIANT_FALSE) {
    return l_hr;
  }
  l_hr = p_Proxy.LoadQuillombMonitor();
  if (SUCCEEDED(l_hr)) {
    g_Logger->Log(LOG_TO_FILE, u"LoadQuillombMonitor Succeeds");
  } else {
    g_Logger->Log(LOG_WRITTEN_TO_FILE, u"LoadQuillombMonitor Fails with error %x", l_hr);
  }
  return l_hr;
}

// Creates a per-session event that the tray and the server watch, open to every user, writing a
// failure; the shutdown event's failure text does not name it.
platform::Event CreateWatchedEvent(const std::u16string& p_Name, bool p_bFailureNamesEvent) {
  const platform::SecurityDescriptor l_EveryUser = platform::SecurityDescriptor::NullDacl();
  platform::HandleResult<platform::Event> l_Result =
      platform::Event::Create(platform::EventReset::Auto, false, p_Name, &l_EveryUser);
  if (!l_Result.handle && p_bFailureNamesEvent) {
    g_Logger->Log(LOG_WRITTEN_TO_FILE, u"UserPlayerControlBlock CreateEvent %s fails with error %d",
                  p_Name, l_Result.error);
  } else if (!l_Result.handle) {
    g_Logger->Log(LOG_WRITTEN_TO_FILE,
                  u"UserPlayerControlBlock CreateEvent l_csEventName fails with error %d",
                  l_Result.error);
  } else {
    g_Logger->Log(LOG_TO_FILE, u"UserPlayerControlBlock CreateEvent %s Succeeds", p_Name);
  }
  return std::move(l_Result.handle);
}

}  // namespace

HRESULT CreateRemoteMediaPlayer(std::uint32_t p_dwSessionId, ComPtr<IWMPProxy>& p_pIProxyServer,
                                ComPtr<IWMPPlayer4>& p_spPlayer) {
  const std::u16string l_BindString = platform::Format(
      std::u16string_view(u"Session:%d!clsid:52CA7E0B-F5C4-4290-994F-D028D89DEBAF"),
      p_dwSessionId);
  g_Logger->Log(LOG_TO_FILE, u"CreateRemoteMediaPlayer bindstring = %s", l_BindString);
  ComPtr<IBindCtx> l_spContext;
  ComPtr<IMoniker> l_spMoniker;
  ComPtr<IClassFactory> l_spFactory;
  ComPtr<IUnknown> l_spUnknown;
  HRESULT l_hr = CreateBindCtx(0, l_spContext.put());
  if (FAILED(l_hr)) {
    g_Logger->Log(LOG_WRITTEN_TO_FILE, u"CreateBindCtx fails with %x", l_hr);
  }
  if (SUCCEEDED(l_hr)) {
    ULONG l_nEaten = 0;
    l_hr = MkParseDisplayNameEx(l_spContext.get(), l_BindString.c_str(), &l_nEaten,
                                l_spMoniker.put());
    if (FAILED(l_hr)) {
      g_Logger->Log(LOG_WRITTEN_TO_FILE, u"MkParseDisplayNameEx fails with %x", l_hr);
    }
  }
  if (SUCCEEDED(l_hr)) {
    l_hr = BindWithRetries(*l_spMoniker, l_spContext.get(), l_spFactory);
    if (FAILED(l_hr)) {
      g_Logger->Log(LOG_WRITTEN_TO_FILE, u"pMoniker->BindToObject fails with %x", l_hr);
    }
  }
  if (SUCCEEDED(l_hr)) {
    l_hr = l_spFactory->CreateInstance(nullptr, platform::IidOf<IWMPProxy>,
                                       p_pIProxyServer.put_void());
    if (FAILED(l_hr)) {
      g_Logger->Log(LOG_WRITTEN_TO_FILE, u"l_pClassFactory->CreateInstance fails with %x", l_hr);
    }
  }
  if (SUCCEEDED(l_hr)) {
    l_hr = p_pIProxyServer->InitializePlayer(l_spUnknown.put());
    if (SUCCEEDED(l_hr) && !l_spUnknown) {
      l_hr = E_POINTER;
    }
    if (FAILED(l_hr)) {
      g_Logger->Log(LOG_WRITTEN_TO_FILE, u"p_pIProxyServer->InitializePlayer fails with %x", l_hr);
    }
  }
  if (SUCCEEDED(l_hr)) {
    l_hr = l_spUnknown.QueryInterface(p_spPlayer);
    if (FAILED(l_hr)) {
      g_Logger->Log(LOG_WRITTEN_TO_FILE, u"QueryInterface fails with %x", l_hr);
    }
  }
  g_Logger->Log(LOG_TO_FILE, u"CreateRemoteMediaPlayer leaves with %x", l_hr);
  return l_hr;
}

namespace {

// What the session's thread holds of its player: the server's object, the player, the menu tree
// and the sinks. Going, it takes the tree down, lets the sinks leave their sources and releases
// the rest, in that order: it must go before the thread's apartment ends. On the session thread.
class CSessionPlayer {
 public:
  explicit CSessionPlayer(std::uint32_t p_dwSessionId) : m_dwSessionId(p_dwSessionId) {}
  CSessionPlayer(const CSessionPlayer&) = delete;
  CSessionPlayer& operator=(const CSessionPlayer&) = delete;
  ~CSessionPlayer();

  // Binds the session's server and its player, logs the player's state and loads the tree-view
  // monitor unless the player is docked.
  HRESULT Bind();
  // Reads the player's library into the menu tree; after a Bind that succeeded.
  void BuildMenuTree();
  // Connects the player's sink, then the server's, when the start has succeeded so far
  // (`p_hrStart`); a start that failed before is logged as the player's connection failing.
  HRESULT ConnectSinks(HRESULT p_hrStart);
  // Runs the wait loop until the terminate event.
  void Serve(const CSessionEvents& p_Events, const platform::Event& p_hOutput);

 private:
  const std::uint32_t m_dwSessionId;
  ComPtr<IWMPProxy> m_pIProxyServer;
  ComPtr<IWMPPlayer4> m_spPlayer;
  std::unique_ptr<CMusicLibrary> m_pRoot;
  ComPtr<CWMPEventsSink> m_pEventsSink;
  ComPtr<CWMPNavigationSink> m_pNavigationSink;
};

CSessionPlayer::~CSessionPlayer() {
  if (m_pRoot) {
    g_Logger->Log(LOG_TO_FILE, u"Start MusicLibrary delete");
    m_pRoot.reset();
    g_Logger->Log(LOG_TO_FILE, u"MusicLibrary deleted");
  }
  if (m_pEventsSink) {
    m_pEventsSink->DispEventUnadvise(m_spPlayer.get());
  }
  if (m_pNavigationSink) {
    m_pNavigationSink->DispEventUnadvise(m_pIProxyServer.get());
  }
  m_pEventsSink.Release();
  m_pNavigationSink.Release();
  g_Logger->Log(LOG_TO_FILE, u"l_spPlayer.Release");
  m_spPlayer.Release();
  g_Logger->Log(LOG_TO_FILE, u"l_pIProxyServer.Release");
  m_pIProxyServer.Release();
}

HRESULT CSessionPlayer::Bind() {
  HRESULT l_hr = CreateRemoteMediaPlayer(m_dwSessionId, m_pIProxyServer, m_spPlayer);
  if (FAILED(l_hr)) {
    g_Logger->Log(LOG_WRITTEN_TO_FILE, u"CreateRemoteMediaPlayer fails with %x", l_hr);
  }
  if (SUCCEEDED(l_hr)) {
    WMPPlayState l_nState = wmppsUndefined;
    l_hr = m_spPlayer->get_playState(&l_nState);
    if (SUCCEEDED(l_hr)) {
      g_Logger->Log(LOG_TO_FILE, u"CurrentPlayState is %d", l_nState);
    } else {
      g_Logger->Log(LOG_WRITTEN_TO_FILE, u"CurrentPlayState fails with %x", l_hr);
    }
  } else {
    g_Logger->Log(LOG_WRITTEN_TO_FILE, u"CreateRemoteMediaPlayer fails with %x", l_hr);
  }
  if (SUCCEEDED(l_hr)) {
    l_hr = LoadMonitorUnlessDocked(*m_spPlayer, *m_pIProxyServer);
  }
  return l_hr;
}

void CSessionPlayer::BuildMenuTree() {
  m_pRoot = std::make_unique<CMusicLibrary>(m_spPlayer.get());
  g_Logger->Log(LOG_TO_FILE, u"InitializeLibrary");
  if (m_pRoot->InitializeLibrary()) {
    g_Logger->Log(LOG_TO_FILE, u"InitializeLibrary Returns");
  }
}

HRESULT CSessionPlayer::ConnectSinks(HRESULT p_hrStart) {
  HRESULT l_hr = p_hrStart;
  if (SUCCEEDED(l_hr)) {
    l_hr = EstablishEventsConnectionPoint(m_spPlayer, m_dwSessionId, m_pEventsSink);
  }
  if (FAILED(l_hr)) {
    g_Logger->Log(LOG_WRITTEN_TO_FILE, u"EstablishEventsConnectionPoint Fails");
    return l_hr;
  }
  l_hr = EstablishNavigationEventsConnectionPoint(m_pIProxyServer, m_dwSessionId,
                                                  m_pNavigationSink);
  if (FAILED(l_hr)) {
    g_Logger->Log(LOG_WRITTEN_TO_FILE, u"EstablishNavigationEventsConnectionPoint Fails");
  }
  return l_hr;
}

void CSessionPlayer::Serve(const CSessionEvents& p_Events, const platform::Event& p_hOutput) {
  CSessionWaitLoop(p_Events, m_spPlayer, m_pRoot.get(), m_pIProxyServer, p_hOutput).Run();
}

// The session's events that the tray and the server watch: published once the session is
// served, the logon event set; withdrawn at the thread's very end, the shutdown event set last.
// On the session thread.
class CServedSignals {
 public:
  void Publish(std::uint32_t p_dwSessionId) {
    m_hShutdownComplete = CreateWatchedEvent(
        SessionObjectName(kServiceShutdownCompleteEvent, p_dwSessionId), false);
    m_hLogonComplete = CreateWatchedEvent(
        SessionObjectName(kLogonInitializationCompleteEvent, p_dwSessionId), true);
    m_hLogonComplete.Set();
  }
  void Withdraw() {
    m_hLogonComplete.Close();
    m_hShutdownComplete.Set();
    m_hShutdownComplete.Close();
  }

 private:
  platform::Event m_hLogonComplete;
  platform::Event m_hShutdownComplete;
};

}  // namespace

std::uint32_t UserWindowsMediaPlayer(const CSessionEvents& p_Events) {
  const std::uint32_t l_dwThread = platform::CurrentThreadId();
  const std::uint32_t l_dwSession = p_Events.m_dwSessionId;
  g_Logger->Log(LOG_TO_FILE, u"UserWindowsMediaPlayer Thread %x Starts for Session %d",
                l_dwThread, l_dwSession);
  platform::Event l_hOutput;
  CServedSignals l_Signals;
  {
    const platform::ApartmentScope l_Apartment;
    // Declared after the apartment: everything of the player is released before it ends.
    CSessionPlayer l_Player(l_dwSession);
    HRESULT l_hr = l_Player.Bind();
    l_hOutput = CreateAutoResetEvent(kDeviceOutputDataEvent);
    if (SUCCEEDED(l_hr)) {
      l_Player.BuildMenuTree();
    }
    l_hr = l_Player.ConnectSinks(l_hr);
    p_Events.m_hThreadInitialized.Set();
    if (FAILED(l_hr)) {
      g_Logger->Log(LOG_WRITTEN_TO_FILE,
                    u"UserPlayerControlBlock Initialization fails on thread %x", l_dwThread);
    } else {
      g_Logger->Log(LOG_TO_FILE, u"UserPlayerControlBlock Initialization Complete on thread %x",
                    l_dwThread);
      l_Signals.Publish(l_dwSession);
      l_Player.Serve(p_Events, l_hOutput);
      g_Logger->Log(LOG_TO_FILE, u"UserWindowsMediaPlayer thread %x terminating", l_dwThread);
    }
  }
  PurgeMediaPlayerEvents(l_dwSession);
  l_hOutput.Close();
  l_Signals.Withdraw();
  g_Logger->Log(LOG_TO_FILE, u"UserWindowsMediaPlayer Thread %x Ends", l_dwThread);
  return 0;
}
