/*
 * Runs the device input thread: it keeps one HID read of the remote in flight, turns each
 * completed report into steps chosen by DecideDeviceInput, and applies them to the LCD protocol,
 * the firmware upload, the shared display words and the service events. RemoteDeviceInput waits on
 * terminate, read-completion, arrival and removal events. DeviceReader owns the device record and
 * its completion event, and DeviceInputActions carries out the steps in order. Each time the
 * remote is opened the display state is reset, so that remote starts from an asleep, uninitialised
 * display.
 */
#include "service/device/DeviceInput.h"

#include <array>
#include <string>
#include <utility>

#include "common/ProgramLogger.h"
#include "platform/kernel/Wait.h"
#include "service/device/DeviceWait.h"
#include "service/device/DisplayState.h"
#include "service/device/HeldRemote.h"
#include "service/device/IdleTimeout.h"
#include "service/device/PlugEventsWindow.h"
#include "service/device/RemoteDevice.h"
#include "service/device/ReportWriter.h"

namespace {

// The read side of the remote: the record, its one read in flight and the read's completion.
// The device input thread's.
class DeviceReader {
 public:
  // The completion event is made once and kept across every Close and Open, so the wait array
  // built from ReadDone stays valid while the remote comes and goes.
  DeviceReader() : m_ReadDone(CreateAutoResetEvent()) {}
  ~DeviceReader() { HidCloseDevice(m_Record); }
  DeviceReader(const DeviceReader&) = delete;
  DeviceReader& operator=(const DeviceReader&) = delete;

  bool IsOpen() const { return static_cast<bool>(m_Record.m_hDevice); }
  bool HeldPresent() const { return HeldRemotePresent(m_Record); }
  platform::ObjectRef ReadDone() const { return m_ReadDone.Ref(); }

  // Opens the remote for reading and starts the first read.
  bool Open() {
    if (!OpenRemoteDevice(m_Record, platform::HidAccess::Read)) {
      return false;
    }
    BeginRead();
    return true;
  }
  void Close() { HidCloseDevice(m_Record); }

  // Once the read completed: the report it took, empty when it took none (a failed read, a
  // device gone, a completion left from a device closed since); the next read is started unless
  // the device has gone.
  std::span<const std::uint8_t> EndRead() {
    if (!IsOpen()) {
      return {};
    }
    const platform::HidReport l_Report = m_Record.m_hDevice.EndRead(m_Record.m_InputReport);
    // A disconnected device gets no new read here; reading resumes only through a later Open.
    if (l_Report.error == ERROR_DEVICE_NOT_CONNECTED) {
      return {};
    }
    // Any other error still starts the next read, so one failed report does not end input.
    BeginRead();
    if (l_Report.error != ERROR_SUCCESS) {
      return {};
    }
    // The span is cut to the length the read reported, e.g. a 3-byte read gives a 3-byte span
    // whatever the buffer's size.
    return std::span<const std::uint8_t>(m_Record.m_InputReport).first(l_Report.length);
  }

 private:
  void BeginRead() {
    // Any result but pending is only logged; the read is not retried here.
    if (m_Record.m_hDevice.BeginRead(m_ReadDone) != ERROR_IO_PENDING) {
      g_Logger->Log(LOG_TO_FILE, u"RemoteDeviceInput ReadFile error");
    }
  }

  HidDeviceRecord m_Record;
  const platform::Event m_ReadDone;
};

}  // namespace

// Each word is loaded on its own, and the decision then works from these copies, not from changes
// other threads make afterwards.
DeviceInputState ReadDeviceInputState() {
  return {g_bDisplayAwake, g_bPlayerScreenShown, g_bConsoleCurrentlyPlayingDisplayed,
          g_nDevicePlayState, g_bLcdInitialised};
}

// Puts the display words back to an asleep, uninitialised state and stops any upload before the
// protocol is reset, for a remote just opened.
void ResetDeviceDisplayState(LcdProtocol& p_Protocol, FirmwareUpload& p_Upload) {
  g_bDisplayAwake = false;
  g_bForceLcdWrite = false;
  g_bLcdInitialised = false;
  g_bPlayerScreenShown = false;
  p_Upload.Stop();
  p_Protocol.Reset();
}

DeviceInputActions::DeviceInputActions(LcdProtocol& p_Protocol, FirmwareUpload& p_Upload,
                                       const ServiceEvents& p_Events,
                                       std::filesystem::path p_FirmwareImage)
    : m_Protocol(p_Protocol),
      m_Upload(p_Upload),
      m_Events(p_Events),
      m_FirmwareImage(std::move(p_FirmwareImage)) {}

// The key code is the second byte; a code with bit 7 set yields no steps from DecideDeviceInput.
void DeviceInputActions::HandleReport(std::span<const std::uint8_t> p_Report) {
  // Only the remote's own report is a key; reports too short to act on are none.
  if (p_Report.size() < kRemoteInputReportMinLength || p_Report[0] != kRemoteReportId) {
    return;
  }
  g_Logger->Log(LOG_TO_FILE, u"RemoteDeviceInput sees button press %d", p_Report[1]);
  Apply(DecideDeviceInput(p_Report[1], ReadDeviceInputState()));
}

