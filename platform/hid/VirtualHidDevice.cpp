/*
 * Publishes a virtual HID device as a folder holding its ids, descriptor, instance name, a lock
 * and a listening SOCK_SEQPACKET socket. The folder is built under the staging folder and renamed
 * whole into the devices folder, so a reader sees it complete or not at all. Once plugged, one
 * server thread polls the stop and wake eventfds, the listener and each connection: it admits
 * openers with a welcome byte, queues their output reports and records their completion events.
 * SendInputReport fans tagged input reports out to every connection, and Unplug withdraws the
 * folder before stopping the thread; `mutex_` guards the state that all of these share.
 */
#include "platform/hid/VirtualHidDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/hid/HidBackend.h"
#include "platform/hid/VirtualHidLayout.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/PeerSocket.h"

namespace platform {
namespace {

// The longest report a connection carries; longer messages are cut.
constexpr std::size_t kMaxReport = 4096;

// True only when the open and every write leave the stream good, since a failure at any step
// carries through to flush().
bool WriteFile(const std::filesystem::path& path, std::span<const char> bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file.flush());
}

// A node name that sorts by the time of plugging, whatever process plugs.
std::string NewNodeName(const std::filesystem::path& staging) {
  // Seconds are zero-padded to 12 digits and nanoseconds to 9, so names compare as text in time
  // order: 5 s and 42 ns give "v000000000005000000042-XXXXXX". mkdtemp then fills the X's and
  // creates the folder, which keeps two plugs at the same instant apart.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char prefix[40];
  std::snprintf(prefix, sizeof prefix, "v%012lld%09ld-XXXXXX", static_cast<long long>(now.tv_sec),
                now.tv_nsec);
  std::string pattern = (staging / prefix).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    // An empty name tells Plug that staging failed.
    return {};
  }
  return std::filesystem::path(pattern).filename().string();
}

}  // namespace

