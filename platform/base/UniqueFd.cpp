/*
 * Moves and closes an owned descriptor; Reset closes at most once, leaving -1.
 */
#include "platform/base/UniqueFd.h"

#include <unistd.h>

namespace platform::detail {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // A self-move would otherwise close the descriptor it keeps.
  if (this != &other) {
    Reset();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

void UniqueFd::Reset() noexcept {
  if (descriptor_ >= 0) {
    close(descriptor_);
    descriptor_ = -1;
  }
}

}  // namespace platform::detail
