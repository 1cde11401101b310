#pragma once

// The session of this process, which owns the names of its objects that are not global, and the
// namespaces of the sessions: a folder under the root for each, owned by the session's user, the
// only account besides root whose processes may enter the session.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

// PLATFORM_SESSION (a decimal number, inherited by child processes) when the process starts, 0
// when it is unset or not a number. Any thread may call it.
std::uint32_t ProcessSessionId() noexcept;

// The folder of the session's namespace.
std::filesystem::path SessionNamespaceFolder(std::uint32_t session);

// The account that owns the session's namespace; nothing while the session has none. Any thread.
std::optional<std::uint32_t> SessionUserId(std::uint32_t session) noexcept;

// Whether this process may enter its session: it runs as root or as the session's user. The
// first call makes the namespace for this process's account when there is none and this process
// may make it (root's owner, in a root of its own); the answer holds for the process's life. Any
// thread.
bool EnteredSession() noexcept;

// Makes the session's namespace the account's (the session manager at logon): one that another
// account made before is replaced. False when it cannot be made. Any thread.
bool MakeSessionNamespace(std::uint32_t session, std::uint32_t user);
// Takes the namespace away once its session has ended.
void RemoveSessionNamespace(std::uint32_t session);

}  // namespace platform
