// Proxies and stubs over a loopback: every call is encoded, decoded, run by the generated stub
// on the real object and answered through the same bytes, without a second process.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/com/CallInterfaces.h"
#include "platform/com/DispatchSink.h"
#include "platform/com/tests/TestInterfaces.h"

namespace {

using platform::ComPtr;
using platform::IidOf;
using platform::MakeObject;
namespace wire = platform::wire;

// Hands objects out as numbered references and makes loopback proxies of them.
class LoopbackMarshaller final : public platform::ReferenceMarshaller {
 public:
  // An object that is itself a loopback proxy passes on the reference it came from, so it is not
  // wrapped a second time; any other object is kept alive in objects_ and its index becomes the
  // reference number, e.g. 0 for the first export.
  HRESULT Export(IUnknown* object, REFIID iid, wire::ObjectReference& reference) override {
    if (ComPtr<platform::IRemoteIdentity> proxy;
        SUCCEEDED(object->QueryInterface(IidOf<platform::IRemoteIdentity>, proxy.put_void()))) {
      return proxy->Remote().PassOn(iid, 0, reference);
    }
    objects_.emplace_back(object);
    reference = {"loop", objects_.size() - 1, iid, 0};
    return S_OK;
  }
  HRESULT Import(const wire::ObjectReference& reference, REFIID iid, void** object) override;

  // Strong references whose indices are the reference numbers; entries are only dropped when a
  // test clears the vector, which releases the exported objects.
  std::vector<ComPtr<IUnknown>> objects_;
};

// The remote end of a proxy, naming an exported object by its index in the marshaller's table and
// by one interface.
class LoopbackObject final : public platform::RemoteObject {
 public:
  LoopbackObject(LoopbackMarshaller& marshaller, std::uint64_t object, const IID& iid)
      : marshaller_(marshaller), object_(object), iid_(iid) {}

  const IID& Iid() const noexcept override { return iid_; }
  // The second argument is ignored; the reference names the same index under the requested
  // interface.
  HRESULT PassOn(REFIID iid, std::uint64_t, wire::ObjectReference& reference) override {
    reference = {"loop", object_, iid, 0};
    return S_OK;
  }
  // Both the request and the reply are encoded and decoded, so the stub sees only what survived
  // the wire. The target comes from the table by index, and at() throws on an unknown index. The
  // reply's values are delivered even when its result is a failure.
  HRESULT Call(std::uint32_t method, std::vector<wire::Value> in,
               std::vector<wire::Value>& out) override {
    wire::Message call;
    call.object = object_;
    call.iid = iid_;
    call.method = method;
    call.values = std::move(in);
    const auto request = Through(call);
    const platform::CallInterface* entry = platform::FindCallInterface(request.iid);
    if (entry == nullptr) {
      return E_NOINTERFACE;
    }
    void* target = nullptr;
    IUnknown* object = marshaller_.objects_.at(request.object).get();
    if (const HRESULT hr = object->QueryInterface(request.iid, &target); FAILED(hr)) {
      return hr;
    }
    wire::Message reply;
    reply.kind = wire::MessageKind::Reply;
    reply.result = entry->stub(target, request.method, request.values, reply.values, marshaller_);
    // Balances the reference that QueryInterface added for the stub call.
    static_cast<IUnknown*>(target)->Release();
    wire::Message answer = Through(reply);
    out = std::move(answer.values);
    return answer.result;
  }
  // The real object is only asked whether it supports iid; the pointer found is released at once,
  // and the new remote end names the same index under the new interface.
  HRESULT QueryInterface(REFIID iid, std::unique_ptr<platform::RemoteObject>& other) override {
    void* found = nullptr;
    if (const HRESULT hr = marshaller_.objects_.at(object_)->QueryInterface(iid, &found);
        FAILED(hr)) {
      return hr;
    }
    static_cast<IUnknown*>(found)->Release();
    other = std::make_unique<LoopbackObject>(marshaller_, object_, iid);
    return S_OK;
  }
  platform::ReferenceMarshaller& Marshaller() noexcept override { return marshaller_; }

 private:
  // EncodeFrame puts 4 bytes ahead of the body, which DecodeBody does not read; value() throws if
  // decoding fails.
  static wire::Message Through(const wire::Message& message) {
    const auto frame = wire::EncodeFrame(message);
    return wire::DecodeBody(std::span(frame).subspan(4)).value();
  }

