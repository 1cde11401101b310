#include "platform/kernel/Wait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/base/Process.h"
#include "platform/base/Time.h"
#include "platform/kernel/MessageInput.h"
#include "platform/kernel/ObjectTable.h"

namespace platform {
namespace {

using detail::ObjectKind;
using detail::ObjectTable;
using detail::SharedObject;
using Clock = std::chrono::steady_clock;

// How often a wait on a mutex that another process owns checks that the owner still runs.
constexpr auto kOwnerCheckPeriod = std::chrono::seconds(1);
// The longest a wait sleeps before it looks at its objects again, on the layer's clock. A
// process killed inside the table's lock may have changed an object without waking its waiters;
// the next process to take the lock wakes them all, so this look only matters when none takes it
// for that long. Every sleeping wait of every process wakes once a period, so it is long.
constexpr Timeout kLostWakePeriod(30000);

std::optional<Clock::time_point> RealDeadline(Timeout timeout) {
  if (timeout == kInfinite) {
    return std::nullopt;
  }
  return Clock::now() + RealDuration(timeout < Timeout::zero() ? Timeout::zero() : timeout);
}

static_assert(kMaxWaitObjects + 1 <= detail::kMaxWaiterObjects);

// An untrusted table whose lock could not be had is looked at again after this long.
constexpr auto kUntrustedRetryPeriod = std::chrono::seconds(1);

enum class Probe { Signalled, NotYet, OwnedElsewhere, Invalid };

// How the object stands for this thread; with `take`, a signalled object is taken (an auto-reset
// event consumed, a mutex owned or taken again).
Probe Look(SharedObject* object, bool take) {
  if (object == nullptr) {
    return Probe::Invalid;
  }
  switch (object->kind) {
    case ObjectKind::Event:
      if (!object->signalled) {
        return Probe::NotYet;
      }
      if (take && !object->manualReset) {
        object->signalled = false;
      }
      return Probe::Signalled;
    case ObjectKind::Mutex: {
      const detail::ProcessIdentity self = detail::ThisProcess();
      const std::uint32_t thread = CurrentThreadId();
      if (object->owner.pid == 0) {
        if (take) {
          object->owner = self;
          detail::PassDeathPoint(detail::DeathPoint::MutexHalfTaken);
          object->ownerThread = thread;
          object->recursion = 1;
        }
        return Probe::Signalled;
      }
      if (object->owner == self && object->ownerThread == thread) {
        object->recursion += take ? 1 : 0;
        return Probe::Signalled;
      }
      return object->owner == self ? Probe::NotYet : Probe::OwnedElsewhere;
    }
    default:
      return Probe::Invalid;
  }
}

// The objects of a wait that lie in one table, with the waiter record the wait keeps there once
// it has slept.
struct TableGroup {
  ObjectTable* table = nullptr;  // null: a table that cannot be mapped, whose objects are invalid
  std::optional<std::uint32_t> domain;  // the table's; none with no table
  std::size_t first = 0;                // the lowest index of its objects
  std::optional<std::uint32_t> record;
  Clock::time_point retry{};  // an untrusted table passed over until then
  bool looked = false;        // in the present look
};

// What a look at the groups found: the lowest index that ends the wait.
struct Found {
  std::size_t index = 0;
  Probe probe = Probe::NotYet;
  TableGroup* group = nullptr;
};

class GroupedWait {
 public:
  explicit GroupedWait(std::span<const ObjectRef> objects) : objects_(objects) {
    for (std::size_t index = 0; index < objects.size(); ++index) {
      const ObjectRef object = objects[index];
      // A null reference, or one of a table this process cannot map, is in the group of no table.
      const std::optional<std::uint32_t> domain =
          object.IsNull() ? std::nullopt : std::optional(object.domain);
      const std::span<TableGroup> groups = Groups();
      std::size_t group = 0;
      while (group < groups.size() && groups[group].domain != domain) {
        ++group;
      }
      if (group == groups.size()) {
        ObjectTable* table = domain ? ObjectTable::ForDomain(*domain) : nullptr;
        Add({table, table != nullptr ? domain : std::nullopt, index, std::nullopt, {}, false});
      }
      groupOf_[index] = group;
    }
  }
  GroupedWait(const GroupedWait&) = delete;
  GroupedWait& operator=(const GroupedWait&) = delete;
  // A record is taken off as the lock is had, within the untrusted table's bound unless this wait
  // already found that table held past it; one that the lock keeps from being taken off now is
  // taken off when this process next holds it, so that it costs the table a record only while
  // its lock is held, and the wait no more time.
  ~GroupedWait() {
    for (TableGroup& group : Groups()) {
      if (group.record) {
        ObjectTable::Lock lock(*group.table, group.retry == Clock::time_point{});
        if (lock.Held()) {
          group.table->RemoveWaiter(lock, *group.record);
        } else {
          group.table->RemoveWaiterLater(*group.record);
        }
      }
    }
  }

