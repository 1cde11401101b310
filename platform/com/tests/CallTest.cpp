// Calls between processes: the test process and helper processes under one fresh root.

#include "platform/com/CallLayer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/base/Process.h"
#include "platform/com/Apartment.h"
#include "platform/com/DispatchSink.h"
#include "platform/com/Wire.h"
#include "platform/com/tests/ApartmentThread.h"
#include "platform/com/tests/TestInterfaces.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Posix.h"
#include "platform/kernel/Root.h"
#include "platform/kernel/Wait.h"
#include "platform/kernel/tests/Eventually.h"
#include "platform/kernel/tests/HelperProcess.h"
#include "platform/kernel/tests/OpenDescriptors.h"
#include "platform/kernel/tests/OtherUser.h"
#include "platform/kernel/tests/PeerLoad.h"

namespace {

using platform::ComPtr;
using platform::IidOf;
using platform::MakeObject;
using platform::testing::ApartmentThread;
using platform::testing::CThreadNotingCounter;
using platform::testing::HelperProcess;
using platform::testing::Notice;

HelperProcess StartHelper() { return HelperProcess(PLATFORM_COM_CALL_HELPER, {}); }

class CNoticedCounter final : public platform::ComObject<ICounter> {
 public:
  explicit CNoticedCounter(Notice* destroyed) : destroyed_(destroyed) {}
  ~CNoticedCounter() override {
    if (destroyed_ != nullptr) {
      destroyed_->Raise();
    }
  }
  HRESULT Increment(std::int32_t by, std::int32_t* total) override {
    *total = total_.fetch_add(by) + by;
    return S_OK;
  }

 private:
  Notice* destroyed_;
  std::atomic<std::int32_t> total_{0};
};

std::string Published(IUnknown* object, REFIID iid) {
  std::string text;
  EXPECT_EQ(platform::PublishReference(object, iid, text), S_OK);
  return text;
}

// A raw connection to the socket on which the calls of a published object come in, as any
// process of the root may open one.
platform::detail::UniqueFd ConnectToCallsOf(const std::string& published) {
  const std::string socketPath =
      (platform::PlatformRoot() / "com" / published.substr(0, published.find(' '))).string();
  platform::detail::UniqueFd raw(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socketPath.copy(address.sun_path, socketPath.size());
  EXPECT_EQ(connect(raw.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  return raw;
}

TEST(Calls, APassedOnProxyCallsTheImplementingProcessAfterThePasserHasGone) {
  HelperProcess implementer = StartHelper();
  const std::string counter = implementer.Command("publish-counter");
  ComPtr<ICounter> passedOn;
  ComPtr<IKinds> holder;
  {
    HelperProcess passer = StartHelper();
    const std::string holderText = passer.Command("publish-holder");
    ASSERT_EQ(passer.Command("take-counter " + counter), "0");
    ASSERT_EQ(passer.Command("keep-counter"), "0");
    ASSERT_EQ(passer.Command("increment 2"), "2");
    ASSERT_EQ(platform::UnmarshalReference(holderText, IidOf<IKinds>, holder.put_void()), S_OK);
    ASSERT_EQ(holder->Keep(nullptr, passedOn.put()), S_OK);
    ASSERT_NE(passedOn, nullptr);
  }
  // The passer is gone: its own object fails at once, the implementer's still answers.
  ComPtr<ICounter> again;
  EXPECT_EQ(holder->Keep(nullptr, again.put()), RPC_E_DISCONNECTED);
  EXPECT_EQ(again, nullptr);
  std::int32_t total = 0;
  EXPECT_EQ(passedOn->Increment(3, &total), S_OK);
  EXPECT_EQ(total, 5);
}

// Callers on several threads, one of them a single-threaded apartment, share one connection:
// whichever reads the socket hands each reply to its own caller.
TEST(Calls, CallersSharingAConnectionEachGetTheirOwnReplies) {
  HelperProcess server = StartHelper();
  const std::string holder = server.Command("publish-holder");
  ComPtr<IKinds> kinds;
  ASSERT_EQ(platform::UnmarshalReference(holder, IidOf<IKinds>, kinds.put_void()), S_OK);
  IStream* stream = nullptr;
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IidOf<IKinds>, kinds.get(), &stream), S_OK);
  const auto calls = [](IKinds& target, std::int32_t first) {
    for (std::int32_t number = first; number < first + 300; ++number) {
      std::int32_t back = 0;
      double real = 0;
      VARIANT_BOOL flag = VARIANT_FALSE;
      UniqueBstr text;
      const UniqueBstr sent(SysAllocString(u"x"));
      ASSERT_EQ(target.Echo(number, 1.5, VARIANT_TRUE, sent.get(), &back, &real, &flag, text.out()),
                S_FALSE);
      ASSERT_EQ(back, number + 1);
    }
  };
  std::vector<std::thread> threads;
  for (std::int32_t thread = 0; thread < 3; ++thread) {
    threads.emplace_back([&, thread] { calls(*kinds, thread * 1000); });
  }
  threads.emplace_back([&] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ComPtr<IKinds> own;
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(stream, IidOf<IKinds>, own.put_void()), S_OK);
    calls(*own, 5000);
    own = nullptr;
    CoUninitialize();
  });
  for (std::thread& thread : threads) {
    thread.join();
  }
}