// Steps run strictly in the order given, which the decision relies on, e.g. DisplayAsleep, then
// ForceLcdWrite, then the display-off command.
void DeviceInputActions::Apply(const std::vector<InputStep>& p_Steps) {
  for (const InputStep& l_Step : p_Steps) {
    switch (l_Step.m_Kind) {
      case InputStepKind::ResetRing:
        m_Protocol.Reset();
        break;
      case InputStepKind::StopUpload:
        m_Upload.Stop();
        break;
      case InputStepKind::StartUpload:
        // The image is read whole here, so a file changed later leaves the upload as it began.
        if (const std::string l_Error = m_Upload.Start(m_FirmwareImage); !l_Error.empty()) {
          g_Logger->Log(LOG_TO_FILE, u"RemoteDeviceInput cannot upload the firmware: %s", l_Error);
        }
        break;
      // m_Event names the service event; other kinds leave it at its default.
      case InputStepKind::SetEvent:
        m_Events.Set(l_Step.m_Event);
        break;
      case InputStepKind::IdleRecord:
        QueuePlayerIdleTimeout(m_Events);
        break;
      case InputStepKind::DisplayAwake:
        g_bDisplayAwake = true;
        break;
      case InputStepKind::DisplayAsleep:
        g_bDisplayAwake = false;
        break;
      case InputStepKind::ForceLcdWrite:
        g_bForceLcdWrite = true;
        break;
      case InputStepKind::ClearPlayerScreen:
        g_bPlayerScreenShown = false;
        break;
      case InputStepKind::CursorRowToZero:
        g_nLcdCursorRow = 0;
        break;
      case InputStepKind::SendInit:
        m_Protocol.SendLcdInit();
        break;
      case InputStepKind::SendCommand:
        m_Protocol.SendLcdCommand(l_Step.m_byCommand);
        break;
    }
  }
}

std::uint32_t RemoteDeviceInput(void*) {
  g_Logger->Log(LOG_TO_FILE, u"RemoteDeviceInput Starts");
  const ServiceEvents l_Events;
  const platform::Event l_Terminate = CreateAutoResetEvent(kDeviceInputTerminateEvent);
  const platform::Event l_Arrives = CreateAutoResetEvent(kInputDeviceArrivesEvent);
  const platform::Event l_Removed = CreateAutoResetEvent(kInputDeviceRemovedEvent);
  // The actions hold references to these globals and to l_Events, which live until the thread
  // returns.
  DeviceInputActions l_Actions(*g_LcdProtocol, *g_FirmwareUpload, l_Events, kFirmwareImageName);
  DeviceReader l_Reader;
  // A remote already present at start is read at once; otherwise the arrival event opens it later.
  if (l_Reader.Open()) {
    ResetDeviceDisplayState(*g_LcdProtocol, *g_FirmwareUpload);
  }

  // The order fixes the meaning of each wait index in the switch below: 0 terminate, 1 read done,
  // 2 arrival, 3 removal.
  const std::array l_Waited{l_Terminate.Ref(), l_Reader.ReadDone(), l_Arrives.Ref(),
                            l_Removed.Ref()};
  for (bool l_bRunning = true; l_bRunning;) {
    g_Logger->Log(LOG_TO_FILE, u"RemoteDeviceInput Waiting for input");
    const platform::WaitResult l_Wait =
        WaitForObjectsRetrying(l_Waited, platform::kInfinite, u"RemoteDeviceInput");
    // A wait that fails for any reason other than lack of resources ends the loop just as
    // terminate does, and the reader is closed below.
    if (l_Wait.status != platform::WaitStatus::Signalled) {
      g_Logger->Log(LOG_TO_FILE, u"RemoteDeviceInput sees wait failed with error %d", l_Wait.error);
      break;
    }
    switch (l_Wait.index) {
      case 0:
        g_Logger->Log(LOG_TO_FILE, u"RemoteDeviceInput sees thread terminate");
        l_bRunning = false;
        break;
      case 1:
        l_Actions.HandleReport(l_Reader.EndRead());
        break;
      case 2:
        g_Logger->Log(LOG_TO_FILE, u"RemoteDeviceInput Device Arrived");
        // An arrival while the held remote is still present keeps it; the reader is closed and
        // reopened only when the held remote is gone or none is held.
        if (!l_Reader.HeldPresent()) {
          l_Reader.Close();
          if (l_Reader.Open()) {
            ResetDeviceDisplayState(*g_LcdProtocol, *g_FirmwareUpload);
          }
        }
        break;
      default:
        g_Logger->Log(LOG_TO_FILE, u"RemoteDeviceInput Device Removed");
        // A removal event for another device leaves the held remote open.
        if (!l_Reader.HeldPresent()) {
          l_Reader.Close();
        }
        break;
    }
  }
  l_Reader.Close();
  g_Logger->Log(LOG_TO_FILE, u"RemoteDeviceInput Ends");
  return 0;
}
