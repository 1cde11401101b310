/*
 * Opens, reads, writes and watches HID devices over a backend chosen once per process. HidBackend
 * turns nodes into device infos and checks an interface name against the node it ends in. A read
 * completes an event: for an untagged node a HidReadWatch thread sets it once the node turns
 * readable, while a tagged node's device is told the event and sets it itself, and the watch waits
 * only for a hang-up. HidDeviceWatch hands each notice of its source to a callback on its own
 * thread. Each background thread polls an eventfd beside its descriptor and stops once that
 * eventfd is written.
 */
#include "platform/hid/Hid.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/base/NoDestructor.h"
#include "platform/base/Text.h"
#include "platform/hid/HidBackend.h"
#include "platform/hid/VirtualHidLayout.h"

namespace platform {
namespace detail {

// Any value of PLATFORM_HID other than exactly "virtual", or none at all, gives the hidraw
// backend; the function-local static is built once even under concurrent first calls.
HidBackend& CurrentHidBackend() {
  // Never destroyed, for threads that still open devices while the program exits.
  static NoDestructor<std::unique_ptr<HidBackend>> backend([] {
    const char* chosen = std::getenv("PLATFORM_HID");
    return chosen != nullptr && std::string_view(chosen) == "virtual" ? MakeVirtualHidBackend()
                                                                      : MakeHidrawBackend();
  }());
  return **backend;
}

// Vendor 0x12ab, product 0x0034 and node "n5" give \\?\HID#VID_12AB&PID_0034#n5, or
// \\?\hid#vid_12ab&pid_0034#n5 in lower case; 32 bytes hold the 17 characters because each id
// prints as at most 4 hex digits.
std::u16string HidInterfaceName(const HidAttributes& attributes, std::string_view node,
                                bool lowerCase) {
  char ids[32];
  std::snprintf(ids, sizeof ids, lowerCase ? "vid_%04x&pid_%04x" : "VID_%04X&PID_%04X",
                attributes.vendorId, attributes.productId);
  return (lowerCase ? u"\\\\?\\hid#" : u"\\\\?\\HID#") + FromUtf8(ids) + u"#" + FromUtf8(node);
}

// The two-character view makes find_first_of look for the NUL as well as '/'; a view made from the
// plain literal would end at the NUL.
bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// Only EINTR retries, with the same timeout; the result is the ready count, 0 on timeout, or a
// negative value with errno set.
int PollReady(std::span<pollfd> watched, int milliseconds) {
  int count = 0;
  do {
    count = poll(watched.data(), watched.size(), milliseconds);
  } while (count < 0 && errno == EINTR);
  return count;
}

// A node that Describe cannot read is left out instead of failing the list.
std::optional<std::vector<HidDeviceInfo>> HidBackend::Enumerate() {
  const std::optional<std::vector<std::string>> nodes = Nodes();
  if (!nodes) {
    return std::nullopt;
  }
  std::vector<HidDeviceInfo> devices;
  for (const std::string& node : *nodes) {
    if (auto info = Describe(node)) {
      devices.push_back(std::move(*info));
    }
  }
  return devices;
}

// The name is checked by rebuilding it from the node after its last '#': an existing node whose
// described path differs, for instance in vendor, product or case, gives ERROR_FILE_NOT_FOUND.
// With no access the node is never opened.
HidOpened HidBackend::Open(std::u16string_view path, HidAccess access) {
  HidOpened opened;
  const std::optional<std::string> node = NodeOf(path);
  auto info = node ? Describe(*node) : std::nullopt;
  if (!info || info->path != path) {
    opened.error = ERROR_FILE_NOT_FOUND;
    return opened;
  }
  opened.info = std::move(*info);
  if (access != HidAccess::None) {
    OpenNode(*node, access, opened);
  }
  return opened;
}

// A name with no '#', or whose tail is empty, ".", ".." or holds '/' or NUL, gives nothing, so
// only a bare node name reaches the backend.
std::optional<std::string> HidBackend::NodeOf(std::u16string_view path) {
  const std::size_t hash = path.rfind(u'#');
  std::string node =
      hash == std::u16string_view::npos ? std::string() : ToUtf8(path.substr(hash + 1));
  return IsPlainFileName(node) ? std::optional(node) : std::nullopt;
}

// Each present node is remembered with its path so that its later removal can be named; an
// unreadable list leaves the map empty.
HidNodeNames::HidNodeNames(HidBackend& backend) : backend_(backend) {
  for (const std::string& node : backend_.Nodes().value_or(std::vector<std::string>{})) {
    Arrived(node);
  }
}

std::optional<HidNotice> HidNodeNames::Arrived(const std::string& node) {
  const auto info = backend_.Describe(node);
  if (!info) {
    return std::nullopt;
  }
  paths_[node] = info->path;
  return HidNotice{HidDeviceChange::Arrival, info->path};
}

// The notice carries the path kept at arrival and the node is forgotten, so an unknown or repeated
// removal gives nothing.
std::optional<HidNotice> HidNodeNames::Removed(const std::string& node) {
  const auto known = paths_.find(node);
  if (known == paths_.end()) {
    return std::nullopt;
  }
  HidNotice notice{HidDeviceChange::Removal, std::move(known->second)};
  paths_.erase(known);
  return notice;
}

namespace {

// Sets the read's completion event once the node is readable (a report, or the device gone),
// for one armed read at a time: or, for a node whose device sets the completion itself, only
// once the device has gone, which it cannot tell (this watch then sleeps through every report).
// Owns its thread and the descriptor that stops it.
class HidReadWatch {
 public:
  enum class Wakes { OnInput, OnHangUp };