  LoopbackMarshaller& marshaller_;
  std::uint64_t object_;
  IID iid_;
};

// A null reference imports as a null pointer with S_OK; an interface without registered call
// tables cannot be proxied.
HRESULT LoopbackMarshaller::Import(const wire::ObjectReference& reference, REFIID iid,
                                   void** object) {
  *object = nullptr;
  if (reference.IsNull()) {
    return S_OK;
  }
  const platform::CallInterface* entry = platform::FindCallInterface(iid);
  if (entry == nullptr) {
    return E_NOINTERFACE;
  }
  *object = entry->proxy(std::make_unique<LoopbackObject>(*this, reference.object, iid));
  return S_OK;
}

class Loopback : public ::testing::Test {
 protected:
  // Every call on proxy_ goes through encoding, the generated stub and the CKinds object in
  // object_.
  void SetUp() override {
    ASSERT_TRUE(kTestCallsRegistered);
    object_ = MakeObject<CKinds>();
    wire::ObjectReference reference;
    ASSERT_EQ(marshaller_.Export(object_->Identity(), IidOf<IKinds>, reference), S_OK);
    ASSERT_EQ(marshaller_.Import(reference, IidOf<IKinds>, proxy_.put_void()), S_OK);
  }

  // Members are destroyed in reverse order, so marshaller_ is declared first to outlive the proxy
  // that refers to it.
  LoopbackMarshaller marshaller_;
  ComPtr<CKinds> object_;
  ComPtr<IKinds> proxy_;
};

std::u16string Text(BSTR text) { return std::u16string(text, SysStringLen(text)); }

// The results show the call ran on CKinds: 41 comes back as 42, 1.25 as 2.5, the flag as
// VARIANT_FALSE, and S_FALSE arrives as the call's own result.
TEST_F(Loopback, PlainValuesAndTextsCrossBothWays) {
  std::int32_t number = 0;
  double real = 0;
  VARIANT_BOOL flag = VARIANT_FALSE;
  UniqueBstr text;
  const UniqueBstr name(SysAllocString(u"Genre \u00e9"));
  EXPECT_EQ(proxy_->Echo(41, 1.25, VARIANT_TRUE, name.get(), &number, &real, &flag, text.out()),
            S_FALSE);
  EXPECT_EQ(number, 42);
  EXPECT_DOUBLE_EQ(real, 2.5);
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_EQ(Text(text.get()), u"Genre \u00e9");

  // A null text stays null; the method's failure comes back with its results.
  EXPECT_EQ(proxy_->Echo(-3, 0, VARIANT_FALSE, nullptr, &number, &real, &flag, text.out()),
            E_INVALIDARG);
  EXPECT_EQ(text.get(), nullptr);
  EXPECT_EQ(number, -2);
}

TEST_F(Loopback, VariantsAndArraysAreCopiedAcross) {
  // The bounds run from 1 to 2, and only element 2 is set, so the returned array must keep its
  // lower bound and its element position.
  const platform::UniqueSafeArray lines(SafeArrayCreateVector(VT_BSTR, 1, 2));
  const std::int32_t second = 2;
  const UniqueBstr line(SysAllocString(u"Road Trip"));
  SafeArrayPutElement(lines.get(), &second, line.get());
  platform::UniqueSafeArray back;
  SAFEARRAY* received = nullptr;
  ASSERT_EQ(proxy_->EchoArray(lines.get(), &received), S_OK);
  back.reset(received);
  std::int32_t lower = 0;
  std::int32_t upper = 0;
  SafeArrayGetLBound(back.get(), 1, &lower);
  SafeArrayGetUBound(back.get(), 1, &upper);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 2);
  UniqueBstr element;
  ASSERT_EQ(SafeArrayGetElement(back.get(), &second, element.out()), S_OK);
  EXPECT_EQ(Text(element.get()), u"Road Trip");

  // Each variant is compared by its wire form after the round trip, and a mismatch prints its vt.
  for (const platform::Variant& value :
       {platform::Variant(), platform::Variant::FromInt32(-9), platform::Variant::FromBool(-1),
        platform::Variant::FromDouble(0.5), platform::Variant::FromText(u"x"),
        platform::Variant::FromTextArray(lines.get())}) {
    platform::Variant out;
    ASSERT_EQ(proxy_->EchoVariant(&*value, out.put()), S_OK);
    wire::VariantValue sent;
    wire::VariantValue returned;
    ASSERT_EQ(platform::ToWire(*value, marshaller_, sent), S_OK);
    ASSERT_EQ(platform::ToWire(*out, marshaller_, returned), S_OK);
    EXPECT_EQ(sent, returned) << value->vt;
  }
}

