// Hosting a control: the host window and its host object, the class table, the site chain from
// the control through the host to the hosting program's site, and what the window's end lets go.

#include "platform/com/AxHost.h"

#include <gtest/gtest.h>

#include "platform/base/Text.h"
#include "platform/com/Object.h"
#include "platform/user/Window.h"

namespace platform {
namespace {

// Both control ids are registered in SetUpTestSuite; kService is registered with neither, so its
// text also serves as a well-formed class id that no control answers.
constexpr CLSID kSitedControl = GuidLiteral(u"{5D0C1E7A-2B43-4F1D-9A6E-0C3B7D1F2E48}");
constexpr CLSID kRefusingControl = GuidLiteral(u"{5D0C1E7A-2B43-4F1D-9A6E-0C3B7D1F2E49}");
constexpr GUID kService = GuidLiteral(u"{5D0C1E7A-2B43-4F1D-9A6E-0C3B7D1F2E4A}");

// What the test controls saw; the test thread only.
struct ControlRecord {
  // Raised in the constructor and lowered in the destructor, so a nonzero value after a test means
  // some control is still held.
  int alive = 0;
  int sitesTaken = 0;
  // sitesTaken counts SetSite calls with a site, sitesDropped those with null; SetUp resets the
  // whole record, since it outlives each test.
  int sitesDropped = 0;
  HRESULT serviceAnswer = E_UNEXPECTED;
};
ControlRecord g_record;

// Takes its site and asks it for kService as it does; refuses the site when told to.
class CTestControl final : public ComObject<IObjectWithSite> {
 public:
  explicit CTestControl(bool refuse) : refuse_(refuse) { ++g_record.alive; }
  ~CTestControl() override { --g_record.alive; }
  // The site is stored and asked for kService before a refusal is returned, so a refusing control
  // has still taken its site and is counted as dropped when the host lets it go.
  HRESULT SetSite(IUnknown* site) override {
    if (site == nullptr) {
      ++g_record.sitesDropped;
      site_.Release();
      return S_OK;
    }
    ++g_record.sitesTaken;
    site_ = site;
    ComPtr<IServiceProvider> provider;
    ComPtr<IUnknown> service;
    // Holds the first failure: the IServiceProvider query, else the QueryService result.
    g_record.serviceAnswer = site_.QueryInterface(provider);
    if (SUCCEEDED(g_record.serviceAnswer)) {
      g_record.serviceAnswer =
          provider->QueryService(kService, IidOf<IUnknown>, service.put_void());
    }
    return refuse_ ? E_ACCESSDENIED : S_OK;
  }
  // With no site held, E_FAIL rather than forwarding to a null pointer.
  HRESULT GetSite(REFIID iid, void** site) override {
    if (!site_) {
      return E_FAIL;
    }
    return site_->QueryInterface(iid, site);
  }

 private:
  bool refuse_;
  ComPtr<IUnknown> site_;
};

// Detach gives the single reference of the new object to the caller through *control.
HRESULT MakeSitedControl(IUnknown** control) {
  *control = MakeObject<CTestControl>(false).Detach()->Identity();
  return S_OK;
}
HRESULT MakeRefusingControl(IUnknown** control) {
  *control = MakeObject<CTestControl>(true).Detach()->Identity();
  return S_OK;
}

// The hosting program's site: answers kService with itself, counts its references' end.
class CTestSite final : public ComObject<IServiceProvider> {
 public:
  explicit CTestSite(bool* destroyed) : destroyed_(destroyed) {}
  // Lets a test see that the last reference to the site has ended.
  ~CTestSite() override { *destroyed_ = true; }
  HRESULT QueryService(REFGUID service, REFIID iid, void** object) override {
    if (service != kService) {
      return E_NOINTERFACE;
    }
    // Answers kService with this object's own interfaces, so the control's request succeeds
    // through the host.
    return QueryInterface(iid, object);
  }

 private:
  bool* destroyed_;
};

class AxHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(AtlAxWinInit());
    // A second call must also succeed while the window class is already registered.
    ASSERT_TRUE(AtlAxWinInit());  // again: the class is there already
    RegisterControlClass(kSitedControl, MakeSitedControl);
    RegisterControlClass(kRefusingControl, MakeRefusingControl);
  }
  void SetUp() override {
    g_record = {};
    ASSERT_NE(view.Create(0, u"", WS_POPUP), 0u);
    EXPECT_EQ(GetClassName(view.m_hWnd), kAxHostWindowClass);
    ASSERT_EQ(view.QueryHost(host), S_OK);
  }
  void SetSite() {
    ComPtr<IObjectWithSite> withSite;
    ASSERT_EQ(view.QueryHost(withSite), S_OK);
    // The temporary's reference ends with this statement, so siteDestroyed turns true only once
    // whatever took the site lets it go.
    ASSERT_EQ(withSite->SetSite(MakeObject<CTestSite>(&siteDestroyed)->Identity()), S_OK);
  }
  static std::u16string Text(const CLSID& clsid) { return FormatGuid(clsid); }

