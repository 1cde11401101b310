#pragma once

// Where the exporting processes listen, and how a frame goes out. Any thread.

#include <sys/un.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::calls {

// The folder of every exporting process's socket, under the platform root.
std::filesystem::path SocketFolder();

// The socket address of an exporter's name; none for a name this layer does not make.
std::optional<sockaddr_un> AddressOf(const std::string& exporter);

// Sends a whole frame, waiting for room on a non-blocking socket; false once the peer has gone
// (or the socket has been shut down). `full` runs each time the socket is full, before the wait.
bool SendFrame(int descriptor, const std::vector<std::byte>& frame,
               const std::function<void()>& full = {});

}  // namespace platform::calls