  HidReadWatch(int node, Wakes wakes)
      : node_(node), wakes_(wakes), stop_(eventfd(0, EFD_CLOEXEC)) {}
  HidReadWatch(const HidReadWatch&) = delete;
  HidReadWatch& operator=(const HidReadWatch&) = delete;
  // Both steps are needed: stopping_ with the notify frees a Run that waits to be armed, and the
  // eventfd write frees one blocked in poll.
  ~HidReadWatch() {
    if (thread_.joinable()) {
      {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
      }
      armed_.notify_one();
      const std::uint64_t one = 1;
      (void)write(stop_.Get(), &one, sizeof one);
      thread_.join();
    }
  }

  // A second arm before Disarm is refused. The thread starts on the first arm, so a device that is
  // never read has no thread; a watch that has already seen the hang-up sets the event at once.
  bool Arm(const Event& completion) {
    if (!stop_) {
      return false;
    }
    {
      const std::lock_guard lock(mutex_);
      if (completion_ != nullptr) {
        return false;
      }
      completion_ = &completion;
      if (hungUp_) {
        completion.Set();
      }
    }
    if (!thread_.joinable()) {
      thread_ = std::thread([this] { Run(); });
    }
    // A hang-up watch polls without stopping between reads: nothing to wake.
    if (wakes_ == Wakes::OnInput) {
      armed_.notify_one();
    }
    return true;
  }

  // The read has ended: the next one may be armed.
  void Disarm() {
    const std::lock_guard lock(mutex_);
    completion_ = nullptr;
    fired_ = false;
  }

 private:
  // A hang-up watch polls once for its whole life and then marks hungUp_, so the armed read and
  // every later one complete at once.
  void Run() {
    if (wakes_ == Wakes::OnHangUp) {
      // Asked for the hang-up alone, the poll sleeps through the reports that come.
      pollfd watched[2] = {{node_, POLLRDHUP, 0}, {stop_.Get(), POLLIN, 0}};
      if (PollReady(watched, -1) < 0 || watched[1].revents != 0) {
        return;
      }
      const std::lock_guard lock(mutex_);
      hungUp_ = true;
      if (completion_ != nullptr) {
        completion_->Set();
      }
      return;
    }
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        // fired_ keeps the loop from polling again after it sets the event: the unread report
        // would keep the node readable, and the loop would spin until EndRead disarms.
        armed_.wait(lock, [this] { return stopping_ || (completion_ != nullptr && !fired_); });
        if (stopping_) {
          return;
        }
      }
      pollfd watched[2] = {{node_, POLLIN, 0}, {stop_.Get(), POLLIN, 0}};
      if (PollReady(watched, -1) < 0 || watched[1].revents != 0) {
        return;
      }
      const std::lock_guard lock(mutex_);
      if (completion_ != nullptr) {
        fired_ = true;
        completion_->Set();
      }
    }
  }

