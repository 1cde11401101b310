#include "common/ObjectNames.h"

#include "platform/base/Format.h"

std::u16string SessionObjectName(std::u16string_view p_BaseName, std::uint32_t p_dwSessionId) {
  return platform::Format(std::u16string_view(u"%s%d"), std::u16string(p_BaseName), p_dwSessionId);
}
