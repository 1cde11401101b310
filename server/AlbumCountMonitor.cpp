/*
 * Counts the albums among the player's audio media and watches for that count to fall. Start gives
 * the monitor thread a marshalled player stream, a terminate event and a callback. Run unmarshals
 * the player in the thread's own apartment and takes a first count. It then waits on the terminate
 * event and on a session-named poll event that other users may also open. Each poll shortens the
 * wait to one second, and when a second passes with no further poll the library is counted again;
 * a count lower than the last one is passed to the callback. Stop sets the terminate event and
 * keeps serving the calling thread's messages until the monitor thread exits.
 */
#include "server/AlbumCountMonitor.h"

#include <array>
#include <vector>

#include "common/ObjectNames.h"
#include "common/ProgramLogger.h"
#include "platform/base/Time.h"
#include "platform/kernel/Session.h"
#include "platform/user/Window.h"

namespace {

// With no polls the thread wakes once a minute and counts nothing; after a poll it waits one
// second for the burst to settle.
constexpr platform::Timeout kIdleWait{60000};
constexpr platform::Timeout kBurstSettle{1000};

}  // namespace

// Every step fails softly: an error is logged with its HRESULT and gives no count at all, never a
// count of 0.
std::optional<std::int32_t> GetAlbumCount(IWMPPlayer4* p_pPlayer) {
  if (p_pPlayer == nullptr) {
    return std::nullopt;
  }
  // The elapsed time is an unsigned tick difference, so it stays right across a wraparound: a
  // start of 4294967000 and an end of 200 give 496 ms.
  const std::uint32_t l_nStart = platform::TickCount();
  platform::ComPtr<IWMPMediaCollection> l_spCollection;
  HRESULT l_hr = p_pPlayer->get_mediaCollection(l_spCollection.put());
  if (FAILED(l_hr) || !l_spCollection) {
    g_Logger->Log(LOG_TO_FILE, "CWMPProxy GetAlbumCount get_mediaCollection fails with %x", l_hr);
    return std::nullopt;
  }
  // Only the Album values of audio media are collected; the size of that collection is the album
  // count.
  const _bstr_t l_bstrAlbum(u"Album");
  const _bstr_t l_bstrAudio(u"audio");
  platform::ComPtr<IWMPStringCollection> l_spAlbums;
  l_hr = l_spCollection->getAttributeStringCollection(l_bstrAlbum.GetBSTR(), l_bstrAudio.GetBSTR(),
                                                      l_spAlbums.put());
  if (FAILED(l_hr) || !l_spAlbums) {
    g_Logger->Log(LOG_TO_FILE, "CWMPProxy GetAlbumCount getAttributeStringCollection fails with %x",
                  l_hr);
    return std::nullopt;
  }
  std::int32_t l_nCount = 0;
  l_hr = l_spAlbums->get_count(&l_nCount);
  if (FAILED(l_hr)) {
    g_Logger->Log(LOG_TO_FILE, "CWMPProxy GetAlbumCount get_count fails with %x", l_hr);
    return std::nullopt;
  }
  g_Logger->Log(LOG_TO_FILE, "CWMPProxy GetAlbumCount retrieves %d Albums in %d ms", l_nCount,
                static_cast<std::int32_t>(platform::TickCount() - l_nStart));
  return l_nCount;
}

std::u16string AlbumPollEventName() {
  return SessionObjectName(kAlbumPollEvent, platform::ProcessSessionId());
}

std::u16string AlbumDeletedEventName() {
  return SessionObjectName(kAlbumDeletedEvent, platform::ProcessSessionId());
}

bool CAlbumCountMonitor::Start(platform::ComPtr<IStream> p_pPlayerStream,
                               AlbumDeleted p_OnAlbumDeleted) {
  // Only one monitor thread runs at a time. A second Start while it runs returns false and leaves
  // the running thread untouched.
  if (m_hMonitorThread.Joinable()) {
    return false;
  }
  // The event is auto-reset, so the single Set in Stop wakes the thread's wait once.
  m_hTerminateEvent = platform::Event::Create(platform::EventReset::Auto, false).handle;
  m_pPlayerStream = std::move(p_pPlayerStream);
  m_OnAlbumDeleted = std::move(p_OnAlbumDeleted);
  m_hMonitorThread = platform::Thread::Start([this] { return Run(); });
  return m_hMonitorThread.Joinable();
}