  const int node_;
  const Wakes wakes_;
  UniqueFd stop_;
  std::mutex mutex_;
  std::condition_variable armed_;
  const Event* completion_ = nullptr;  // guarded by mutex_; the armed read's event
  bool fired_ = false;                 // guarded by mutex_; the armed read's event was set
  bool hungUp_ = false;                // guarded by mutex_; the device has gone (hang-up watch)
  bool stopping_ = false;              // guarded by mutex_
  std::thread thread_;
};

// These errors mean the device or its connection has gone; Write reports any other error as an
// invalid handle.
bool IsGone(int error) {
  return error == ENODEV || error == EIO || error == ECONNRESET || error == EPIPE ||
         error == ENOTCONN || error == ESHUTDOWN;
}

}  // namespace
}  // namespace detail

struct HidDevice::State {
  HidDeviceInfo info;
  detail::UniqueFd node;
  HidAccess access = HidAccess::None;
  // EndRead then reserves byte 0 for a report identifier of 0.
  bool readsLackReportId = false;
  // Reads and writes carry a one-byte tag ahead of the report, and the device sets read
  // completions itself.
  bool readsCarryTag = false;
  bool gone = false;  // the one reading thread's
  std::unique_ptr<detail::HidReadWatch> watch;
  // A tagged node's: the completion event the device sets itself once told, and the reports
  // that came while the reader waited for the device's answer.
  ObjectRef told;
  std::deque<std::vector<std::uint8_t>> early;
};

HidDevice::HidDevice() = default;
HidDevice::HidDevice(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
HidDevice::HidDevice(HidDevice&&) noexcept = default;
HidDevice& HidDevice::operator=(HidDevice&&) noexcept = default;
HidDevice::~HidDevice() = default;

HandleResult<HidDevice> HidDevice::Open(std::u16string_view path, HidAccess access) {
  detail::HidOpened opened = detail::CurrentHidBackend().Open(path, access);
  if (opened.error != ERROR_SUCCESS) {
    // The default HidDevice holds no state, so a failed open yields an empty device.
    return {{}, false, opened.error};
  }
  auto state = std::make_unique<State>();
  state->info = std::move(opened.info);
  state->node = std::move(opened.node);
  state->access = access;
  state->readsLackReportId = opened.readsLackReportId;
  state->readsCarryTag = opened.readsCarryTag;
  return {HidDevice(std::move(state)), false, ERROR_SUCCESS};
}

const HidDeviceInfo& HidDevice::Info() const noexcept {
  static const HidDeviceInfo kNone;
  return state_ ? state_->info : kNone;
}

HidDevice::operator bool() const noexcept { return state_ != nullptr; }

void HidDevice::Close() noexcept { state_.reset(); }

std::uint32_t HidDevice::BeginRead(const Event& completion) {
  if (!state_ || (static_cast<int>(state_->access) & static_cast<int>(HidAccess::Read)) == 0) {
    return ERROR_ACCESS_DENIED;
  }
  // The first read fixes the watch's mode for every later read.
  const bool deviceSets = state_->readsCarryTag;
  if (!state_->watch) {
    state_->watch = std::make_unique<detail::HidReadWatch>(
        state_->node.Get(),
        deviceSets ? detail::HidReadWatch::Wakes::OnHangUp : detail::HidReadWatch::Wakes::OnInput);
  }
  if (!state_->watch->Arm(completion)) {
    return ERROR_INVALID_PARAMETER;
  }
  // The device is told again only when the event differs from the last one told, so reads that
  // reuse an event skip the exchange. The event is set here when telling failed, when kept reports
  // are waiting, or when the node already holds data, because the device sets it only for what
  // comes after its answer.
  if (deviceSets) {
    // A device that cannot be told has gone: the read then takes what is left, and the end.
    const bool told = state_->told == completion.Ref() || TellCompletion(completion.Ref());
    // What came before the device sets the event for it is seen here.
    pollfd waiting{state_->node.Get(), POLLIN, 0};
    if (!told || !state_->early.empty() || detail::PollReady({&waiting, 1}, 0) != 0) {
      completion.Set();
    }
  }
  return ERROR_IO_PENDING;
}

// Sends one 9-byte packet: the completion tag, then the event's slot and generation in host byte
// order. It then waits up to kWelcomeMilliseconds for a message that starts with that tag, keeping
// every earlier message, tag included, in early.
bool HidDevice::TellCompletion(ObjectRef completion) {
  std::uint8_t telling[9] = {detail::virtual_hid::kCompletionTag};
  std::memcpy(telling + 1, &completion.slot, 4);
  std::memcpy(telling + 5, &completion.generation, 4);
  if (send(state_->node.Get(), telling, sizeof telling, MSG_NOSIGNAL) != sizeof telling) {
    return false;
  }
  // The reports the device sent before its answer wait for their reads.
  const auto limit = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(detail::virtual_hid::kWelcomeMilliseconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        limit - std::chrono::steady_clock::now());
    pollfd answer{state_->node.Get(), POLLIN, 0};
    // duration_cast truncates, so poll gets one millisecond more than the whole milliseconds left
    // and does not wake just short of the limit.
    if (left.count() <= 0 ||
        detail::PollReady({&answer, 1}, static_cast<int>(left.count()) + 1) <= 0) {
      return false;
    }
    // 4097 bytes hold a tag and up to 4096 bytes after it.
    std::vector<std::uint8_t> message(4097);
    const ssize_t length = recv(state_->node.Get(), message.data(), message.size(), MSG_DONTWAIT);
    if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      continue;
    }
    // A length of 0 means the device closed its end.
    if (length <= 0) {
      return false;
    }
    if (message[0] == detail::virtual_hid::kCompletionTag) {
      state_->told = completion;
      return true;
    }
    message.resize(static_cast<std::size_t>(length));
    state_->early.push_back(std::move(message));
  }
}