TEST_F(Loopback, InterfacePointersCrossAsProxiesAndComeBackToTheirObject) {
  bool destroyed = false;
  {
    const ComPtr<CCounter> counter = MakeObject<CCounter>(&destroyed);
    ComPtr<ICounter> same;
    // The counter is exported for the call, CKinds keeps the proxy it received, and returning that
    // proxy passes on the original reference.
    ASSERT_EQ(proxy_->Keep(counter.get(), same.put()), S_OK);
    ASSERT_NE(object_->kept, nullptr);
    // The object got a proxy; what it handed back was passed on as the original reference.
    EXPECT_NE(static_cast<void*>(object_->kept.get()), static_cast<void*>(counter.get()));
    std::int32_t total = 0;
    EXPECT_EQ(object_->kept->Increment(5, &total), S_OK);
    EXPECT_EQ(same->Increment(1, &total), S_OK);
    // Increments of 5 and then 1 reach the one counter through both proxies, giving 6.
    EXPECT_EQ(total, 6);

    ComPtr<IUnknown> asUnknown;
    ASSERT_EQ(proxy_->Ask(IidOf<IUnknown>, asUnknown.put_void()), S_OK);
    ComPtr<IKinds> back;
    ASSERT_EQ(asUnknown.QueryInterface(back), S_OK);
    same.Release();
    // Keep with null still hands back the counter kept before, so the total goes on to 7.
    EXPECT_EQ(back->Keep(nullptr, same.put()), S_OK);
    EXPECT_EQ(same->Increment(1, &total), S_OK);
    EXPECT_EQ(total, 7);
    EXPECT_EQ(proxy_->Ask(IidOf<INamed>, asUnknown.put_void()), E_NOINTERFACE);
    EXPECT_EQ(asUnknown, nullptr);
  }
  // After the test's pointers are gone, the exported counter stays alive in the table until it is
  // cleared.
  marshaller_.objects_.clear();
  EXPECT_TRUE(destroyed);
}

// Writes what it receives into a log that the test owns.
class CLogSink final : public platform::DispatchSink<CLogSink, _ITestEvents> {
 public:
  explicit CLogSink(std::vector<std::u16string>* log) : log_(log) {}
  HRESULT OnCounted(std::int32_t count, BSTR name) {
    // Only counts of one character, 0 to 9, log the name; any other count logs "?".
    log_->push_back(std::to_string(count).size() == 1 ? Text(name) : u"?");
    return S_OK;
  }
  HRESULT OnListed(IUnknown* object, SAFEARRAY* lines) {
    std::int32_t upper = -2;
    SafeArrayGetUBound(lines, 1, &upper);
    // Expects a one-element vector from index 0, whose upper bound is 0.
    log_->push_back(object != nullptr && upper == 0 ? u"listed" : u"?");
    return S_OK;
  }
  using SinkMap =
      platform::SinkMap<platform::SinkEntry<_ITestEvents::Counted, &CLogSink::OnCounted>,
                        platform::SinkEntry<_ITestEvents::Listed, &CLogSink::OnListed>>;

 private:
  std::vector<std::u16string>* log_;
};

// The sink is exported and imported back as an IDispatch proxy, so the connection point fires
// through the wire, and the object passed with Listed is exported along the way.
TEST_F(Loopback, EventsReachASinkThroughItsDispatchProxy) {
  std::vector<std::u16string> log;
  const auto sink = MakeObject<CLogSink>(&log);
  wire::ObjectReference reference;
  ASSERT_EQ(marshaller_.Export(sink->Identity(), IidOf<_ITestEvents>, reference), S_OK);
  ComPtr<IDispatch> remoteSink;
  ASSERT_EQ(marshaller_.Import(reference, IidOf<_ITestEvents>, remoteSink.put_void()), S_OK);

  const auto point = MakeObject<platform::ConnectionPoint>(IidOf<_ITestEvents>);
  std::uint32_t cookie = 0;
  ASSERT_EQ(point->Advise(remoteSink.get(), &cookie), S_OK);
  const UniqueBstr name(SysAllocString(u"Album"));
  EXPECT_EQ(point->Fire<_ITestEvents::Counted>(std::int32_t{3}, name.get()), S_OK);
  const platform::UniqueSafeArray lines(SafeArrayCreateVector(VT_BSTR, 0, 1));
  EXPECT_EQ(point->Fire<_ITestEvents::Listed>(object_->Identity(), lines.get()), S_OK);
  EXPECT_EQ(log, (std::vector<std::u16string>{u"Album", u"listed"}));
}

TEST_F(Loopback, AMethodNumberOutsideTheTableIsRefused) {
  const ComPtr<platform::IRemoteIdentity> identity = [&] {
    ComPtr<platform::IRemoteIdentity> found;
    EXPECT_EQ(proxy_.QueryInterface(found), S_OK);
    return found;
  }();
  std::vector<wire::Value> out;
  // Method 5 is outside the IKinds table, while method 0 exists but a lone int32 does not match
  // its parameters.
  EXPECT_EQ(identity->Remote().Call(5, {}, out), platform::RPC_S_PROCNUM_OUT_OF_RANGE_HRESULT);
  EXPECT_EQ(identity->Remote().Call(0, {wire::Value(std::int32_t{1})}, out), DISP_E_TYPEMISMATCH);
}

}  // namespace
