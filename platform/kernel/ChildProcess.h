#pragma once

// The layer's one way to start a program as a process of its own, whoever starts it (the session
// and service managers, activation, the shell's "open", the tools), and to end a set of processes
// by their ids. A started program keeps only its standard descriptors and the one it is given,
// whatever other threads had open when it started. Internal to the layer.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/UniqueFd.h"
#include "platform/kernel/ProcessIdentity.h"

namespace platform::detail {

struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

// The account of this machine of that user name; nothing when there is none. Any thread.
std::optional<Account> AccountOf(const std::string& user);

struct LaunchSpec {
  std::vector<std::string> arguments;  // the program (found on PATH without a '/') first
  std::uint32_t sessionId = 0;         // its PLATFORM_SESSION; the root is this process's
  std::map<std::string, std::string> environment;  // added to this process's
  bool ownProcessGroup = false;
  // A session of its own (and so a process group of its own), away from the starter's terminal.
  bool ownSession = false;
  // Left to the system to reap: this process keeps no child of it.
  bool detached = false;
  // Runs as this user when this process is root; nothing: as this process's user.
  std::optional<std::string> user;
  // A descriptor the program inherits as descriptor 3.
  int inherited = -1;
  // Standard input, output and error on /dev/null instead of this process's.
  bool quiet = false;
};

struct Launched {
  pid_t pid = 0;
  UniqueFd processFd;       // readable once the process has ended; none for a detached process
  std::uint32_t error = 0;  // ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ... when it did not start
};

// Starts the program and returns once it runs the program or has failed to. A program that is not
// detached stays this process's child, for the caller to reap. Any thread.
Launched LaunchProgram(const LaunchSpec& spec);

// The environment the program starts with: this process's, with the launch's variables, the root
// and the session in place of its own. Any thread.
std::vector<std::string> ProgramEnvironment(const LaunchSpec& spec);

// Ends the processes, each only while it is still the process of that identity: gives them
// `ownEnd` to end by themselves, then asks each that is left to end, then ends those left after
// `grace` at once. Returns when all have ended. Any thread.
void EndProcesses(const std::vector<ProcessIdentity>& processes, std::chrono::nanoseconds ownEnd,
                  std::chrono::milliseconds grace);

}  // namespace platform::detail