std::unique_ptr<VirtualHidDevice> VirtualHidDevice::Plug(
    const VirtualHidDeviceDescription& description) {
  namespace layout = detail::virtual_hid;
  std::error_code error;
  detail::MakeFolder(layout::StagingFolder(), 0755);
  detail::MakeFolder(layout::DevicesFolder(), 0755);
  const std::string stamp = NewNodeName(layout::StagingFolder());
  if (stamp.empty()) {
    return nullptr;
  }
  // Without a chosen node, the staging stamp is the node, so the interface name ends in the time
  // of plugging.
  const std::string node = description.node.empty() ? stamp : description.node;
  auto device = std::make_unique<VirtualHidDevice>(PlugKey{});
  device->instance_ = stamp;
  device->folder_ = layout::StagingFolder() / stamp;
  device->interfaceName_ =
      detail::HidInterfaceName(description.attributes, node, description.lowerCaseName);
  const std::optional<std::string> folder = layout::FolderOf(device->interfaceName_);
  // value_or only lets the path be built; a name without a known prefix is refused just below.
  const std::filesystem::path published = layout::DevicesFolder() / folder.value_or(node);

  char ids[32];
  const int idsLength =
      std::snprintf(ids, sizeof ids, "%04x %04x %04x\n", description.attributes.vendorId,
                    description.attributes.productId, description.attributes.versionNumber);
  const std::span<const char> descriptor(
      reinterpret_cast<const char*>(description.reportDescriptor.data()),
      description.reportDescriptor.size());
  // Both socket paths must fit a sockaddr_un: the staging one is listened on now, and openers
  // later connect to the published one.
  const std::optional<sockaddr_un> address =
      detail::LocalSocketAddress(device->folder_ / layout::kSocketFile);
  if (!folder || !detail::IsPlainFileName(node) || !address ||
      !detail::LocalSocketAddress(published / layout::kSocketFile)) {
    std::filesystem::remove_all(device->folder_, error);
    return nullptr;
  }
  // Opened by its own user and root only, as a device node is, whatever the umask.
  device->listener_ = detail::ListenAt(device->folder_ / layout::kSocketFile,
                                       SOCK_SEQPACKET | SOCK_NONBLOCK, 0600, SOMAXCONN);
  device->stop_ = detail::UniqueFd(eventfd(0, EFD_CLOEXEC));
  device->wake_ = detail::UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  // Opened for writing, so that its closing at the process's death is a notice to watchers.
  device->lock_ = detail::UniqueFd(
      open((device->folder_ / layout::kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  // The order matters. The files come first, then the exclusive lock that makes PublisherAlive see
  // this publisher as alive, then the retiring of a dead namesake, and last the rename. A folder
  // of that name that is still in place, as a live publisher's is, makes the rename fail, and so
  // the plug fails.
  const bool ready = WriteFile(device->folder_ / layout::kIdsFile,
                               std::span<const char>(ids, static_cast<std::size_t>(idsLength))) &&
                     WriteFile(device->folder_ / layout::kDescriptorFile, descriptor) &&
                     WriteFile(device->folder_ / layout::kInstanceFile, stamp) && device->lock_ &&
                     flock(device->lock_.Get(), LOCK_EX) == 0 && device->listener_ &&
                     device->stop_ && device->wake_ &&
                     // A dead process's device of the same name makes way.
                     (static_cast<void>(layout::ReadDevice(*folder)), true) &&
                     std::rename(device->folder_.c_str(), published.c_str()) == 0;
  if (!ready) {
    std::filesystem::remove_all(device->folder_, error);
    return nullptr;
  }
  // From here `folder_` is the published path, which Unplug renames from.
  device->folder_ = published;
  device->plugged_ = true;
  // The thread holds a raw pointer; the destructor's Unplug joins it before the object goes.
  device->server_ = std::thread([raw = device.get()] { raw->Serve(); });
  return device;
}

VirtualHidDevice::~VirtualHidDevice() { Unplug(); }

// Only the first call passes the flag check; later calls and the destructor return at once.
void VirtualHidDevice::Unplug() {
  {
    const std::lock_guard lock(mutex_);
    if (!plugged_) {
      return;
    }
    plugged_ = false;
  }
  // Waiting readers see `plugged_` false and give up unless reports are still queued.
  outputArrived_.notify_all();
  // Out of the devices folder first, so that nobody opens it any more, then every handle ends.
  const std::filesystem::path gone = detail::virtual_hid::StagingFolder() / (instance_ + "-gone");
  std::error_code error;
  std::filesystem::rename(folder_, gone, error);
  const std::uint64_t one = 1;
  (void)write(stop_.Get(), &one, sizeof one);
  server_.join();
  {
    const std::lock_guard lock(mutex_);
    connections_.clear();
  }
  listener_.Reset();
  // If the rename failed, the folder is removed where it still is.
  std::filesystem::remove_all(error ? folder_ : gone, error);
  // The lock goes last, so its close-for-writing notice comes after the folder has left the
  // devices folder.
  lock_.Reset();
}

bool VirtualHidDevice::SendInputReport(std::span<const std::uint8_t> report) {
  const std::lock_guard lock(mutex_);
  if (!plugged_) {
    return false;
  }
  // The tag byte keeps an empty report apart from a read of nothing, which means the end of the
  // stream.
  std::vector<std::uint8_t> message{detail::virtual_hid::kInputReportTag};
  message.insert(message.end(), report.begin(), report.end());
  for (const Connection& connection : connections_) {
    // MSG_DONTWAIT drops the report for a full connection rather than block every caller on the
    // mutex.
    if (send(connection.socket.Get(), message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >
            0 &&
        !connection.completion.IsNull()) {
      // The reader wakes straight from here, as from a device's interrupt.
      Event::Set(connection.completion);
    }
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> VirtualHidDevice::ReadOutputReport(
    std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // A time-out or an unplug with nothing queued gives nothing; reports queued before the unplug
  // are still handed out.
  if (!outputArrived_.wait_for(lock, timeout, [this] { return !outputs_.empty() || !plugged_; }) ||
      outputs_.empty()) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> report = std::move(outputs_.front());
  outputs_.pop_front();
  return report;
}

std::size_t VirtualHidDevice::OpenHandles() const {
  const std::lock_guard lock(mutex_);
  return connections_.size();
}

void VirtualHidDevice::HoldOutputReports(bool hold) {
  {
    const std::lock_guard lock(mutex_);
    holding_ = hold;
  }
  // The wake makes Serve rebuild its poll list, so a change of hold takes effect at once.
  const std::uint64_t one = 1;
  (void)write(wake_.Get(), &one, sizeof one);
}

void VirtualHidDevice::Serve() {
  // Slots 0 to 2 hold the stop, listener and wake descriptors.
  constexpr std::size_t kFirstConnection = 3;
  std::vector<pollfd> watched;
  for (;;) {
    watched.assign(
        {{stop_.Get(), POLLIN, 0}, {listener_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}});
    {
      // While holding, the connections are not read.
      const std::lock_guard lock(mutex_);
      for (const Connection& connection : connections_) {
        if (!holding_) {
          watched.push_back({connection.socket.Get(), POLLIN, 0});
        }
      }
    }
    // The stop eventfd is never read, so once written it stays readable and every later poll ends
    // the loop too.
    if (detail::PollReady(watched, -1) < 0 || watched[0].revents != 0) {
      return;
    }
    if (watched[2].revents != 0) {
      // Draining the counter keeps the wake eventfd from staying readable and spinning the loop.
      std::uint64_t count = 0;
      (void)read(wake_.Get(), &count, sizeof count);
    }
    if (watched[1].revents != 0) {
      detail::Accepted client = detail::AcceptPeer(listener_.Get());
      // The welcome tells the opener that it is served: every report from now on reaches it.
      // One that got in before the socket's mode was set, of another user, is closed unread.
      const std::lock_guard lock(mutex_);
      // Only root or this process's own user is admitted, and only when the welcome byte goes out.
      if (client.status == detail::AcceptStatus::Accepted &&
          (client.peer.uid == 0 || client.peer.uid == geteuid()) &&
          send(client.socket.Get(), &detail::virtual_hid::kWelcome, 1, MSG_NOSIGNAL) == 1) {
        connections_.push_back({std::move(client.socket), client.peer.uid, {}});
      }
    }
    // Only this thread changes the connections; the ones polled are the first ones.
    for (std::size_t i = kFirstConnection; i < watched.size(); ++i) {
      if (watched[i].revents == 0) {
        continue;
      }
      // One tag byte plus up to kMaxReport report bytes; longer messages are cut to this length.
      std::vector<std::uint8_t> message(kMaxReport + 1);
      const ssize_t length = recv(watched[i].fd, message.data(), message.size(), MSG_DONTWAIT);
      const std::lock_guard lock(mutex_);
      const auto connection = std::find_if(
          connections_.begin(), connections_.end(),
          [fd = watched[i].fd](const Connection& each) { return each.socket.Get() == fd; });
      // A connection erased earlier in this pass is skipped.
      if (connection == connections_.end()) {
        continue;
      }
      if (length > 0 && message[0] == detail::virtual_hid::kOutputReportTag) {
        outputs_.emplace_back(message.begin() + 1, message.begin() + length);
        outputArrived_.notify_all();
      } else if (length == 9 && message[0] == detail::virtual_hid::kCompletionTag) {
        std::memcpy(&connection->completion.slot, message.data() + 1, 4);
        std::memcpy(&connection->completion.generation, message.data() + 5, 4);
        connection->completion.domain = connection->user;
        // The reader takes the reports sent before this answer as it waits for it.
        (void)send(connection->socket.Get(), &detail::virtual_hid::kCompletionTag, 1, MSG_NOSIGNAL);
      } else if (length == 0 ||
                 (length < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        connections_.erase(connection);
      }
    }
  }
}

}  // namespace platform
