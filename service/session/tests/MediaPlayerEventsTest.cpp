/*
 * Exercises the process-wide queue of media player event records: records appended through
 * AppendMediaPlayerEvent come back through TakeFirstMediaPlayerEvent in arrival order with their
 * values kept, for one session or for all, and PurgeMediaPlayerEvents deletes them and returns
 * their count. Further tests cover how the mode record reads its boolean, appends from several
 * threads, the per-session cap that drops the oldest records with a written log line, and which
 * records a session may take.
 */
#include "service/session/MediaPlayerEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "common/tests/support/LogRecorder.h"

namespace {

// Counts the records alive, to show who deletes them.
class CountedRecord final : public CMediaPlayerEventData {
 public:
  // Raises the shared count on construction and lowers it on destruction; the counter must outlive
  // every record made with it, since the queue deletes them later.
  CountedRecord(std::int32_t p_nId, std::atomic<int>& p_Alive)
      : CMediaPlayerEventData(p_nId), m_Alive(p_Alive) {
    ++m_Alive;
  }
  ~CountedRecord() override { --m_Alive; }

 private:
  std::atomic<int>& m_Alive;
};

// Fixture that empties the shared queue before and after each test so records never carry over
// between tests, and that records log lines for the checks on dropped records.
class EventQueue : public ::testing::Test {
 protected:
  void SetUp() override { PurgeMediaPlayerEvents(); }
  void TearDown() override { PurgeMediaPlayerEvents(); }

  const LogRecorder log;
};

// Only VARIANT_TRUE reads as true; 1, the C++ true, is another value.
TEST(ModeChangeRecord, TrueExactlyForVariantTrue) {
  const std::vector<std::pair<VARIANT_BOOL, bool>> l_Cases = {
      {VARIANT_TRUE, true}, {VARIANT_FALSE, false}, {1, false}, {2, false}};
  for (const auto& [l_vbValue, l_bExpected] : l_Cases) {
    EXPECT_EQ(CMediaPlayerModeChange(5819, u"shuffle", l_vbValue).GetModeValue(), l_bExpected)
        << l_vbValue;
  }
}

TEST_F(EventQueue, RecordsKeepTheirValues) {
  AppendMediaPlayerEvent(std::make_unique<CMediaPlayerPlayStateChange>(5101, 3));
  AppendMediaPlayerEvent(std::make_unique<CPlaylistChanged>(5801, u"Road Trip", 6));
  AppendMediaPlayerEvent(std::make_unique<CMediaCollectionAttributeStringRemoved>(
      5809, u"WM/AlbumTitle", u"WM/AlbumTitle"));
  AppendMediaPlayerEvent(
      std::make_unique<CMediaCollectionAttributeStringChanged>(5820, u"Genre", u"Folk", u"Jazz"));
  AppendMediaPlayerEvent(std::make_unique<CMediaPlayerModeChange>(5819, u"loop", VARIANT_TRUE));
  // A navigation record made with only its id has no lines.
  auto navigation = std::make_unique<CWMPNavagationChanged>(kNavigationChangedEventId);
  AppendMediaPlayerEvent(std::move(navigation));

  // With no session given, records come back in the order they were appended.
  auto state = TakeFirstMediaPlayerEvent();
  ASSERT_NE(dynamic_cast<CMediaPlayerPlayStateChange*>(state.get()), nullptr);
  EXPECT_EQ(dynamic_cast<CMediaPlayerPlayStateChange&>(*state).GetNewState(), 3);
  auto playlist = TakeFirstMediaPlayerEvent();
  EXPECT_EQ(dynamic_cast<CPlaylistChanged&>(*playlist).GetName().view(), u"Road Trip");
  EXPECT_EQ(dynamic_cast<CPlaylistChanged&>(*playlist).GetChangeType(), 6);
  auto removed = TakeFirstMediaPlayerEvent();
  // An added and a removed attribute are told apart by their class.
  EXPECT_EQ(dynamic_cast<CMediaCollectionAttributeStringAdded*>(removed.get()), nullptr);
  EXPECT_EQ(
      dynamic_cast<CMediaCollectionAttributeStringRemoved&>(*removed).GetAttributeValue().view(),
      u"WM/AlbumTitle");
  auto changed = TakeFirstMediaPlayerEvent();
  EXPECT_EQ(dynamic_cast<CMediaCollectionAttributeStringChanged&>(*changed).GetNewValue().view(),
            u"Jazz");
  auto mode = TakeFirstMediaPlayerEvent();
  EXPECT_TRUE(dynamic_cast<CMediaPlayerModeChange&>(*mode).GetModeValue());
  EXPECT_EQ(mode->GetEventId(), 5819);
  auto empty = TakeFirstMediaPlayerEvent();
  EXPECT_TRUE(dynamic_cast<CWMPNavagationChanged&>(*empty).GetLines().empty());
  EXPECT_EQ(TakeFirstMediaPlayerEvent(), nullptr);
}

TEST_F(EventQueue, PurgeDeletesEveryRecord) {
  std::atomic<int> alive{0};
  for (int index = 0; index < 3; ++index) {
    AppendMediaPlayerEvent(std::make_unique<CountedRecord>(index, alive));
  }
  EXPECT_EQ(alive.load(), 3);
  // Purge returns how many records it deleted, and the count falling to 0 shows it destroys them
  // rather than only unlinking them.
  EXPECT_EQ(PurgeMediaPlayerEvents(), 3u);
  EXPECT_EQ(alive.load(), 0);
  EXPECT_EQ(TakeFirstMediaPlayerEvent(), nullptr);
}

TEST_F(EventQueue, ProducersOnManyThreadsKeepTheirOrder) {
  constexpr int kThreads = 4;
  // Stays below kMaxQueuedRecordsPerSession, so no record is dropped and all 500 per thread come
  // back.
  constexpr int kRecords = 500;
  std::vector<std::thread> producers;
  for (int thread = 0; thread < kThreads; ++thread) {
    // Each thread uses its index as both the record id and the session, and its loop index as the
    // state, so the order within each thread can be checked after the threads interleave.
    producers.emplace_back([thread] {
      for (int index = 0; index < kRecords; ++index) {
        AppendMediaPlayerEvent(std::make_unique<CMediaPlayerPlayStateChange>(thread, index),
                               static_cast<std::uint32_t>(thread));
      }
    });
  }
  for (std::thread& producer : producers) {
    producer.join();
  }
  std::vector<int> next(kThreads, 0);
  while (auto record = TakeFirstMediaPlayerEvent()) {
    auto& state = dynamic_cast<CMediaPlayerPlayStateChange&>(*record);
    // Each record must carry the next state expected for its thread, e.g. thread 2's records must
    // read 0, 1, 2 in turn; a record out of order or missing fails here.
    ASSERT_EQ(state.GetNewState(), next[static_cast<std::size_t>(state.GetEventId())]++);
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kRecords));
}