// A reply far longer than a socket holds reaches its caller: the exporter sends it whole before
// it wakes the caller, so the caller's side must read it meanwhile.
TEST(Calls, AReplyLongerThanTheSocketHoldsReachesItsCaller) {
  HelperProcess server = StartHelper();
  const std::string holder = server.Command("publish-holder");
  ComPtr<IKinds> kinds;
  ASSERT_EQ(platform::UnmarshalReference(holder, IidOf<IKinds>, kinds.put_void()), S_OK);
  // 4 MiB each way.
  constexpr std::uint32_t kTexts = 64;
  const platform::UniqueSafeArray texts(SafeArrayCreateVector(VT_BSTR, 0, kTexts));
  const std::u16string longText(32 * 1024, u'x');
  for (std::int32_t at = 0; at < static_cast<std::int32_t>(kTexts); ++at) {
    const UniqueBstr text(
        SysAllocStringLen(longText.data(), static_cast<std::uint32_t>(longText.size())));
    ASSERT_EQ(SafeArrayPutElement(texts.get(), &at, text.get()), S_OK);
  }
  SAFEARRAY* received = nullptr;
  ASSERT_EQ(kinds->EchoArray(texts.get(), &received), S_OK);
  const platform::UniqueSafeArray back(received);
  std::int32_t upper = -1;
  ASSERT_EQ(SafeArrayGetUBound(back.get(), 1, &upper), S_OK);
  EXPECT_EQ(upper, static_cast<std::int32_t>(kTexts) - 1);
}

