/*
 * Writes and removes the program's COM registration and drives its installed service. The class
 * script and the type library are registered as one pair, and the application id and the service
 * install as another. The registering functions return at the first checked step that fails, with
 * its HRESULT. The AppID key's "LocalService" value links the two: RegisterTamsvardAppId writes it
 * only for a service, and ReadLocalService reads it back, with empty meaning a plain local server.
 * The description, version and switch helpers feed ConfigureInstalledService, which logs its
 * failures instead of returning them.
 */
#include "service/host/TamsvardRegistration.h"

#include <cstddef>
#include <vector>

#include "common/ProgramLogger.h"
#include "platform/base/Format.h"
#include "platform/base/Process.h"
#include "platform/base/StringTable.h"
#include "platform/base/VersionInfo.h"
#include "platform/com/Registry.h"
#include "platform/services/ServiceControl.h"
#include "service/host/ServiceInstaller.h"
#include "service/host/TamsvardInterfaces.h"
#include "service/host/TamsvardResources.h"

namespace {

using platform::ScHandle;

// Value name under the application id's key that holds the service name; when it is absent, the id
// runs as a plain local server.
constexpr char16_t kLocalService[] = u"LocalService";

// Key path under HKEY_CLASSES_ROOT: the AppID subkey with the id as a formatted GUID. The writers
// and ReadLocalService share it, so all of them touch the same key.
std::u16string AppIdKey() { return u"AppID\\" + platform::FormatGuid(APPID_Tamsvard); }

// The same substitutions go to both register and unregister, so both scripts resolve to the same
// keys.
platform::Replacements Replacements() { return platform::ModuleReplacements(APPID_Tamsvard); }

platform::RegistryScript AppIdScript() {
  return platform::ApplicationIdScript(u"Tamsvard", u"Tamsvard.EXE");
}

// The only class the scripts write. The type library also declares CLSID_WMPEventSinkOld, but that
// class gets no keys of its own.
platform::RegistryScript ClassScript() {
  return platform::LocalServerClassScript({CLSID_HalmavetEventSink, u"HalmavetEventSink Class",
                                           u"Tamsvard.HalmavetEve.1", u"Tamsvard.HalmavetEvent",
                                           LIBID_TamsvardLib});
}

// The application id's key open for changing its values.
LONG OpenAppIdKey(platform::RegistryKey& p_Key) {
  // Read and write access, because RegisterTamsvardAppId both deletes and sets "LocalService"
  // through this key.
  return p_Key.Open(HKEY_CLASSES_ROOT, AppIdKey(), KEY_READ | KEY_WRITE);
}

// Starting is best effort. The result is only logged, so a failed start never changes what the
// caller sees.
void StartInstalledService(const ScHandle& p_Service) {
  const std::uint32_t l_nError = platform::StartService(p_Service);
  if (l_nError == ERROR_SUCCESS) {
    g_Logger->Log(LOG_TO_FILE, u"StartService Succeeds");
  } else {
    g_Logger->Log(LOG_TO_FILE, u"StartService fails with %d", l_nError);
  }
}

}  // namespace

// Builds the library description afresh on each call, so register and unregister name the same id,
// version 1.0 and locale 1033.
platform::TypeLibrary TamsvardTypeLibrary() {
  using platform::TypeDescription;
  using platform::TypeKind;
  // Each class is creatable with its dual interface as the default; neither has members.
  const auto l_Class = [](const CLSID& p_Clsid, std::u16string p_strName, std::u16string p_strHelp,
                          const IID& p_Iid) {
    return TypeDescription{
        TypeKind::CoClass, std::move(p_strName), p_Clsid, std::move(p_strHelp), {}, {p_Iid}, {}};
  };
  const auto l_Interface = [](const IID& p_Iid, std::u16string p_strName,
                              std::u16string p_strHelp) {
    return TypeDescription{
        TypeKind::DualInterface, std::move(p_strName), p_Iid, std::move(p_strHelp), {}, {}, {}};
  };
  // Each class entry names its dual interface as the default, and the interface follows it in the
  // list.
  return {LIBID_TamsvardLib,
          u"TamsvardLib",
          1,
          0,
          1033,
          u"Tamsvard 1.0 Type Library",
          {l_Class(CLSID_WMPEventSinkOld, u"WMPEventSinkOld", u"WMPEventSink Class",
                   platform::IidOf<IWMPEventSinkOld>),
           l_Interface(platform::IidOf<IWMPEventSinkOld>, u"IWMPEventSinkOld",
                       u"IWMPEventSink Interface"),
           l_Class(CLSID_HalmavetEventSink, u"HalmavetEventSink", u"HalmavetEventSink Class",
                   platform::IidOf<IHalmavetEventSink>),
           l_Interface(platform::IidOf<IHalmavetEventSink>, u"IHalmavetEventSink",
                       u"IHalmavetEventSink Interface")}};
}

