/*
 * Tests apartments, each on a thread of its own. They cover how entries to an apartment are
 * counted and refused, how ApartmentScope leaves only what it entered, how a stream carries an
 * interface between threads, and how process call security is fixed once. A call into a
 * single-threaded apartment reaches the object only when that apartment's ApartmentThread pumps. A
 * proxy into an apartment that has ended fails without running the object.
 */
#include "platform/com/Apartment.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/com/tests/ApartmentThread.h"
#include "platform/com/tests/TestInterfaces.h"

namespace {

// Only its address is used: it serves as a non-null descriptor, which the first
// CoInitializeSecurity call is expected to refuse.
int g_nSecurityDescriptor = 0;

using platform::ComPtr;
using platform::IidOf;
using platform::MakeObject;
using platform::testing::ApartmentThread;
using platform::testing::CThreadNotingCounter;

TEST(Apartment, InitialisationCountsPerThreadAndKeepsItsKind) {
  std::thread([] {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // The refused multithreaded entry added no count. After two entries, this first leave still
    // keeps the thread single-threaded, so the next multithreaded request is refused too.
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    // Left: the thread may enter the other kind now.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
    // At a count of 0 an extra leave changes nothing, and the next entry still succeeds with S_OK.
    CoUninitialize();  // one too many is harmless
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  }).join();
}

// A scope leaves the apartment it entered and no other: a refused entry leaves the thread in the
// apartment it was in before.
TEST(Apartment, AScopeLeavesOnlyTheApartmentItEntered) {
  std::thread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    {
      // The scope's entry is refused with RPC_E_CHANGED_MODE, so its end must not leave the
      // apartment the thread entered just above.
      const platform::ApartmentScope refused;
      EXPECT_EQ(refused.Result(), RPC_E_CHANGED_MODE);
    }
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE) << "still entered";
    // These two leaves match the entry at the top and the counted entry just above, bringing the
    // thread out of every apartment.
    CoUninitialize();
    CoUninitialize();
    {
      const platform::ApartmentScope entered;
      EXPECT_EQ(entered.Result(), S_OK);
      EXPECT_NE(platform::CurrentApartmentDispatcher(), nullptr);
      {
        const platform::ApartmentScope again;
        EXPECT_EQ(again.Result(), S_FALSE);
      }
      EXPECT_NE(platform::CurrentApartmentDispatcher(), nullptr) << "counted, not left";
    }
    EXPECT_EQ(platform::CurrentApartmentDispatcher(), nullptr);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << "left";
    CoUninitialize();
  }).join();
}

TEST(Apartment, AStreamCarriesOneInterfaceToAnotherThread) {
  bool destroyed = false;
  IStream* stream = nullptr;
  ICounter* original = nullptr;
  {
    const auto counter = platform::MakeObject<CCounter>(&destroyed);
    original = counter.get();
    // The stream holds a reference of its own, so the counter outlives this block. An interface
    // the object does not give yields E_NOINTERFACE and no stream.
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IidOf<ICounter>, counter->Identity(), &stream),
              S_OK);
    IStream* refused = nullptr;
    EXPECT_EQ(
        CoMarshalInterThreadInterfaceInStream(IidOf<_ITestEvents>, counter->Identity(), &refused),
        E_NOINTERFACE);
    EXPECT_EQ(refused, nullptr);
  }
  EXPECT_FALSE(destroyed);  // the stream holds the object
  std::thread([&] {
    ComPtr<ICounter> counter;
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(stream, IidOf<ICounter>, counter.put_void()), S_OK);
    EXPECT_EQ(counter.get(), original);  // outside apartments, the object itself travels
    std::int32_t total = 0;
    EXPECT_EQ(counter->Increment(2, &total), S_OK);
    EXPECT_EQ(total, 2);
  }).join();
  // CoGetInterfaceAndReleaseStream dropped the stream's reference and the thread's ComPtr dropped
  // its own, so the counter is gone.
  EXPECT_TRUE(destroyed);
}

// A set-up for an apartment's thread: it marshals `object` out of the apartment into `stream`.
std::function<void()> MarshalsInto(IUnknown* object, const IID& iid, IStream*& stream) {
  return [object, iid, &stream] {
    EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(iid, object, &stream), S_OK);
  };
}

// The kinds of thread that take an object of a single-threaded apartment out of a stream.
enum class Taker { OutsideApartments, MultiThreaded, SingleThreaded };

