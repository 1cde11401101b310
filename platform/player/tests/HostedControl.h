#pragma once

// The player control hosted as the per-session server hosts it, with a site of the test's: a
// site answers the remoting service with the service type it is given. The thread that hosts the
// control only.

#include <string>

#include "platform/com/AxHost.h"
#include "platform/com/Object.h"
#include "platform/player/PlayerInterfaces.h"

namespace player_test {

class CTestSite final : public platform::ComObject<IServiceProvider, IWMPRemoteMediaServices> {
 public:
  explicit CTestSite(std::u16string serviceType) : serviceType_(std::move(serviceType)) {}
  HRESULT QueryService(REFGUID /*service*/, REFIID iid, void** object) override {
    return QueryInterface(iid, object);
  }
  HRESULT GetServiceType(BSTR* type) override {
    if (type == nullptr) {
      return E_POINTER;
    }
    *type = SysAllocStringLen(serviceType_.data(), static_cast<std::uint32_t>(serviceType_.size()));
    return S_OK;
  }
  HRESULT GetApplicationName(BSTR* name) override {
    if (name == nullptr) {
      return E_POINTER;
    }
    *name = SysAllocString(u"player tests");
    return S_OK;
  }
  HRESULT GetScriptableObject(BSTR* name, IDispatch** object) override {
    if (name != nullptr) {
      *name = nullptr;
    }
    if (object != nullptr) {
      *object = nullptr;
    }
    return E_NOTIMPL;
  }
  HRESULT GetCustomUIMode(BSTR* /*file*/) override { return E_NOTIMPL; }

 private:
  std::u16string serviceType_;
};

// A site that offers no services at all.
class CPlainSite final : public platform::ComObject<IUnknown> {};

// A hidden host window with the control in it.
class HostedControl {
 public:
  // The site first, then the control by its class id text; the first failure.
  HRESULT Host(IUnknown* site) {
    if (!platform::AtlAxWinInit() || view_.Create(0, u"", WS_POPUP) == 0) {
      return E_FAIL;
    }
    platform::ComPtr<IObjectWithSite> withSite;
    platform::ComPtr<IAxWinHostWindow> host;
    if (const HRESULT hr = view_.QueryHost(withSite); FAILED(hr)) {
      return hr;
    }
    if (const HRESULT hr = withSite->SetSite(site); FAILED(hr)) {
      return hr;
    }
    if (const HRESULT hr = view_.QueryHost(host); FAILED(hr)) {
      return hr;
    }
    return host->CreateControl(u"{6BF52A52-394A-11d3-B153-00C04F79FAA6}", view_.m_hWnd, nullptr);
  }
  // The control's player; null without a control.
  platform::ComPtr<IWMPPlayer4> Player() {
    platform::ComPtr<IWMPPlayer4> player;
    view_.QueryControl(player);
    return player;
  }
  void Close() { view_.DestroyWindow(); }

 private:
  platform::CAxWindow view_;
};

}  // namespace player_test
