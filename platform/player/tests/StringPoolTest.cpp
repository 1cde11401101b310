/*
 * These tests check StringPool's counting of holders. Hold returns one id for each distinct text
 * and counts one more holder. Release counts one less, and the text goes once its count reaches
 * zero. Count, Text and Find must agree with that at every moment. The first test runs a random
 * sequence against a map that counts holders the same way. The second has four threads hold and
 * release at once around one text held throughout.
 */
#include "platform/player/StringPool.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::player::StringId;
using platform::player::StringPool;

// A text of `length` units, one of a few per length, so that texts come back.
std::u16string TextOf(std::size_t length, unsigned variant) {
  std::u16string text(length, u'a');
  for (std::size_t i = 0; i < length; ++i) {
    // Letters run from 'a' to 'g', starting at the variant, so a length has at most five texts
    // (variants 0 to 4); length 4 with variant 2 gives "cdef".
    text[i] = static_cast<char16_t>(u'a' + (variant + i) % 7);
  }
  return text;
}

// Holding and releasing at random, against a count of each text's holders.
TEST(StringPool, KeepsEachTextWhileItIsHeldAndOnlyThen) {
  StringPool pool;
  std::mt19937 random(3);
  // The model of the pool: each held text with the id it got and the number of Holds not yet
  // released.
  std::map<std::u16string, std::pair<StringId, int>> held;
  // Short and long texts, and ones long enough to take blocks of their own.
  const std::size_t lengths[] = {1, 4, 5, 12, 40, 300, 20000, 70000};
  for (int step = 0; step < 20000; ++step) {
    const std::u16string text =
        TextOf(lengths[random() % std::size(lengths)], static_cast<unsigned>(random() % 5));
    auto found = held.find(text);
    // A text not held yet is always held; one already held is held again or released with even
    // odds.
    if (found == held.end() || random() % 2 == 0) {
      const StringId id = pool.Hold(text);
      if (found != held.end()) {
        // Holding a text that is already held must return the id it got first.
        EXPECT_EQ(id, found->second.first);
        ++found->second.second;
      } else {
        held.emplace(text, std::pair(id, 1));
      }
    } else {
      pool.Release(found->second.first);
      if (--found->second.second == 0) {
        held.erase(found);
      }
    }
    // The whole model is compared on steps 0, 97, 194 and so on.
    if (step % 97 == 0) {
      ASSERT_EQ(pool.Count(), held.size());
      for (const auto& [kept, entry] : held) {
        ASSERT_EQ(pool.Text(entry.first), kept);
        ASSERT_EQ(pool.Find(kept), entry.first);
      }
      EXPECT_FALSE(pool.Find(u"never held"));
    }
  }
  EXPECT_EQ(pool.Hold(u""), StringPool::kEmpty);
  EXPECT_EQ(pool.Text(StringPool::kEmpty), u"");
}

TEST(StringPool, ThreadsHoldAndReleaseTogether) {
  StringPool pool;
  const StringId shared = pool.Hold(u"shared by every thread");
  std::vector<std::thread> threads;
  for (unsigned thread = 0; thread < 4; ++thread) {
    threads.emplace_back([&pool, thread] {
      for (unsigned round = 0; round < 2000; ++round) {
        const std::u16string own = TextOf(8 + round % 50, thread);
        // Both ids are released in one call, so the shared text's count goes back to the single
        // Hold made before the threads started, and only that text stays at the end.
        const StringId ids[] = {pool.Hold(own), pool.Hold(u"shared by every thread")};
        EXPECT_EQ(pool.Text(ids[0]), own);
        pool.Release(ids);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(pool.Text(shared), u"shared by every thread");
  EXPECT_EQ(pool.Count(), 1u);
}

}  // namespace
