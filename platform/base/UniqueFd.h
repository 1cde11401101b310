#pragma once

// The owner of a file descriptor, the one the layer uses for every descriptor it holds.

#include <utility>

namespace platform::detail {

// Owns one file descriptor; -1 is none. Move-only; one thread at a time.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int descriptor) noexcept : descriptor_(descriptor) {}
  UniqueFd(UniqueFd&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const noexcept { return descriptor_; }
  explicit operator bool() const noexcept { return descriptor_ >= 0; }
  void Reset() noexcept;

 private:
  int descriptor_ = -1;
};

}  // namespace platform::detail
