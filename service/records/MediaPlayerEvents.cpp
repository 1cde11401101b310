/*
 * Keeps one process-wide first-in, first-out queue of event records, each tagged with a session id
 * and guarded by a single critical section. Appends go to the back, and each session, kNoSession
 * counted as a session of its own, is capped by evicting its own oldest entry. Takes remove the
 * front-most matching entry. Every function holds the lock only for the queue edit; evicted and
 * purged records are destroyed after it is released.
 */
#include "service/records/MediaPlayerEvents.h"

#include <algorithm>
#include <iterator>
#include <typeinfo>

#include "common/ProgramLogger.h"

// Deque order is append order across all sessions, and each session's first-in, first-out order
// rests on appends going only to the back.
NoDestructor<MediaPlayerEventQueue> g_MediaPlayerEvents;
NoDestructor<platform::CriticalSection> g_MediaPlayerEventsLock;

namespace {

// Appends under the lock, dropping (and then logging) the oldest record of the same session when
// it has its share already, or, with `p_bUnlessWaiting`, appends nothing when a record of the
// same class of the session waits; true when it appended.
bool Append(std::unique_ptr<CMediaPlayerEventData> p_pRecord, std::uint32_t p_dwSessionId,
            bool p_bUnlessWaiting) {
  // A dropped record is deleted, and told of, outside the lock.
  std::unique_ptr<CMediaPlayerEventData> l_pDropped;
  {
    platform::CriticalSectionLock l_Lock(*g_MediaPlayerEventsLock);
    MediaPlayerEventQueue& l_Queue = *g_MediaPlayerEvents;
    const auto l_IsSame = [p_dwSessionId](const QueuedMediaPlayerEvent& p_Queued) {
      return p_Queued.m_dwSessionId == p_dwSessionId;
    };
    // p_pRecord must not be null. typeid on these polymorphic references gives the dynamic class,
    // so a waiting CPlayerIdleTimeout blocks another CPlayerIdleTimeout of the session but not a
    // CMediaCollectionChange, and different template arguments count as different classes.
    const CMediaPlayerEventData& l_Record = *p_pRecord;
    if (p_bUnlessWaiting &&
        std::any_of(l_Queue.begin(), l_Queue.end(), [&](const QueuedMediaPlayerEvent& p_Queued) {
          const CMediaPlayerEventData& l_Waiting = *p_Queued.m_pRecord;
          return l_IsSame(p_Queued) && typeid(l_Waiting) == typeid(l_Record);
        })) {
      // The rejected record is deleted when Append returns.
      return false;
    }
    // Only this session's entries are counted, and the check runs before push_back, so the session
    // never holds more than the cap; for example, 1024 waiting for session 2 evict session 2's
    // oldest however few other sessions hold.
    if (static_cast<std::size_t>(std::count_if(l_Queue.begin(), l_Queue.end(), l_IsSame)) >=
        kMaxQueuedRecordsPerSession) {
      // Appends only reach the back, so the front-most match is the oldest, and it exists because
      // the count is at least the nonzero cap.
      const auto l_Oldest = std::find_if(l_Queue.begin(), l_Queue.end(), l_IsSame);
      l_pDropped = std::move(l_Oldest->m_pRecord);
      l_Queue.erase(l_Oldest);
    }
    l_Queue.push_back({p_dwSessionId, std::move(p_pRecord)});
  }
  if (l_pDropped) {
    // What the session's menu and display then miss is worth a line in any configuration.
    g_Logger->Log(LOG_TO_FILE | LOG_WRITE,
                  u"AppendMediaPlayerEvent drops the oldest record (id %d) of session %d: %d wait",
                  l_pDropped->GetEventId(), p_dwSessionId, kMaxQueuedRecordsPerSession);
  }
  return true;
}

}  // namespace

void AppendMediaPlayerEvent(std::unique_ptr<CMediaPlayerEventData> p_pRecord,
                            std::uint32_t p_dwSessionId) {
  Append(std::move(p_pRecord), p_dwSessionId, false);
}

bool AppendMediaPlayerEventUnlessWaiting(std::unique_ptr<CMediaPlayerEventData> p_pRecord,
                                         std::uint32_t p_dwSessionId) {
  return Append(std::move(p_pRecord), p_dwSessionId, true);
}

namespace {

template <class Match>
std::unique_ptr<CMediaPlayerEventData> TakeFirstMatching(Match p_Match) {
  platform::CriticalSectionLock l_Lock(*g_MediaPlayerEventsLock);
  MediaPlayerEventQueue& l_Queue = *g_MediaPlayerEvents;
  const auto l_First = std::find_if(l_Queue.begin(), l_Queue.end(), p_Match);
  if (l_First == l_Queue.end()) {
    return nullptr;
  }
  std::unique_ptr<CMediaPlayerEventData> l_pRecord = std::move(l_First->m_pRecord);
  l_Queue.erase(l_First);
  return l_pRecord;
}

template <class Match>
std::size_t PurgeMatching(Match p_Match) {
  MediaPlayerEventQueue l_Purged;
  {
    platform::CriticalSectionLock l_Lock(*g_MediaPlayerEventsLock);
    MediaPlayerEventQueue& l_Queue = *g_MediaPlayerEvents;
    // stable_partition keeps the survivors in their queue order and moves the matches behind
    // l_Kept, where they are moved out in one range.
    const auto l_Kept = std::stable_partition(
        l_Queue.begin(), l_Queue.end(),
        [&p_Match](const QueuedMediaPlayerEvent& p_Queued) { return !p_Match(p_Queued); });
    std::move(l_Kept, l_Queue.end(), std::back_inserter(l_Purged));
    l_Queue.erase(l_Kept, l_Queue.end());
  }
  // The records are deleted outside the lock.
  return l_Purged.size();
}

}  // namespace

std::unique_ptr<CMediaPlayerEventData> TakeFirstMediaPlayerEvent() {
  return TakeFirstMatching([](const QueuedMediaPlayerEvent&) { return true; });
}

std::unique_ptr<CMediaPlayerEventData> TakeFirstMediaPlayerEvent(std::uint32_t p_dwSessionId) {
  // Passing kNoSession makes both tests the same, so only records of no session are taken.
  return TakeFirstMatching([p_dwSessionId](const QueuedMediaPlayerEvent& p_Queued) {
    return p_Queued.m_dwSessionId == p_dwSessionId || p_Queued.m_dwSessionId == kNoSession;
  });
}

std::size_t PurgeMediaPlayerEvents() {
  return PurgeMatching([](const QueuedMediaPlayerEvent&) { return true; });
}

std::size_t PurgeMediaPlayerEvents(std::uint32_t p_dwSessionId) {
  return PurgeMatching([p_dwSessionId](const QueuedMediaPlayerEvent& p_Queued) {
    return p_Queued.m_dwSessionId == p_dwSessionId;
  });
}