// A class script failure returns before the type library is touched; otherwise the result is the
// library registration's.
HRESULT RegisterTamsvardClasses() {
  if (const HRESULT l_hr = ClassScript().Register(Replacements()); FAILED(l_hr)) {
    return l_hr;
  }
  return platform::RegisterTypeLib(TamsvardTypeLibrary(), platform::ModulePath());
}

HRESULT UnregisterTamsvardClasses() {
  if (const HRESULT l_hr = ClassScript().Unregister(Replacements()); FAILED(l_hr)) {
    return l_hr;
  }
  return platform::UnRegisterTypeLib(TamsvardTypeLibrary());
}

HRESULT RegisterTamsvardAppId(std::u16string_view p_strServiceName, bool p_bService) {
  // One installer serves both the uninstall below and the install at the end, under the same name.
  const CServiceInstaller l_Installer{std::u16string(p_strServiceName)};
  // Any existing service is removed first, both when registering as a service and as a plain
  // server. If removal fails, nothing in the registry has changed yet.
  if (!l_Installer.Uninstall()) {
    return E_FAIL;
  }
  if (const HRESULT l_hr = AppIdScript().Register(Replacements()); FAILED(l_hr)) {
    return l_hr;
  }
  platform::RegistryKey l_Key;
  if (const LONG l_nError = OpenAppIdKey(l_Key); l_nError != ERROR_SUCCESS) {
    return HRESULT_FROM_WIN32(static_cast<std::uint32_t>(l_nError));
  }
  // The old value is cleared on both paths, and its result is ignored because the value may not
  // exist. For a plain server this is the whole change.
  l_Key.DeleteValue(kLocalService);
  if (!p_bService) {
    return S_OK;
  }
  // The value is written before Install runs, and an E_FAIL from Install does not remove it again.
  if (const LONG l_nError = l_Key.SetStringValue(kLocalService, p_strServiceName);
      l_nError != ERROR_SUCCESS) {
    return HRESULT_FROM_WIN32(static_cast<std::uint32_t>(l_nError));
  }
  return l_Installer.Install() ? S_OK : E_FAIL;
}

HRESULT UnregisterTamsvardAppId(std::u16string_view p_strServiceName) {
  // A temporary installer removes the service; if that fails, no key is touched.
  if (!CServiceInstaller{std::u16string(p_strServiceName)}.Uninstall()) {
    return E_FAIL;
  }
  // The value is deleted only if the key opens. A key that will not open is no error here: the
  // caller gets the script's unregister result.
  if (platform::RegistryKey l_Key; OpenAppIdKey(l_Key) == ERROR_SUCCESS) {
    l_Key.DeleteValue(kLocalService);
  }
  return AppIdScript().Unregister(Replacements());
}

std::uint32_t ReadLocalService(std::u16string& p_strServiceName) {
  // Cleared first, so every return leaves the name either empty or holding the stored value.
  p_strServiceName.clear();
  platform::RegistryKey l_Key;
  if (const LONG l_nError = l_Key.Open(HKEY_CLASSES_ROOT, AppIdKey(), KEY_READ);
      l_nError != ERROR_SUCCESS) {
    return static_cast<std::uint32_t>(l_nError);
  }
  // A key without the value, or a read that fails, counts as a plain local server and returns
  // success with an empty name. Only a failure to open the key returns an error.
  if (l_Key.QueryStringValue(kLocalService, p_strServiceName) != ERROR_SUCCESS) {
    p_strServiceName.clear();
  }
  return ERROR_SUCCESS;
}

std::u16string ReadProductVersion(std::u16string_view p_strFileName) {
  const std::uint32_t l_nSize = platform::GetFileVersionInfoSize(p_strFileName);
  // A zero size ends the lookup with an empty version.
  if (l_nSize == 0) {
    return {};
  }
  std::vector<std::byte> l_Block(l_nSize);
  if (!platform::GetFileVersionInfo(p_strFileName, l_Block)) {
    return {};
  }
  const char16_t* l_szVersion = nullptr;
  std::uint32_t l_nLength = 0;
  // Only this one string table is consulted; a file whose version strings live in another table
  // also reads as empty.
  if (!platform::VerQueryValue(l_Block, u"\\StringFileInfo\\040904e4\\ProductVersion", l_szVersion,
                               l_nLength) ||
      l_szVersion == nullptr) {
    return {};
  }
  return std::u16string(l_szVersion);
}

