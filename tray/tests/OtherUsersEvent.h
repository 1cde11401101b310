#pragma once

// A manual-reset event of this session made first by another user, whose list lets nobody else
// open it: what the tray and Drennick meet when a request's name is not theirs to use. The test's
// thread.

#include <string_view>

#include "platform/kernel/Event.h"
#include "platform/kernel/Security.h"

namespace tray_test {

inline platform::Event MakeOtherUsersEvent(std::u16string_view p_Name) {
  platform::Acl l_OtherUserOnly;
  l_OtherUserOnly.AddAccessAllowedAce(platform::EVENT_ALL_ACCESS,
                                      {platform::CurrentUserSid().uid + 1});
  const platform::SecurityDescriptor l_Security =
      platform::SecurityDescriptor::WithDacl(std::move(l_OtherUserOnly));
  return platform::Event::Create(platform::EventReset::Manual, false, p_Name, &l_Security).handle;
}

}  // namespace tray_test
