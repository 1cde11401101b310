// The tray's pieces that need no system: the icon record, the choice of language and the watch
// thread.

#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/Event.h"
#include "platform/kernel/Mutex.h"
#include "platform/user/Window.h"
#include "tray/ServiceMonitorThread.h"
#include "tray/TrayIcon.h"
#include "tray/TrayResources.h"

namespace {

TEST(TrayIconRecord, TheTipIsCutToWhatTheRecordHolds) {
  struct Case {
    std::size_t m_nLength;
    std::size_t m_nKept;
  };
  for (const Case& l_Case :
       {Case{0, 0}, Case{22, 22}, Case{63, 63}, Case{64, 63}, Case{127, 63}, Case{200, 63}}) {
    const std::u16string l_Tip(l_Case.m_nLength, u'x');
    const NOTIFYICONDATAW l_Record = MakeTrayIconRecord(7, IDI_SERVICE_RUNNING, l_Tip);
    EXPECT_EQ(std::u16string(l_Record.szTip), std::u16string(l_Case.m_nKept, u'x'))
        << l_Case.m_nLength;
  }
  const NOTIFYICONDATAW l_Record = MakeTrayIconRecord(7, IDI_SERVICE_STOPPED, u"tip");
  EXPECT_EQ(l_Record.cbSize, 152u);
  EXPECT_EQ(l_Record.hWnd, 7u);
  EXPECT_EQ(l_Record.uID, kTrayIconId);
  EXPECT_EQ(l_Record.uFlags, NIF_MESSAGE | NIF_ICON | NIF_TIP);
  EXPECT_EQ(l_Record.uCallbackMessage, WM_TRAY_NOTIFY);
  EXPECT_EQ(l_Record.hIcon, IDI_SERVICE_STOPPED);
}

TEST(TrayLanguage, ThePrimaryLanguageWhenTheTrayHasItsTextsElseTheNeutralOne) {
  struct Case {
    platform::LanguageId m_nUser;
    platform::LanguageId m_nTray;
  };
  for (const Case& l_Case : {Case{0x0407, 7}, Case{0x0807, 7}, Case{0x0409, 9}, Case{0x0809, 9},
                             Case{0x0C0A, 10}, Case{0x040C, 12}, Case{0x0C0C, 12}, Case{0x0411, 17},
                             Case{0x0410, 0}, Case{0x0413, 0}, Case{0, 0}}) {
    EXPECT_EQ(TrayLanguage(l_Case.m_nUser), l_Case.m_nTray) << std::hex << l_Case.m_nUser;
  }
}

// A readiness event whose name another object has taken cannot be made; the watch thread retries
// it, and still ends on its stop event, or on the shutdown request after telling the dialog.
TEST(TrayWatchThread, WhileItRetriesItsReadinessEventItEndsWhenStoppedOrAskedTo) {
  platform::RegisterClass(u"TrayWatchTestDialog", platform::DefWindowProc);
  const HWND l_hDialog = platform::CreateWindow(u"TrayWatchTestDialog", u"", 0);
  ASSERT_NE(l_hDialog, 0u);
  for (const bool l_bShutdownRequest : {false, true}) {
    SCOPED_TRACE(l_bShutdownRequest ? "shutdown request" : "stop event");
    platform::Mutex l_Squatter =
        platform::Mutex::Create(false, u"Global\\WTS_LOGON_INITIALIZATION_COMPLETE0").handle;
    ASSERT_TRUE(l_Squatter);
    const platform::Event l_Stop =
        platform::Event::Create(platform::EventReset::Auto, false).handle;
    const platform::Event l_Request =
        platform::Event::Create(platform::EventReset::Manual, false,
                                u"Global\\WMP_TRAY_SHUTDOWN_REQUESTED")
            .handle;
    platform::Thread l_Watch = StartServiceMonitorThread(l_hDialog, l_Stop);
    (l_bShutdownRequest ? l_Request : l_Stop).Set();
    const bool l_bEnded = l_Watch.Join(platform::Timeout(30000));
    EXPECT_TRUE(l_bEnded);
    MSG l_Message;
    EXPECT_EQ(platform::PeekMessage(l_Message, l_hDialog, WM_TRAY_STOP, WM_TRAY_STOP, PM_REMOVE),
              l_bShutdownRequest);
    if (!l_bEnded) {
      // Lets a thread that retries for ever come to its wait, so that it can be ended.
      l_Squatter.Close();
      l_Stop.Set();
    }
    l_Request.Reset();
  }
  platform::DestroyWindow(l_hDialog);
}

}  // namespace
