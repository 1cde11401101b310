/*
 * Keeps the configuration of each service as a record file under the services root folder and
 * serves callers' requests over a control server, one CallerState and its handles per connection.
 * It launches each service's program in its own process group with one end of a socket pair, reads
 * that channel on a per-service reader thread, and forwards stops, user controls and HID device
 * events over it. All shared state is guarded by mutex_. Reader threads deliver each message under
 * it and then notify changed_, on which starts, controls and the final stop wait. A file of
 * running programs lets a later manager reconnect, through reattach sockets, to programs an
 * earlier manager left running. Start runs Load, Recover, WatchDevices and StartAutomatic in that
 * order, and Run serves until Stop, then stops every service.
 */
#include "platform/services/ServiceManager.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/Text.h"
#include "platform/hid/Hid.h"
#include "platform/kernel/ChildProcess.h"
#include "platform/services/ServiceDispatcher.h"
#include "platform/services/ServiceWire.h"
#include "platform/sessions/ControlServer.h"
#include "platform/sessions/RecordFile.h"
#include "platform/sessions/RecordText.h"
#include "platform/sessions/SessionRecords.h"
#include "platform/sessions/Sessions.h"

namespace platform {
namespace {

using detail::JoinRecordFields;
using detail::ParseRecordNumber;
using detail::SplitRecordFields;
using Fields = std::vector<std::string>;

// Real time for a started program's dispatcher to connect, for a handler to answer a control,
// and for the running services to stop when the manager stops.
constexpr std::chrono::seconds kConnectLimit{30};
constexpr std::chrono::seconds kControlLimit{60};
constexpr std::chrono::seconds kStopLimit{20};
// How long a program whose channel closed has to end before its process group is ended.
constexpr int kExitGraceMilliseconds = 5000;
// How long a start waits for a program that reported itself stopped to end.
constexpr std::chrono::milliseconds kStoppedProgramEndLimit{kExitGraceMilliseconds + 2000};
// How often a manager looks again for a program of an earlier manager until it has connected.
constexpr int kReattachLookMilliseconds = 100;

// The generic request bits. Grant replaces each one with the specific rights of a GenericMapping
// and keeps the specific bits a request names directly.
constexpr std::uint32_t GENERIC_READ = 0x80000000u;
constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;
constexpr std::uint32_t GENERIC_EXECUTE = 0x20000000u;
constexpr std::uint32_t GENERIC_ALL = 0x10000000u;
constexpr std::uint32_t MAXIMUM_ALLOWED = 0x02000000u;

// The specific rights that GENERIC_READ, GENERIC_WRITE, GENERIC_EXECUTE and GENERIC_ALL stand for,
// in that field order.
struct GenericMapping {
  std::uint32_t read, write, execute, all;
};
// Used for manager handles (open-manager); every generic entry except the last also grants
// READ_CONTROL.
constexpr GenericMapping kManagerMapping{
    SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS | READ_CONTROL,
    SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG | READ_CONTROL,
    SC_MANAGER_CONNECT | SC_MANAGER_LOCK | READ_CONTROL, SC_MANAGER_ALL_ACCESS};
// Used for service handles in Create and Open. Execute carries the start, stop, pause and
// user-control rights, which Respond checks before Control and StartProgram.
constexpr GenericMapping kServiceMapping{SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS |
                                             SERVICE_INTERROGATE | SERVICE_ENUMERATE_DEPENDENTS |
                                             READ_CONTROL,
                                         SERVICE_CHANGE_CONFIG | READ_CONTROL,
                                         SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE |
                                             SERVICE_USER_DEFINED_CONTROL | READ_CONTROL,
                                         SERVICE_ALL_ACCESS};

// The rights a request gets, or nothing when it asks for more than `allowed`.
std::optional<std::uint32_t> Grant(std::uint32_t requested, const GenericMapping& mapping,
                                   std::uint32_t allowed) {
  // Example: GENERIC_EXECUTE under kServiceMapping becomes SERVICE_START | SERVICE_STOP |
  // SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL | READ_CONTROL. If `allowed` lacks
  // SERVICE_STOP, the whole request fails rather than being trimmed. A request of 0 is granted as
  // 0 rights.
  std::uint32_t rights =
      requested & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
  rights |= (requested & GENERIC_READ) != 0 ? mapping.read : 0;
  rights |= (requested & GENERIC_WRITE) != 0 ? mapping.write : 0;
  rights |= (requested & GENERIC_EXECUTE) != 0 ? mapping.execute : 0;
  rights |= (requested & GENERIC_ALL) != 0 ? mapping.all : 0;
  // MAXIMUM_ALLOWED adds exactly `allowed`, so on its own it can never be refused.
  rights |= (requested & MAXIMUM_ALLOWED) != 0 ? allowed : 0;
  // All or nothing: a single right beyond `allowed` denies the request.
  return (rights & ~allowed) == 0 ? std::optional(rights) : std::nullopt;
}

// Folds ASCII letters byte by byte. The unsigned char cast keeps bytes above 127 a valid argument
// for tolower. Keys of services_, record file names and the running-program lookups all go through
// it, so names compare without regard to case.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A service name also becomes a file name under RecordFolder, so slashes, backslashes, "." and
// ".." are refused to keep each record one entry in that folder.
bool IsServiceName(const std::string& name) {
  return detail::IsRecordName(name) && name.size() <= 256 &&
         name.find_first_of("/\\") == std::string::npos && name != "." && name != "..";
}

// The program's words: the first in double quotes or up to a space, the rest split at spaces.
std::vector<std::string> CommandWords(const std::string& command) {
  std::vector<std::string> words;
  std::string_view rest(command);
  while (!rest.empty() && rest.front() == ' ') {
    rest.remove_prefix(1);
  }
  // Example: `"a b" c` gives end 4, first word "a b", and leaves " c" for the stream, which yields
  // "c". Without a closing quote, everything after the opening quote is the first word. `""`
  // yields an empty first word, so the list is not empty. A command of only spaces yields no
  // words, which Create and Change reject.
  if (rest.starts_with('"')) {
    const std::size_t end = rest.find('"', 1);
    words.emplace_back(rest.substr(1, end == std::string_view::npos ? end : end - 1));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  // The stream splits the remaining words at any whitespace, tabs and newlines included, not just
  // spaces.
  std::istringstream others{std::string(rest)};
  for (std::string word; others >> word;) {
    words.push_back(word);
  }
  return words;
}

// The persisted configuration of one service. FormatRecord writes it and ParseRecord reads it
// back, and the defaults below stand for keys missing from a file.
struct ServiceRecord {
  std::string name;
  std::string displayName;
  std::string description;
  std::string command;
  std::string loadOrderGroup;
  std::string account;
  std::vector<std::string> dependencies;
  std::uint32_t type = SERVICE_WIN32_OWN_PROCESS;
  std::uint32_t startType = SERVICE_DEMAND_START;
  std::uint32_t errorControl = SERVICE_ERROR_NORMAL;
  std::uint32_t userRights = 0;  // the access list: what other users get beyond the defaults
  // Set by Delete while the program still runs. Load drops such records, since no program survives
  // for them to wait on.
  bool markedForDelete = false;
};

// The record as lines of a name and its value.
std::string FormatRecord(const ServiceRecord& record) {
  // Joined with '/', the separator on which ParseRecord, Create and Change split dependency lists.
  std::string dependencies;
  for (const std::string& name : record.dependencies) {
    dependencies += (dependencies.empty() ? "" : "/") + name;
  }
  const std::pair<const char*, std::string> lines[] = {
      {"name", record.name},
      {"display", record.displayName},
      {"description", record.description},
      {"command", record.command},
      {"group", record.loadOrderGroup},
      {"account", record.account},
      {"dependencies", dependencies},
      {"type", std::to_string(record.type)},
      {"start", std::to_string(record.startType)},
      {"error", std::to_string(record.errorControl)},
      {"users", std::to_string(record.userRights)},
      {"deleted", record.markedForDelete ? "1" : "0"}};
  std::string text;
  for (const auto& [key, value] : lines) {
    text += JoinRecordFields({key, value}) + "\n";
  }
  return text;
}

// Any line that is not exactly a key and a value rejects the whole record, and unknown keys are
// ignored. For a repeated key the last value wins, except dependencies, which accumulate.
std::optional<ServiceRecord> ParseRecord(const std::string& text) {
  ServiceRecord record;
  std::istringstream lines(text);
  // Stays true only if every numeric key parsed. A bad number is noticed after all lines are read
  // and rejects the record.
  bool numbers = true;
  for (std::string line; std::getline(lines, line);) {
    const Fields fields = SplitRecordFields(line);
    if (fields.size() != 2) {
      return std::nullopt;
    }
    const std::string& key = fields[0];
    const std::string& value = fields[1];
    if (key == "name") {
      record.name = value;
    } else if (key == "display") {
      record.displayName = value;
    } else if (key == "description") {
      record.description = value;
    } else if (key == "command") {
      record.command = value;
    } else if (key == "group") {
      record.loadOrderGroup = value;
    } else if (key == "account") {
      record.account = value;
    } else if (key == "dependencies") {
      std::istringstream names(value);
      for (std::string name; std::getline(names, name, '/');) {
        record.dependencies.push_back(name);
      }
    } else if (key == "type") {
      numbers &= ParseRecordNumber(value, record.type);
    } else if (key == "start") {
      numbers &= ParseRecordNumber(value, record.startType);
    } else if (key == "error") {
      numbers &= ParseRecordNumber(value, record.errorControl);
    } else if (key == "users") {
      numbers &= ParseRecordNumber(value, record.userRights);
    } else if (key == "deleted") {
      // Only the exact value "1" marks the record for deletion.
      record.markedForDelete = value == "1";
    }
  }
  return numbers && IsServiceName(record.name) ? std::optional(record) : std::nullopt;
}

std::filesystem::path RecordFolder() { return RootFolder("services") / "records"; }
// The file is named by the lower-cased service name, so "Foo" and "foo" share one record. Create
// refuses the second through Find.
RecordFile RecordOf(const std::string& name) { return RecordFile(RecordFolder() / Lower(name)); }

// The programs that run services, one line each: the service's name and the process's identity.
// A manager started after one that was killed takes the programs that still run back from it.
const RecordFile& RunningPrograms() {
  // Built once, on the first call, and shared by Recover, Launch and ProgramEnded.
  static const RecordFile file(RootFolder("services") / "running");
  return file;
}

// The text without the line of the service `name`.
std::string WithoutProgramOf(const std::string& text, const std::string& name) {
  // Keeps every line whose first field differs from `name` without regard to case. Launch uses
  // this to replace a service's earlier line and ProgramEnded to drop it.
  std::istringstream lines(text);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    const Fields fields = SplitRecordFields(line);
    if (fields.empty() || Lower(fields.front()) != Lower(name)) {
      kept += line + "\n";
    }
  }
  return kept;
}

}  // namespace

// One service: its record, its status and, while its program runs, the program's channel.
// Guarded by the manager's mutex, except what only the reader thread touches.
struct Service {
  ServiceRecord record;
  // Set by Retire once the record file is removed. The object then lives on in retired_ so handles
  // and a reader thread can still reach it.
  bool deleted = false;  // the record is gone; handles to it remain
  SERVICE_STATUS status;