  CAxWindow view;
  ComPtr<IAxWinHostWindow> host;
  bool siteDestroyed = false;
};

TEST_F(AxHostTest, ControlsAreCreatedByTheirClassIdTextOnly) {
  const std::u16string lowerCase = [] {
    std::u16string text = FormatGuid(kSitedControl);
    for (char16_t& c : text) {
      // Lowers only hex letters, e.g. 'D' plus 32 gives 'd'; digits and dashes stay as they are.
      c = c >= u'A' && c <= u'F' ? c + (u'a' - u'A') : c;
    }
    return text;
  }();
  const std::u16string unknown = FormatGuid(kService);
  struct Case {
    const char16_t* text;
    bool window;
    HRESULT expected;
  };
  // Null gives E_POINTER; empty text, a dotted name and a braceless id are not class text;
  // kService is unregistered; lower-case text fails without a window and succeeds with one, so
  // only the last case makes a control.
  for (const Case& c :
       {Case{nullptr, true, E_POINTER}, Case{u"", true, CO_E_CLASSSTRING},
        Case{u"Player.Control", true, CO_E_CLASSSTRING},
        Case{u"5D0C1E7A-2B43-4F1D-9A6E-0C3B7D1F2E48", true, CO_E_CLASSSTRING},
        Case{unknown.c_str(), true, REGDB_E_CLASSNOTREG},
        Case{lowerCase.c_str(), false, E_INVALIDARG}, Case{lowerCase.c_str(), true, S_OK}}) {
    SCOPED_TRACE(c.text == nullptr ? "null" : std::string(c.text, c.text + TextLength(c.text)));
    EXPECT_EQ(host->CreateControl(c.text, c.window ? view.m_hWnd : 0, nullptr), c.expected);
  }
  // Exactly the control of the last case is alive.
  EXPECT_EQ(g_record.alive, 1);
}

TEST_F(AxHostTest, TheControlsServiceRequestsReachTheHostsSite) {
  ComPtr<IObjectWithSite> control;
  // Before any control is created the host has none to hand out.
  EXPECT_EQ(view.QueryControl(control), E_NOINTERFACE);
  SetSite();
  ASSERT_EQ(host->CreateControl(Text(kSitedControl).c_str(), view.m_hWnd, nullptr), S_OK);
  EXPECT_EQ(g_record.serviceAnswer, S_OK);
  ASSERT_EQ(view.QueryControl(control), S_OK);
  ComPtr<IAxWinHostWindow> controlSite;
  EXPECT_EQ(control->GetSite(IidOf<IAxWinHostWindow>, controlSite.put_void()), S_OK);
  // The control's site is the host object itself, compared by identity.
  EXPECT_TRUE(IsSameObject(controlSite.get(), host.get()));
}

TEST_F(AxHostTest, WithoutASiteTheControlsServiceRequestsFail) {
  ASSERT_EQ(host->CreateControl(Text(kSitedControl).c_str(), view.m_hWnd, nullptr), S_OK);
  // With no site set, the host has no provider to forward kService to.
  EXPECT_EQ(g_record.serviceAnswer, E_NOINTERFACE);
}

TEST_F(AxHostTest, AControlThatRefusesItsSiteIsNotHosted) {
  SetSite();
  ASSERT_EQ(host->CreateControl(Text(kSitedControl).c_str(), view.m_hWnd, nullptr), S_OK);
  // Creating a second control replaces the first, which drops its site; the refusing one took the
  // site, then lost it.
  EXPECT_EQ(host->CreateControl(Text(kRefusingControl).c_str(), view.m_hWnd, nullptr),
            E_ACCESSDENIED);
  EXPECT_EQ(g_record.sitesTaken, 2);
  EXPECT_EQ(g_record.sitesDropped, 2);  // the replaced control's and the refusing one's
  EXPECT_EQ(g_record.alive, 0);
  ComPtr<IObjectWithSite> control;
  EXPECT_EQ(view.QueryControl(control), E_NOINTERFACE);
}

TEST_F(AxHostTest, TheWindowsEndReleasesTheControlAndTheSite) {
  SetSite();
  ASSERT_EQ(host->CreateControl(Text(kSitedControl).c_str(), view.m_hWnd, nullptr), S_OK);
  // Ending the window releases the control, which drops its site, and the host's own site.
  ASSERT_TRUE(view.DestroyWindow());
  EXPECT_EQ(view.m_hWnd, 0u);
  EXPECT_EQ(g_record.sitesDropped, 1);
  EXPECT_EQ(g_record.alive, 0);
  EXPECT_TRUE(siteDestroyed);
  ComPtr<IObjectWithSite> control;
  // With the window gone the view answers E_FAIL, while the host object the test still holds
  // reports it has no control.
  EXPECT_EQ(view.QueryControl(control), E_FAIL);
  EXPECT_EQ(host->QueryControl(IidOf<IObjectWithSite>, control.put_void()), E_NOINTERFACE);
}

}  // namespace
}  // namespace platform
