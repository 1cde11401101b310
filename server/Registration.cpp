/*
 * Registers and removes the server's registry entries: its AppID, its local-server class with the
 * two program ids, its type library with the interfaces it describes, and the DCOM values under
 * the AppID. Each of the first three is a RegistryScript, run with replacements taken from the
 * module for the AppID. Registration runs the scripts in order and stops at the first one that
 * fails. Removal runs all three scripts whatever each one returns.
 */
#include "server/Registration.h"

#include <string>

#include "common/ProgramLogger.h"
#include "common/WMPProxyInterface.h"
#include "platform/com/Registry.h"
#include "platform/com/RegistryScript.h"

namespace {

using platform::KeyLifetime;
using platform::RegistryScript;
using platform::ScriptKey;

constexpr LONG kSucceeded = ERROR_SUCCESS;

std::u16string Braced(const GUID& p_Guid) { return platform::FormatGuid(p_Guid); }

// Script 101.
RegistryScript AppIdScript() { return platform::ApplicationIdScript(u"Ruvello", u"Ruvello.EXE"); }

// Script 102.
RegistryScript ClassScript() {
  return platform::LocalServerClassScript({CLSID_WMPProxy, u"WMPProxy Class",
                                           u"Ruvello.WMPProxy.1", u"Ruvello.WMPProxy",
                                           LIBID_RuvelloLib});
}

// The type library with the interfaces it describes.
RegistryScript TypeLibraryScript() {
  // Each interface key holds the interface's name, and its TypeLib subkey points at this library;
  // the whole key is removed on unregistration.
  const auto l_Interface = [](const IID& p_Iid, std::u16string p_Name) {
    return ScriptKey{Braced(p_Iid),
                     KeyLifetime::Removed,
                     std::move(p_Name),
                     {},
                     {ScriptKey{u"TypeLib", KeyLifetime::Removed, Braced(LIBID_RuvelloLib), {}, {}}}};
  };
  // The shared TypeLib and Interface parent keys are never removed. Only this library's key, with
  // its 1.0 version, and the two interface keys are.
  return {platform::RegistryHive::ClassesRoot,
          {ScriptKey{u"TypeLib",
                     KeyLifetime::NeverRemoved,
                     std::nullopt,
                     {},
                     {ScriptKey{Braced(LIBID_RuvelloLib),
                                KeyLifetime::Removed,
                                std::nullopt,
                                {},
                                {ScriptKey{u"1.0", KeyLifetime::Removed,
                                           u"Ruvello 1.0 Type Library", {}, {}}}}}},
           ScriptKey{u"Interface",
                     KeyLifetime::NeverRemoved,
                     std::nullopt,
                     {},
                     {l_Interface(platform::IidOf<IWMPProxy>, u"IWMPProxy"),
                      l_Interface(platform::IidOf<_IWMPEventSinkEvents>,
                                  u"_IWMPEventSinkEvents")}}}};
}

// The values by which activation starts the server as the user of the session it is asked in.
void AddDcomSettings() {
  platform::RegistryKey l_Key;
  // This is the key that AppIdScript creates, so the settings must be written after that script
  // has run. A missing key is only logged.
  const LONG l_nOpen = l_Key.Open(HKEY_LOCAL_MACHINE,
                                  u"SOFTWARE\\Classes\\AppID\\" + Braced(APPID_Ruvello), KEY_WRITE);
  if (l_nOpen != kSucceeded) {
    g_Logger->Log(LOG_TO_FILE, "RegisterServer Open Error = %d", l_nOpen);
    return;
  }
  // Each value is written only if the one before it succeeded; the first error is logged and no
  // further values are written.
  if (const LONG l_nError = l_Key.SetDWORDValue(u"AuthenticationLevel", 1);
      l_nError != kSucceeded) {
    g_Logger->Log(LOG_TO_FILE, "RegisterServer SetDWORDValue Error = %d", l_nError);
    return;
  }
  if (const LONG l_nError = l_Key.SetStringValue(u"RunAs", u"Interactive User");
      l_nError != kSucceeded) {
    g_Logger->Log(LOG_TO_FILE, "RegisterServer SetStringValue Error = %d", l_nError);
    return;
  }
  g_Logger->Log(LOG_TO_FILE, "RegisterServer DCOM Settings added");
}

}  // namespace

bool RegisterServer() {
  const platform::Replacements l_Replacements = platform::ModuleReplacements(APPID_Ruvello);
  // Without its AppID the class would be started as the binder's user, not the session's.
  if (FAILED(AppIdScript().Register(l_Replacements)) ||
      FAILED(ClassScript().Register(l_Replacements)) ||
      FAILED(TypeLibraryScript().Register(l_Replacements))) {
    return false;
  }
  // Any failure in the DCOM settings is logged inside and leaves the result true.
  AddDcomSettings();
  return true;
}

bool UnregisterServer() {
  const platform::Replacements l_Replacements = platform::ModuleReplacements(APPID_Ruvello);
  // Each part is removed even when one before it could not be.
  const bool l_bClass = SUCCEEDED(ClassScript().Unregister(l_Replacements));
  const bool l_bTypeLibrary = SUCCEEDED(TypeLibraryScript().Unregister(l_Replacements));
  const bool l_bAppId = SUCCEEDED(AppIdScript().Unregister(l_Replacements));
  return l_bClass && l_bTypeLibrary && l_bAppId;
}