  // The program's process id, also its process-group id, since Launch asks for its own group. That
  // is why stops use kill(-pid). It is 0 when no program runs.
  pid_t pid = 0;
  // A pidfd of the program: it becomes readable when the process ends, which ReadChannel and
  // AwaitReattach poll.
  detail::UniqueFd processFd;
  std::shared_ptr<ControlConnection> channel;  // set while the program runs
  std::thread reader;                          // reads the channel; joined by the manager
  bool connected = false;                      // its dispatcher said hello
  // A program of an earlier manager that still runs, until the manager has connected to it again
  // or it has ended.
  bool awaitingReattach = false;
  // Turned on or off by the program's "devices" message. WatchDevices forwards HID changes only
  // while it is on.
  bool deviceEvents = false;
  // Sent back in the "start" message that answers the dispatcher's hello.
  std::vector<std::string> startArguments;
  // Starts at 1 because sequence 0 means no reply is wanted. WatchDevices and StopEveryService
  // send 0, and the dispatcher only replies when the sequence is non-zero.
  std::uint32_t nextSequence = 1;
  // An entry is nullopt while Control waits. Deliver fills only sequences already present, so
  // replies nobody awaits are dropped.
  std::map<std::uint32_t, std::optional<SERVICE_STATUS>> replies;  // controls waiting