TEST(Apartment, AStreamedObjectOfASingleThreadedApartmentRunsOnItsThreadWhenThatThreadPumps) {
  for (const Taker taker :
       {Taker::OutsideApartments, Taker::MultiThreaded, Taker::SingleThreaded}) {
    // Each kind of caller thread gets a fresh counter and a fresh home thread; the trace number
    // shows which round failed.
    SCOPED_TRACE(static_cast<int>(taker));
    const auto counter = MakeObject<CThreadNotingCounter>();
    IStream* stream = nullptr;
    ApartmentThread home(MarshalsInto(counter->Identity(), IidOf<ICounter>, stream), [] {});
    // E_FAIL marks a call that has not returned yet, since Increment is expected to give S_OK.
    std::atomic<HRESULT> result{E_FAIL};  // until the call returns
    std::atomic<std::int32_t> total{0};
    std::thread caller([&] {
      if (taker != Taker::OutsideApartments) {
        EXPECT_EQ(CoInitializeEx(nullptr, taker == Taker::SingleThreaded ? COINIT_APARTMENTTHREADED
                                                                         : COINIT_MULTITHREADED),
                  S_OK);
      }
      ComPtr<ICounter> proxy;
      EXPECT_EQ(CoGetInterfaceAndReleaseStream(stream, IidOf<ICounter>, proxy.put_void()), S_OK);
      std::int32_t answer = 0;
      result.store(proxy->Increment(4, &answer));
      total.store(answer);
      proxy.Release();
      if (taker != Taker::OutsideApartments) {
        CoUninitialize();
      }
    });
    // The call waits for the apartment's thread to pump.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // After the pause the call is still pending and the counter untouched, because the home thread
    // has not pumped.
    EXPECT_EQ(result.load(), E_FAIL);
    EXPECT_EQ(counter->ranOn.load(), 0u);
    // Pumping lets the home thread run the queued Increment. Only then can the caller return and
    // ranOn match home.Id().
    home.Pump();
    caller.join();
    EXPECT_EQ(result.load(), S_OK);
    EXPECT_EQ(total.load(), 4);
    EXPECT_EQ(counter->ranOn.load(), home.Id());
  }
}

TEST(Apartment, AnInterfacePassedIntoAnotherApartmentComesBackAsItself) {
  const auto holder = MakeObject<CKinds>();
  IStream* stream = nullptr;
  ApartmentThread home(MarshalsInto(holder->Identity(), IidOf<IKinds>, stream),
                       [&] { holder->kept.Release(); });
  home.Pump();
  std::thread([&] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    {
      ComPtr<IKinds> kinds;
      ASSERT_EQ(CoGetInterfaceAndReleaseStream(stream, IidOf<IKinds>, kinds.put_void()), S_OK);
      const auto counter = MakeObject<CThreadNotingCounter>();
      ComPtr<ICounter> same;
      // The counter goes into the holder's apartment and comes back. Back in its own apartment it
      // is the very pointer passed in, while the holder keeps a proxy.
      ASSERT_EQ(kinds->Keep(counter.get(), same.put()), S_OK);
      EXPECT_EQ(same.get(), static_cast<ICounter*>(counter.get()));
      // The holder's apartment keeps a proxy: the counter belongs to this thread's apartment.
      EXPECT_NE(holder->kept.get(), static_cast<ICounter*>(counter.get()));
    }
    CoUninitialize();
  }).join();
}

TEST(Apartment, ACallIntoAnApartmentThatHasEndedFailsAtOnce) {
  const auto counter = MakeObject<CThreadNotingCounter>();
  IStream* stream = nullptr;
  {
    // The home thread ends with this scope, before the stream is taken, so the proxy below points
    // into an apartment that no longer runs.
    ApartmentThread home(MarshalsInto(counter->Identity(), IidOf<ICounter>, stream), [] {});
  }
  ComPtr<ICounter> proxy;
  ASSERT_EQ(CoGetInterfaceAndReleaseStream(stream, IidOf<ICounter>, proxy.put_void()), S_OK);
  std::int32_t total = 0;
  // The call fails at once with RPC_E_DISCONNECTED instead of waiting for a pump, and the counter
  // never runs.
  EXPECT_EQ(proxy->Increment(1, &total), RPC_E_DISCONNECTED);
  EXPECT_EQ(counter->ranOn.load(), 0u);
}

TEST(Apartment, TheProcessCallSecurityIsSetOnceAndKept) {
  // A non-null descriptor with -1 services is refused, and the refusal fixes no security, as the
  // next check shows.
  EXPECT_EQ(
      CoInitializeSecurity(&g_nSecurityDescriptor, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE,
                           RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr),
      E_INVALIDARG);
  EXPECT_FALSE(platform::ProcessSecurity());
  ASSERT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE,
                                 RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr),
            S_OK);
  // Once security is set, further calls get RPC_E_TOO_LATE and the first levels stay, whatever
  // these arguments ask for.
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT,
                                 RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr),
            RPC_E_TOO_LATE);
  const auto security = platform::ProcessSecurity();
  ASSERT_TRUE(security);
  EXPECT_EQ(security->authenticationLevel, RPC_C_AUTHN_LEVEL_NONE);
  EXPECT_EQ(security->impersonationLevel, RPC_C_IMP_LEVEL_IMPERSONATE);
}

}  // namespace
