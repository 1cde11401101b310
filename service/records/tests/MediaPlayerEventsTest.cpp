/*
 * Tests the process-wide record queue: dispatch of every record class through a visitor, deletion
 * on purge, ordering under concurrent producers, the per-session cap with its log line, and taking
 * by session. The queue is global, so the fixture empties it around each test, and the tests that
 * need it derive from EventQueue.
 */
#include "service/records/MediaPlayerEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/tests/support/LogRecorder.h"

namespace {

// Counts the records alive, to show who deletes them.
class CountedRecord final : public CMediaPlayerEventData {
 public:
  // The counter rises here and falls in the destructor, so it equals the number of live records;
  // it must outlive every record that refers to it.
  CountedRecord(std::int32_t p_nId, std::atomic<int>& p_Alive)
      : CMediaPlayerEventData(p_nId), m_Alive(p_Alive) {
    ++m_Alive;
  }
  ~CountedRecord() override { --m_Alive; }

 private:
  std::atomic<int>& m_Alive;
};

class EventQueue : public ::testing::Test {
 protected:
  // Purging at both ends keeps one test's leftovers out of another test's takes, counts and log
  // checks.
  void SetUp() override { PurgeMediaPlayerEvents(); }
  void TearDown() override { PurgeMediaPlayerEvents(); }

  // The cap test reads the lines logged during the test from log.Entries(), each with its flags
  // and text.
  const LogRecorder log;
};

// Only VARIANT_TRUE reads as true; 1, the C++ true, is another value.
TEST(ModeChangeRecord, TrueExactlyForVariantTrue) {
  // As a VARIANT_BOOL, VARIANT_TRUE is -1, and 2 is checked too, so any other nonzero value must
  // read false.
  const std::vector<std::pair<VARIANT_BOOL, bool>> l_Cases = {
      {VARIANT_TRUE, true}, {VARIANT_FALSE, false}, {1, false}, {2, false}};
  for (const auto& [l_vbValue, l_bExpected] : l_Cases) {
    EXPECT_EQ(CMediaPlayerModeChange(5819, u"shuffle", l_vbValue).GetModeValue(), l_bExpected)
        << l_vbValue;
  }
}

// Names the overload that each record reached, with the values it carried there.
class CNamingVisitor final : public MediaPlayerEventVisitor {
 public:
  void Visit(const CMediaPlayerEventData& p_Record) override {
    // Reached only by a record whose dynamic class has no Accept override, such as one built as
    // CMediaPlayerEventData itself.
    m_Seen = u"unknown " + Number(p_Record.GetEventId());
  }
  void Visit(const CMediaPlayerPlayStateChange& p_Record) override {
    m_Seen = u"play state " + Number(p_Record.GetNewState());
  }
  void Visit(const CPlaylistChanged& p_Record) override {
    m_Seen =
        u"playlist changed " + Text(p_Record.GetName()) + u" " + Number(p_Record.GetChangeType());
  }
  void Visit(const CPlaylistCollectionAdd& p_Record) override {
    m_Seen = u"playlist added " + Text(p_Record.GetName());
  }
  void Visit(const CPlaylistCollectionDelete& p_Record) override {
    m_Seen = u"playlist deleted " + Text(p_Record.GetName());
  }
  void Visit(const CMediaCollectionAttributeStringAdded& p_Record) override {
    m_Seen = Attribute(u"added", p_Record);
  }
  void Visit(const CMediaCollectionAttributeStringRemoved& p_Record) override {
    m_Seen = Attribute(u"removed", p_Record);
  }
  void Visit(const CMediaCollectionAttributeStringChanged& p_Record) override {
    m_Seen = u"attribute changed " + Text(p_Record.GetName()) + u" " +
             Text(p_Record.GetOldValue()) + u">" + Text(p_Record.GetNewValue());
  }
  void Visit(const CMediaPlayerModeChange& p_Record) override {
    m_Seen = u"mode " + Text(p_Record.GetName()) + (p_Record.GetModeValue() ? u" on" : u" off");
  }
  void Visit(const CPlayerDockedStateChanged&) override { m_Seen = u"docked"; }
  void Visit(const CPlayerIdleTimeout&) override { m_Seen = u"idle"; }
  void Visit(const CMediaCollectionChange&) override { m_Seen = u"collection changed"; }
  void Visit(const CWMPNavagationChanged& p_Record) override {
    m_Seen = u"navigation";
    for (const _bstr_t& l_Line : p_Record.GetLines()) {
      m_Seen.append(u" ").append(Text(l_Line));
    }
  }