// Sends one message on a raw connection and reads the reply to it.
platform::wire::Message Exchange(int raw, const platform::wire::Message& request) {
  const std::vector<std::byte> frame = platform::wire::EncodeFrame(request);
  EXPECT_EQ(send(raw, frame.data(), frame.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(frame.size()));
  platform::wire::FrameReader frames;
  std::vector<std::byte> buffer(64 * 1024);
  for (;;) {
    if (std::optional<std::vector<std::byte>> body = frames.Next()) {
      return platform::wire::DecodeBody(*body).value_or(platform::wire::Message{});
    }
    const ssize_t received = recv(raw, buffer.data(), buffer.size(), 0);
    if (received <= 0) {
      return {};
    }
    frames.Append(std::span(buffer).first(static_cast<std::size_t>(received)));
  }
}

// An object passed back to its exporter over the connection its reference came by travels
// without a token: the exporter takes it only from a client that holds it there, and hands its
// objects to its client held for it at once.
TEST(Calls, AReferenceWithoutATokenIsTakenOnlyFromAClientThatHoldsIt) {
  using platform::wire::Message;
  using platform::wire::MessageKind;
  const auto kinds = MakeObject<CKinds>();
  const auto counter = MakeObject<CNoticedCounter>(nullptr);
  const std::string kindsText = Published(kinds->Identity(), IidOf<IKinds>);
  const std::string counterText = Published(counter->Identity(), IidOf<ICounter>);
  const auto numbers = [](const std::string& text) {
    std::istringstream words(text);
    std::string exporter;
    std::uint64_t object = 0;
    std::uint64_t token = 0;
    words >> exporter >> object >> token;
    return std::tuple(exporter, object, token);
  };
  const auto [exporter, kindsId, kindsToken] = numbers(kindsText);
  const auto [unused, counterId, counterToken] = numbers(counterText);
  const platform::detail::UniqueFd raw = ConnectToCallsOf(kindsText);
  Message request;
  request.kind = MessageKind::Hello;
  ASSERT_EQ(Exchange(raw.Get(), request).result, S_OK);
  request = {};
  request.kind = MessageKind::Claim;
  request.object = kindsId;
  request.token = kindsToken;
  ASSERT_EQ(Exchange(raw.Get(), request).result, S_OK);

  Message keep;
  keep.kind = MessageKind::Call;
  keep.object = kindsId;
  keep.iid = IidOf<IKinds>;
  keep.method = 3;  // Keep(ICounter*, ICounter**)
  keep.values = {platform::wire::ObjectReference{exporter, counterId, IidOf<ICounter>, 0}};
  EXPECT_EQ(Exchange(raw.Get(), keep).result, RPC_E_DISCONNECTED) << "the client holds no counter";
  EXPECT_EQ(kinds->kept, nullptr);

  request = {};
  request.kind = MessageKind::Claim;
  request.object = counterId;
  request.token = counterToken;
  ASSERT_EQ(Exchange(raw.Get(), request).result, S_OK);
  const Message kept = Exchange(raw.Get(), keep);
  ASSERT_EQ(kept.result, S_OK);
  EXPECT_EQ(kinds->kept.get(), static_cast<ICounter*>(counter.get()));
  ASSERT_EQ(kept.values.size(), 1u);
  const auto* same = std::get_if<platform::wire::ObjectReference>(&kept.values[0]);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->object, counterId);
  EXPECT_EQ(same->token, 0u) << "held for the client already";
}

TEST(Calls, AKilledServerFailsItsCallsAtOnce) {
  HelperProcess server = StartHelper();
  const std::string text = server.Command("publish-counter");
  ComPtr<ICounter> counter;
  ASSERT_EQ(platform::UnmarshalReference(text, IidOf<ICounter>, counter.put_void()), S_OK);
  std::int32_t total = 0;
  ASSERT_EQ(counter->Increment(1, &total), S_OK);
  server.Kill();
  EXPECT_EQ(counter->Increment(1, &total), RPC_E_DISCONNECTED);
  EXPECT_EQ(counter->Increment(1, &total), RPC_E_DISCONNECTED);
  ComPtr<ICounter> late;
  EXPECT_EQ(platform::UnmarshalReference(text, IidOf<ICounter>, late.put_void()),
            RPC_E_DISCONNECTED);
}

// The sockets of the processes that listen under the root whose names begin with the pid's.
std::vector<std::filesystem::path> SocketsOf(pid_t pid) {
  std::ostringstream prefix;
  prefix << std::hex << pid << '-';
  std::vector<std::filesystem::path> sockets;
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator(platform::PlatformRoot() / "com", ignored)) {
    if (entry.path().filename().string().starts_with(prefix.str())) {
      sockets.push_back(entry.path());
    }
  }
  return sockets;
}

TEST(Calls, AKilledExportersSocketGoesWhenTheNextProcessStartsToExport) {
  HelperProcess killed = StartHelper();
  ASSERT_NE(killed.Command("publish-counter"), "no answer");
  const pid_t pid = killed.Pid();
  ASSERT_EQ(SocketsOf(pid).size(), 1u);
  killed.Kill();
  ASSERT_EQ(SocketsOf(pid).size(), 1u) << "a killed process cannot take its socket away";

  HelperProcess next = StartHelper();
  ASSERT_NE(next.Command("publish-counter"), "no answer");
  EXPECT_TRUE(SocketsOf(pid).empty());
  EXPECT_EQ(SocketsOf(next.Pid()).size(), 1u);
}