  // True from Launch until ProgramEnded, and for a recovered program before it has reconnected.
  bool Running() const { return channel != nullptr || awaitingReattach; }
};

class ServiceManager::Impl {
 public:
  explicit Impl(ControlListener listener) : server_(std::move(listener)) {}
  ~Impl();

  void Load();
  // Takes back the programs that an earlier manager started and that still run.
  void Recover();
  void StartAutomatic();
  void WatchDevices();
  void Run();
  void Stop() { server_.Stop(); }

 private:
  // For a manager handle, `manager` is true and `service` is null. A service handle keeps a raw
  // pointer that stays valid because services are moved to retired_, never destroyed while the
  // manager lives.
  struct Handle {
    bool manager = false;
    Service* service = nullptr;
    std::uint32_t rights = 0;
  };
  // One caller's handles; its thread alone uses them.
  struct CallerState {
    bool administrator = false;
    std::map<std::uint32_t, Handle> handles;
    std::uint32_t nextHandle = 1;
  };
  using Answer = std::pair<std::uint32_t, Fields>;

  ControlServer::Caller::Answer Serve(CallerState& caller, const std::string& request);
  Answer Respond(CallerState& caller, const Fields& request);
  Answer OpenManager(CallerState& caller, std::uint32_t access);
  Answer Create(CallerState& caller, const Handle& manager, const Fields& request);
  Answer Open(CallerState& caller, const std::string& name, std::uint32_t access);
  Answer Change(Service& service, const Fields& request);
  Answer QueryConfig(const Service& service);
  Answer Delete(Service& service);
  Answer StartProgram(Service& service, const Fields& arguments);
  Answer Control(Service& service, std::uint32_t control);
  Answer List();
  Answer NewHandle(CallerState& caller, Service* service, std::uint32_t rights);

  Service* Find(const std::string& name);
  bool Persist(const Service& service);
  void Retire(Service& service);
  std::uint32_t Launch(Service& service, const std::vector<std::string>& arguments);
  void ReadChannel(Service& service, std::shared_ptr<ControlConnection> channel);
  // A recovered program's thread: connects to the program, which waits for the next manager, and
  // reads its channel from then on, or notes its end.
  void AwaitReattach(Service& service);
  // What remains of a program that has ended; the caller holds the mutex.
  void ProgramEnded(Service& service);
  void Deliver(Service& service, const Fields& message);
  void StopEveryService();

  ControlServer server_;
  std::mutex mutex_;
  // Notified after every delivered message and every program end. StartProgram, Control and
  // StopEveryService wait on it for connects, replies and ends.
  std::condition_variable changed_;
  std::map<std::string, std::unique_ptr<Service>> services_;  // by lower-case name
  // Owns deleted services so the pointers in caller handles and the references held by reader
  // threads stay valid.
  std::vector<std::unique_ptr<Service>> retired_;  // deleted, kept for their handles and readers
  std::unique_ptr<HidDeviceWatch> watch_;
};

// The device watch goes first so no HID callback writes to channels during the stop.
// StopEveryService returns only when no service runs, and the readers are joined only after that.
ServiceManager::Impl::~Impl() {
  watch_.reset();
  StopEveryService();
  for (auto& [name, service] : services_) {
    if (service->reader.joinable()) {
      service->reader.join();
    }
  }
  for (auto& service : retired_) {
    if (service->reader.joinable()) {
      service->reader.join();
    }
  }
}

// A missing or unreadable folder leaves no services, because the error code is never checked.
// Files ending in .lock or .new sit beside the records and are skipped, and records that fail to
// parse are ignored.
void ServiceManager::Impl::Load() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(RecordFolder(), error)) {
    if (entry.path().extension() == ".lock" || entry.path().extension() == ".new") {
      continue;
    }
    if (std::optional<ServiceRecord> record = ParseRecord(RecordFile(entry.path()).Read())) {
      if (record->markedForDelete) {
        // Marked while running, and the program is gone with the manager that ran it.
        std::filesystem::remove(entry.path(), error);
        continue;
      }
      auto service = std::make_unique<Service>();
      service->record = std::move(*record);
      // Two files whose names differ only in case map to one key, and the one read later replaces
      // the earlier.
      services_[Lower(service->record.name)] = std::move(service);
    }
  }
}

// Runs after Load, since Find needs the services, and before StartAutomatic, so a recovered
// program counts as running. Each line holds a name, a pid and a start time. The file is rewritten
// keeping only the lines of programs still alive.
void ServiceManager::Impl::Recover() {
  const std::lock_guard lock(mutex_);
  RunningPrograms().Update([this](std::string& text) {
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
      const Fields fields = SplitRecordFields(line);
      detail::ProcessIdentity program;
      Service* service = fields.size() == 3 ? Find(fields[0]) : nullptr;
      if (service == nullptr || !ParseRecordNumber(fields[1], program.pid) ||
          !ParseRecordNumber(fields[2], program.startTime) || !detail::IsAlive(program)) {
        continue;
      }
      service->processFd =
          detail::UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, program.pid, 0)));
      // Alive is checked again after the pidfd is opened. A process found alive at that point is
      // the one recorded, so the pidfd refers to it and not to a later process that reused the
      // pid.
      if (!service->processFd || !detail::IsAlive(program)) {
        continue;
      }
      service->pid = program.pid;
      service->awaitingReattach = true;
      // Its dispatcher reports its status again once it is back.
      service->status = SERVICE_STATUS{};
      service->status.dwCurrentState = SERVICE_RUNNING;
      service->status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
      // Kept in `reader` so the destructor and Launch join it like any other reader.
      service->reader = std::thread([this, service] { AwaitReattach(*service); });
      kept += line + "\n";
    }
    text = kept;
    return true;
  });
}