  std::u16string m_Seen;

 private:
  static std::u16string Text(const _bstr_t& p_bstrText) {
    return std::u16string(p_bstrText.view());
  }
  // Shared by the added and removed overloads, which differ only in the word they pass.
  template <bool Added>
  static std::u16string Attribute(const char16_t* p_szWhat,
                                  const CMediaCollectionAttributeStringEvent<Added>& p_Record) {
    return u"attribute " + std::u16string(p_szWhat) + u" " + Text(p_Record.GetName()) + u"=" +
           Text(p_Record.GetAttributeValue());
  }
  // Widens the ASCII digits and minus sign one char at a time, so -1 gives u"-1".
  static std::u16string Number(std::int32_t p_nValue) {
    const std::string l_Digits = std::to_string(p_nValue);
    return std::u16string(l_Digits.begin(), l_Digits.end());
  }
};

// Each record, taken off the queue, reaches the handler of its own class with its values; a
// record of the base class alone reaches the handler of unknown records.
TEST_F(EventQueue, EachRecordReachesTheHandlerOfItsKind) {
  struct Case {
    std::function<std::unique_ptr<CMediaPlayerEventData>()> make;
    std::u16string seen;
  };
  // All of these are appended with the default kNoSession and taken with the unfiltered overload,
  // so they return in this order. The first builds the base class and must reach the unknown
  // handler.
  const Case l_Cases[] = {
      {[] { return std::make_unique<CMediaPlayerEventData>(4711); }, u"unknown 4711"},
      {[] { return std::make_unique<CMediaPlayerPlayStateChange>(5101, 3); }, u"play state 3"},
      {[] { return std::make_unique<CPlaylistChanged>(5801, u"Road Trip", 6); },
       u"playlist changed Road Trip 6"},
      {[] { return std::make_unique<CPlaylistCollectionAdd>(5811, u"Road"); },
       u"playlist added Road"},
      {[] { return std::make_unique<CPlaylistCollectionDelete>(5812, u"Road"); },
       u"playlist deleted Road"},
      {[] {
         return std::make_unique<CMediaCollectionAttributeStringAdded>(5808, u"Author", u"Ona");
       },
       u"attribute added Author=Ona"},
      {[] {
         return std::make_unique<CMediaCollectionAttributeStringRemoved>(5809, u"WM/AlbumTitle",
                                                                         u"Road");
       },
       u"attribute removed WM/AlbumTitle=Road"},
      {[] {
         return std::make_unique<CMediaCollectionAttributeStringChanged>(5820, u"Genre", u"Folk",
                                                                         u"Jazz");
       },
       u"attribute changed Genre Folk>Jazz"},
      {[] { return std::make_unique<CMediaPlayerModeChange>(5819, u"loop", VARIANT_TRUE); },
       u"mode loop on"},
      {[] { return std::make_unique<CPlayerDockedStateChanged>(6503); }, u"docked"},
      {[] { return std::make_unique<CPlayerIdleTimeout>(kPlayerIdleTimeoutEventId); }, u"idle"},
      {[] { return std::make_unique<CMediaCollectionChange>(5807); }, u"collection changed"},
      {[] {
         // Lines keep AddLine order, root first, so the expected text lists Library before Album.
         auto l_pRecord = std::make_unique<CWMPNavagationChanged>(kNavigationChangedEventId);
         l_pRecord->AddLine(u"Library");
         l_pRecord->AddLine(u"Album");
         return l_pRecord;
       },
       u"navigation Library Album"},
  };
  for (const Case& l_Case : l_Cases) {
    AppendMediaPlayerEvent(l_Case.make());
  }
  for (const Case& l_Case : l_Cases) {
    const std::unique_ptr<CMediaPlayerEventData> l_pRecord = TakeFirstMediaPlayerEvent();
    ASSERT_TRUE(l_pRecord);
    CNamingVisitor l_Visitor;
    l_pRecord->Accept(l_Visitor);
    EXPECT_EQ(l_Visitor.m_Seen, l_Case.seen);
  }
  // After as many takes as appends the queue must be empty, so no record was duplicated or left
  // behind.
  EXPECT_EQ(TakeFirstMediaPlayerEvent(), nullptr);
}

TEST_F(EventQueue, PurgeDeletesEveryRecord) {
  std::atomic<int> alive{0};
  for (int index = 0; index < 3; ++index) {
    AppendMediaPlayerEvent(std::make_unique<CountedRecord>(index, alive));
  }
  // Appending moved ownership into the queue and deleted nothing, so all three are alive.
  EXPECT_EQ(alive.load(), 3);
  EXPECT_EQ(PurgeMediaPlayerEvents(), 3u);
  // Zero shows the purge deleted each record rather than only unlinking it.
  EXPECT_EQ(alive.load(), 0);
  EXPECT_EQ(TakeFirstMediaPlayerEvent(), nullptr);
}

TEST_F(EventQueue, ProducersOnManyThreadsKeepTheirOrder) {
  constexpr int kThreads = 4;
  // 500 per producer stays below kMaxQueuedRecordsPerSession, so nothing is dropped and every
  // index must arrive.
  constexpr int kRecords = 500;
  std::vector<std::thread> producers;
  for (int thread = 0; thread < kThreads; ++thread) {
    producers.emplace_back([thread] {
      for (int index = 0; index < kRecords; ++index) {
        // The event id carries the producer's number and the new state its sequence index, so the
        // drain checks each producer's order separately.
        AppendMediaPlayerEvent(std::make_unique<CMediaPlayerPlayStateChange>(thread, index),
                               static_cast<std::uint32_t>(thread));
      }
    });
  }
  for (std::thread& producer : producers) {
    producer.join();
  }
  std::vector<int> next(kThreads, 0);
  // Producers may interleave in any way; only within one producer must the states read 0, 1, 2 and
  // so on.
  while (auto record = TakeFirstMediaPlayerEvent()) {
    auto& state = dynamic_cast<CMediaPlayerPlayStateChange&>(*record);
    ASSERT_EQ(state.GetNewState(), next[static_cast<std::size_t>(state.GetEventId())]++);
  }
  // Each counter at 500 shows that all 2000 records were taken.
  EXPECT_EQ(next, std::vector<int>(kThreads, kRecords));
}

// A session that is never drained keeps only its newest records; the others' stay whole.
TEST_F(EventQueue, AnUndrainedSessionKeepsOnlyItsNewestRecords) {
  constexpr std::uint32_t kUndrained = 2;
  constexpr std::uint32_t kConsole = 1;
  // The console's record is counted apart from session 2's, so session 2's cap never evicts it.
  AppendMediaPlayerEvent(std::make_unique<CMediaPlayerPlayStateChange>(5101, -1), kConsole);
  // 1034 appends: the first 1024 fill session 2's share, and each of the last 10 evicts the
  // oldest, leaving indices 10 to 1033.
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
  // Indices 0 to 9 were dropped, so the oldest left is 10.
  EXPECT_EQ(dynamic_cast<CMediaPlayerPlayStateChange&>(*oldest).GetNewState(), 10);
  // 1024 remained, minus the one just taken, gives 1023.
  EXPECT_EQ(PurgeMediaPlayerEvents(kUndrained), kMaxQueuedRecordsPerSession - 1);
  EXPECT_EQ(TakeFirstMediaPlayerEvent(), nullptr);
  // Each record dropped is told in a line that the shipped logger writes.
  std::vector<std::u16string> written;
  for (const LogRecorder::Entry& entry : log.Entries()) {
    if ((entry.flags & LOG_WRITE) != 0) {
      written.push_back(entry.text);
    }
  }
  // One written line per eviction: 10 in all.
  ASSERT_EQ(written.size(), 10u);
  EXPECT_EQ(written.front(),
            u"AppendMediaPlayerEvent drops the oldest record (id 5101) of session 2: 1024 wait");
}

// A session's thread takes its own records and those of no session, in queue order.
TEST_F(EventQueue, ASessionTakesItsOwnAndUnownedRecords) {
  // Session 7's record comes first, but session 8's take skips it, while the kNoSession record is
  // taken by any session.
  AppendMediaPlayerEvent(std::make_unique<CMediaPlayerPlayStateChange>(5101, 1), 7);
  AppendMediaPlayerEvent(std::make_unique<CMediaPlayerPlayStateChange>(5101, 2), kNoSession);
  AppendMediaPlayerEvent(std::make_unique<CMediaPlayerPlayStateChange>(5101, 3), 8);
  std::vector<int> taken;
  while (auto record = TakeFirstMediaPlayerEvent(8)) {
    taken.push_back(dynamic_cast<CMediaPlayerPlayStateChange&>(*record).GetNewState());
  }
  EXPECT_EQ(taken, (std::vector<int>{2, 3}));
  // The skipped session 7 record stays queued until its own purge removes it.
  EXPECT_EQ(PurgeMediaPlayerEvents(7), 1u);
}

}  // namespace