TEST(Calls, ObjectsAreReleasedByTheLastProxyAndByAClientThatDies) {
  Notice released;
  Notice killed;
  const std::string releasedText =
      Published(MakeObject<CNoticedCounter>(&released)->Identity(), IidOf<ICounter>);
  const std::string killedText =
      Published(MakeObject<CNoticedCounter>(&killed)->Identity(), IidOf<ICounter>);
  HelperProcess first = StartHelper();
  HelperProcess second = StartHelper();
  ASSERT_EQ(first.Command("take-counter " + releasedText), "0");
  ASSERT_EQ(second.Command("take-counter " + killedText), "0");
  ASSERT_EQ(platform::RevokeReference(releasedText), S_OK);
  ASSERT_EQ(platform::RevokeReference(killedText), S_OK);
  EXPECT_EQ(first.Command("increment 4"), "4");
  EXPECT_FALSE(released.Raised());
  EXPECT_EQ(first.Command("drop"), "dropped");
  EXPECT_TRUE(released.WaitFor());
  EXPECT_FALSE(killed.Raised());
  second.Kill();
  EXPECT_TRUE(killed.WaitFor());
  EXPECT_EQ(platform::ExportedObjectCount(), 0u);
}

// A server serves clients that come and go for as long as it runs: each one's connection must
// close when that client goes, not when the next client comes.
TEST(Calls, AGoneClientsConnectionClosesWithoutWaitingForTheNextClient) {
  const auto counter = MakeObject<CNoticedCounter>(nullptr);
  const std::string text = Published(counter->Identity(), IidOf<ICounter>);
  HelperProcess client = StartHelper();
  const int before = platform::testing::OpenDescriptorCount();
  ASSERT_EQ(client.Command("take-counter " + text), "0");
  EXPECT_EQ(client.Command("increment 1"), "1");
  EXPECT_EQ(client.Command("drop"), "dropped");
  EXPECT_TRUE(platform::testing::Eventually([&] {
    return platform::testing::OpenDescriptorCount() == before;
  })) << platform::testing::OpenDescriptorCount()
      << " descriptors open, " << before << " before the client called";
}

// Counts the events it receives, and calls back into the source while it handles one.
class CCallbackSink final : public platform::DispatchSink<CCallbackSink, _ITestEvents> {
 public:
  HRESULT OnCounted(std::int32_t count, BSTR name) {
    std::int32_t fired = 0;
    const HRESULT hr = source->get_fired(&fired);
    const std::scoped_lock lock(mutex_);
    log_.push_back(std::to_string(count) + ":" + std::to_string(SysStringLen(name)) + ":" +
                   std::to_string(fired) + ":" + std::to_string(hr));
    threads_.push_back(platform::CurrentThreadId());
    return S_OK;
  }
  using SinkMap =
      platform::SinkMap<platform::SinkEntry<_ITestEvents::Counted, &CCallbackSink::OnCounted>>;
  std::vector<std::string> Log() {
    const std::scoped_lock lock(mutex_);
    return log_;
  }
  // The thread that handled each event.
  std::vector<std::uint32_t> Threads() {
    const std::scoped_lock lock(mutex_);
    return threads_;
  }

  ComPtr<ITestSource> source;

 private:
  std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<std::uint32_t> threads_;
};

