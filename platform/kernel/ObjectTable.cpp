#include "platform/kernel/ObjectTable.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/base/DebugOutput.h"
#include "platform/base/NoDestructor.h"
#include "platform/base/Process.h"
#include "platform/base/Text.h"
#include "platform/kernel/Root.h"
#include "platform/kernel/Session.h"

namespace platform::detail {

struct SharedTable {
  std::uint32_t magic;
  std::uint32_t version;
  // 0 free, else the holding thread's id, with kLockWaiters while others wait for it.
  std::uint32_t lock;
  ProcessIdentity lockHolder;  // the process inside the lock, so that its death names it
  std::uint32_t nextObject;
  std::uint32_t nextReference;
  std::uint32_t nextWaiter;
  // Per slot, for fast scans: 0 free, 1 unnamed, else the name's hash with the top bit set.
  std::uint32_t slotKeys[kObjectCapacity];
  SharedObject objects[kObjectCapacity];
  SharedReference references[kReferenceCapacity];
  SharedWaiter waiters[kWaiterCapacity];
};

namespace {

constexpr std::uint32_t kMagic = 0x4B4F424Au;
constexpr std::uint32_t kVersion = 5;  // 4: access lists; 5: one table per trust domain
constexpr std::uint32_t kUnnamedKey = 1;

std::atomic_ref<std::uint32_t> Word(std::uint32_t& word) noexcept {
  return std::atomic_ref<std::uint32_t>(word);
}

long Futex(std::uint32_t* word, int operation, std::uint32_t value,
           const timespec* timeout) noexcept {
  return syscall(SYS_futex, word, operation, value, timeout, nullptr, 0);
}

constexpr std::uint32_t kLockWaiters = 0x80000000u;
// How long a waiter for the lock sleeps before it looks whether the holder still runs.
constexpr std::chrono::milliseconds kHolderLookSlice(20);
// How long a process waits for the lock of a table that another account can write.
constexpr std::chrono::milliseconds kUntrustedLockBound(200);

timespec TimespecOf(std::chrono::nanoseconds duration) noexcept {
  return {static_cast<time_t>(duration.count() / 1'000'000'000),
          static_cast<long>(duration.count() % 1'000'000'000)};
}

// The process inside the lock is written by its holder and read by waiters that hold nothing, so
// each field is one atomic word: the start time before the id when it is recorded, the id first
// when it is cleared, so that a reader that sees the same id before and after the start time has
// a start time of that id.
void RecordHolder(SharedTable& shared, const ProcessIdentity& holder) noexcept {
  if (holder.pid != 0) {
    std::atomic_ref(shared.lockHolder.startTime).store(holder.startTime);
    std::atomic_ref(shared.lockHolder.pid).store(holder.pid);
  } else {
    std::atomic_ref(shared.lockHolder.pid).store(0);
    std::atomic_ref(shared.lockHolder.startTime).store(0);
  }
}

// Whether the thread that the lock word names, or the process recorded inside the lock, has
// ended: a holder that died inside the lock never lets it go. A record read while it changes is
// taken for a live holder; the next look sees it whole.
bool HolderGone(SharedTable& shared, std::uint32_t word) noexcept {
  if (!IdentityOf(static_cast<std::int32_t>(word & ~kLockWaiters))) {
    return true;
  }
  const std::int32_t pid = std::atomic_ref(shared.lockHolder.pid).load();
  const std::uint64_t startTime = std::atomic_ref(shared.lockHolder.startTime).load();
  return pid != 0 && std::atomic_ref(shared.lockHolder.pid).load() == pid &&
         !IsAlive(ProcessIdentity{pid, startTime});
}

constinit std::atomic<DeathPoint> armedDeathPoint{DeathPoint::None};

std::uint32_t NameKey(std::uint32_t nameSpace, std::string_view text) noexcept {
  std::uint32_t hash = 2166136261u;
  const auto mix = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 16777619u;
  };
  for (int shift = 0; shift < 32; shift += 8) {
    mix(static_cast<unsigned char>(nameSpace >> shift));
  }
  for (const char character : text) {
    mix(static_cast<unsigned char>(character));
  }
  return hash | 0x80000000u;
}

// The key that a slot's object gives it: 0 free, kUnnamedKey, or its name's.
std::uint32_t KeyOf(const SharedObject& object) noexcept {
  if (object.kind == ObjectKind::Free) {
    return 0;
  }
  if (object.nameLength == 0) {
    return kUnnamedKey;
  }
  return NameKey(
      object.nameSpace,
      std::string_view(object.name, std::min<std::size_t>(object.nameLength, kMaxNameBytes)));
}

// An object as a census names it: "Global\Name", "Name" (a session's), or its kind.
std::string Describe(const SharedObject& object) {
  if (object.nameLength == 0) {
    switch (object.kind) {
      case ObjectKind::Event:
        return "an event";
      case ObjectKind::Mutex:
        return "a mutex";
      case ObjectKind::Section:
        return "a section";
      case ObjectKind::Free:
        break;
    }
    return "a free slot";
  }
  const std::string_view name(object.name, std::min<std::size_t>(object.nameLength, kMaxNameBytes));
  return (object.nameSpace == kGlobalNamespace ? "Global\\" : "") + std::string(name);
}

std::uint32_t EveryRightOf(ObjectKind kind) noexcept {
  switch (kind) {
    case ObjectKind::Event:
      return EVENT_ALL_ACCESS;
    case ObjectKind::Mutex:
      return MUTEX_ALL_ACCESS;
    case ObjectKind::Section:
      return SECTION_ALL_ACCESS;
    case ObjectKind::Free:
      break;
  }
  return 0;
}

std::uint32_t Requested(const ObjectSpec& spec) noexcept {
  return spec.access != 0 ? spec.access : EveryRightOf(spec.kind);
}

// The rights that the object's list allows the user.
std::uint32_t AllowedTo(const SharedObject& object, std::uint32_t uid) noexcept {
  switch (object.dacl) {
    case SecurityDescriptor::Dacl::Null:
      return EveryRightOf(object.kind);
    case SecurityDescriptor::Dacl::Default:
      return uid == object.creator || uid == kAdministratorsSid.uid ? EveryRightOf(object.kind) : 0;
    case SecurityDescriptor::Dacl::Given:
      break;
  }
  std::uint32_t rights = 0;
  for (std::uint32_t entry = 0; entry < std::min<std::uint32_t>(object.aceCount, Acl::kCapacity);
       ++entry) {
    rights |= object.aces[entry].uid == uid ? object.aces[entry].rights : 0;
  }
  return rights;
}

// Whether an existing object is the one that a creator asking for its own list would have made: its
// creator is this process's user and its list is the same, entry for entry.
bool MadeAsAsked(const SharedObject& object, const SecurityDescriptor& security) noexcept {
  const std::span<const AccessAllowedAce> entries = security.List().Entries();
  if (object.creator != CurrentUserSid().uid || object.dacl != SecurityDescriptor::Dacl::Given ||
      object.aceCount != entries.size()) {
    return false;
  }
  return std::equal(entries.begin(), entries.end(), object.aces,
                    [](const AccessAllowedAce& asked, const SharedAce& kept) {
                      return asked.user.uid == kept.uid && asked.rights == kept.rights;
                    });
}

void InitialiseSecurity(SharedObject& object, const SecurityDescriptor* security) noexcept {
  object.creator = CurrentUserSid().uid;
  object.dacl = security != nullptr ? security->Kind() : SecurityDescriptor::Dacl::Default;
  object.aceCount = 0;
  if (security != nullptr && security->Kind() == SecurityDescriptor::Dacl::Given) {
    for (const AccessAllowedAce& entry : security->List().Entries()) {
      object.aces[object.aceCount++] = {entry.user.uid, entry.rights};
    }
  }
}

// Makes a free slot's object new, field by field: its generation never goes back, not even for a
// moment, so that a death here never lets a reference to an old object reach the new one.
void Initialise(SharedObject& object, std::uint32_t generation, const ObjectSpec& spec,
                const ObjectName* name) noexcept {
  object.generation = generation;
  object.manualReset = spec.manualReset;
  object.signalled = spec.kind == ObjectKind::Event && spec.initiallySet;
  object.handleCount = 0;
  object.firstReference = 0;
  object.nameSpace = name != nullptr ? name->nameSpace : 0;
  object.nameLength = name != nullptr ? static_cast<std::uint32_t>(name->text.size()) : 0;
  if (name != nullptr) {
    std::memcpy(object.name, name->text.data(), name->text.size());
  }
  const bool owned = spec.kind == ObjectKind::Mutex && spec.initiallySet;
  object.owner = owned ? ThisProcess() : ProcessIdentity{};
  object.ownerThread = owned ? CurrentThreadId() : 0;
  object.recursion = owned ? 1 : 0;
  object.size = spec.size;
  InitialiseSecurity(object, spec.security);
  std::fill(std::begin(object.waiters), std::end(object.waiters), 0);
  object.kind = spec.kind;
}

// Which processes of the table still run, each looked up once: `died` counts as dead whatever its
// state says, this process as alive.
class Liveness {
 public:
  explicit Liveness(const ProcessIdentity& died) : died_(died) {}

  bool Alive(const ProcessIdentity& process) {
    if (process == ThisProcess()) {
      return true;
    }
    if (process.pid == 0 || process == died_) {
      return false;
    }
    for (const auto& [known, alive] : known_) {
      if (known == process) {
        return alive;
      }
    }
    const bool alive = IsAlive(process);
    known_.emplace_back(process, alive);
    return alive;
  }

 private:
  ProcessIdentity died_;
  std::vector<std::pair<ProcessIdentity, bool>> known_;
};

void ReportTableFault(std::string_view what, const std::filesystem::path& path) {
  OutputDebugText(std::string("platform object table ") + path.string() + ": " + std::string(what));
}

uid_t RootOwner() noexcept {
  struct stat status {};
  return stat(PlatformRoot().c_str(), &status) == 0 ? status.st_uid : 0;
}

// The owner that a domain's folder and files must have: the account, or for the public one the
// root's owner (or root).
bool OwnedAsDomain(const struct stat& status, std::uint32_t domain) noexcept {
  if (domain == kPublicDomain) {
    return status.st_uid == RootOwner() || status.st_uid == 0;
  }
  return status.st_uid == domain && (status.st_mode & 077) == 0;
}

// The domain's folder, made when missing by a process that may (the account itself where it may
// write the tables' folder, or root, who gives it to the account); one that another account made
// is refused.
bool PrepareDomainFolder(const std::filesystem::path& folder, std::uint32_t domain, bool make) {
  struct stat status {};
  if (lstat(folder.c_str(), &status) != 0) {
    if (!make) {
      return false;
    }
    MakeFolder(folder.parent_path(), 0755);
    if (MakeFolder(folder, domain == kPublicDomain ? 01777 : 0700) && domain != kPublicDomain &&
        geteuid() == 0 && domain != 0) {
      static_cast<void>(chown(folder.c_str(), domain, static_cast<gid_t>(-1)));
    }
    if (lstat(folder.c_str(), &status) != 0) {
      return false;
    }
  }
  return S_ISDIR(status.st_mode) && OwnedAsDomain(status, domain);
}

// Makes a whole new table beside `path` and puts it in place at once, so that no process ever
// maps a table that is not yet initialised; another process that put its own first wins.
void PublishNewTable(const std::filesystem::path& path, std::uint32_t domain) {
  const std::filesystem::path aside =
      path.string() + ".new." + std::to_string(getpid()) + "." + std::to_string(CurrentThreadId());
  {
    const UniqueFd file =
        OpenFile(aside, O_RDWR | O_CREAT | O_EXCL, domain == kPublicDomain ? 0666 : 0600);
    if (!file || ftruncate(file.Get(), sizeof(SharedTable)) != 0 ||
        (geteuid() == 0 && domain != kPublicDomain && domain != 0 &&
         fchown(file.Get(), domain, static_cast<gid_t>(-1)) != 0)) {
      unlink(aside.c_str());
      return;
    }
    const Mapping mapping = Mapping::Shared(file.Get(), sizeof(SharedTable));
    if (!mapping) {
      unlink(aside.c_str());
      return;
    }
    auto* shared = static_cast<SharedTable*>(mapping.Address());
    shared->version = kVersion;
    Word(shared->magic).store(kMagic);
  }
  static_cast<void>(link(aside.c_str(), path.c_str()));
  unlink(aside.c_str());
}

// Opens a domain's table, making it when no process has yet. A process maps its own account's
// table and the public one; root maps every one.
std::unique_ptr<ObjectTable> OpenTable(std::uint32_t domain, bool make) {
  const uid_t self = geteuid();
  if (domain != kPublicDomain && self != 0 && domain != self) {
    return nullptr;
  }
  const std::filesystem::path& root = PlatformRoot();
  const std::filesystem::path folder =
      root / "objects" / (domain == kPublicDomain ? std::string("public") : std::to_string(domain));
  const std::filesystem::path path = folder / "table";
  if (!EnteredSession()) {
    ReportTableFault(
        "refused: session " + std::to_string(ProcessSessionId()) + " is another account's", path);
    return nullptr;
  }
  if (!PrepareDomainFolder(folder, domain, make)) {
    ReportTableFault("has a folder that is missing or not its account's", path);
    return nullptr;
  }
  UniqueFd file(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  // The public table is the root's owner's to make, so that nobody else's stands in its place.
  if (!file && errno == ENOENT && make &&
      (domain != kPublicDomain || self == RootOwner() || self == 0)) {
    PublishNewTable(path, domain);
    file = UniqueFd(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  }
  struct stat status {};
  if (!file || fstat(file.Get(), &status) != 0) {
    ReportTableFault(std::strerror(errno), path);
    return nullptr;
  }
  if (!S_ISREG(status.st_mode) || !OwnedAsDomain(status, domain) ||
      static_cast<std::size_t>(status.st_size) != sizeof(SharedTable)) {
    ReportTableFault("is not its account's table", path);
    return nullptr;
  }
  Mapping mapping = Mapping::Shared(file.Get(), sizeof(SharedTable));
  if (!mapping) {
    ReportTableFault(std::strerror(errno), path);
    return nullptr;
  }
  const bool untrusted = domain != self;
  if (untrusted) {
    mapping.GuardAgainstTruncation();
  }
  auto* shared = static_cast<SharedTable*>(mapping.Address());
  if (Word(shared->magic).load() != kMagic || shared->version != kVersion) {
    ReportTableFault("has another version", path);
    return nullptr;
  }
  return std::make_unique<ObjectTable>(std::move(mapping), folder, domain, untrusted);
}

// Every table this process has opened, each kept mapped until the process ends: handles held in
// globals close during static destruction, in any order relative to other statics.
class OpenedTables {
 public:
  ObjectTable* Find(std::uint32_t domain, bool make) {
    const std::lock_guard lock(lock_);
    for (const auto& [known, table] : tables_) {
      if (known == domain) {
        return table;
      }
    }
    std::unique_ptr<ObjectTable> opened = OpenTable(domain, make);
    if (opened) {
      tables_.emplace_back(domain, opened.get());
    }
    return opened.release();
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<std::uint32_t, ObjectTable*>> tables_;  // guarded by lock_
};

}  // namespace

void ArmDeathPoint(DeathPoint point) noexcept { armedDeathPoint.store(point); }

void PassDeathPoint(DeathPoint point) noexcept {
  if (armedDeathPoint.load(std::memory_order_relaxed) == point) [[unlikely]] {
    raise(SIGKILL);
  }
}

std::uint32_t ParseObjectName(std::u16string_view name, ObjectName& parsed) {
  constexpr std::u16string_view kGlobal = u"Global\\";
  constexpr std::u16string_view kLocal = u"Local\\";
  parsed.nameSpace = ProcessSessionId();
  if (name.starts_with(kGlobal)) {
    parsed.nameSpace = kGlobalNamespace;
    name.remove_prefix(kGlobal.size());
  } else if (name.starts_with(kLocal)) {
    name.remove_prefix(kLocal.size());
  }
  if (name.empty() || name.find(u'\\') != std::u16string_view::npos ||
      name.find(u'\0') != std::u16string_view::npos) {
    return ERROR_INVALID_NAME;
  }
  parsed.text = ToUtf8(name);
  return parsed.text.size() > kMaxNameBytes ? ERROR_FILENAME_EXCED_RANGE : ERROR_SUCCESS;
}

ObjectTable* ObjectTable::Instance() noexcept { return ForDomain(geteuid(), true); }

ObjectTable* ObjectTable::ForDomain(std::uint32_t domain, bool make) noexcept {
  static NoDestructor<OpenedTables> tables;
  // Tables stay until the process ends, so a thread may keep the one it last asked for.
  thread_local std::pair<std::uint32_t, ObjectTable*> last{0, nullptr};
  if (last.second != nullptr && last.first == domain) {
    return last.second;
  }
  ObjectTable* table = tables->Find(domain, make);
  if (table != nullptr) {
    last = {domain, table};
  }
  return table;
}

std::vector<std::uint32_t> ObjectTable::Domains() {
  std::vector<std::uint32_t> domains;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(PlatformRoot() / "objects", error)) {
    const std::string name = entry.path().filename().string();
    std::uint32_t uid = 0;
    const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), uid);
    if (name == "public") {
      domains.push_back(kPublicDomain);
    } else if (parsed == std::errc() && end == name.data() + name.size()) {
      domains.push_back(uid);
    }
  }
  std::sort(domains.begin(), domains.end());
  return domains;
}

ObjectTable::ObjectTable(Mapping mapping, std::filesystem::path folder, std::uint32_t domain,
                         bool untrusted) noexcept
    : mapping_(std::move(mapping)),
      shared_(static_cast<SharedTable*>(mapping_.Address())),
      folder_(std::move(folder)),
      domain_(domain),
      untrusted_(untrusted) {}

ObjectTable::Lock::Lock(ObjectTable& table, bool wait) noexcept : table_(table) { Acquire(wait); }

ObjectTable::Lock::~Lock() { Leave(); }

void ObjectTable::Lock::Leave() noexcept {
  if (held_) {
    WakePending();
    Release();
  }
}

void ObjectTable::Lock::Acquire(bool wait) noexcept {
  SharedTable& shared = *table_.shared_;
  std::uint32_t& word = shared.lock;
  const std::uint32_t self = CurrentThreadId();
  bool holderDied = false;
  std::uint32_t free = 0;
  if (!Word(word).compare_exchange_strong(free, self)) {
    if (!wait && table_.untrusted_) {
      held_ = false;
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      std::uint32_t seen = Word(word).load();
      if (seen == 0) {
        // Taken with the waiters' mark, as others may still be waiting.
        if (Word(word).compare_exchange_strong(seen, self | kLockWaiters)) {
          break;
        }
        continue;
      }
      if ((seen & kLockWaiters) == 0 &&
          !Word(word).compare_exchange_strong(seen, seen | kLockWaiters)) {
        continue;
      }
      seen |= kLockWaiters;
      const timespec slice = TimespecOf(kHolderLookSlice);
      if (Futex(&word, FUTEX_WAIT, seen, &slice) != 0 && errno == ETIMEDOUT &&
          HolderGone(shared, seen)) {
        // The holder died inside the lock, perhaps between any two writes of a change.
        if (Word(word).compare_exchange_strong(seen, self | kLockWaiters)) {
          holderDied = true;
          break;
        }
      }
      if (table_.untrusted_ && std::chrono::steady_clock::now() - start > kUntrustedLockBound) {
        held_ = false;
        return;
      }
    }
  }
  held_ = true;
  PassDeathPoint(DeathPoint::LockTaken);
  const ProcessIdentity died = shared.lockHolder;
  RecordHolder(shared, ThisProcess());
  if (holderDied) {
    // It is dead, though it may not look so yet while it exits: everything it held goes now, and
    // the rest is derived again.
    table_.Rebuild(*this, died == ThisProcess() ? ProcessIdentity{} : died);
  }
  table_.RemoveLeftWaiters(*this);
}

void ObjectTable::Lock::Release() noexcept {
  SharedTable& shared = *table_.shared_;
  RecordHolder(shared, {});
  held_ = false;
  if ((Word(shared.lock).exchange(0) & kLockWaiters) != 0) {
    Futex(&shared.lock, FUTEX_WAKE, 1, nullptr);
  }
}

std::uint32_t* ObjectTable::Lock::WakeWord(std::uint32_t waiter) const noexcept {
  return &table_.shared_->waiters[waiter % kWaiterCapacity].wakeWord;
}

void ObjectTable::Lock::NoteChange(std::uint32_t slot) noexcept {
  const std::uint64_t* words = table_.shared_->objects[slot].waiters;
  for (std::uint32_t word = 0; word < kWaiterCapacity / 64; ++word) {
    for (std::uint64_t bits = words[word]; bits != 0; bits &= bits - 1) {
      NoteWaiter(word * 64 + static_cast<std::uint32_t>(std::countr_zero(bits)));
    }
  }
}

void ObjectTable::Lock::NoteEveryWaiter() noexcept {
  for (std::uint32_t waiter = 0; waiter < kWaiterCapacity; ++waiter) {
    if (table_.shared_->waiters[waiter].process.pid != 0) {
      NoteWaiter(waiter);
    }
  }
}

void ObjectTable::Lock::NoteWaiter(std::uint32_t waiter) noexcept {
  Word(table_.shared_->waiters[waiter].wakeWord).fetch_add(1);
  const auto pendingEnd = pending_.begin() + static_cast<std::ptrdiff_t>(pendingCount_);
  if (std::find(pending_.begin(), pendingEnd, waiter) == pendingEnd) {
    pending_[pendingCount_++] = waiter;
  }
}

void ObjectTable::Lock::WakePending() noexcept {
  // Woken before the mutex is left, so that a process killed between a change and its wakes dies
  // inside the lock and the next holder wakes every waiter (Rebuild): no wake is lost outside it.
  // A woken waiter rarely finds the mutex still held, as the wake-up takes longer than the rest.
  if (pendingCount_ != 0) {
    PassDeathPoint(DeathPoint::WakesUnsent);
  }
  for (std::size_t index = 0; index < pendingCount_; ++index) {
    Futex(&table_.shared_->waiters[pending_[index]].wakeWord, FUTEX_WAKE, INT_MAX, nullptr);
  }
  pendingCount_ = 0;
}

void ObjectTable::Lock::SleepUntilChange(
    std::uint32_t waiter, std::chrono::steady_clock::time_point realDeadline) noexcept {
  std::uint32_t& word = *WakeWord(waiter);
  const std::uint32_t seen = Word(word).load();
  WakePending();
  Release();
  const auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(
      realDeadline - std::chrono::steady_clock::now());
  if (remaining.count() > 0) {
    const timespec timeout = TimespecOf(remaining);
    Futex(&word, FUTEX_WAIT, seen, &timeout);
  }
  Acquire();
}

ObjectTable::Opening ObjectTable::Open(Lock& lock, const ObjectSpec& spec, const ObjectName* name,
                                       Disposition disposition, bool createHere,
                                       const std::function<std::uint32_t(ObjectRef)>& created) {
  // Finding a free handle record may reclaim dead processes' objects, so it comes before the
  // object is found or made; it is taken only when this process has no record of the object yet.
  const std::optional<std::uint32_t> spareRecord = AllocateReference(lock);
  if (name != nullptr) {
    if (const std::optional<std::uint32_t> slot = FindName(*name)) {
      ReclaimDeadHolders(lock, *slot);
      const SharedObject& object = shared_->objects[*slot];
      if (object.kind != ObjectKind::Free) {
        if (object.kind != spec.kind) {
          return {{}, true, ERROR_INVALID_HANDLE};
        }
        // A creator with a list of its own needs its own object: one that another user made, or
        // made with another list, may have been set or be watched by whoever made it.
        if (disposition == Disposition::CreateOrOpen && spec.security != nullptr &&
            spec.security->Kind() == SecurityDescriptor::Dacl::Given &&
            !MadeAsAsked(object, *spec.security)) {
          return {{}, true, ERROR_ACCESS_DENIED};
        }
        if ((Requested(spec) & ~AllowedTo(object, CurrentUserSid().uid)) != 0) {
          return {{}, true, ERROR_ACCESS_DENIED};
        }
        const std::uint32_t error = AddHandle(*slot, spareRecord, Requested(spec));
        return error == ERROR_SUCCESS ? Opening{{*slot, object.generation, domain_}, true, error}
                                      : Opening{{}, true, error};
      }
    }
  }
  if (disposition == Disposition::OpenOnly || !createHere) {
    return {{}, false, ERROR_FILE_NOT_FOUND};
  }
  if (!spareRecord) {
    return {{}, false, ERROR_NO_SYSTEM_RESOURCES};
  }
  const std::optional<std::uint32_t> slot = AllocateObject(lock);
  if (!slot) {
    return {{}, false, ERROR_NO_SYSTEM_RESOURCES};
  }
  SharedObject& object = shared_->objects[*slot];
  const std::uint32_t generation = object.generation + 1 == 0 ? 1 : object.generation + 1;
  Initialise(object, generation, spec, name);
  shared_->slotKeys[*slot] = KeyOf(object);
  PassDeathPoint(DeathPoint::CreateBeforeHandle);
  AddHandle(*slot, spareRecord, Requested(spec));
  const ObjectRef reference{*slot, generation, domain_};
  if (created) {
    if (const std::uint32_t error = created(reference); error != ERROR_SUCCESS) {
      CloseHandle(lock, reference);
      return {{}, false, error};
    }
  }
  PassDeathPoint(DeathPoint::CreateAfterCallback);
  return {reference, false, ERROR_SUCCESS};
}

SharedObject* ObjectTable::Find(const Lock&, ObjectRef object) noexcept {
  if (object.IsNull() || object.slot >= kObjectCapacity || object.domain != domain_) {
    return nullptr;
  }
  SharedObject& candidate = shared_->objects[object.slot];
  return candidate.kind != ObjectKind::Free && candidate.generation == object.generation
             ? &candidate
             : nullptr;
}

std::uint32_t ObjectTable::HandleAccess(const Lock& lock, ObjectRef object) noexcept {
  const SharedObject* target = Find(lock, object);
  if (target == nullptr) {
    return 0;
  }
  const ProcessIdentity self = ThisProcess();
  std::uint32_t access = 0;
  ForEachReference(*target, [&](std::uint32_t index) {
    const bool mine = shared_->references[index].process == self;
    access = mine ? shared_->references[index].access : access;
    return !mine;
  });
  return access;
}

void ObjectTable::CloseHandle(Lock& lock, ObjectRef object) noexcept {
  SharedObject* target = Find(lock, object);
  if (target == nullptr) {
    return;
  }
  const ProcessIdentity self = ThisProcess();
  ForEachReference(*target, [&](std::uint32_t index) {
    SharedReference& reference = shared_->references[index];
    if (reference.process != self) {
      return true;
    }
    if (reference.count > 1) {
      --reference.count;
      PassDeathPoint(DeathPoint::CloseBetweenCounts);
      --target->handleCount;
    } else {
      DropReference(lock, index);
    }
    return false;
  });
}

bool ObjectTable::ReclaimOwnerIfDead(Lock& lock, SharedObject& mutex) noexcept {
  const ProcessIdentity owner = mutex.owner;
  if (owner.pid == 0 || owner == ThisProcess() || IsAlive(owner)) {
    return false;
  }
  Rebuild(lock);
  return true;
}

std::optional<std::uint32_t> ObjectTable::AddWaiter(Lock& lock,
                                                    std::span<const ObjectRef> objects) noexcept {
  const std::optional<std::uint32_t> index = Allocate(
      lock, kWaiterCapacity, shared_->nextWaiter,
      [this](std::uint32_t waiter) { return shared_->waiters[waiter].process.pid == 0; },
      "waiter records");
  if (!index) {
    return std::nullopt;
  }
  SharedWaiter& waiter = shared_->waiters[*index];
  waiter.process = ThisProcess();
  waiter.count = 0;
  for (const ObjectRef object : objects.first(std::min(objects.size(), kMaxWaiterObjects))) {
    if (SharedObject* target = Find(lock, object)) {
      target->waiters[*index / 64] |= std::uint64_t{1} << (*index % 64);
      waiter.slots[waiter.count++] = object.slot;
      PassDeathPoint(DeathPoint::WaiterHalfAdded);
    }
  }
  return index;
}

void ObjectTable::RemoveWaiter(Lock&, std::uint32_t index) noexcept {
  SharedWaiter& waiter = shared_->waiters[index];
  for (std::uint32_t at = 0; at < std::min<std::uint32_t>(waiter.count, kMaxWaiterObjects); ++at) {
    if (waiter.slots[at] < kObjectCapacity) {
      shared_->objects[waiter.slots[at]].waiters[index / 64] &= ~(std::uint64_t{1} << (index % 64));
    }
    PassDeathPoint(DeathPoint::WaiterHalfRemoved);
  }
  waiter.process = {};
  waiter.count = 0;
}

void ObjectTable::RemoveWaiterLater(std::uint32_t waiter) noexcept {
  if (waiter < kWaiterCapacity) {
    leftWaiters_[waiter].store(true);
    anyLeft_.store(true);
  }
}

void ObjectTable::RemoveLeftWaiters(Lock& lock) noexcept {
  if (!anyLeft_.load() || !anyLeft_.exchange(false)) {
    return;
  }
  for (std::uint32_t waiter = 0; waiter < kWaiterCapacity; ++waiter) {
    // Another account may have written over an untrusted table's record meanwhile.
    if (leftWaiters_[waiter].exchange(false) && shared_->waiters[waiter].process == ThisProcess()) {
      RemoveWaiter(lock, waiter);
    }
  }
}

std::filesystem::path ObjectTable::SectionFile(ObjectRef object) const {
  return folder_ /
         ("section-" + std::to_string(object.slot) + "-" + std::to_string(object.generation));
}

mode_t ObjectTable::FileMode() const noexcept { return domain_ == kPublicDomain ? 0666 : 0600; }

bool ObjectTable::GiveFile(int descriptor) const noexcept {
  return domain_ == kPublicDomain || domain_ == geteuid() ||
         fchown(descriptor, domain_, static_cast<gid_t>(-1)) == 0;
}

template <class Visit>
void ObjectTable::ForEachReference(const SharedObject& object, Visit visit) const noexcept {
  std::uint32_t link = object.firstReference;
  for (std::uint32_t steps = 0;
       link != 0 && link <= kReferenceCapacity && steps < kReferenceCapacity; ++steps) {
    const std::uint32_t index = link - 1;
    link = shared_->references[index].next;
    if (!visit(index)) {
      return;
    }
  }
}

std::optional<std::uint32_t> ObjectTable::FindName(const ObjectName& name) noexcept {
  const std::uint32_t key = NameKey(name.nameSpace, name.text);
  for (std::uint32_t slot = 0; slot < kObjectCapacity; ++slot) {
    if (shared_->slotKeys[slot] != key) {
      continue;
    }
    const SharedObject& object = shared_->objects[slot];
    if (object.nameSpace == name.nameSpace && object.nameLength == name.text.size() &&
        std::memcmp(object.name, name.text.data(), name.text.size()) == 0) {
      return slot;
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> ObjectTable::AllocateObject(Lock& lock) noexcept {
  return Allocate(
      lock, kObjectCapacity, shared_->nextObject,
      [this](std::uint32_t slot) { return shared_->slotKeys[slot] == 0; }, "objects");
}

std::uint32_t ObjectTable::AddHandle(std::uint32_t slot, std::optional<std::uint32_t> spareRecord,
                                     std::uint32_t access) noexcept {
  SharedObject& object = shared_->objects[slot];
  const ProcessIdentity self = ThisProcess();
  bool raised = false;
  ForEachReference(object, [&](std::uint32_t index) {
    SharedReference& reference = shared_->references[index];
    if (reference.process != self) {
      return true;
    }
    reference.access |= access;
    ++reference.count;
    PassDeathPoint(DeathPoint::RecordCountRaised);
    ++object.handleCount;
    raised = true;
    return false;
  });
  if (raised) {
    return ERROR_SUCCESS;
  }
  if (!spareRecord) {
    return ERROR_NO_SYSTEM_RESOURCES;
  }
  shared_->references[*spareRecord] =
      SharedReference{self, slot, object.generation, 1, object.firstReference, access};
  PassDeathPoint(DeathPoint::RecordWrittenUnlinked);
  object.firstReference = *spareRecord + 1;
  PassDeathPoint(DeathPoint::RecordLinkedUncounted);
  ++object.handleCount;
  return ERROR_SUCCESS;
}

std::optional<std::uint32_t> ObjectTable::AllocateReference(Lock& lock) noexcept {
  return Allocate(
      lock, kReferenceCapacity, shared_->nextReference,
      [this](std::uint32_t index) { return shared_->references[index].process.pid == 0; },
      "handle records");
}

std::optional<std::uint32_t> ObjectTable::Allocate(Lock& lock, std::uint32_t capacity,
                                                   std::uint32_t& next,
                                                   const std::function<bool(std::uint32_t)>& isFree,
                                                   std::string_view what) noexcept {
  // The records of dead processes are taken back only when nothing is free.
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (std::uint32_t step = 0; step < capacity; ++step) {
      const std::uint32_t index = (next + step) % capacity;
      if (isFree(index)) {
        next = (index + 1) % capacity;
        return index;
      }
    }
    if (attempt == 0) {
      ReclaimDeadProcesses(lock);
    }
  }
  OutputDebugText("platform object table is full: all " + std::to_string(capacity) + " " +
                  std::string(what) + " are in use");
  return std::nullopt;
}

void ObjectTable::ReclaimDeadHolders(Lock& lock, std::uint32_t slot) noexcept {
  const ProcessIdentity self = ThisProcess();
  const SharedObject& object = shared_->objects[slot];
  const auto departed = [&self](const ProcessIdentity& holder) {
    return holder.pid != 0 && holder != self && !IsAlive(holder);
  };
  bool anyDeparted = object.kind == ObjectKind::Mutex && departed(object.owner);
  ForEachReference(object, [&](std::uint32_t index) {
    anyDeparted = anyDeparted || departed(shared_->references[index].process);
    return !anyDeparted;
  });
  if (anyDeparted) {
    Rebuild(lock);
  }
}

void ObjectTable::ReclaimDeadProcesses(Lock& lock) noexcept { Rebuild(lock); }

void ObjectTable::Rebuild(Lock& lock, const ProcessIdentity& died) noexcept {
  Liveness liveness(died);
  for (SharedReference& reference : shared_->references) {
    if (reference.process.pid != 0 && !liveness.Alive(reference.process)) {
      reference.process.pid = 0;
    }
  }
  for (SharedWaiter& waiter : shared_->waiters) {
    if (waiter.process.pid != 0 && !liveness.Alive(waiter.process)) {
      waiter.process.pid = 0;
    }
  }
  PassDeathPoint(DeathPoint::RebuildRecordsDropped);

  for (SharedObject& object : shared_->objects) {
    object.handleCount = 0;
    object.firstReference = 0;
    std::fill(std::begin(object.waiters), std::end(object.waiters), 0);
  }
  for (std::uint32_t index = 0; index < kReferenceCapacity; ++index) {
    SharedReference& reference = shared_->references[index];
    if (reference.process.pid == 0) {
      continue;
    }
    SharedObject* object =
        reference.object < kObjectCapacity ? &shared_->objects[reference.object] : nullptr;
    if (object == nullptr || object->kind == ObjectKind::Free ||
        object->generation != reference.generation || reference.count == 0) {
      // A record of an object that has gone: it must never count for a later one.
      reference.process.pid = 0;
      continue;
    }
    reference.next = object->firstReference;
    object->firstReference = index + 1;
    object->handleCount += reference.count;
  }
  for (std::uint32_t index = 0; index < kWaiterCapacity; ++index) {
    SharedWaiter& waiter = shared_->waiters[index];
    if (waiter.process.pid == 0) {
      continue;
    }
    waiter.count = std::min<std::uint32_t>(waiter.count, kMaxWaiterObjects);
    for (std::uint32_t at = 0; at < waiter.count; ++at) {
      if (waiter.slots[at] < kObjectCapacity) {
        shared_->objects[waiter.slots[at]].waiters[index / 64] |= std::uint64_t{1} << (index % 64);
      }
    }
  }
  PassDeathPoint(DeathPoint::RebuildCounted);

  for (std::uint32_t slot = 0; slot < kObjectCapacity; ++slot) {
    SharedObject& object = shared_->objects[slot];
    if (object.kind == ObjectKind::Mutex && object.owner.pid != 0 &&
        !liveness.Alive(object.owner)) {
      object.owner = {};
      object.ownerThread = 0;
      object.recursion = 0;
      lock.NoteChange(slot);
    }
    if (object.kind != ObjectKind::Free && object.handleCount == 0) {
      FreeObject(lock, slot);
    }
    shared_->slotKeys[slot] = KeyOf(object);
  }
  // A dead holder may have changed objects without waking their waiters.
  lock.NoteEveryWaiter();
}

void ObjectTable::DropReference(Lock& lock, std::uint32_t index) noexcept {
  SharedReference& reference = shared_->references[index];
  if (reference.object >= kObjectCapacity) {
    reference = SharedReference{};
    return;
  }
  SharedObject& object = shared_->objects[reference.object];
  std::uint32_t* link = &object.firstReference;
  for (std::uint32_t steps = 0; *link != 0 && *link != index + 1 && *link <= kReferenceCapacity &&
                                steps < kReferenceCapacity;
       ++steps) {
    link = &shared_->references[*link - 1].next;
  }
  if (*link == index + 1) {
    *link = reference.next;
  }
  PassDeathPoint(DeathPoint::DropUnlinked);
  object.handleCount -= reference.count;
  PassDeathPoint(DeathPoint::DropCountLowered);
  const std::uint32_t slot = reference.object;
  reference = SharedReference{};
  PassDeathPoint(DeathPoint::DropRecordCleared);
  if (object.handleCount == 0) {
    FreeObject(lock, slot);
  }
}

void ObjectTable::FreeObject(Lock& lock, std::uint32_t slot) noexcept {
  SharedObject& object = shared_->objects[slot];
  if (object.kind == ObjectKind::Section) {
    std::error_code ignored;
    std::filesystem::remove(SectionFile({slot, object.generation}), ignored);
    PassDeathPoint(DeathPoint::FreeFileRemoved);
  }
  object.kind = ObjectKind::Free;
  PassDeathPoint(DeathPoint::FreeKindCleared);
  object.nameLength = 0;
  object.firstReference = 0;
  object.owner = {};
  shared_->slotKeys[slot] = 0;
  lock.NoteChange(slot);
}

TableCensus ObjectTable::Census(const Lock&) const {
  TableCensus census;
  const auto fault = [&census](std::uint32_t index, const std::string& what) {
    census.faults.push_back(std::to_string(index) + ": " + what);
  };
  Liveness liveness({});
  std::vector<std::array<std::uint64_t, kWaiterCapacity / 64>> waiterBits(kObjectCapacity);
  for (std::uint32_t index = 0; index < kWaiterCapacity; ++index) {
    const SharedWaiter& waiter = shared_->waiters[index];
    if (waiter.process.pid == 0) {
      continue;
    }
    ++census.waiters;
    census.recordsOfDeadProcesses += liveness.Alive(waiter.process) ? 0u : 1u;
    WaiterCensus& waiting = census.waiting.emplace_back(WaiterCensus{waiter.process, {}});
    for (std::uint32_t at = 0; at < std::min<std::uint32_t>(waiter.count, kMaxWaiterObjects);
         ++at) {
      waiting.objects.push_back(Describe(shared_->objects[waiter.slots[at] % kObjectCapacity]));
      waiterBits[waiter.slots[at] % kObjectCapacity][index / 64] |= std::uint64_t{1}
                                                                    << (index % 64);
    }
  }
  std::uint32_t linked = 0;
  for (std::uint32_t slot = 0; slot < kObjectCapacity; ++slot) {
    const SharedObject& object = shared_->objects[slot];
    if (shared_->slotKeys[slot] != KeyOf(object)) {
      fault(slot, "slot key disagrees with its object");
    }
    if (object.kind == ObjectKind::Free) {
      continue;
    }
    ++census.objects;
    census.sections += object.kind == ObjectKind::Section ? 1u : 0u;
    if (object.kind == ObjectKind::Mutex && object.owner.pid != 0 &&
        !liveness.Alive(object.owner)) {
      ++census.recordsOfDeadProcesses;
    }
    if (!std::equal(std::begin(object.waiters), std::end(object.waiters),
                    waiterBits[slot].begin())) {
      fault(slot, "waiter bits disagree with the waiter records");
    }
    NamedObjectCensus named{
        object.nameSpace,
        std::string(object.name, std::min<std::size_t>(object.nameLength, kMaxNameBytes)),
        {}};
    std::uint64_t handles = 0;
    std::uint32_t steps = 0;
    for (std::uint32_t link = object.firstReference;
         link != 0 && link <= kReferenceCapacity && steps <= kReferenceCapacity;
         link = shared_->references[link - 1].next, ++steps) {
      const SharedReference& reference = shared_->references[link - 1];
      if (reference.process.pid == 0 || reference.object != slot ||
          reference.generation != object.generation) {
        fault(slot, "lists a record of something else");
      }
      handles += reference.count;
      named.holders.push_back(reference.process);
    }
    if (object.nameLength != 0) {
      census.named.push_back(std::move(named));
    }
    linked += steps;
    if (handles != object.handleCount || object.handleCount == 0) {
      fault(slot, "handle count " + std::to_string(object.handleCount) + ", records " +
                      std::to_string(handles));
    }
  }
  for (const SharedReference& reference : shared_->references) {
    if (reference.process.pid != 0) {
      ++census.references;
      census.recordsOfDeadProcesses += liveness.Alive(reference.process) ? 0u : 1u;
    }
  }
  if (linked != census.references) {
    fault(0, std::to_string(census.references - linked) + " handle records in no list");
  }
  return census;
}

NameDomains DomainsOfName(const ObjectSpec& spec, const ObjectName* name) {
  const std::uint32_t self = geteuid();
  NameDomains domains;
  if (name == nullptr) {
    domains.placement = self;
    return domains;
  }
  const bool global = name->nameSpace == kGlobalNamespace;
  const auto userOf = [self](std::uint32_t session) {
    return SessionUserId(session).value_or(self);
  };
  const std::uint32_t sessionUser = global ? self : userOf(name->nameSpace);
  const auto look = [&domains](std::uint32_t domain) {
    if (std::find(domains.lookup.begin(), domains.lookup.end(), domain) == domains.lookup.end()) {
      domains.lookup.push_back(domain);
    }
  };
  look(self);
  if (global) {
    look(kPublicDomain);
  }
  if (self == 0) {
    // Root may open what any account made: the session's user's first, then, for a creator that
    // needs its own object to find what stands in its way, every other account's.
    look(global ? userOf(ProcessSessionId()) : sessionUser);
    for (const std::uint32_t domain : ObjectTable::Domains()) {
      look(domain);
    }
  }
  switch (spec.security != nullptr ? spec.security->Kind() : SecurityDescriptor::Dacl::Default) {
    case SecurityDescriptor::Dacl::Null:
      domains.placement = global ? kPublicDomain : sessionUser;
      break;
    case SecurityDescriptor::Dacl::Default:
      domains.placement = self;
      break;
    case SecurityDescriptor::Dacl::Given: {
      // The one account besides root that the list and the creator's handle need.
      std::vector<std::uint32_t> accounts;
      if (self != 0) {
        accounts.push_back(self);
      }
      for (const AccessAllowedAce& entry : spec.security->List().Entries()) {
        if (entry.user.uid != 0 &&
            std::find(accounts.begin(), accounts.end(), entry.user.uid) == accounts.end()) {
          accounts.push_back(entry.user.uid);
        }
      }
      if (accounts.size() <= 1) {
        domains.placement = accounts.empty() ? self : accounts.front();
      }
      break;
    }
  }
  return domains;
}

HandleResult<KernelHandle> OpenObject(const ObjectSpec& spec, std::u16string_view name,
                                      Disposition disposition,
                                      const std::function<std::uint32_t(ObjectRef)>& created) {
  HandleResult<KernelHandle> result;
  ObjectName parsed;
  if (!name.empty()) {
    result.error = ParseObjectName(name, parsed);
  } else if (disposition == Disposition::OpenOnly) {
    result.error = ERROR_INVALID_PARAMETER;
  }
  if (result.error == ERROR_SUCCESS && !EnteredSession()) {
    result.error = ERROR_ACCESS_DENIED;
  }
  if (result.error != ERROR_SUCCESS) {
    return result;
  }
  const ObjectName* named = name.empty() ? nullptr : &parsed;
  const NameDomains domains = DomainsOfName(spec, named);
  const auto answer = [&result](const ObjectTable::Opening& opening) {
    result.handle = KernelHandle(opening.object);
    result.alreadyExisted = opening.existed;
    result.error = opening.error;
  };
  // The name in each table of the look, in its order; then, when it is nowhere, a new object in
  // its place. Every table of the look and the place is locked for the whole of it, so that two
  // creators of one name whose new objects go to different tables (a null list in the global
  // namespace and the default list, say) cannot both miss the other's and make two objects of the
  // name. The locks are taken from the highest domain down, the one order in which anything holds
  // more than one table's lock: the public table first and the opener's own last (every other table
  // of a look has a higher domain), so that no opener holds its own table while it waits for one
  // that another account may keep locked. A table whose lock cannot be had is passed over, so that
  // a writer of an untrusted table denies only what lies in it.
  ObjectTable* const home =
      domains.placement ? ObjectTable::ForDomain(*domains.placement, true) : nullptr;
  std::vector<std::uint32_t> locked = domains.lookup;
  if (home != nullptr) {
    locked.push_back(home->Domain());
  }
  std::sort(locked.begin(), locked.end(), std::greater<>());
  locked.erase(std::unique(locked.begin(), locked.end()), locked.end());
  std::deque<ObjectTable::Lock> locks;  // a deque, as a Lock cannot move
  for (const std::uint32_t domain : locked) {
    const bool isHome = home != nullptr && domain == home->Domain();
    if (ObjectTable* table = isHome ? home : ObjectTable::ForDomain(domain)) {
      locks.emplace_back(*table);
    }
  }
  const auto heldLock = [&locks](std::uint32_t domain) -> ObjectTable::Lock* {
    const auto found = std::find_if(locks.begin(), locks.end(), [domain](const auto& lock) {
      return lock.Held() && lock.Table().Domain() == domain;
    });
    return found == locks.end() ? nullptr : &*found;
  };
  for (const std::uint32_t domain : domains.lookup) {
    ObjectTable::Lock* lock = heldLock(domain);
    if (lock == nullptr) {
      continue;
    }
    const ObjectTable::Opening opening = lock->Table().Open(*lock, spec, named, disposition, false);
    if (opening.error != ERROR_FILE_NOT_FOUND || opening.existed) {
      answer(opening);
      return result;
    }
  }
  if (!domains.placement) {
    result.error = ERROR_NOT_SUPPORTED;
    return result;
  }
  if (home == nullptr) {
    result.error = EnteredSession() && domains.placement == geteuid() ? ERROR_NO_SYSTEM_RESOURCES
                                                                      : ERROR_ACCESS_DENIED;
    return result;
  }
  ObjectTable::Lock* lock = heldLock(home->Domain());
  if (lock == nullptr) {
    result.error = ERROR_NO_SYSTEM_RESOURCES;
    return result;
  }
  answer(home->Open(*lock, spec, named, disposition, true, created));
  return result;
}

bool WithObject(ObjectRef object, ObjectKind kind,
                const std::function<void(ObjectTable::Lock&, SharedObject&)>& action,
                std::uint32_t needs) {
  ObjectTable* table = object.IsNull() ? nullptr : ObjectTable::ForDomain(object.domain);
  if (table == nullptr) {
    return false;
  }
  ObjectTable::Lock lock(*table);
  SharedObject* target = lock.Held() ? table->Find(lock, object) : nullptr;
  if (target == nullptr || target->kind != kind ||
      (needs != 0 && (table->HandleAccess(lock, object) & needs) != needs)) {
    return false;
  }
  action(lock, *target);
  return true;
}

}  // namespace platform::detail

namespace platform {

KernelHandle::KernelHandle(KernelHandle&& other) noexcept
    : object_(std::exchange(other.object_, ObjectRef{})) {}

KernelHandle& KernelHandle::operator=(KernelHandle&& other) noexcept {
  if (this != &other) {
    Close();
    object_ = std::exchange(other.object_, ObjectRef{});
  }
  return *this;
}

KernelHandle::~KernelHandle() { Close(); }

void KernelHandle::Close() noexcept {
  if (object_.IsNull()) {
    return;
  }
  if (detail::ObjectTable* table = detail::ObjectTable::ForDomain(object_.domain)) {
    detail::ObjectTable::Lock lock(*table);
    if (lock.Held()) {
      table->CloseHandle(lock, object_);
    }
  }
  object_ = ObjectRef{};
}

}  // namespace platform
