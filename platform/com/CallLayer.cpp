#include "platform/com/CallLayer.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <sstream>

#include "platform/com/Apartment.h"
#include "platform/com/CallInterface.h"
#include "platform/com/calls/CallLayerCore.h"
#include "platform/com/calls/Sockets.h"

namespace platform {

namespace {

using calls::Core;

std::string ToText(const wire::ObjectReference& reference) {
  std::ostringstream text;
  text << reference.exporter << ' ' << reference.object << ' ' << reference.token;
  return text.str();
}

std::optional<wire::ObjectReference> FromText(const std::string& text, REFIID iid) {
  std::istringstream words(text);
  wire::ObjectReference reference;
  if (!(words >> reference.exporter >> reference.object >> reference.token)) {
    return std::nullopt;
  }
  reference.iid = iid;
  return reference;
}

}  // namespace

void MakeSocketFolder() {
  std::error_code ignored;
  // Every user's processes put their sockets here; none removes another's.
  if (std::filesystem::create_directories(calls::SocketFolder(), ignored)) {
    chmod(calls::SocketFolder().c_str(), 01777);
  }
}

void RemoveSocketsOfEndedExporters() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(calls::SocketFolder(), error)) {
    // A socket is named after its process: its id in hexadecimal, a dash and a random number.
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid, 16);
    if (parsed == std::errc{} && end != name.data() + name.size() && *end == '-' && pid > 0 &&
        kill(pid, 0) != 0 && errno == ESRCH) {
      unlink(entry.path().c_str());
    }
  }
}

HRESULT PublishReference(IUnknown* object, REFIID iid, std::string& text) {
  if (object == nullptr) {
    return E_POINTER;
  }
  wire::ObjectReference reference;
  if (ComPtr<IRemoteIdentity> proxy;
      SUCCEEDED(object->QueryInterface(IidOf<IRemoteIdentity>, proxy.put_void()))) {
    return E_INVALIDARG;  // only the implementing process publishes its objects
  }
  if (const HRESULT hr =
          Core().ExportLocal(object, iid, CurrentApartmentDispatcher(), 0, true, reference);
      FAILED(hr)) {
    return hr;
  }
  text = ToText(reference);
  return S_OK;
}

HRESULT RevokeReference(const std::string& text) {
  const auto reference = FromText(text, IID_NULL);
  if (!reference || !Core().IsThisProcess(reference->exporter)) {
    return E_INVALIDARG;
  }
  Core().Table().Revoke(reference->token);
  return S_OK;
}

HRESULT UnmarshalReference(const std::string& text, REFIID iid, void** object) {
  if (object == nullptr) {
    return E_POINTER;
  }
  *object = nullptr;
  const auto reference = FromText(text, iid);
  if (!reference) {
    return E_INVALIDARG;
  }
  return Core().Import(*reference, iid, object);
}

std::size_t ExportedObjectCount() { return Core().Table().Count(); }

}  // namespace platform