void CAlbumCountMonitor::Stop() {
  if (!m_hMonitorThread.Joinable()) {
    return;
  }
  m_hTerminateEvent.Set();
  // The thread may be inside a call that this thread's messages serve: keep serving them.
  const std::array l_Exit{m_hMonitorThread.ExitRef()};
  // Index 0 means the thread has exited. A higher index means messages arrived; they are
  // dispatched and the wait starts again. A failed wait also ends the loop, and Join then does the
  // waiting.
  for (;;) {
    const platform::WaitResult l_Result =
        platform::MsgWaitForMultipleObjects(l_Exit, false, platform::kInfinite, QS_ALLINPUT);
    if (l_Result.status != platform::WaitStatus::Signalled || l_Result.index == 0) {
      break;
    }
    platform::DispatchQueuedMessages();
  }
  m_hMonitorThread.Join();
  m_hTerminateEvent.Close();
}

std::uint32_t CAlbumCountMonitor::Run() {
  g_Logger->Log(LOG_TO_FILE, "WMPAlbumCountMonitor Starts");
  // The thread enters an apartment before unmarshalling the player. It leaves that apartment only
  // after the player has been released below.
  const platform::ApartmentScope l_Apartment;
  platform::ComPtr<IWMPPlayer4> l_spPlayer;
  if (m_pPlayerStream) {
    // The stream is detached here, so the member holds nothing once the thread has started. A
    // failed unmarshal leaves no player, and every count is then empty.
    CoGetInterfaceAndReleaseStream(m_pPlayerStream.Detach(), platform::IidOf<IWMPPlayer4>,
                                   l_spPlayer.put_void());
  }
  // The service, running as another user, makes or opens it too.
  const platform::SecurityDescriptor l_EveryUser = platform::SecurityDescriptor::NullDacl();
  const platform::Event l_hPollEvent =
      platform::Event::Create(platform::EventReset::Auto, false, AlbumPollEventName(), &l_EveryUser)
          .handle;
  // Without the poll event only the terminate event is waited on: there is nothing to count.
  std::vector<platform::ObjectRef> l_Handles{m_hTerminateEvent.Ref()};
  if (l_hPollEvent) {
    l_Handles.push_back(l_hPollEvent.Ref());
  } else {
    g_Logger->Log(LOG_TO_FILE, "WMPAlbumCountMonitor Wait Handle Error");
  }

  // The last count taken; a failed count changes nothing, not even the reference.
  std::optional<std::int32_t> l_nLastCount = GetAlbumCount(l_spPlayer.get());
  platform::Timeout l_WaitTime = kIdleWait;
  bool l_bCountPending = false;
  for (;;) {
    // Index 1 exists only when the poll event was created.
    const platform::WaitResult l_Result = platform::WaitForObjects(l_Handles, l_WaitTime);
    if (l_Result.status == platform::WaitStatus::TimedOut) {
      g_Logger->Log(LOG_TO_FILE, "WMPAlbumCountMonitor WAIT_TIMEOUT");
      if (l_bCountPending) {
        if (const std::optional<std::int32_t> l_nCount = GetAlbumCount(l_spPlayer.get())) {
          // Only a fall is reported. Counts of 12 then 11 call back with 11; counts of 12 then 13
          // just make 13 the new reference.
          if (l_nLastCount && *l_nCount < *l_nLastCount && m_OnAlbumDeleted) {
            m_OnAlbumDeleted(*l_nCount);
          }
          l_nLastCount = l_nCount;
        }
      }
      l_bCountPending = false;
      l_WaitTime = kIdleWait;
    } else if (l_Result.status == platform::WaitStatus::Signalled && l_Result.index == 1) {
      // Each new poll restarts the one-second wait. Polls at 0, 0.4 and 0.9 s are therefore
      // counted once, at about 1.9 s.
      l_WaitTime = kBurstSettle;
      l_bCountPending = true;
    } else {
      // The terminate event, or a wait that failed and would fail again at once.
      g_Logger->Log(LOG_TO_FILE, "WMPAlbumCountMonitor Terminating");
      break;
    }
  }
  l_spPlayer.Release();
  return 0;
}
