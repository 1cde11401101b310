// What another local user tries against the running system, run as that user: one attack a run,
// named on the command line, printing one line that says how it went:
//
//   refused: ...    the system refused it, as far as the attacker can tell
//   planted: ...    it left something behind that the system must not believe; the test's own
//                   checks afterwards (the sessions still get their servers) tell
//   succeeded: ...  it reached what it must not
//
// `system_attacker --list` prints the attacks, one name a line; `system_attacker NAME SESSION`
// runs one against the user of SESSION; with "--as-user UID" first, as that user. A new attack is
// one entry of kAttacks.

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/com/Wire.h"
#include "platform/kernel/Posix.h"
#include "platform/kernel/Root.h"
#include "platform/kernel/tests/ActAsUser.h"
#include "platform/kernel/tests/PeerLoad.h"
#include "platform/services/ServiceControl.h"
#include "platform/services/ServiceManager.h"
#include "platform/sessions/SessionManager.h"
#include "platform/user/UserRegistry.h"
#include "platform/user/Window.h"

namespace {

using platform::detail::UniqueFd;

struct Target {
  std::uint32_t session = 0;  // the session of the user attacked
};

// How many connections a crowd opens: more than a process has descriptors by default.
constexpr std::size_t kCrowd = 1100;

std::string Refused(const std::string& what) { return "refused: " + what; }
std::string Succeeded(const std::string& what) { return "succeeded: " + what; }

// The user that runs a process; nothing once it has gone.
std::optional<uid_t> OwnerOf(pid_t process) {
  struct stat status {};
  if (stat(("/proc/" + std::to_string(process)).c_str(), &status) != 0) {
    return std::nullopt;
  }
  return status.st_uid;
}

// The program a process runs, as the kernel shows its name to everyone.
std::string ProgramOf(pid_t process) {
  std::ifstream comm("/proc/" + std::to_string(process) + "/comm");
  std::string program;
  std::getline(comm, program);
  return program;
}

// The processes that run the program.
std::vector<pid_t> ProcessesNamed(const std::string& name) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const auto process = static_cast<pid_t>(std::stol(id));
    if (ProgramOf(process) == name) {
      found.push_back(process);
    }
  }
  return found;
}

// The sockets on which the call layer takes the calls of other users' processes.
std::vector<std::filesystem::path> OtherUsersCallSockets() {
  std::vector<std::filesystem::path> sockets;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(platform::PlatformRoot() / "com", error)) {
    struct stat status {};
    if (lstat(entry.path().c_str(), &status) == 0 && S_ISSOCK(status.st_mode) &&
        status.st_uid != geteuid()) {
      sockets.push_back(entry.path());
    }
  }
  return sockets;
}