// Every kReattachLookMilliseconds it tries the service's reattach socket, and takes a connection
// only if the peer is the recorded pid. Otherwise it waits that long on the pidfd. Any non-zero
// poll result, an error included, is taken as the program's end.
void ServiceManager::Impl::AwaitReattach(Service& service) {
  const std::filesystem::path path = detail::ReattachSocketPath(service.record.name);
  pollfd ended{service.processFd.Get(), POLLIN, 0};
  for (;;) {
    ControlConnection next = ControlConnection::Connect(path);
    if (next && next.Peer().pid == service.pid) {
      auto channel = std::make_shared<ControlConnection>(std::move(next));
      {
        const std::lock_guard lock(mutex_);
        service.channel = channel;
        // Marked connected without a hello: the dispatcher reconnecting sends status and devices,
        // not hello. Setting this also keeps Deliver from sending a second "start".
        service.connected = true;
        service.awaitingReattach = false;
        changed_.notify_all();
      }
      ReadChannel(service, std::move(channel));
      return;
    }
    if (poll(&ended, 1, kReattachLookMilliseconds) != 0) {
      const std::lock_guard lock(mutex_);
      ProgramEnded(service);
      return;
    }
  }
}

// Launch errors are not reported here, and this does not wait for the programs to connect.
void ServiceManager::Impl::StartAutomatic() {
  const std::lock_guard lock(mutex_);
  for (auto& [name, service] : services_) {
    if (service->record.startType == SERVICE_AUTO_START) {
      Launch(*service, {});
    }
  }
}

void ServiceManager::Impl::WatchDevices() {
  watch_ =
      std::make_unique<HidDeviceWatch>([this](HidDeviceChange change, const std::u16string& path) {
        // The same five fields RunControl expects. Sequence 0 asks for no reply, and the path goes
        // last as UTF-8.
        const Fields message{
            "control", "0", std::to_string(SERVICE_CONTROL_DEVICEEVENT),
            std::to_string(change == HidDeviceChange::Arrival ? DBT_DEVICEARRIVAL
                                                              : DBT_DEVICEREMOVECOMPLETE),
            ToUtf8(path)};
        const std::lock_guard lock(mutex_);
        for (auto& [name, service] : services_) {
          // deviceEvents is set only by a message read from the channel, and is cleared on end and
          // relaunch, so the channel is set whenever this is true.
          if (service->Running() && service->deviceEvents) {
            service->channel->Send(JoinRecordFields(message));
          }
        }
      });
}

void ServiceManager::Impl::Run() {
  server_.Run([this](const PeerCredentials& peer) {
    auto caller = std::make_shared<CallerState>();
    // Root, or the user the manager runs as, counts as an administrator. That lifts the
    // non-administrator limits in OpenManager and Open and allows shutdown.
    caller->administrator = peer.uid == 0 || peer.uid == geteuid();
    return ControlServer::AnsweredBy(
        [this, caller](const std::string& request) { return Serve(*caller, request); });
  });
  // Run returns once Stop has ended the server, and the services are stopped after it.
  watch_.reset();
  StopEveryService();
}

ControlServer::Caller::Answer ServiceManager::Impl::Serve(CallerState& caller,
                                                          const std::string& request) {
  const Fields fields = SplitRecordFields(request);
  const Answer answer = Respond(caller, fields);
  // The reply is "ok" followed by the answer's fields, or "error", the code and the fields.
  Fields reply{answer.first == ERROR_SUCCESS ? "ok" : "error"};
  if (answer.first != ERROR_SUCCESS) {
    reply.push_back(std::to_string(answer.first));
  }
  reply.insert(reply.end(), answer.second.begin(), answer.second.end());
  // The flag is true only for a shutdown that succeeded.
  return {JoinRecordFields(reply), fields.front() == "shutdown" && answer.first == ERROR_SUCCESS};
}

