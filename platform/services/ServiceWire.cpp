/*
 * Turns a service status into seven decimal wire fields and back, in one field order shared by
 * both directions, and places each service's reattach socket under the services root folder.
 * AppendStatus adds its fields after any already in the vector, so a message can carry a verb or
 * sequence number first; ParseStatus reads them back from the given offset.
 */
#include "platform/services/ServiceWire.h"

#include <array>

#include "platform/sessions/RecordFile.h"
#include "platform/sessions/RecordText.h"

namespace platform::detail {

std::filesystem::path ReattachSocketPath(const std::string& name) {
  return RootFolder("services") / "reattach" / name;
}

void AppendStatus(const SERVICE_STATUS& status, std::vector<std::string>& fields) {
  for (const std::uint32_t value :
       {status.dwServiceType, status.dwCurrentState, status.dwControlsAccepted,
        status.dwWin32ExitCode, status.dwServiceSpecificExitCode, status.dwCheckPoint,
        status.dwWaitHint}) {
    fields.push_back(std::to_string(value));
  }
}

std::optional<SERVICE_STATUS> ParseStatus(const std::vector<std::string>& fields,
                                          std::size_t first) {
  SERVICE_STATUS status;
  // The pointer table fixes the field order; it must list the members as AppendStatus does, or a
  // status read back has its fields swapped.
  const std::array<std::uint32_t*, 7> values = {&status.dwServiceType,
                                                &status.dwCurrentState,
                                                &status.dwControlsAccepted,
                                                &status.dwWin32ExitCode,
                                                &status.dwServiceSpecificExitCode,
                                                &status.dwCheckPoint,
                                                &status.dwWaitHint};
  // Checked before the loop so every index is in range: with first 3, a message needs at least 10
  // fields.
  if (fields.size() < first + values.size()) {
    return std::nullopt;
  }
  for (std::size_t at = 0; at < values.size(); ++at) {
    if (!ParseRecordNumber(fields[first + at], *values[at])) {
      return std::nullopt;
    }
  }
  return status;
}

}  // namespace platform::detail
