// Round trips of component calls to another process: a call with a BSTR (to an object on the
// layer's threads and to one in a single-threaded apartment), a call that passes an interface
// pointer, and an event fired to a sink in the other process (on the layer's threads and in a
// single-threaded apartment that pumps). Prints the median and the 99th percentile of each, and
// each median beside the same run's bare round trip of two kernel wakes between two processes
// (an event set there, an event set back), measured before and after the calls.

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/CallLayer.h"
#include "platform/com/tests/TestInterfaces.h"
#include "platform/ipc/SharedSection.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Wait.h"
#include "platform/kernel/tests/HelperProcess.h"

namespace {

using platform::ComPtr;
using platform::IidOf;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5000;

// The median of `step`'s times in microseconds, printed with the 99th percentile and, when a
// baseline is given, as a multiple of it.
template <class Step>
double Measure(const char* what, Step step, double baseline = 0) {
  // Connections made, caches warm.
  for (int i = 0; i < 200; ++i) {
    step();
  }
  std::vector<double> micros;
  micros.reserve(kRounds);
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    step();
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  const double median = micros[micros.size() / 2];
  std::printf("%-44s median %8.1f us   p99 %8.1f us", what, median,
              micros[micros.size() * 99 / 100]);
  if (baseline > 0) {
    std::printf("   %5.2fx two wakes", median / baseline);
  }
  std::printf("\n");
  return median;
}

// Two kernel wakes between two processes, bare: an event set for a helper that waits on it and
// sets another back.
class TwoWakes {
 public:
  TwoWakes()
      : wake_(platform::Event::Create(platform::EventReset::Auto, false, u"BenchWake").handle),
        done_(platform::Event::Create(platform::EventReset::Auto, false, u"BenchDone").handle),
        times_(platform::SharedSection::Create(u"BenchTimes", 16).handle) {
    far_.Command("event BenchWake auto reset");
    far_.Command("event BenchDone auto reset");
    far_.Command("section BenchTimes 16");
  }
  double Measure(const char* what) {
    far_.Send("echo 0 1 2 " + std::to_string(kRounds + 200));
    const double median = ::Measure(what, [this] {
      wake_.Set();
      platform::WaitForObject(done_.Ref(), platform::kInfinite);
    });
    far_.Answer();
    return median;
  }

 private:
  platform::testing::HelperProcess far_;
  platform::Event wake_;
  platform::Event done_;
  platform::SharedSection times_;
};

}  // namespace

int main() {
  std::string pattern = (std::filesystem::temp_directory_path() / "platform-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    return 1;
  }
  setenv("PLATFORM_ROOT", pattern.c_str(), 1);
  static_cast<void>(kTestCallsRegistered && kTestSourceRegistered);
  {
    platform::testing::HelperProcess server(PLATFORM_COM_CALL_HELPER, {});
    ComPtr<IKinds> kinds;
    ComPtr<IKinds> apartmentKinds;
    if (FAILED(platform::UnmarshalReference(server.Command("publish-holder"), IidOf<IKinds>,
                                            kinds.put_void())) ||
        FAILED(platform::UnmarshalReference(server.Command("publish-holder-in-apartment"),
                                            IidOf<IKinds>, apartmentKinds.put_void()))) {
      return 1;
    }
    const UniqueBstr name(SysAllocString(u"All Music \\ Road Trip"));
    const auto echo = [&name](IKinds& target) {
      std::int32_t number = 0;
      double real = 0;
      VARIANT_BOOL flag = VARIANT_FALSE;
      UniqueBstr text;
      target.Echo(1, 2.0, VARIANT_TRUE, name.get(), &number, &real, &flag, text.out());
    };
    TwoWakes bare;
    const double before = bare.Measure("two kernel wakes, bare (before the calls)");
    const double after = bare.Measure("two kernel wakes, bare (after them)");
    const double wakes = (before + after) / 2;
    Measure(
        "call with a BSTR in and out", [&] { echo(*kinds); }, wakes);
    Measure(
        "BSTR call into a single-threaded apartment", [&] { echo(*apartmentKinds); }, wakes);
    const auto counter = platform::MakeObject<CCounter>();
    Measure(
        "call passing an interface pointer in and out",
        [&] {
          ComPtr<ICounter> same;
          kinds->Keep(counter.get(), same.put());
        },
        wakes);

    const auto source = platform::MakeObject<CTestSource>();
    std::string text;
    platform::PublishReference(source->Identity(), IidOf<ITestSource>, text);
    if (server.Command("advise " + text) != "0") {
      return 1;
    }
    Measure(
        "event fired to a sink in another process", [&] { source->FireCounted(1, name.get()); },
        wakes);
    const auto apartmentSource = platform::MakeObject<CTestSource>();
    platform::PublishReference(apartmentSource->Identity(), IidOf<ITestSource>, text);
    if (server.Command("advise-in-apartment " + text) != "0") {
      return 1;
    }
    Measure(
        "event to a single-threaded apartment's sink",
        [&] { apartmentSource->FireCounted(1, name.get()); }, wakes);
  }
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  return 0;
}
