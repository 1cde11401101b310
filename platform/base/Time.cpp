/*
 * Reads the local wall clock and a monotonic clock that runs at a process-wide speed factor. The
 * factor is read from the environment on the first call that needs it, then kept in an atomic that
 * SetTimeScale replaces only with positive values. TickCount multiplies real milliseconds by the
 * factor. RealDuration divides a span of the layer's clock by it to get a real wait, and
 * LayerDurationUntil multiplies real remaining time by it, so the conversions mirror each other.
 */
#include "platform/base/Time.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace platform {
namespace {

double ScaleFromEnvironment() noexcept {
  const char* text = std::getenv("PLATFORM_TIME_SCALE");
  if (text == nullptr) {
    return 1.0;
  }
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // Text that is not wholly a number, or is zero or negative, gives 1: for "2x", strtod stops at
  // 'x', so *end is not zero; for "0", value > 0 fails.
  return end != text && *end == '\0' && value > 0.0 ? value : 1.0;
}

std::atomic<double>& Scale() noexcept {
  // As a function-local static, it is initialized once, on the first call, and the language makes
  // that initialization thread-safe.
  static std::atomic<double> scale{ScaleFromEnvironment()};
  return scale;
}

}  // namespace

LocalTime CurrentLocalTime() noexcept {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm parts{};
  // tm_year counts from 1900 and tm_mon from 0, which is why 1900 and 1 are added below.
  localtime_r(&now.tv_sec, &parts);
  return LocalTime{
      static_cast<unsigned>(parts.tm_year + 1900),   static_cast<unsigned>(parts.tm_mon + 1),
      static_cast<unsigned>(parts.tm_mday),          static_cast<unsigned>(parts.tm_hour),
      static_cast<unsigned>(parts.tm_min),           static_cast<unsigned>(parts.tm_sec),
      static_cast<unsigned>(now.tv_nsec / 1'000'000)};
}

std::uint32_t TickCount() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double realMilliseconds =
      static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  const double layerMilliseconds = realMilliseconds * TimeScale();
  // The value is truncated to whole milliseconds and only the low 32 bits are kept, so it wraps at
  // 2^32. For example, at scale 2, 3000.5 real milliseconds become 6001.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(layerMilliseconds) &
                                    std::numeric_limits<std::uint32_t>::max());
}

double TimeScale() noexcept { return Scale().load(std::memory_order_relaxed); }

void SetTimeScale(double scale) noexcept {
  if (scale > 0.0) {
    Scale().store(scale, std::memory_order_relaxed);
  }
}

std::chrono::nanoseconds RealDuration(std::chrono::milliseconds layerDuration) noexcept {
  // For example, 1000 layer milliseconds at scale 10 give 1000 * 1e6 / 10 = 1e8 ns, a tenth of a
  // real second. The cap keeps a huge span within int64.
  const double nanoseconds = static_cast<double>(layerDuration.count()) * 1e6 / TimeScale();
  constexpr double kLongest = static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2);
  return std::chrono::nanoseconds(
      static_cast<std::int64_t>(nanoseconds < kLongest ? nanoseconds : kLongest));
}

std::chrono::milliseconds LayerDurationUntil(std::chrono::steady_clock::time_point when) noexcept {
  const double real =
      std::chrono::duration<double, std::milli>(when - std::chrono::steady_clock::now()).count();
  // Rounding up means 0.3 real milliseconds at scale 1 become 1, not 0, so a wait is not cut
  // short.
  return real <= 0 ? std::chrono::milliseconds::zero()
                   : std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
                         std::ceil(real * TimeScale())));
}

}  // namespace platform
