// The layer's one owner of file descriptors: each descriptor is closed exactly once, by the
// owner that holds it last.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

#include "platform/base/UniqueFd.h"

namespace platform::detail {
namespace {

bool IsOpen(int descriptor) { return fcntl(descriptor, F_GETFD) != -1; }

int OpenNothing() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, TheLastOwnerClosesItsDescriptorOnceAndNoEarlierOneDoes) {
  const int first = OpenNothing();
  const int second = OpenNothing();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  {
    UniqueFd owner(first);
    UniqueFd moved(std::move(owner));
    EXPECT_FALSE(owner);
    EXPECT_EQ(moved.Get(), first);

    UniqueFd other(second);
    // Taking another's descriptor closes the one held before.
    other = std::move(moved);
    EXPECT_FALSE(IsOpen(second));
    EXPECT_FALSE(moved);
    EXPECT_TRUE(IsOpen(first));

    UniqueFd& self = other;
    other = std::move(self);
    EXPECT_TRUE(IsOpen(first));
    EXPECT_EQ(other.Get(), first);
  }
  EXPECT_FALSE(IsOpen(first));

  UniqueFd reset(OpenNothing());
  const int held = reset.Get();
  reset.Reset();
  EXPECT_FALSE(reset);
  EXPECT_FALSE(IsOpen(held));
  reset.Reset();  // none held: nothing to close
}

}  // namespace
}  // namespace platform::detail