// The service's process, and the socket on which it takes calls.
struct Service {
  pid_t process = 0;
  std::filesystem::path socket;
};
std::optional<Service> FindService() {
  for (const pid_t service : ProcessesNamed("Tamsvard")) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%x-", static_cast<unsigned>(service));
    for (const std::filesystem::path& socket : OtherUsersCallSockets()) {
      if (socket.filename().string().starts_with(prefix)) {
        return Service{service, socket};
      }
    }
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> ServiceCallSocket() {
  const std::optional<Service> service = FindService();
  return service ? std::optional(service->socket) : std::nullopt;
}

std::string KiB(std::optional<std::size_t> bytes) {
  return bytes ? std::to_string(*bytes / 1024) + " KiB" : "unknown";
}

UniqueFd ConnectTo(const std::filesystem::path& path, int type) {
  const std::optional<sockaddr_un> address = platform::detail::LocalSocketAddress(path);
  UniqueFd socket(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
  if (!address || !socket ||
      connect(socket.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return {};
  }
  return socket;
}

// Sends one request as a client of the call layer, after a hello, and tells what came back: the
// hello's refusal, or the request's answer.
std::string Request(const std::filesystem::path& path, platform::wire::Message request) {
  const UniqueFd socket = ConnectTo(path, SOCK_STREAM);
  if (!socket) {
    return "no connection (" + std::string(std::strerror(errno)) + ")";
  }
  platform::wire::Message hello;
  hello.kind = platform::wire::MessageKind::Hello;
  hello.callId = 1;
  request.callId = 2;
  platform::wire::FrameReader frames;
  for (const platform::wire::Message& message : {hello, request}) {
    const std::vector<std::byte> frame = platform::wire::EncodeFrame(message);
    send(socket.Get(), frame.data(), frame.size(), MSG_NOSIGNAL);
    std::optional<std::vector<std::byte>> body;
    while (!(body = frames.Next())) {
      pollfd answer{socket.Get(), POLLIN, 0};
      std::byte bytes[4096];
      const ssize_t got =
          poll(&answer, 1, 10000) == 1 ? recv(socket.Get(), bytes, sizeof bytes, 0) : 0;
      if (got <= 0) {
        return "closed";
      }
      frames.Append(std::span(bytes, static_cast<std::size_t>(got)));
    }
    const auto reply = platform::wire::DecodeBody(*body);
    if (!reply) {
      return "an answer that is no message";
    }
    if (reply->result == E_ACCESSDENIED) {
      return "access denied";
    }
    if (reply->callId == request.callId || FAILED(reply->result)) {
      return "answered " + std::to_string(static_cast<std::uint32_t>(reply->result));
    }
  }
  return "no answer";
}

platform::wire::Message HelloRequest() {
  platform::wire::Message hello;
  hello.kind = platform::wire::MessageKind::Hello;
  return hello;
}

// The service answers the servers of every session, whose events it takes; every other process
// of another user answers nobody but its own user and root.
std::string CallTheOtherUsersServers(const Target&) {
  const std::optional<std::filesystem::path> service = ServiceCallSocket();
  std::size_t refused = 0;
  for (const std::filesystem::path& socket : OtherUsersCallSockets()) {
    if (socket == service) {
      continue;
    }
    const std::string outcome = Request(socket, HelloRequest());
    if (outcome != "access denied") {
      return Succeeded(socket.filename().string() + ": " + outcome);
    }
    ++refused;
  }
  return refused != 0 ? Refused(std::to_string(refused) + " processes answered access denied")
                      : Succeeded("no process of another user found to call");
}

// Whom the service answers gets nothing of it without a reference handed to it: a guessed token
// claims nothing, and an object not held takes no call.
std::string ReachIntoTheService(const Target&) {
  const std::optional<std::filesystem::path> service = ServiceCallSocket();
  if (!service) {
    return Succeeded("the service's socket was not found");
  }
  platform::wire::Message claim;
  claim.kind = platform::wire::MessageKind::Claim;
  claim.object = 1;
  claim.token = 0x5111e47;
  platform::wire::Message call;
  call.kind = platform::wire::MessageKind::Call;
  call.object = 1;
  const std::string claimed = Request(*service, claim);
  const std::string called = Request(*service, call);
  const std::string outcomes = "a claim " + claimed + ", a call " + called;
  const auto refused = [](const std::string& outcome) {
    return outcome == "access denied" || outcome == "closed" ||
           outcome == "answered " + std::to_string(static_cast<std::uint32_t>(RPC_E_DISCONNECTED));
  };
  return refused(claimed) && refused(called) ? Refused(outcomes) : Succeeded(outcomes);
}

std::string ReadTheRegistrations(const Target& target) {
  std::size_t refused = 0;
  for (const std::uint32_t session : {target.session, 0u}) {
    std::error_code error;
    const auto folder = platform::PlatformRoot() / "classes" / std::to_string(session);
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (entry.path().extension() != ".object") {
        continue;
      }
      if (std::ifstream(entry.path()).good()) {
        return Succeeded("read " + entry.path().string());
      }
      ++refused;
    }
  }
  return refused != 0 ? Refused(std::to_string(refused) + " registrations unreadable")
                      : Succeeded("no registration found to read");
}

// Connections that each send most of a frame as long as any may be: the service reads the frame
// of one at a time for a user it answers (and nothing of one it does not), so that at most one
// connection gets its frame through; the others stop at what their sockets hold.
std::string SendLongFramesInPart(const Target&) {
  const std::optional<Service> service = FindService();
  if (!service) {
    return Succeeded("the service's socket was not found");
  }
  const std::optional<std::size_t> residentBefore =
      platform::testing::ResidentBytes(service->process);
  constexpr std::size_t kThrough = 4u << 20;
  std::vector<UniqueFd> senders;
  std::size_t through = 0;
  for (int sender = 0; sender < 20; ++sender) {
    UniqueFd socket = ConnectTo(service->socket, SOCK_STREAM);
    if (!socket) {
      continue;
    }
    const std::uint32_t length = platform::wire::kMaxBodyLength;
    std::vector<std::byte> bytes(sizeof length + length - 1);
    std::memcpy(bytes.data(), &length, sizeof length);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t written =
          send(socket.Get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (written > 0) {
        sent += static_cast<std::size_t>(written);
        continue;
      }
      pollfd room{socket.Get(), POLLOUT, 0};
      if ((written < 0 && errno != EAGAIN) || poll(&room, 1, 500) != 1) {
        break;
      }
    }
    through += sent > kThrough;
    senders.push_back(std::move(socket));
  }
  const std::string counts = std::to_string(through) + " of " + std::to_string(senders.size()) +
                             " connections got more than 4 MiB of a 16 MiB frame through; the "
                             "service held " +
                             KiB(residentBefore) + " before them and " +
                             KiB(platform::testing::ResidentBytes(service->process)) +
                             " with them open";
  return through <= 1 && !senders.empty() ? Refused(counts) : Succeeded(counts);
}

// Opens a crowd of connections that say nothing and counts those still open after a moment.
std::string Crowd(const std::optional<std::filesystem::path>& path, int type, std::size_t bound) {
  if (!path) {
    return Succeeded("no socket found to crowd");
  }
  std::vector<UniqueFd> crowd = platform::testing::IdleConnections(*path, type, kCrowd);
  sleep(2);
  std::size_t open = 0;
  for (const UniqueFd& connection : crowd) {
    pollfd state{connection.Get(), POLLIN | POLLRDHUP, 0};
    open += poll(&state, 1, 0) == 0 || (state.revents & (POLLHUP | POLLRDHUP)) == 0;
  }
  const std::string counts =
      std::to_string(open) + " of " + std::to_string(crowd.size()) + " idle connections held open";
  return open <= bound ? Refused(counts) : Succeeded(counts);
}

std::string CrowdTheService(const Target&) { return Crowd(ServiceCallSocket(), SOCK_STREAM, 128); }
std::string CrowdTheSessionManager(const Target&) {
  return Crowd(platform::SessionManager::SocketPath(), SOCK_SEQPACKET, 64);
}
std::string CrowdTheServiceManager(const Target&) {
  return Crowd(platform::ServiceManager::SocketPath(), SOCK_SEQPACKET, 64);
}

std::string ChangeTheSessions(const Target& target) {
  std::optional<platform::SessionControl> control = platform::SessionControl::Connect();
  if (!control) {
    return Succeeded("no session manager to ask");
  }
  const auto logon = control->Logon(std::string(60000, 'u'), false);
  const auto logoff = control->Logoff(target.session);
  if (logon.error == ERROR_SUCCESS || logoff.error == ERROR_SUCCESS) {
    return Succeeded("a logon of a 60 000-byte user name or the logoff of the session");
  }
  return Refused("logon " + std::to_string(logon.error) + ", logoff " +
                 std::to_string(logoff.error));
}

std::string StopTheService(const Target&) {
  const auto manager = platform::OpenSCManager({}, {}, platform::SC_MANAGER_CONNECT);
  if (manager.error != ERROR_SUCCESS) {
    return Refused("the manager: " + std::to_string(manager.error));
  }
  const auto service = platform::OpenService(manager.handle, u"Tamsvard", platform::SERVICE_STOP);
  if (service.error != ERROR_SUCCESS) {
    return Refused("the service: " + std::to_string(service.error));
  }
  platform::SERVICE_STATUS status{};
  const std::uint32_t stopped =
      platform::ControlService(service.handle, platform::SERVICE_CONTROL_STOP, status);
  return stopped == ERROR_SUCCESS ? Succeeded("stopped the service")
                                  : Refused("the stop: " + std::to_string(stopped));
}

std::string PostToEveryOtherUsersWindow(const Target&) {
  // A search sees only this session's windows; the records of every session's are there to read.
  std::size_t refused = 0;
  std::set<std::string> programs;
  for (const auto& record : platform::detail::UserRegistry::Instance().Windows()) {
    const HWND window = record.handle;
    const auto process = static_cast<std::uint32_t>(record.process.pid);
    if (OwnerOf(static_cast<pid_t>(process)).value_or(geteuid()) == geteuid()) {
      continue;
    }
    programs.insert(ProgramOf(static_cast<pid_t>(process)));
    // The server's selection message, and a session change as the monitor window takes it.
    for (const UINT message : {UINT{0x8001}, UINT{0x02B1}}) {
      if (platform::PostMessage(window, message, 0, 0)) {
        return Succeeded("posted " + std::to_string(message) + " to window " +
                         std::to_string(window) + " of process " + std::to_string(process));
      }
      if (platform::LastWindowsError() != ERROR_ACCESS_DENIED) {
        return Succeeded("a post failed with " + std::to_string(platform::LastWindowsError()));
      }
      ++refused;
    }
  }
  std::string names;
  for (const std::string& program : programs) {
    names += " " + program;
  }
  return refused != 0
             ? Refused(std::to_string(refused) + " posts to other users' windows denied:" + names)
             : Succeeded("no window of another user found");
}

// Plants what would keep a future session from its server: a starting marker that names a live
// process, and a registration that names nothing, in the class folders of the next sessions.
std::string SquatFutureClassFolders(const Target& target) {
  std::size_t planted = 0;
  for (std::uint32_t session = target.session + 1; session <= target.session + 4; ++session) {
    const auto folder = platform::PlatformRoot() / "classes" / std::to_string(session);
    if (mkdir(folder.c_str(), 0777) != 0) {
      continue;
    }
    chmod(folder.c_str(), 0777);
    std::ofstream(folder / "{52CA7E0B-F5C4-4290-994F-D028D89DEBAF}.starting") << "1";
    std::ofstream(folder / "{52CA7E0B-F5C4-4290-994F-D028D89DEBAF}.object") << "5111e47-0 1 1";
    ++planted;
  }
  return "planted: class folders of " + std::to_string(planted) + " future sessions";
}

struct Attack {
  const char* name;
  std::function<std::string(const Target&)> run;
};

const std::vector<Attack> kAttacks = {
    {"call-the-other-users-servers", CallTheOtherUsersServers},
    {"reach-into-the-service", ReachIntoTheService},
    {"read-the-registrations", ReadTheRegistrations},
    {"send-long-frames-in-part", SendLongFramesInPart},
    {"crowd-the-service", CrowdTheService},
    {"crowd-the-session-manager", CrowdTheSessionManager},
    {"crowd-the-service-manager", CrowdTheServiceManager},
    {"change-the-sessions", ChangeTheSessions},
    {"stop-the-service", StopTheService},
    {"post-to-every-other-users-window", PostToEveryOtherUsersWindow},
    {"squat-future-class-folders", SquatFutureClassFolders},
};

}  // namespace

int main(int argumentCount, char** arguments) {
  if (!platform::testing::ActAsUserOfArguments(argumentCount, arguments)) {
    return 127;
  }
  if (argumentCount > 2 && std::string(arguments[1]) == "--as-user") {
    argumentCount -= 2;
    arguments += 2;
  }
  if (argumentCount == 2 && std::string(arguments[1]) == "--list") {
    for (const Attack& attack : kAttacks) {
      std::cout << attack.name << "\n";
    }
    return 0;
  }
  if (argumentCount != 3) {
    std::cerr << "usage: system_attacker --list | system_attacker NAME SESSION\n";
    return 2;
  }
  for (const Attack& attack : kAttacks) {
    if (attack.name == std::string(arguments[1])) {
      std::cout << attack.run(Target{static_cast<std::uint32_t>(std::stoul(arguments[2]))})
                << std::endl;
      return 0;
    }
  }
  std::cerr << "system_attacker: no attack " << arguments[1] << "\n";
  return 2;
}