// A session that is never drained keeps only its newest records; the others' stay whole.
TEST_F(EventQueue, AnUndrainedSessionKeepsOnlyItsNewestRecords) {
  constexpr std::uint32_t kUndrained = 2;
  constexpr std::uint32_t kConsole = 1;
  AppendMediaPlayerEvent(std::make_unique<CMediaPlayerPlayStateChange>(5101, -1), kConsole);
  // Ten more than the cap, so the ten oldest records of session 2 are dropped while the console's
  // single record is untouched.
  for (std::size_t index = 0; index < kMaxQueuedRecordsPerSession + 10; ++index) {
    AppendMediaPlayerEvent(
        std::make_unique<CMediaPlayerPlayStateChange>(5101, static_cast<std::int32_t>(index)),
        kUndrained);
  }
  auto mine = TakeFirstMediaPlayerEvent(kConsole);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(dynamic_cast<CMediaPlayerPlayStateChange&>(*mine).GetNewState(), -1);
  EXPECT_EQ(TakeFirstMediaPlayerEvent(kConsole), nullptr);
  auto oldest = TakeFirstMediaPlayerEvent(kUndrained);
  ASSERT_NE(oldest, nullptr);
  // States 0 to 9 were dropped, so the oldest record left is 10.
  EXPECT_EQ(dynamic_cast<CMediaPlayerPlayStateChange&>(*oldest).GetNewState(), 10);
  // A full cap of records remained and one was just taken.
  EXPECT_EQ(PurgeMediaPlayerEvents(kUndrained), kMaxQueuedRecordsPerSession - 1);
  EXPECT_EQ(TakeFirstMediaPlayerEvent(), nullptr);
  // Each record dropped is told in a line that the shipped logger writes.
  std::vector<std::u16string> written;
  for (const LogRecorder::Entry& entry : log.Entries()) {
    // Only entries flagged LOG_WRITE count, one for each dropped record.
    if ((entry.flags & LOG_WRITE) != 0) written.push_back(entry.text);
  }
  ASSERT_EQ(written.size(), 10u);
  EXPECT_EQ(written.front(),
            u"AppendMediaPlayerEvent drops the oldest record (id 5101) of session 2: 1024 wait");
}

// A session's thread takes its own records and those of no session, in queue order.
TEST_F(EventQueue, ASessionTakesItsOwnAndUnownedRecords) {
  AppendMediaPlayerEvent(std::make_unique<CMediaPlayerPlayStateChange>(5101, 1), 7);
  AppendMediaPlayerEvent(std::make_unique<CMediaPlayerPlayStateChange>(5101, 2), kNoSession);
  AppendMediaPlayerEvent(std::make_unique<CMediaPlayerPlayStateChange>(5101, 3), 8);
  std::vector<int> taken;
  // Session 8 skips session 7's record and takes the unowned one and then its own, in queue order.
  while (auto record = TakeFirstMediaPlayerEvent(8)) {
    taken.push_back(dynamic_cast<CMediaPlayerPlayStateChange&>(*record).GetNewState());
  }
  EXPECT_EQ(taken, (std::vector<int>{2, 3}));
  // Session 7's record is still queued.
  EXPECT_EQ(PurgeMediaPlayerEvents(7), 1u);
}

}  // namespace