TEST(Calls, AnEventReachesARemoteSinkThatCallsBackDuringIt) {
  HelperProcess server = StartHelper();
  ComPtr<ITestSource> source;
  ASSERT_EQ(platform::UnmarshalReference(server.Command("publish-source"), IidOf<ITestSource>,
                                         source.put_void()),
            S_OK);
  const auto sink = MakeObject<CCallbackSink>();
  sink->source = source;
  ASSERT_EQ(sink->DispEventAdvise(source.get()), S_OK);
  const UniqueBstr name(SysAllocString(u"Album"));
  EXPECT_EQ(source->FireCounted(3, name.get()), S_OK);
  EXPECT_EQ(source->FireCounted(4, name.get()), S_OK);
  EXPECT_EQ(sink->Log(), (std::vector<std::string>{"3:5:1:0", "4:5:2:0"}));
  EXPECT_EQ(sink->DispEventUnadvise(source.get()), S_OK);
  EXPECT_EQ(source->FireCounted(5, name.get()), S_OK);
  EXPECT_EQ(sink->Log().size(), 2u);
  sink->source.Release();
}

TEST(Calls, AnApartmentsObjectRunsOnItsThreadOnlyWhenThatThreadPumps) {
  const auto counter = MakeObject<CThreadNotingCounter>();
  std::string text;
  ApartmentThread apartment([&] { text = Published(counter->Identity(), IidOf<ICounter>); }, [] {});
  HelperProcess client = StartHelper();
  ASSERT_EQ(client.Command("take-counter " + text), "0");
  client.Send("increment 2");
  EXPECT_EQ(client.Answer(std::chrono::milliseconds(300)), "no answer");
  EXPECT_EQ(counter->ranOn.load(), 0u);
  apartment.Pump();
  EXPECT_EQ(client.Answer(), "2");
  EXPECT_EQ(counter->ranOn.load(), apartment.Id());
}

TEST(Calls, TheLastReleaseOfAnApartmentsObjectRunsOnItsThread) {
  Notice released;
  std::string text;
  ApartmentThread apartment(
      [&] {
        text = Published(MakeObject<CNoticedCounter>(&released)->Identity(), IidOf<ICounter>);
      },
      [] {});
  apartment.Pump();
  HelperProcess client = StartHelper();
  ASSERT_EQ(client.Command("take-counter " + text), "0");
  ASSERT_EQ(platform::RevokeReference(text), S_OK);
  EXPECT_FALSE(released.Raised());
  EXPECT_EQ(client.Command("drop"), "dropped");
  EXPECT_TRUE(released.WaitFor());
  EXPECT_EQ(released.Raiser(), apartment.Id());
}

TEST(Calls, AnEventReachesASinkInAnApartmentWhenItPumpsAndTheSinkCallsBackDuringIt) {
  HelperProcess server = StartHelper();
  const std::string sourceText = server.Command("publish-source");
  const auto sink = MakeObject<CCallbackSink>();
  const UniqueBstr name(SysAllocString(u"Album"));
  HRESULT firedHere = E_FAIL;
  ApartmentThread apartment(
      [&] {
        ASSERT_EQ(
            platform::UnmarshalReference(sourceText, IidOf<ITestSource>, sink->source.put_void()),
            S_OK);
        ASSERT_EQ(sink->DispEventAdvise(sink->source.get()), S_OK);
        // The event comes back into this thread while it waits for its own call.
        firedHere = sink->source->FireCounted(3, name.get());
      },
      [&] {
        EXPECT_EQ(sink->DispEventUnadvise(sink->source.get()), S_OK);
        sink->source.Release();
      });
  EXPECT_EQ(firedHere, S_OK);
  EXPECT_EQ(sink->Log(), (std::vector<std::string>{"3:5:1:0"}));
  server.Send("fire 4");
  EXPECT_EQ(server.Answer(std::chrono::milliseconds(300)), "no answer");
  EXPECT_EQ(sink->Log().size(), 1u);
  apartment.Pump();
  EXPECT_EQ(server.Answer(), "0");
  EXPECT_EQ(sink->Log(), (std::vector<std::string>{"3:5:1:0", "4:5:2:0"}));
  EXPECT_EQ(sink->Threads(), (std::vector<std::uint32_t>{apartment.Id(), apartment.Id()}));
}