// Disarm comes first so that the next BeginRead may arm. Kept reports are handed out in arrival
// order before the node is read, and a device marked gone is answered without reading.
HidReport HidDevice::EndRead(std::span<std::uint8_t> buffer) {
  if (!state_ || !state_->watch) {
    return {ERROR_INVALID_PARAMETER, 0};
  }
  state_->watch->Disarm();
  if (!state_->early.empty()) {
    // A report kept while the device's answer was awaited, its tag first.
    const std::vector<std::uint8_t> report = std::move(state_->early.front());
    state_->early.pop_front();
    // A kept report is at least its tag byte long, so size() - 1 cannot wrap; a report longer than
    // the buffer is cut to fit.
    const std::size_t length = std::min(report.size() - 1, buffer.size());
    std::copy_n(report.begin() + 1, length, buffer.begin());
    return {ERROR_SUCCESS, length};
  }
  if (state_->gone) {
    return {ERROR_DEVICE_NOT_CONNECTED, 0};
  }
  // For example, a node whose reads lack the identifier, a 9-byte buffer and a 6-byte report give
  // buffer[0] = 0, the report at bytes 1 to 6, and length 7. An empty buffer keeps offset 0.
  const std::size_t offset = state_->readsLackReportId && !buffer.empty() ? 1 : 0;
  const bool tagged = state_->readsCarryTag;
  std::uint8_t tag = 0;
  iovec parts[2] = {{&tag, 1}, {buffer.data() + offset, buffer.size() - offset}};
  ssize_t length = 0;
  do {
    // A tagged read scatters the tag byte into `tag`, where it is dropped, and the report into the
    // buffer.
    length = readv(state_->node.Get(), tagged ? parts : parts + 1, tagged ? 2 : 1);
  } while (length < 0 && errno == EINTR);
  if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    return {ERROR_NO_DATA, 0};
  }
  // On a tagged socket, 0 bytes means the device closed; once gone is set, every later read fails
  // without touching the node.
  if (length < 0 || (tagged && length == 0)) {
    // End of the stream or an error of the node: the device has gone.
    state_->gone = true;
    return {ERROR_DEVICE_NOT_CONNECTED, 0};
  }
  if (offset != 0) {
    buffer[0] = 0;
  }
  const auto taken = static_cast<std::size_t>(length) - (tagged ? 1 : 0);
  return {ERROR_SUCCESS, taken + offset};
}