  // Looks at every group that may hold a lower index than found so far; takes what ends the wait
  // when it can under the lock it found it with.
  std::optional<WaitResult> LookAndTake(Clock::time_point now, bool checkOwners,
                                        bool& ownedElsewhere) {
    Found best;
    for (TableGroup& group : Groups()) {
      group.looked = false;
    }
    for (TableGroup& group : Groups()) {
      if (best.group != nullptr && group.first > best.index) {
        break;
      }
      if (group.table == nullptr) {
        return WaitResult{WaitStatus::Failed, group.first, ERROR_INVALID_HANDLE};
      }
      group.looked = true;
      const std::optional<WaitResult> taken =
          UnderLock(group, now, [&](ObjectTable::Lock& lock) -> std::optional<WaitResult> {
            const std::optional<Found> found = LookIn(lock, group, checkOwners, ownedElsewhere);
            if (!found || (best.group != nullptr && found->index > best.index)) {
              return std::nullopt;
            }
            if (LowestPossible(*found)) {
              return Take(lock, *found);
            }
            best = *found;
            return std::nullopt;
          });
      if (taken) {
        return taken;
      }
    }
    if (best.group == nullptr) {
      return std::nullopt;
    }
    ObjectTable::Lock lock(*best.group->table);
    if (!lock.Held()) {
      return std::nullopt;
    }
    const Probe probe = Look(best.group->table->Find(lock, objects_[best.index]), false);
    if (probe != Probe::Signalled && probe != Probe::Invalid) {
      return std::nullopt;  // another waiter was first: look again
    }
    best.probe = probe;
    return Take(lock, best);
  }

  // Leaves a waiter record in each table and notes its word, looking at the table's objects again
  // under the same lock; false when something ended the wait meanwhile or a table has no record
  // left (`full`).
  bool PrepareSleep(Clock::time_point now, bool& full) {
    full = false;
    words_.clear();
    bool ownedElsewhere = false;
    for (TableGroup& group : Groups()) {
      const std::optional<bool> stop = UnderLock(group, now, [&](ObjectTable::Lock& lock) {
        return Register(lock, group, full, ownedElsewhere);
      });
      if (stop) {
        return false;
      }
    }
    return true;
  }

