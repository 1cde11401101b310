/*
 * Checks the component object layer. It covers reference counting that destroys an object on its
 * last release, and QueryInterface over an object's interfaces and their bases, all of which lead
 * to one identity. It also covers how ComPtr keeps the count through copies, moves and out
 * parameters, the class factory, and the method tables that interface declarations produce at
 * compile time. The last two tests show a forwarder that picks a method by its declaration row and
 * calls the target through that row's member pointer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Object.h"
#include "platform/com/tests/TestInterfaces.h"

namespace {

using platform::ComPtr;
using platform::IidOf;
using platform::MakeObject;

// A raw object starts at zero references, so the first AddRef answers 1, and only the Release that
// brings the count back to 0 runs the destructor that sets the flag.
TEST(ComObject, LastReleaseDestroysTheObject) {
  bool destroyed = false;
  auto* raw = new CCounter(&destroyed);
  EXPECT_EQ(raw->AddRef(), 1u);
  EXPECT_EQ(raw->AddRef(), 2u);
  EXPECT_EQ(raw->Release(), 1u);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(raw->Release(), 0u);
  EXPECT_TRUE(destroyed);
}

TEST(ComObject, AnswersItsInterfacesAndTheirBasesWithAReference) {
  const ComPtr<CCounter> object = MakeObject<CCounter>();
  // IUnknown and IDispatch are not listed by CCounter itself; they are the bases of ICounter and
  // INamed, and each must still be answered.
  for (const IID& iid : {IidOf<IUnknown>, IidOf<ICounter>, IidOf<INamed>, IidOf<IDispatch>}) {
    void* found = nullptr;
    ASSERT_EQ(object->QueryInterface(iid, &found), S_OK) << platform::FormatGuid(iid).size();
    EXPECT_NE(found, nullptr);
    // The count is 2: the ComPtr's reference plus the one QueryInterface added. Reading it through
    // the identity shows that every interface shares one count.
    EXPECT_EQ(ReferenceCount(object->Identity()), 2u);
    // Because the count is shared, releasing through the identity gives back the reference
    // QueryInterface added through another interface, so each round starts again at 1.
    static_cast<IUnknown*>(object->Identity())->Release();
  }
  // The out pointer is preset to a non-null value so the next check proves that a failed query
  // clears it.
  void* missing = &missing;
  EXPECT_EQ(object->QueryInterface(IidOf<_ITestEvents>, &missing), E_NOINTERFACE);
  EXPECT_EQ(missing, nullptr);
  // A null out pointer fails with E_POINTER; the count check below shows that it added no
  // reference.
  EXPECT_EQ(object->QueryInterface(IidOf<ICounter>, nullptr), E_POINTER);
  EXPECT_EQ(ReferenceCount(object->Identity()), 1u);
}

TEST(ComObject, EveryInterfaceLeadsToOneIdentity) {
  const ComPtr<CCounter> object = MakeObject<CCounter>();
  ComPtr<ICounter> counter;
  ComPtr<INamed> named;
  ASSERT_EQ(object.QueryInterface(counter), S_OK);
  ASSERT_EQ(counter.QueryInterface(named), S_OK);
  // ICounter and INamed are separate subobjects with different addresses, so IsSameObject has to
  // compare identities rather than raw pointers.
  EXPECT_NE(static_cast<void*>(counter.get()), static_cast<void*>(named.get()));
  EXPECT_TRUE(platform::IsSameObject(counter.get(), named.get()));
  // A newly made object has its own identity, which never matches this one.
  EXPECT_FALSE(platform::IsSameObject(counter.get(), MakeObject<CCounter>()->Identity()));
  ComPtr<ICounter> back;
  ASSERT_EQ(named.QueryInterface(back), S_OK);
  // Querying back from INamed must give exactly the ICounter pointer obtained first.
  EXPECT_EQ(back, counter);
}

TEST(ComPtr, CopiesMovesAndOutParametersKeepTheCount) {
  bool destroyed = false;
  ComPtr<CCounter> first = MakeObject<CCounter>(&destroyed);
  IUnknown* identity = first->Identity();
  {
    const ComPtr<CCounter> copy = first;
    EXPECT_EQ(ReferenceCount(identity), 2u);
    const ComPtr<CCounter> moved = std::move(first);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(ReferenceCount(identity), 2u);
    ComPtr<ICounter> slot;
    // put_void hands QueryInterface the slot's own storage, so the reference it adds belongs to
    // `slot`: the count goes from 2 to 3.
    ASSERT_EQ(moved->QueryInterface(IidOf<ICounter>, slot.put_void()), S_OK);
    EXPECT_EQ(ReferenceCount(identity), 3u);
    ICounter* handedOut = nullptr;
    // CopyTo adds a reference for the caller, who then owns `handedOut`: 3 becomes 4.
    ASSERT_EQ(slot.CopyTo(&handedOut), S_OK);
    EXPECT_EQ(ReferenceCount(identity), 4u);
    slot.Attach(handedOut);  // the previous reference of `slot` is given back
    EXPECT_EQ(ReferenceCount(identity), 3u);
    slot.Release();
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(ReferenceCount(identity), 2u);
  }
  // `copy` and `moved` were the last two holders; both end with the block, and the final release
  // destroys the object.
  EXPECT_TRUE(destroyed);
}

TEST(ClassFactory, CreatesInstancesAndRefusesAggregation) {
  const ComPtr<platform::ClassFactory<CCounter>> factory =
      MakeObject<platform::ClassFactory<CCounter>>();
  ComPtr<ICounter> counter;
  // The new instance is held only by `counter`, so the factory keeps no reference of its own, as
  // the check on count 1 shows.
  ASSERT_EQ(factory->CreateInstance(nullptr, IidOf<ICounter>, counter.put_void()), S_OK);
  std::int32_t total = 0;
  EXPECT_EQ(counter->Increment(3, &total), S_OK);
  EXPECT_EQ(total, 3);
  EXPECT_EQ(ReferenceCount(counter.get()), 1u);

  void* object = &object;
  // A non-null outer object asks for aggregation, which is refused; the out pointer is cleared as
  // well.
  EXPECT_EQ(factory->CreateInstance(counter.get(), IidOf<ICounter>, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IidOf<_ITestEvents>, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

TEST(InterfaceDeclaration, NamesAndNumbersMethodsAfterTheirBases) {
  // Index counts across the base chain: IDispatch's Invoke is 0, so INamed's get_name is 1 and
  // put_name is 2.
  constexpr const platform::MethodInfo& invoke = platform::MethodOf<&IDispatch::Invoke>;
  constexpr const platform::MethodInfo& putName = platform::MethodOf<&INamed::put_name>;
  static_assert(invoke.index == 0 && putName.index == 2);
  // Each member pointer gets its own MethodInfo object, even for methods of the same interface.
  EXPECT_NE(&platform::MethodOf<&INamed::get_name>, &putName);
  EXPECT_EQ(putName.interfaceName, "INamed");
  EXPECT_EQ(putName.methodName, "put_name");

  using platform::ArgumentKind;
  using platform::Direction;
  using IncrementRow = platform::Method<&ICounter::Increment, "Increment">;
  // Parameters are classified by type: Increment's `by` is an int32 in, and its `int32*` total
  // becomes an int32 out.
  static_assert(IncrementRow::arguments.size() == 2);
  static_assert(IncrementRow::arguments[0].kind == ArgumentKind::Int32 &&
                IncrementRow::arguments[0].direction == Direction::In);
  static_assert(IncrementRow::arguments[1].kind == ArgumentKind::Int32 &&
                IncrementRow::arguments[1].direction == Direction::Out);
  using InvokeRow = platform::Method<&IDispatch::Invoke, "Invoke">;
  // Invoke's REFIID is a Guid, its DISPPARAMS* carries the dispatch arguments, and its VARIANT*
  // result is an out.
  static_assert(InvokeRow::arguments[1].kind == ArgumentKind::Guid);
  static_assert(InvokeRow::arguments[4].kind == ArgumentKind::DispatchArguments);
  static_assert(InvokeRow::arguments[5].kind == ArgumentKind::Variant &&
                InvokeRow::arguments[5].direction == Direction::Out);
}

// What a generated proxy looks like: each override forwards by member pointer, which must be
// in the declaration; the far side (here: the object itself) is called through the table row.
class CCounterProxy final : public platform::ComObject<ICounter> {
 public:
  explicit CCounterProxy(ComPtr<ICounter> target) : target_(std::move(target)) {}
  HRESULT Increment(std::int32_t by, std::int32_t* total) override {
    return Forward<&ICounter::Increment>(by, total);
  }
  // The MethodOf index of each call that went through Forward, in call order.
  std::vector<std::size_t> forwarded;

 private:
  // Records the method's index, finds its row in ICounter's own method list, and calls the target
  // through that row's member pointer with the arguments unchanged.
  template <auto Method, class... Args>
  HRESULT Forward(Args... arguments) {
    forwarded.push_back(platform::MethodOf<Method>.index);
    using Row = platform::MethodAt<ICounter, platform::MethodOf<Method>.row>;
    return (target_.get()->*Row::pointer)(arguments...);
  }
  ComPtr<ICounter> target_;
};

TEST(InterfaceDeclaration, DrivesForwardersAndStubsByTableIndex) {
  const auto target = MakeObject<CCounter>();
  ComPtr<ICounter> counter;
  ASSERT_EQ(target.QueryInterface(counter), S_OK);
  const auto proxy = MakeObject<CCounterProxy>(counter);
  std::int32_t total = 0;
  ASSERT_EQ(proxy->Increment(5, &total), S_OK);
  ASSERT_EQ(proxy->Increment(2, &total), S_OK);
  // The target's total accumulates across both calls: 5 + 2 = 7.
  EXPECT_EQ(total, 7);
  // Both calls record index 0, since Increment is ICounter's first method and IUnknown adds no
  // rows.
  EXPECT_EQ(proxy->forwarded, (std::vector<std::size_t>{0, 0}));
  // A stub reaches a derived interface's own method by its row, after the base's rows.
  using GetName = platform::MethodAt<INamed, 0>;
  static_assert(platform::MethodOf<GetName::pointer>.index == 1 &&
                platform::MethodOf<GetName::pointer>.row == 0);
  ComPtr<INamed> named;
  ASSERT_EQ(target.QueryInterface(named), S_OK);
  // UniqueBstr owns the string that get_name allocates; out() exposes its slot for the call to
  // fill.
  UniqueBstr name;
  ASSERT_EQ((named.get()->*GetName::pointer)(name.out()), S_OK);
  EXPECT_EQ(std::u16string(name.get()), u"counter");
}

}  // namespace