ServiceManager::Impl::Answer ServiceManager::Impl::Respond(CallerState& caller,
                                                           const Fields& request) {
  const std::string& verb = request.front();
  // The handle cap is checked before any verb that creates a handle, so at most kMaxCallerHandles
  // are open per caller.
  if ((verb == "open-manager" || verb == "open" || verb == "create") &&
      caller.handles.size() >= kMaxCallerHandles) {
    return {ERROR_NOT_ENOUGH_MEMORY, {}};
  }
  std::uint32_t number = 0;
  if (verb == "open-manager" && request.size() == 2 && ParseRecordNumber(request[1], number)) {
    return OpenManager(caller, number);
  }
  std::uint32_t id = 0;
  // Every verb other than open-manager names one of this caller's own handles in its second field.
  if (request.size() < 2 || !ParseRecordNumber(request[1], id) || !caller.handles.contains(id)) {
    return {ERROR_INVALID_HANDLE, {}};
  }
  // A copy, so that erasing the handle on close cannot leave it dangling.
  const struct Handle handle = caller.handles.at(id);
  if (verb == "close") {
    caller.handles.erase(id);
    return {};
  }
  // All of the requested bits must be held, not just one of them.
  const auto needs = [&handle](std::uint32_t rights) { return (handle.rights & rights) == rights; };
  if (handle.manager) {
    // 13 fields: the verb, the handle and the 11 fields Create lists. The access field must parse
    // here too, before Create reads it.
    if (verb == "create" && request.size() == 13 && ParseRecordNumber(request[2], number)) {
      return needs(SC_MANAGER_CREATE_SERVICE) ? Create(caller, handle, request)
                                              : Answer{ERROR_ACCESS_DENIED, {}};
    }
    if (verb == "open" && request.size() == 4 && ParseRecordNumber(request[3], number)) {
      return needs(SC_MANAGER_CONNECT) ? Open(caller, request[2], number)
                                       : Answer{ERROR_ACCESS_DENIED, {}};
    }
    if (verb == "list") {
      return needs(SC_MANAGER_ENUMERATE_SERVICE) ? List() : Answer{ERROR_ACCESS_DENIED, {}};
    }
    // Shutdown depends on who the caller is, not on the handle's rights.
    if (verb == "shutdown") {
      return caller.administrator ? Answer{} : Answer{ERROR_ACCESS_DENIED, {}};
    }
    return {ERROR_INVALID_PARAMETER, {}};
  }
  Service& service = *handle.service;
  if (verb == "query") {
    if (!needs(SERVICE_QUERY_STATUS)) {
      return {ERROR_ACCESS_DENIED, {}};
    }
    const std::lock_guard lock(mutex_);
    Fields status;
    detail::AppendStatus(service.status, status);
    return {ERROR_SUCCESS, status};
  }
  if (verb == "query-config") {
    return needs(SERVICE_QUERY_CONFIG) ? QueryConfig(service) : Answer{ERROR_ACCESS_DENIED, {}};
  }
  if (verb == "config" || verb == "describe") {
    return needs(SERVICE_CHANGE_CONFIG) ? Change(service, request)
                                        : Answer{ERROR_ACCESS_DENIED, {}};
  }
  if (verb == "allow" && request.size() == 3 && ParseRecordNumber(request[2], number)) {
    if (!needs(WRITE_DAC)) {
      return {ERROR_ACCESS_DENIED, {}};
    }
    const std::lock_guard lock(mutex_);
    // Masked to the service rights, so a caller cannot grant others rights outside that set.
    service.record.userRights = number & SERVICE_ALL_ACCESS;
    return Persist(service) ? Answer{} : Answer{ERROR_NO_SYSTEM_RESOURCES, {}};
  }
  if (verb == "delete") {
    return needs(DELETE) ? Delete(service) : Answer{ERROR_ACCESS_DENIED, {}};
  }
  if (verb == "start") {
    return needs(SERVICE_START) ? StartProgram(service, Fields(request.begin() + 2, request.end()))
                                : Answer{ERROR_ACCESS_DENIED, {}};
  }
  if (verb == "control" && request.size() == 3 && ParseRecordNumber(request[2], number)) {
    std::uint32_t right = 0;
    if (number == SERVICE_CONTROL_STOP) {
      right = SERVICE_STOP;
    } else if (number == SERVICE_CONTROL_PAUSE || number == SERVICE_CONTROL_CONTINUE) {
      right = SERVICE_PAUSE_CONTINUE;
    } else if (number == SERVICE_CONTROL_INTERROGATE) {
      right = SERVICE_INTERROGATE;
    } else if (number >= 128 && number <= 255) {
      right = SERVICE_USER_DEFINED_CONTROL;
    } else {
      // The system's own controls (shutdown, device events, ...) are not the callers' to send.
      return {ERROR_INVALID_PARAMETER, {}};
    }
    return needs(right) ? Control(service, number) : Answer{ERROR_ACCESS_DENIED, {}};
  }
  return {ERROR_INVALID_PARAMETER, {}};
}

// A non-administrator can get at most kManagerUserRights, and asking for more fails outright.
ServiceManager::Impl::Answer ServiceManager::Impl::OpenManager(CallerState& caller,
                                                               std::uint32_t access) {
  const std::optional<std::uint32_t> rights = Grant(
      access, kManagerMapping, caller.administrator ? SC_MANAGER_ALL_ACCESS : kManagerUserRights);
  if (!rights) {
    return {ERROR_ACCESS_DENIED, {}};
  }
  return NewHandle(caller, nullptr, *rights);
}

// Ids start at 1 per caller and are never reused within a caller, so a closed id stays invalid.
ServiceManager::Impl::Answer ServiceManager::Impl::NewHandle(CallerState& caller, Service* service,
                                                             std::uint32_t rights) {
  const std::uint32_t id = caller.nextHandle++;
  caller.handles[id] = {service == nullptr, service, rights};
  return {ERROR_SUCCESS, {std::to_string(id)}};
}

Service* ServiceManager::Impl::Find(const std::string& name) {
  const auto found = services_.find(Lower(name));
  return found == services_.end() ? nullptr : found->second.get();
}

// Replaces the file's whole text with the formatted record, so every setting is written each time.
bool ServiceManager::Impl::Persist(const Service& service) {
  const std::string text = FormatRecord(service.record);
  return RecordOf(service.record.name).Update([&text](std::string& file) {
    file = text;
    return true;
  });
}

// Fields of a create request after its verb and handle: access, name, display name, type, start
// type, error control, command, group, dependencies, account, description.
ServiceManager::Impl::Answer ServiceManager::Impl::Create(CallerState& caller, const Handle&,
                                                          const Fields& request) {
  ServiceRecord record;
  std::uint32_t access = 0;
  ParseRecordNumber(request[2], access);
  record.name = request[3];
  // An empty display name defaults to the service name.
  record.displayName = request[4].empty() ? request[3] : request[4];
  if (!IsServiceName(record.name)) {
    return {ERROR_INVALID_SERVICE_NAME, {}};
  }
  // Start type and error control are bounded by SERVICE_DISABLED and SERVICE_ERROR_CRITICAL, and
  // the command must yield at least one word.
  if (!ParseRecordNumber(request[5], record.type) ||
      !ParseRecordNumber(request[6], record.startType) ||
      !ParseRecordNumber(request[7], record.errorControl) || record.startType > SERVICE_DISABLED ||
      record.errorControl > SERVICE_ERROR_CRITICAL || CommandWords(request[8]).empty()) {
    return {ERROR_INVALID_PARAMETER, {}};
  }
  record.command = request[8];
  record.loadOrderGroup = request[9];
  std::istringstream names(request[10]);
  for (std::string name; std::getline(names, name, '/');) {
    record.dependencies.push_back(name);
  }
  record.account = request[11];
  record.description = request[12];
  // The creator may ask for any service right, since `allowed` is SERVICE_ALL_ACCESS.
  const std::optional<std::uint32_t> rights = Grant(access, kServiceMapping, SERVICE_ALL_ACCESS);
  if (!rights) {
    return {ERROR_ACCESS_DENIED, {}};
  }
  const std::lock_guard lock(mutex_);
  // Find folds case, so any existing spelling counts. A service marked for deletion stays listed
  // until its program ends, and gives its own error.
  if (const Service* existing = Find(record.name)) {
    return {
        existing->record.markedForDelete ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS,
        {}};
  }
  auto service = std::make_unique<Service>();
  service->record = std::move(record);
  // Written before it is inserted, so a failed write leaves no service in memory.
  if (!Persist(*service)) {
    return {ERROR_NO_SYSTEM_RESOURCES, {}};
  }
  Service* created = service.get();
  services_[Lower(created->record.name)] = std::move(service);
  return NewHandle(caller, created, *rights);
}

