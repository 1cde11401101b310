/*
 * Finds the user logged on to a session and that user's account on this machine. The session list
 * is searched for the id, and the user's name is then looked up as a local account.
 */
#include "platform/sessions/ProcessLaunch.h"

#include <algorithm>
#include <vector>

#include "platform/base/Text.h"
#include "platform/sessions/Sessions.h"

namespace platform::detail {

std::optional<SessionUser> SessionAccount(std::uint32_t session) {
  const std::optional<std::vector<WTS_SESSION_INFO>> sessions = WTSEnumerateSessions();
  if (!sessions) {
    return std::nullopt;
  }
  const auto found = std::find_if(sessions->begin(), sessions->end(), [session](const auto& each) {
    return each.SessionId == session;
  });
  // A session with an empty user name has nobody logged on, so it has no account either.
  if (found == sessions->end() || found->UserName.empty()) {
    return std::nullopt;
  }
  std::string name = ToUtf8(found->UserName);
  std::optional<Account> account = AccountOf(name);
  if (!account) {
    return std::nullopt;
  }
  return SessionUser{std::move(name), std::move(*account)};
}

}  // namespace platform::detail