TEST(Calls, AKilledServerEndsACallInProgressAtOnce) {
  for (const bool inApartment : {true, false}) {
    SCOPED_TRACE(inApartment ? "single-threaded caller" : "caller outside apartments");
    HelperProcess server = StartHelper();
    ComPtr<ICounter> stuck;
    ASSERT_EQ(platform::UnmarshalReference(server.Command("publish-stuck-counter"), IidOf<ICounter>,
                                           stuck.put_void()),
              S_OK);
    std::atomic<HRESULT> result{S_OK};
    std::thread caller([&] {
      if (inApartment) {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
      }
      std::int32_t total = 0;
      result.store(stuck->Increment(1, &total));
      if (inApartment) {
        CoUninitialize();
      }
    });
    EXPECT_EQ(server.Answer(), "entered");
    server.Kill();
    caller.join();
    EXPECT_EQ(result.load(), RPC_E_DISCONNECTED);
  }
}

TEST(Calls, ASinkOfAKilledProcessLeavesItsConnectionPoint) {
  const auto source = MakeObject<CTestSource>();
  HelperProcess client = StartHelper();
  ASSERT_EQ(client.Command("advise " + Published(source->Identity(), IidOf<ITestSource>)), "0");
  const UniqueBstr name(SysAllocString(u"x"));
  EXPECT_EQ(source->FireCounted(1, name.get()), S_OK);
  EXPECT_EQ(source->Connections(), 1u);
  client.Kill();
  EXPECT_EQ(source->FireCounted(2, name.get()), RPC_E_DISCONNECTED);
  EXPECT_EQ(source->Connections(), 0u);
  EXPECT_EQ(source->FireCounted(3, name.get()), S_OK);
}

TEST(Calls, AMalformedMessageClosesOnlyItsConnection) {
  const auto counter = MakeObject<CNoticedCounter>(nullptr);
  const std::string text = Published(counter->Identity(), IidOf<ICounter>);
  HelperProcess client = StartHelper();
  ASSERT_EQ(client.Command("take-counter " + text), "0");
  for (const std::vector<std::uint8_t>& garbage :
       {std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 1},
        std::vector<std::uint8_t>{3, 0, 0, 0, 99, 1, 2},
        std::vector<std::uint8_t>{2, 0, 0, 0, 2, 0}}) {
    const platform::detail::UniqueFd raw = ConnectToCallsOf(text);
    ASSERT_EQ(send(raw.Get(), garbage.data(), garbage.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(garbage.size()));
    // The layer closed it, unread bytes and all.
    char byte = 0;
    const ssize_t received = recv(raw.Get(), &byte, 1, 0);
    EXPECT_TRUE(received == 0 || (received < 0 && errno == ECONNRESET)) << received;
  }
  EXPECT_EQ(client.Command("increment 2"), "2");
}

// A peer that stops inside a frame, and then closes, holds up no one: the other connections are
// served while the frame waits for its rest, and the close ends only its own connection.
TEST(Calls, APeerThatClosesMidMessageHoldsUpNoOne) {
  const auto counter = MakeObject<CNoticedCounter>(nullptr);
  const std::string text = Published(counter->Identity(), IidOf<ICounter>);
  HelperProcess client = StartHelper();
  ASSERT_EQ(client.Command("take-counter " + text), "0");
  int expected = 0;
  for (const std::vector<std::uint8_t>& cut :
       {std::vector<std::uint8_t>{40}, std::vector<std::uint8_t>{40, 0, 0},
        std::vector<std::uint8_t>{40, 0, 0, 0}, std::vector<std::uint8_t>{40, 0, 0, 0, 1, 2, 3}}) {
    {
      const platform::detail::UniqueFd raw = ConnectToCallsOf(text);
      ASSERT_EQ(send(raw.Get(), cut.data(), cut.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(cut.size()));
      expected += 1;
      EXPECT_EQ(client.Command("increment 1"), std::to_string(expected));
    }
    expected += 1;
    EXPECT_EQ(client.Command("increment 1"), std::to_string(expected));
  }
}

// The socket of the exporter that published `text`.
std::filesystem::path SocketOf(const std::string& published) {
  return platform::PlatformRoot() / "com" / published.substr(0, published.find(' '));
}

// Sends the length of a frame and then up to `body` bytes of it, as long as the peer takes them
// within a moment each time.
void SendPartOfFrame(int socket, std::uint32_t length, std::size_t body) {
  std::vector<std::byte> bytes(sizeof length + body);
  std::memcpy(bytes.data(), &length, sizeof length);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t written =
        send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
      continue;
    }
    pollfd room{socket, POLLOUT, 0};
    if (written < 0 && errno != EAGAIN) {
      return;
    }
    if (poll(&room, 1, 200) != 1) {
      return;
    }
  }
}