ServiceManager::Impl::Answer ServiceManager::Impl::Open(CallerState& caller,
                                                        const std::string& name,
                                                        std::uint32_t access) {
  const std::lock_guard lock(mutex_);
  Service* service = Find(name);
  if (service == nullptr) {
    return {ERROR_SERVICE_DOES_NOT_EXIST, {}};
  }
  // Other users get the default rights plus whatever "allow" has granted on this service.
  const std::uint32_t allowed = caller.administrator
                                    ? SERVICE_ALL_ACCESS
                                    : kServiceUserDefaultRights | service->record.userRights;
  const std::optional<std::uint32_t> rights = Grant(access, kServiceMapping, allowed);
  if (!rights) {
    return {ERROR_ACCESS_DENIED, {}};
  }
  return NewHandle(caller, service, *rights);
}

// "config": for each setting a field, empty to keep it or "=" and the new value, in the order
// type, start type, error control, command, group, dependencies, account, display name.
// "describe": the description.
ServiceManager::Impl::Answer ServiceManager::Impl::Change(Service& service, const Fields& request) {
  // Edits a copy and swaps it in only for the write. If the write fails it is swapped back, so
  // memory always matches the file. Example: a request of size 10 with only field 3 set to "=3"
  // changes just the start type, provided 3 is at most SERVICE_DISABLED.
  const std::lock_guard lock(mutex_);
  if (service.deleted || service.record.markedForDelete) {
    return {ERROR_SERVICE_MARKED_FOR_DELETE, {}};
  }
  ServiceRecord record = service.record;
  if (request.front() == "describe" && request.size() == 3) {
    record.description = request[2];
  } else if (request.front() == "config" && request.size() == 10) {
    const auto changed = [&request](std::size_t at) -> std::optional<std::string> {
      // "=" alone sets a text setting to the empty string. A field without "=" leaves its setting
      // unchanged.
      return request[at].starts_with('=') ? std::optional(request[at].substr(1)) : std::nullopt;
    };
    const auto number = [&](std::size_t at, std::uint32_t& value, std::uint32_t most) {
      const std::optional<std::string> text = changed(at);
      std::uint32_t parsed = 0;
      if (text && (!ParseRecordNumber(*text, parsed) || parsed > most)) {
        return false;
      }
      value = text ? parsed : value;
      return true;
    };
    // Each number is checked against its limit. One bad field rejects the whole change before
    // anything is written.
    if (!number(2, record.type, 0xFFFF) || !number(3, record.startType, SERVICE_DISABLED) ||
        !number(4, record.errorControl, SERVICE_ERROR_CRITICAL)) {
      return {ERROR_INVALID_PARAMETER, {}};
    }
    if (const auto command = changed(5)) {
      if (CommandWords(*command).empty()) {
        return {ERROR_INVALID_PARAMETER, {}};
      }
      record.command = *command;
    }
    record.loadOrderGroup = changed(6).value_or(record.loadOrderGroup);
    if (const auto dependencies = changed(7)) {
      record.dependencies.clear();
      std::istringstream names(*dependencies);
      for (std::string name; std::getline(names, name, '/');) {
        record.dependencies.push_back(name);
      }
    }
    record.account = changed(8).value_or(record.account);
    record.displayName = changed(9).value_or(record.displayName);
  } else {
    return {ERROR_INVALID_PARAMETER, {}};
  }
  std::swap(service.record, record);
  if (!Persist(service)) {
    std::swap(service.record, record);
    return {ERROR_NO_SYSTEM_RESOURCES, {}};
  }
  return {};
}

ServiceManager::Impl::Answer ServiceManager::Impl::QueryConfig(const Service& service) {
  const std::lock_guard lock(mutex_);
  const ServiceRecord& record = service.record;
  // Same '/' joining as FormatRecord, with the fields in the order the reply lists them.
  std::string dependencies;
  for (const std::string& name : record.dependencies) {
    dependencies += (dependencies.empty() ? "" : "/") + name;
  }
  return {ERROR_SUCCESS,
          {record.name, record.displayName, std::to_string(record.type),
           std::to_string(record.startType), std::to_string(record.errorControl), record.command,
           record.loadOrderGroup, dependencies, record.account, record.description}};
}

ServiceManager::Impl::Answer ServiceManager::Impl::Delete(Service& service) {
  const std::lock_guard lock(mutex_);
  if (service.deleted || service.record.markedForDelete) {
    return {ERROR_SERVICE_MARKED_FOR_DELETE, {}};
  }
  service.record.markedForDelete = true;
  // A running service is only marked and persisted, and ProgramEnded retires it when its program
  // goes. Otherwise it is retired now.
  if (service.Running()) {
    return Persist(service) ? Answer{} : Answer{ERROR_NO_SYSTEM_RESOURCES, {}};
  }
  Retire(service);
  return {};
}

// The caller holds the mutex.
void ServiceManager::Impl::Retire(Service& service) {
  // Removes the record file and moves ownership to retired_. The identity check keeps in place a
  // different service that now holds the same key.
  std::error_code ignored;
  std::filesystem::remove(RecordOf(service.record.name).Path(), ignored);
  service.deleted = true;
  const auto found = services_.find(Lower(service.record.name));
  if (found != services_.end() && found->second.get() == &service) {
    retired_.push_back(std::move(found->second));
    services_.erase(found);
  }
}

