/*
 * Creates the player control inside a hidden popup host window and returns its player interface.
 * The steps run in a fixed order: the window first, then a CRemoteHost set as the host's site,
 * then the control created from its class id string, then the player queried from it, and finally
 * its autoStart setting turned on. A failed AtlAxWinInit is only logged. Any later failure is
 * logged and its HRESULT returned, and p_spPlayer may then be empty or may already hold the
 * player.
 */
#include "server/RemotePlayerHost.h"

#include "common/ProgramLogger.h"
#include "platform/base/Time.h"
#include "platform/user/Window.h"
#include "server/RemoteHost.h"

namespace {

constexpr const OLECHAR* kPlayerControlClass = u"{6BF52A52-394A-11d3-B153-00C04F79FAA6}";

}  // namespace

HRESULT CRemotePlayerHost::CreateRemoteMediaPlayer(platform::ComPtr<IWMPPlayer4>& p_spPlayer) {
  const std::uint32_t l_nStart = platform::TickCount();
  // A failure here is only logged; whether creation goes on is decided by the window creation just
  // below.
  if (!platform::AtlAxWinInit()) {
    g_Logger->Log(LOG_TO_FILE, "AtlAxWinInit Fails!");
  }
  if (m_View.Create(0, u"", WS_POPUP) == 0) {
    g_Logger->Log(LOG_TO_FILE, "m_pView->Create Fails! Error = %d", platform::LastWindowsError());
    return E_FAIL;
  }
  platform::ComPtr<IObjectWithSite> l_spObjectWithSite;
  HRESULT l_hr = m_View.QueryHost(l_spObjectWithSite);
  if (FAILED(l_hr)) {
    g_Logger->Log(LOG_TO_FILE, "QueryHost Fails!");
    return l_hr;
  }
  // The site asks the control for the remote mode, so it uses the player application.
  const platform::ComPtr<CRemoteHost> l_spRemoteHost = platform::MakeObject<CRemoteHost>();
  if (!l_spRemoteHost) {
    g_Logger->Log(LOG_TO_FILE, "CRemoteHost CreateInstance Fails!");
    return E_POINTER;
  }
  // The site is set before the control exists, so the control can ask it for the remoting service
  // as soon as it is created.
  l_hr = l_spObjectWithSite->SetSite(l_spRemoteHost->Identity());
  if (FAILED(l_hr)) {
    g_Logger->Log(LOG_TO_FILE, "SetSite Fails!");
    return l_hr;
  }
  platform::ComPtr<IAxWinHostWindow> l_spHost;
  l_hr = m_View.QueryHost(l_spHost);
  if (FAILED(l_hr)) {
    g_Logger->Log(LOG_TO_FILE, "m_pView->QueryHost Fails!");
    return l_hr;
  }
  l_hr = l_spHost->CreateControl(kPlayerControlClass, m_View.m_hWnd, nullptr);
  if (FAILED(l_hr)) {
    g_Logger->Log(LOG_TO_FILE, "CreateControl Fails! Error = %x", l_hr);
    return l_hr;
  }
  l_hr = m_View.QueryControl(p_spPlayer);
  if (FAILED(l_hr)) {
    g_Logger->Log(LOG_TO_FILE, "QueryControl Fails!");
    return l_hr;
  }
  platform::ComPtr<IWMPSettings> l_spSettings;
  l_hr = p_spPlayer->get_settings(l_spSettings.put());
  if (FAILED(l_hr) || !l_spSettings) {
    g_Logger->Log(LOG_TO_FILE, "get_settings Fails!");
    // A call that succeeds but returns no settings object still fails, with E_POINTER.
    return FAILED(l_hr) ? l_hr : E_POINTER;
  }
  // The HRESULT returned is put_autoStart's; the success line is logged whatever that result is.
  l_hr = l_spSettings->put_autoStart(VARIANT_TRUE);
  g_Logger->Log(LOG_TO_FILE, "CreateRemoteMediaPlayer Successful in %d ms",
                static_cast<std::int32_t>(platform::TickCount() - l_nStart));
  return l_hr;
}