  // Sleeps until a word noted by PrepareSleep moves or the real time `wake` comes.
  void Sleep(Clock::time_point wake) {
    const auto since =
        std::chrono::duration_cast<std::chrono::nanoseconds>(wake.time_since_epoch());
    const timespec until{static_cast<time_t>(since.count() / 1'000'000'000),
                         static_cast<long>(since.count() % 1'000'000'000)};
    if (words_.empty()) {
      std::this_thread::sleep_until(wake);
      return;
    }
    syscall(SYS_futex_waitv, words_.data(), words_.size(), 0, &until, CLOCK_MONOTONIC);
  }

  // When an untrusted table is passed over, the time to look at it again.
  std::optional<Clock::time_point> NextRetry() const {
    std::optional<Clock::time_point> next;
    for (const TableGroup& group : ConstGroups()) {
      if (group.retry != Clock::time_point{} && (!next || group.retry < *next)) {
        next = group.retry;
      }
    }
    return next;
  }

 private:
  std::span<TableGroup> Groups() {
    return many_.empty() ? std::span(few_.data(), fewCount_) : std::span(many_);
  }
  std::span<const TableGroup> ConstGroups() const {
    return many_.empty() ? std::span(few_.data(), fewCount_) : std::span(many_);
  }
  std::size_t Position(const TableGroup& group) const {
    return static_cast<std::size_t>(&group - ConstGroups().data());
  }

  // Most waits have one or two tables: those are kept without an allocation.
  void Add(const TableGroup& group) {
    if (many_.empty() && fewCount_ < few_.size()) {
      few_[fewCount_++] = group;
      return;
    }
    if (many_.empty()) {
      many_.assign(few_.begin(), few_.end());
    }
    many_.push_back(group);
  }

  // Runs `act` under the group's lock and answers what it answers; nothing for an untrusted table
  // that is passed over for now, or whose lock cannot be had now (it is then passed over for a
  // while).
  template <class Act>
  auto UnderLock(TableGroup& group, Clock::time_point now, Act act)
      -> std::invoke_result_t<Act, ObjectTable::Lock&> {
    if (now < group.retry) {
      return std::nullopt;
    }
    ObjectTable::Lock lock(*group.table);
    if (!lock.Held()) {
      group.retry = now + kUntrustedRetryPeriod;
      return std::nullopt;
    }
    group.retry = {};
    return act(lock);
  }

  // Gives the group a waiter record, when it has none, and notes its word: true when the wait must
  // not sleep (no record left, or an object that ends it).
  std::optional<bool> Register(ObjectTable::Lock& lock, TableGroup& group, bool& full,
                               bool& ownedElsewhere) {
    if (!group.record) {
      std::array<ObjectRef, kMaxWaitObjects + 1> refs{};
      std::size_t count = 0;
      for (std::size_t index = group.first; index < objects_.size(); ++index) {
        if (groupOf_[index] == Position(group)) {
          refs[count++] = objects_[index];
        }
      }
      group.record = group.table->AddWaiter(lock, std::span(refs.data(), count));
      if (!group.record) {
        full = true;
        return true;
      }
    }
    std::uint32_t* word = lock.WakeWord(*group.record);
    words_.push_back({std::atomic_ref<std::uint32_t>(*word).load(),
                      reinterpret_cast<std::uintptr_t>(word), FUTEX_32, 0});
    if (LookIn(lock, group, false, ownedElsewhere)) {
      return true;
    }
    return std::nullopt;
  }

  // The lowest index of the group that ends the wait, under the group's lock.
  std::optional<Found> LookIn(ObjectTable::Lock& lock, TableGroup& group, bool checkOwners,
                              bool& ownedElsewhere) {
    for (std::size_t index = group.first; index < objects_.size(); ++index) {
      if (groupOf_[index] != Position(group)) {
        continue;
      }
      SharedObject* object = group.table->Find(lock, objects_[index]);
      Probe probe = Look(object, false);
      if (probe == Probe::OwnedElsewhere && checkOwners &&
          group.table->ReclaimOwnerIfDead(lock, *object)) {
        probe = Look(object, false);
      }
      if (probe == Probe::Signalled || probe == Probe::Invalid) {
        return Found{index, probe, &group};
      }
      ownedElsewhere = ownedElsewhere || probe == Probe::OwnedElsewhere;
    }
    return std::nullopt;
  }

  // Whether no group that the present look has not reached holds a lower index.
  bool LowestPossible(const Found& found) const {
    for (const TableGroup& group : ConstGroups()) {
      if (&group != found.group && !group.looked && group.first < found.index) {
        return false;
      }
    }
    return true;
  }

  WaitResult Take(ObjectTable::Lock& lock, const Found& found) {
    if (found.probe == Probe::Invalid) {
      return {WaitStatus::Failed, found.index, ERROR_INVALID_HANDLE};
    }
    Look(found.group->table->Find(lock, objects_[found.index]), true);
    if (found.group->record) {
      found.group->table->RemoveWaiter(lock, *found.group->record);
      found.group->record.reset();
    }
    return {WaitStatus::Signalled, found.index, ERROR_SUCCESS};
  }

  std::span<const ObjectRef> objects_;
  std::array<std::size_t, kMaxWaitObjects + 1> groupOf_;  // of each object, in Groups()
  std::array<TableGroup, 4> few_;
  std::size_t fewCount_ = 0;
  std::vector<TableGroup> many_;
  std::vector<futex_waitv> words_;
};

// The one wait of the layer: `input`, when not null, is waited on after the objects.
WaitResult Wait(std::span<const ObjectRef> objects, ObjectRef input, bool withInput,
                Timeout timeout) {
  if (objects.size() > kMaxWaitObjects) {
    return {WaitStatus::Failed, 0, ERROR_INVALID_PARAMETER};
  }
  std::array<ObjectRef, kMaxWaitObjects + 1> all{};
  std::copy(objects.begin(), objects.end(), all.begin());
  const std::size_t count = objects.size() + (withInput ? 1 : 0);
  if (withInput) {
    all[objects.size()] = input;
  }
  const std::optional<Clock::time_point> deadline = RealDeadline(timeout);
  Clock::time_point nextOwnerCheck = Clock::now();
  GroupedWait wait(std::span(all.data(), count));
  for (;;) {
    const Clock::time_point now = Clock::now();
    bool ownedElsewhere = false;
    const bool checkOwners = now >= nextOwnerCheck;
    if (const std::optional<WaitResult> ended =
            wait.LookAndTake(now, checkOwners, ownedElsewhere)) {
      return *ended;
    }
    if (checkOwners) {
      nextOwnerCheck = now + kOwnerCheckPeriod;
    }
    if (deadline && now >= *deadline) {
      return {WaitStatus::TimedOut, 0, ERROR_SUCCESS};
    }
    Clock::time_point wake =
        now + std::chrono::duration_cast<Clock::duration>(RealDuration(kLostWakePeriod));
    for (const std::optional<Clock::time_point> sooner :
         {deadline, ownedElsewhere ? std::optional(nextOwnerCheck) : std::nullopt,
          wait.NextRetry()}) {
      if (sooner && *sooner < wake) {
        wake = *sooner;
      }
    }
    bool full = false;
    if (wait.PrepareSleep(now, full)) {
      wait.Sleep(wake);
    } else if (full) {
      return {WaitStatus::Failed, 0, ERROR_NO_SYSTEM_RESOURCES};
    }
  }
}

}  // namespace

WaitResult WaitForObjects(std::span<const ObjectRef> objects, Timeout timeout) {
  return Wait(objects, {}, false, timeout);
}

WaitResult WaitForObject(ObjectRef object, Timeout timeout) {
  return Wait(std::span<const ObjectRef>(&object, 1), {}, false, timeout);
}

WaitResult WaitForObjectsOrInput(std::span<const ObjectRef> objects, Timeout timeout) {
  return Wait(objects, MessageInput::ForThisThread().Ref(), true, timeout);
}

void Sleep(Timeout duration) {
  if (duration <= Timeout::zero()) {
    std::this_thread::yield();
    return;
  }
  do {
    std::this_thread::sleep_for(RealDuration(duration));
  } while (duration == kInfinite);
}

}  // namespace platform