platform::LanguageId DescriptionLanguage(platform::LanguageId p_nUserInterfaceLanguage) {
  // Only the low byte decides; the sublanguage bits above it are dropped. Example: 0x0C0A keeps
  // 0x0A and gives 1034, and 0x0809 keeps 0x09 and gives 1033, like 0x0409.
  switch (p_nUserInterfaceLanguage & 0xFFu) {
    // A zero primary language maps to the system default rather than to neutral.
    case 0x00:
      return platform::kLanguageSystemDefault;
    case 0x07:
      return 1031;
    case 0x09:
      return 1033;
    case 0x0A:
      return 1034;
    case 0x0C:
      return 3084;
    case 0x11:
      return 1041;
    // Any other primary language gets the neutral id, which leaves the table to the string loader.
    // For example, 0x0410 keeps 0x10, which has no case here.
    default:
      return platform::kLanguageNeutral;
  }
}

std::u16string ServiceDescription(platform::LanguageId p_nLanguage,
                                  std::u16string_view p_strVersion) {
  const std::u16string_view l_strFormat =
      platform::LoadString(IDS_SERVICE_DESCRIPTION, p_nLanguage);
  // An empty string means the language has no such entry; the caller then gets an empty
  // description, not a formatted one.
  if (l_strFormat.empty()) {
    return {};
  }
  // The version fills the format's placeholder. An empty version still formats, leaving just the
  // surrounding text.
  return platform::Format(l_strFormat, std::u16string(p_strVersion));
}

ServiceSwitch FindServiceSwitch(std::u16string_view p_strCommandLine) {
  // Case-sensitive substring searches in a fixed priority, not in command-line order. "Tamsvard
  // -Stop -AutoStart" yields AutoStart, while "-start" and "/Start" match nothing.
  if (p_strCommandLine.find(u"-AutoStart") != std::u16string_view::npos) {
    return ServiceSwitch::AutoStart;
  }
  if (p_strCommandLine.find(u"-Start") != std::u16string_view::npos) {
    return ServiceSwitch::Start;
  }
  if (p_strCommandLine.find(u"-Stop") != std::u16string_view::npos) {
    return ServiceSwitch::Stop;
  }
  return ServiceSwitch::None;
}

void ConfigureInstalledService(std::u16string_view p_strServiceName,
                               std::u16string_view p_strDescription, ServiceSwitch p_Switch) {
  // If the manager cannot be opened, the error is logged and every later step is skipped, the
  // description included.
  const platform::HandleResult<ScHandle> l_Manager =
      platform::OpenSCManager({}, u"ServicesActive", platform::SC_MANAGER_ALL_ACCESS);
  if (!l_Manager.handle) {
    g_Logger->Log(LOG_TO_FILE, u"OpenSCManager Error = %d", l_Manager.error);
    return;
  }
  // Requests only the rights used below: change config for the description and start type, plus
  // start and stop.
  const platform::HandleResult<ScHandle> l_Service = platform::OpenService(
      l_Manager.handle, p_strServiceName,
      platform::SERVICE_CHANGE_CONFIG | platform::SERVICE_START | platform::SERVICE_STOP);
  if (!l_Service.handle) {
    g_Logger->Log(LOG_TO_FILE, u"OpenService Error = %d", l_Service.error);
    return;
  }
  // The description is set whatever the switch is, and a failure here does not stop the switch
  // from being acted on.
  if (const std::uint32_t l_nError = platform::ChangeServiceConfig2(
          l_Service.handle, platform::SERVICE_CONFIG_DESCRIPTION, p_strDescription);
      l_nError == ERROR_SUCCESS) {
    g_Logger->Log(LOG_TO_FILE, u"ChangeServiceConfig2 Succeeds");
  } else {
    g_Logger->Log(LOG_TO_FILE, u"ChangeServiceConfig2 fails with %d", l_nError);
  }
  switch (p_Switch) {
    case ServiceSwitch::AutoStart: {
      platform::ServiceConfigChange l_Change;
      // Only startType is assigned; every other part of the change keeps l_Change's defaults.
      l_Change.startType = platform::SERVICE_AUTO_START;
      if (const std::uint32_t l_nError = platform::ChangeServiceConfig(l_Service.handle, l_Change);
          l_nError != ERROR_SUCCESS) {
        g_Logger->Log(LOG_TO_FILE, u"ChangeServiceConfig fails with %d", l_nError);
        // If the start type cannot be changed, the service is not started either.
        break;
      }
      g_Logger->Log(LOG_TO_FILE, u"ChangeServiceConfig to SERVICE_AUTO_START Succeeds");
      StartInstalledService(l_Service.handle);
      break;
    }
    case ServiceSwitch::Start:
      StartInstalledService(l_Service.handle);
      break;
    case ServiceSwitch::Stop: {
      platform::SERVICE_STATUS l_Status;
      if (const std::uint32_t l_nError =
              platform::ControlService(l_Service.handle, platform::SERVICE_CONTROL_STOP, l_Status);
          l_nError == ERROR_SUCCESS) {
        g_Logger->Log(LOG_TO_FILE, u"StopService Succeeds");
      } else {
        g_Logger->Log(LOG_TO_FILE, u"StopService fails with %d", l_nError);
      }
      break;
    }
    case ServiceSwitch::None:
      break;
  }
}