// Twenty connections of one user that each send most of a frame as long as any may be: the
// exporter holds the bytes of one such frame for their user at a time, not of all twenty, and
// another user's calls go on meanwhile.
TEST(Calls, LongFramesSentInPartHoldTheBytesOfOneFrameForTheirUser) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to run helpers under another user";
  }
  chmod(platform::PlatformRoot().c_str(), 0755);
  HelperProcess exporter = StartHelper();
  const std::string counter = exporter.Command("publish-counter");
  ASSERT_EQ(exporter.Command("become 65533"), "became");
  HelperProcess client = StartHelper();
  ASSERT_EQ(client.Command("become 65533"), "became");
  ASSERT_EQ(client.Command("take-counter " + counter), "0");
  const auto resident = [&exporter] {
    return platform::testing::ResidentBytes(exporter.Pid()).value_or(0);
  };
  const std::size_t before = resident();
  std::vector<platform::detail::UniqueFd> senders;
  std::size_t afterOne = 0;
  for (int sender = 0; sender < 20; ++sender) {
    senders.push_back(ConnectToCallsOf(counter));
    SendPartOfFrame(senders.back().Get(), platform::wire::kMaxBodyLength,
                    platform::wire::kMaxBodyLength - 1);
    afterOne = sender == 0 ? resident() : afterOne;
  }
  EXPECT_EQ(client.Command("increment 1"), "1");
  const std::size_t afterAll = resident();
  ASSERT_GT(afterOne, before);
  // The sanitizers' shadow memory grows with what the exporter holds: compared with one frame.
  EXPECT_LT(afterAll - before, 2 * (afterOne - before))
      << "one frame sent in part " << (afterOne - before) / 1024 / 1024 << " MiB, twenty "
      << (afterAll - before) / 1024 / 1024 << " MiB";
  senders.clear();
  EXPECT_EQ(client.Command("increment 1"), "2");
}

// A crowd of connections that say nothing costs the exporter no thread each; after a shortage
// of descriptors it accepts again instead of never more.
TEST(Calls, ACrowdOfIdleConnectionsCostsNoThreadsAndAShortageEndsNoAccepting) {
  const auto counter = MakeObject<CNoticedCounter>(nullptr);
  HelperProcess exporter = StartHelper();
  const std::string text = exporter.Command("publish-counter");
  HelperProcess client = StartHelper();
  ASSERT_EQ(client.Command("take-counter " + text), "0");
  const struct {
    std::size_t descriptors;
    bool shortage;  // the crowd takes every descriptor the exporter may have
  } kCases[] = {{512, false}, {64, true}};
  // The exporter's own threads and its workers, far fewer than the crowd's connections.
  constexpr std::size_t kFewThreads = 16;
  int expected = 0;
  for (const auto& crowded : kCases) {
    // The last crowd's references are given back on workers, a burst of them that end as they
    // finish; the count is of what this crowd costs.
    ASSERT_TRUE(platform::testing::Eventually([&] {
      return platform::testing::ThreadCount(exporter.Pid()).value_or(0) < kFewThreads;
    })) << "the workers of the last crowd's ends stay";
    ASSERT_TRUE(platform::testing::LimitDescriptors(exporter.Pid(), crowded.descriptors));
    std::vector<platform::detail::UniqueFd> crowd =
        platform::testing::IdleConnections(SocketOf(text), SOCK_STREAM, 300);
    ASSERT_GE(crowd.size(), 100u) << crowded.descriptors;
    if (!crowded.shortage) {
      EXPECT_EQ(client.Command("increment 1"), std::to_string(++expected));
    }
    const std::optional<std::size_t> threads = platform::testing::ThreadCount(exporter.Pid());
    ASSERT_TRUE(threads);
    EXPECT_LT(*threads, kFewThreads) << crowded.descriptors;
    // The sanitizers need descriptors of their own for what the exporter does next.
    ASSERT_TRUE(platform::testing::LimitDescriptors(exporter.Pid(), 1024));
    crowd.clear();
    ASSERT_TRUE(platform::testing::ThreadCount(exporter.Pid())) << "the exporter has gone";
    HelperProcess next = StartHelper();
    EXPECT_EQ(next.Command("take-counter " + text), "0") << crowded.descriptors;
  }
}