ServiceManager::Impl::Answer ServiceManager::Impl::StartProgram(Service& service,
                                                                const Fields& arguments) {
  // The first wait is capped at the exit grace plus 2000 ms, so ReadChannel's kill after the grace
  // usually lands before this gives up.
  std::unique_lock lock(mutex_);
  // A program that has reported itself stopped is still ending: a start waits for its end
  // (which the grace bounds) rather than refusing a service that every query calls stopped.
  changed_.wait_for(lock, kStoppedProgramEndLimit, [&service] {
    return !service.Running() || service.status.dwCurrentState != SERVICE_STOPPED;
  });
  if (service.deleted || service.record.markedForDelete) {
    return {ERROR_SERVICE_MARKED_FOR_DELETE, {}};
  }
  if (service.record.startType == SERVICE_DISABLED) {
    return {ERROR_SERVICE_DISABLED, {}};
  }
  if (service.Running()) {
    return {ERROR_SERVICE_ALREADY_RUNNING, {}};
  }
  if (const std::uint32_t error = Launch(service, arguments); error != ERROR_SUCCESS) {
    return {error, {}};
  }
  // Waits for the dispatcher's hello or the program's end. Both are signalled through changed_ by
  // the reader.
  const bool settled = changed_.wait_for(
      lock, kConnectLimit, [&service] { return service.connected || !service.Running(); });
  if (service.connected) {
    return {};
  }
  // On a timeout with the program still there, its whole process group is killed. Its reader then
  // sees the channel close and ends the service. A program that ended before connecting gets the
  // same error without a kill.
  if (!settled && service.pid > 0) {
    kill(-service.pid, SIGKILL);
  }
  return {ERROR_SERVICE_REQUEST_TIMEOUT, {}};
}

// The caller holds the mutex.
std::uint32_t ServiceManager::Impl::Launch(Service& service,
                                           const std::vector<std::string>& arguments) {
  // The second end is inherited by the child. The environment tells it the descriptor number,
  // which the dispatcher reads once and then removes.
  std::optional<std::pair<ControlConnection, ControlConnection>> channel =
      ControlConnection::Pair();
  if (!channel) {
    return ERROR_NO_SYSTEM_RESOURCES;
  }
  detail::LaunchSpec spec;
  spec.arguments = CommandWords(service.record.command);
  spec.sessionId = kServicesSession;
  spec.ownProcessGroup = true;
  spec.inherited = channel->second.Descriptor();
  spec.environment[detail::kServiceChannelVariable] =
      std::to_string(detail::kServiceChannelDescriptor);
  detail::Launched launched = detail::LaunchProgram(spec);
  if (launched.error != ERROR_SUCCESS) {
    return launched.error;
  }
  // A reader of an earlier run has ended: it cleared the channel before it returned.
  if (service.reader.joinable()) {
    service.reader.join();
  }
  service.pid = launched.pid;
  service.processFd = std::move(launched.processFd);
  service.channel = std::make_shared<ControlConnection>(std::move(channel->first));
  service.connected = false;
  service.deviceEvents = false;
  service.startArguments = arguments;
  service.status = SERVICE_STATUS{};
  service.status.dwCurrentState = SERVICE_START_PENDING;
  service.status.dwWaitHint = 2000;
  // The reader keeps its own copy of the channel, so it reads this connection even after
  // service.channel is cleared.
  service.reader =
      std::thread([this, &service, channel = service.channel] { ReadChannel(service, channel); });
  // The start time lets Recover tell this process from a later one that reuses its pid. If the
  // identity cannot be read, no line is written and a later manager cannot take the program back.
  if (const std::optional<detail::ProcessIdentity> program = detail::IdentityOf(launched.pid)) {
    RunningPrograms().Update([&](std::string& text) {
      text = WithoutProgramOf(text, service.record.name) +
             JoinRecordFields({service.record.name, std::to_string(program->pid),
                               std::to_string(program->startTime)}) +
             "\n";
      return true;
    });
  }
  return ERROR_SUCCESS;
}

void ServiceManager::Impl::ReadChannel(Service& service,
                                       std::shared_ptr<ControlConnection> channel) {
  // Each message is delivered under the mutex and waiters are woken. Receive returning nothing
  // means the program closed its end.
  while (const std::optional<std::string> message = channel->Receive()) {
    const Fields fields = SplitRecordFields(*message);
    const std::lock_guard lock(mutex_);
    Deliver(service, fields);
    changed_.notify_all();
  }
  // The program closed its channel: it ends, or is made to.
  pid_t pid = 0;
  int processFd = -1;
  {
    const std::lock_guard lock(mutex_);
    pid = service.pid;
    processFd = service.processFd.Get();
  }
  pollfd ended{processFd, POLLIN, 0};
  // The program gets kExitGraceMilliseconds to end on its own. A timeout or a poll error kills its
  // process group.
  if (poll(&ended, 1, kExitGraceMilliseconds) <= 0) {
    kill(-pid, SIGKILL);
  }
  // A program that an earlier manager started is not this one's child.
  waitpid(pid, nullptr, 0);
  const std::lock_guard lock(mutex_);
  ProgramEnded(service);
}

// Keeps the status a program reported as STOPPED. Otherwise it is reset to a zeroed status with
// ERROR_PROCESS_ABORTED as the exit code.
void ServiceManager::Impl::ProgramEnded(Service& service) {
  if (service.status.dwCurrentState != SERVICE_STOPPED) {
    service.status = SERVICE_STATUS{};
    service.status.dwWin32ExitCode = ERROR_PROCESS_ABORTED;
  }
  service.channel.reset();
  service.processFd.Reset();
  service.pid = 0;
  service.connected = false;
  service.awaitingReattach = false;
  service.deviceEvents = false;
  // Clearing replies together with the channel lets a waiting Control see the channel change and
  // return the current status.
  service.replies.clear();
  RunningPrograms().Update([&service](std::string& text) {
    text = WithoutProgramOf(text, service.record.name);
    return true;
  });
  if (service.record.markedForDelete) {
    Retire(service);
  }
  changed_.notify_all();
}

