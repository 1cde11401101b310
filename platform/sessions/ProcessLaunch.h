#pragma once

// The account that a program started in a session runs as: that session's user's. Internal to the
// layer.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/kernel/ChildProcess.h"

namespace platform::detail {

// The user of a session and that user's account of this machine; nothing when the session has no
// user or the user is no account here. Any thread.
struct SessionUser {
  std::string name;
  Account account;
};
std::optional<SessionUser> SessionAccount(std::uint32_t session);

}  // namespace platform::detail