// A tagged device gets the tag and report as one message, and a hidraw node gets the report alone.
// On EAGAIN the loop waits for POLLOUT for what is left of the timeout and tries again, so
// ERROR_TIMEOUT means nothing was written. The const_casts only fit iovec's non-const pointer.
std::uint32_t HidDevice::Write(std::span<const std::uint8_t> report,
                               std::chrono::milliseconds timeout) const {
  if (!state_ || (static_cast<int>(state_->access) & static_cast<int>(HidAccess::Write)) == 0) {
    return ERROR_ACCESS_DENIED;
  }
  if (report.empty()) {
    return ERROR_INVALID_PARAMETER;
  }
  const auto limit = std::chrono::steady_clock::now() + timeout;
  std::uint8_t tag = detail::virtual_hid::kOutputReportTag;
  const bool tagged = state_->readsCarryTag;
  const iovec parts[2] = {{&tag, 1}, {const_cast<std::uint8_t*>(report.data()), report.size()}};
  msghdr message{};
  message.msg_iov = const_cast<iovec*>(tagged ? parts : parts + 1);
  message.msg_iovlen = tagged ? 2 : 1;
  for (;;) {
    // A virtual device's messages are sent whole (a sequenced packet); a hidraw node is written.
    const ssize_t written = tagged ? sendmsg(state_->node.Get(), &message, MSG_NOSIGNAL)
                                   : write(state_->node.Get(), report.data(), report.size());
    if (written >= 0) {
      return ERROR_SUCCESS;
    }
    const int error = errno;
    if (error == EINTR) {
      continue;
    }
    if (error != EAGAIN && error != EWOULDBLOCK) {
      return detail::IsGone(error) ? ERROR_DEVICE_NOT_CONNECTED : ERROR_INVALID_HANDLE;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        limit - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return ERROR_TIMEOUT;
    }
    // The poll's result is ignored: the next write shows whether room came, and the loop checks
    // the limit again.
    pollfd watched{state_->node.Get(), POLLOUT, 0};
    (void)detail::PollReady({&watched, 1}, static_cast<int>(left.count()) + 1);
  }
}

std::optional<std::vector<HidDeviceInfo>> TryEnumerateHidDevices() {
  return detail::CurrentHidBackend().Enumerate();
}

std::vector<HidDeviceInfo> EnumerateHidDevices() {
  return TryEnumerateHidDevices().value_or(std::vector<HidDeviceInfo>{});
}

struct HidDeviceWatch::State {
  std::unique_ptr<detail::HidNoticeSource> source;
  detail::UniqueFd stop;
  std::thread thread;
};

// No source, a negative descriptor or a failed eventfd leaves the watch without a thread, and
// Watching then answers false. The thread holds a raw State pointer, which stays valid because the
// destructor joins before state_ is freed.
HidDeviceWatch::HidDeviceWatch(Callback callback) : state_(std::make_unique<State>()) {
  state_->source = detail::CurrentHidBackend().Watch();
  state_->stop = detail::UniqueFd(eventfd(0, EFD_CLOEXEC));
  if (!state_->source || state_->source->Descriptor() < 0 || !state_->stop) {
    return;
  }
  state_->thread = std::thread([state = state_.get(), callback = std::move(callback)] {
    for (;;) {
      pollfd watched[2] = {{state->source->Descriptor(), POLLIN, 0},
                           {state->stop.Get(), POLLIN, 0}};
      if (detail::PollReady(watched, -1) < 0 || watched[1].revents != 0) {
        return;
      }
      // Every wake drains all the notices taken, one callback at a time on this thread.
      for (const detail::HidNotice& notice : state->source->TakeNotices()) {
        callback(notice.change, notice.path);
      }
    }
  });
}

// The eventfd write wakes the poll so the thread returns; without a thread there is nothing to
// stop.
HidDeviceWatch::~HidDeviceWatch() {
  if (state_->thread.joinable()) {
    const std::uint64_t one = 1;
    (void)write(state_->stop.Get(), &one, sizeof one);
    state_->thread.join();
  }
}

bool HidDeviceWatch::Watching() const noexcept { return state_->thread.joinable(); }

}  // namespace platform