// A server answers its own user and root; a server that runs as root answers another user only
// once it has called a process of that user, whose callbacks it then expects.
TEST(Calls, AServerAnswersItsOwnUserRootAndTheUsersItHasCalled) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to run a helper under another user";
  }
  // The helper of the other user must reach the root's socket folder.
  chmod(platform::PlatformRoot().c_str(), 0755);
  const auto counter = MakeObject<CNoticedCounter>(nullptr);
  const std::string text = Published(counter->Identity(), IidOf<ICounter>);
  HelperProcess other = StartHelper();
  HelperProcess server = StartHelper();
  const std::string serverCounter = server.Command("publish-counter");
  ASSERT_EQ(other.Command("become 65534"), "became");
  EXPECT_EQ(other.Command("take-counter " + text), "80070005");
  ASSERT_EQ(server.Command("become 65533"), "became");
  EXPECT_EQ(other.Command("take-counter " + serverCounter), "80070005");

  const std::string otherCounter = other.Command("publish-counter");
  ComPtr<ICounter> calledCounter;
  ASSERT_EQ(platform::UnmarshalReference(otherCounter, IidOf<ICounter>, calledCounter.put_void()),
            S_OK);
  std::int32_t total = 0;
  ASSERT_EQ(calledCounter->Increment(2, &total), S_OK);
  EXPECT_EQ(other.Command("take-counter " + text), "0");
  EXPECT_EQ(other.Command("increment 1"), "1");
}

// A request names the event its caller waits on, which the exporter sets once the reply is out:
// in the caller's own account's table, so a caller of another user names no object of root's for
// an exporter that runs as root to set.
TEST(Calls, TheEventACallerNamesIsSetInItsOwnAccountsTableOnly) {
  using platform::wire::Message;
  using platform::wire::MessageKind;
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to call as another user";
  }
  chmod(platform::PlatformRoot().c_str(), 0755);
  const auto counter = MakeObject<CNoticedCounter>(nullptr);
  const std::string text = Published(counter->Identity(), IidOf<ICounter>);
  // This process answers the other user once it has called a process of that user.
  HelperProcess other = StartHelper();
  ASSERT_EQ(other.Command("become 65533"), "became");
  ComPtr<ICounter> called;
  ASSERT_EQ(platform::UnmarshalReference(other.Command("publish-counter"), IidOf<ICounter>,
                                         called.put_void()),
            S_OK);
  std::int32_t total = 0;
  ASSERT_EQ(called->Increment(1, &total), S_OK);

  const platform::Event rootsEvent =
      platform::Event::Create(platform::EventReset::Manual, false).handle;
  const platform::ObjectRef named = rootsEvent.Ref();
  const int answer = platform::testing::AsUser(65533, [&text, named] {
    const platform::detail::UniqueFd raw = ConnectToCallsOf(text);
    Message hello;
    hello.kind = MessageKind::Hello;
    hello.callId = 1;
    hello.wakeSlot = named.slot;
    hello.wakeGeneration = named.generation;
    return Exchange(raw.Get(), hello).result == S_OK ? 0 : 1;
  });
  EXPECT_EQ(answer, 0) << "the other user is answered";
  EXPECT_FALSE(platform::WaitForObject(named, platform::Timeout(0)).Signalled(0));
}

}  // namespace