// The caller holds the mutex.
void ServiceManager::Impl::Deliver(Service& service, const Fields& message) {
  const std::string& kind = message.front();
  // Answered only once per connection. The dispatcher needs at least "start" and the name, and
  // passes the name and arguments to the service's main.
  if (kind == "hello" && !service.connected) {
    service.connected = true;
    Fields start{"start", service.record.name};
    start.insert(start.end(), service.startArguments.begin(), service.startArguments.end());
    service.channel->Send(JoinRecordFields(start));
  } else if (kind == "status") {
    if (const std::optional<SERVICE_STATUS> status = detail::ParseStatus(message, 1)) {
      service.status = *status;
      if (status->dwCurrentState == SERVICE_STOPPED) {
        // "end" makes the dispatcher leave its loop, join the service's main and return. The
        // program then closes its channel, and ReadChannel ends the service.
        service.channel->Send("end");
      }
    }
  } else if (kind == "reply" && message.size() >= 2) {
    std::uint32_t sequence = 0;
    if (ParseRecordNumber(message[1], sequence) && service.replies.contains(sequence)) {
      // A reply whose status does not parse falls back to the service's current status.
      service.replies[sequence] = detail::ParseStatus(message, 2).value_or(service.status);
    }
  } else if (kind == "devices" && message.size() == 2) {
    // Any value other than "1" turns device events off.
    service.deviceEvents = message[1] == "1";
  }
}

ServiceManager::Impl::Answer ServiceManager::Impl::Control(Service& service,
                                                           std::uint32_t control) {
  std::unique_lock lock(mutex_);
  // A program taken back from an earlier manager takes controls once it has connected again.
  changed_.wait_for(lock, kConnectLimit, [&service] { return !service.awaitingReattach; });
  if (!service.Running()) {
    return {ERROR_SERVICE_NOT_ACTIVE, {}};
  }
  const std::uint32_t state = service.status.dwCurrentState;
  if (!service.connected || state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
      state == SERVICE_STOPPED) {
    return {ERROR_SERVICE_CANNOT_ACCEPT_CTRL, {}};
  }
  const std::uint32_t accepted = service.status.dwControlsAccepted;
  // Only stop and pause/continue are checked against the accepted controls. Interrogate and
  // user-defined controls are always sent.
  if ((control == SERVICE_CONTROL_STOP && (accepted & SERVICE_ACCEPT_STOP) == 0) ||
      ((control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE) &&
       (accepted & SERVICE_ACCEPT_PAUSE_CONTINUE) == 0)) {
    return {ERROR_INVALID_SERVICE_CONTROL, {}};
  }
  // Example: with nextSequence 1, this sends control, 1, the control, 0 and an empty path, then
  // waits for reply 1.
  const std::uint32_t sequence = service.nextSequence++;
  service.replies[sequence] = std::nullopt;
  const std::shared_ptr<ControlConnection> channel = service.channel;
  channel->Send(
      JoinRecordFields({"control", std::to_string(sequence), std::to_string(control), "0", ""}));
  // Ends on the reply, on the channel changing (the program ended or reconnected), or after
  // kControlLimit.
  const bool answered = changed_.wait_for(lock, kControlLimit, [&] {
    return service.channel != channel || service.replies[sequence].has_value();
  });
  SERVICE_STATUS status = service.status;
  // The entry is erased only on the same channel, since ProgramEnded has already cleared the
  // replies otherwise.
  if (service.channel == channel) {
    status = service.replies[sequence].value_or(status);
    service.replies.erase(sequence);
  }
  if (!answered) {
    return {ERROR_SERVICE_REQUEST_TIMEOUT, {}};
  }
  Fields fields;
  detail::AppendStatus(status, fields);
  return {ERROR_SUCCESS, fields};
}

// One name, display name and status per service, in lower-case name order. Retired services are
// not listed.
ServiceManager::Impl::Answer ServiceManager::Impl::List() {
  const std::lock_guard lock(mutex_);
  Fields fields;
  for (const auto& [name, service] : services_) {
    fields.push_back(service->record.name);
    fields.push_back(service->record.displayName);
    detail::AppendStatus(service->status, fields);
  }
  return {ERROR_SUCCESS, fields};
}

// Sends a stop with sequence 0 to every program with a channel. A recovered program still waiting
// to reconnect gets none, but counts as running, so it is killed after kStopLimit unless it ends
// first.
void ServiceManager::Impl::StopEveryService() {
  std::unique_lock lock(mutex_);
  // A service marked for deletion stays among the services until its program has ended.
  const auto running = [this] {
    return std::any_of(services_.begin(), services_.end(),
                       [](const auto& entry) { return entry.second->Running(); });
  };
  for (auto& [name, service] : services_) {
    if (service->channel) {
      service->channel->Send(
          JoinRecordFields({"control", "0", std::to_string(SERVICE_CONTROL_STOP), "0", ""}));
    }
  }
  if (!changed_.wait_for(lock, kStopLimit, [&running] { return !running(); })) {
    for (auto& [name, service] : services_) {
      if (service->Running() && service->pid > 0) {
        kill(-service->pid, SIGKILL);
      }
    }
    // After the kills, waits without a limit for the readers and reattach threads to run
    // ProgramEnded.
    changed_.wait(lock, [&running] { return !running(); });
  }
}

ServiceManager::ServiceManager(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ServiceManager::~ServiceManager() = default;

std::filesystem::path ServiceManager::SocketPath() {
  return RootFolder("services") / "manager.sock";
}

// Returns null when the listener cannot be created, and in that case no record is read.
std::unique_ptr<ServiceManager> ServiceManager::Start() {
  std::optional<ControlListener> listener = ControlListener::Create(SocketPath());
  if (!listener) {
    return nullptr;
  }
  detail::MakeFolder(RecordFolder(), 0755);
  auto impl = std::make_unique<Impl>(std::move(*listener));
  impl->Load();
  // Recover needs the services Load read, and it precedes StartAutomatic so recovered programs are
  // not started again. The watch is set up before any program launches.
  impl->Recover();
  impl->WatchDevices();
  impl->StartAutomatic();
  return std::unique_ptr<ServiceManager>(new ServiceManager(std::move(impl)));
}

// Blocks serving callers until Stop, then stops every service before it returns.
void ServiceManager::Run() { impl_->Run(); }
void ServiceManager::Stop() { impl_->Stop(); }

}  // namespace platform
