#include "platform/com/AxHost.h"

#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/base/Text.h"
#include "platform/com/Object.h"
#include "platform/user/Window.h"

namespace platform {

namespace {

// The control classes of this process; filled as programs start, read by any thread.
class ControlClasses {
 public:
  static ControlClasses& Instance() {
    static ControlClasses classes;
    return classes;
  }
  bool Add(REFCLSID clsid, ControlFactory factory) {
    const std::scoped_lock lock(mutex_);
    return factories_.emplace(clsid, factory).second;
  }
  ControlFactory Find(REFCLSID clsid) {
    const std::scoped_lock lock(mutex_);
    const auto found = factories_.find(clsid);
    return found == factories_.end() ? nullptr : found->second;
  }

 private:
  std::mutex mutex_;
  std::map<CLSID, ControlFactory> factories_;
};

// The host object of one host window: the control's site, which passes the control's service
// requests on to its own site. Used on the window's thread.
class CAxHost final : public ComObject<IAxWinHostWindow, IObjectWithSite, IServiceProvider> {
 public:
  HRESULT CreateControl(const OLECHAR* classIdText, HWND window, IStream* /*stream*/) override {
    if (classIdText == nullptr) {
      return E_POINTER;
    }
    const std::optional<CLSID> clsid =
        ParseGuid(std::u16string_view(classIdText, TextLength(classIdText)));
    if (!clsid) {
      return CO_E_CLASSSTRING;
    }
    const ControlFactory factory = ControlClasses::Instance().Find(*clsid);
    if (factory == nullptr) {
      return REGDB_E_CLASSNOTREG;
    }
    if (!IsWindow(window)) {
      return E_INVALIDARG;
    }
    ReleaseControl();
    ComPtr<IUnknown> control;
    if (const HRESULT hr = factory(control.put()); FAILED(hr)) {
      return hr;
    }
    ComPtr<IObjectWithSite> withSite;
    if (SUCCEEDED(control.QueryInterface(withSite))) {
      if (const HRESULT hr = withSite->SetSite(Identity()); FAILED(hr)) {
        withSite->SetSite(nullptr);
        return hr;
      }
    }
    control_ = std::move(control);
    return S_OK;
  }

  HRESULT QueryControl(REFIID iid, void** object) override {
    if (object == nullptr) {
      return E_POINTER;
    }
    *object = nullptr;
    if (!control_) {
      return E_NOINTERFACE;
    }
    return control_->QueryInterface(iid, object);
  }

  HRESULT SetSite(IUnknown* site) override {
    site_ = site;
    return S_OK;
  }

  HRESULT GetSite(REFIID iid, void** site) override {
    if (site == nullptr) {
      return E_POINTER;
    }
    *site = nullptr;
    if (!site_) {
      return E_FAIL;
    }
    return site_->QueryInterface(iid, site);
  }

  HRESULT QueryService(REFGUID service, REFIID iid, void** object) override {
    if (object == nullptr) {
      return E_POINTER;
    }
    *object = nullptr;
    ComPtr<IServiceProvider> provider;
    if (FAILED(site_.QueryInterface(provider))) {
      return E_NOINTERFACE;
    }
    return provider->QueryService(service, iid, object);
  }

  // The window goes: the control lets go of its site, and the host of its own.
  void Close() {
    ReleaseControl();
    site_.Release();
  }

 private:
  void ReleaseControl() {
    const ComPtr<IUnknown> control = std::move(control_);
    ComPtr<IObjectWithSite> withSite;
    if (SUCCEEDED(control.QueryInterface(withSite))) {
      withSite->SetSite(nullptr);
    }
  }

  ComPtr<IUnknown> site_;
  ComPtr<IUnknown> control_;
};

CAxHost* HostOf(HWND window) { return static_cast<CAxHost*>(GetWindowUserData(window)); }

LRESULT HostWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      // The window keeps its host object alive; the pointer in its user data is for look-ups.
      const ComPtr<CAxHost> host = MakeObject<CAxHost>();
      if (!AttachToWindow(window, std::make_shared<ComPtr<CAxHost>>(host)) ||
          !SetWindowUserData(window, host.get())) {
        return -1;
      }
      return 0;
    }
    case WM_DESTROY:
      if (CAxHost* host = HostOf(window)) {
        host->Close();
      }
      SetWindowUserData(window, nullptr);
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

bool AtlAxWinInit() {
  return RegisterClass(kAxHostWindowClass, HostWindowProcedure) ||
         LastWindowsError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool RegisterControlClass(REFCLSID clsid, ControlFactory factory) {
  return factory != nullptr && ControlClasses::Instance().Add(clsid, factory);
}

CAxWindow::~CAxWindow() { DestroyWindow(); }

HWND CAxWindow::Create(HWND parent, std::u16string_view title, std::uint32_t style) {
  DestroyWindow();
  m_hWnd = CreateWindow(kAxHostWindowClass, title, style, parent);
  return m_hWnd;
}

bool CAxWindow::DestroyWindow() {
  if (m_hWnd == 0) {
    return false;
  }
  const HWND window = std::exchange(m_hWnd, 0);
  return platform::DestroyWindow(window);
}

HRESULT CAxWindow::QueryHost(REFIID iid, void** object) const {
  if (object == nullptr) {
    return E_POINTER;
  }
  *object = nullptr;
  CAxHost* host = m_hWnd == 0 ? nullptr : HostOf(m_hWnd);
  if (host == nullptr) {
    return E_FAIL;
  }
  return host->QueryInterface(iid, object);
}

HRESULT CAxWindow::QueryControl(REFIID iid, void** object) const {
  ComPtr<IAxWinHostWindow> host;
  if (const HRESULT hr = QueryHost(host); FAILED(hr)) {
    if (object != nullptr) {
      *object = nullptr;
    }
    return hr;
  }
  return host->QueryControl(iid, object);
}

}  // namespace platform
