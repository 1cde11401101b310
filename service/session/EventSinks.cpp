/*
 * Turns player and server callbacks into records on the shared event queue, each tagged with the
 * sink's session. Each sink holds a CSessionRecordQueue that builds a record, appends it and sets
 * a wake event, and logs and drops a record that cannot be allocated. Handlers copy any BSTR
 * arguments before use and return S_OK whatever happens, so the source never sees a failure.
 * EstablishConnection makes a sink for a session and advises it on its source, leaving the created
 * sink with the caller even when advising fails.
 */
#include "service/session/EventSinks.h"

#include <new>

#include "common/ObjectNames.h"
#include "common/ProgramLogger.h"
#include "platform/com/SafeArray.h"
#include "service/device/ServiceEvents.h"

using platform::ComPtr;

namespace {

// An event's text as the sink keeps it: a copy, empty for a null BSTR.
_bstr_t Copied(BSTR p_bstrText) { return _bstr_t(p_bstrText, true); }

// The session's server, running as the session's user, makes or opens it too.
platform::Event CreateAlbumPollEvent(std::uint32_t p_dwSessionId) {
  // A null DACL grants every account access, so the server running as the session's user can open
  // an event the service created.
  const platform::SecurityDescriptor l_EveryUser = platform::SecurityDescriptor::NullDacl();
  // The name carries the session id, so each session has its own poll event.
  return CreateAutoResetEvent(SessionObjectName(kAlbumPollEvent, p_dwSessionId), &l_EveryUser);
}

}  // namespace

// The wake event has one name for the whole service, so every session's queue sets the same event.
CSessionRecordQueue::CSessionRecordQueue(std::uint32_t p_dwSessionId)
    : m_dwSessionId(p_dwSessionId),
      m_hMediaPlayerEvent(CreateAutoResetEvent(u"RemoteMediaPlayerEvent")) {}

void CSessionRecordQueue::LogLost() const {
  g_Logger->Log(LOG_TO_FILE, u"Session %d loses a player event record: no memory", m_dwSessionId);
}

// Only the album poll event is per session; the media collection change event has one name for the
// whole service.
CWMPEventsSink::CWMPEventsSink(std::uint32_t p_dwSessionId)
    : m_Records(p_dwSessionId),
      m_hMediaCollectionChange(CreateAutoResetEvent(u"OnMediaCollectionChange")),
      m_hAlbumPoll(CreateAlbumPollEvent(p_dwSessionId)) {}

HRESULT CWMPEventsSink::OnPlaylistChangeEvent(IUnknown* p_pPlaylist, std::int32_t p_nChangeType) {
  // Only deletions, insertions and appends are queued. Every other change type, and a null
  // playlist, is ignored.
  if (p_nChangeType != wmplcDelete && p_nChangeType != wmplcInsert &&
      p_nChangeType != wmplcAppend) {
    return S_OK;
  }
  if (p_pPlaylist == nullptr) {
    return S_OK;
  }
  // A call back into the player while it fires the event.
  ComPtr<IUnknown> l_spUnknown;
  ComPtr<IWMPPlaylist> l_spPlaylist;
  _bstr_t l_bstrName;
  // Any failed query or name read drops the event without a record.
  if (FAILED(p_pPlaylist->QueryInterface(platform::IidOf<IUnknown>, l_spUnknown.put_void())) ||
      !l_spUnknown || FAILED(l_spUnknown.QueryInterface(l_spPlaylist)) || !l_spPlaylist ||
      FAILED(l_spPlaylist->get_name(l_bstrName.GetAddress()))) {
    return S_OK;
  }
  g_Logger->Log(LOG_TO_FILE,
                u"CWMPEventsSink OnPlaylistChangeEvent DISPID_WMPCOREEVENT_PLAYLISTCHANGE for %s "
                u"event %d",
                l_bstrName, p_nChangeType);
  // The lambda runs inside Queue before this returns, so capturing the locals by reference is
  // enough.
  m_Records.Queue([&] {
    return std::make_unique<CPlaylistChanged>(_WMPOCXEvents::PlaylistChange::dispid, l_bstrName,
                                              p_nChangeType);
  });
  return S_OK;
}

// Logged only; no record is queued.
HRESULT CWMPEventsSink::OnPlaylistCollectionChange() {
  g_Logger->Log(LOG_TO_FILE, u"CWMPEventsSink OnPlaylistCollectionChange");
  return S_OK;
}

HRESULT CWMPEventsSink::OnPlaylistCollectionPlaylistAdded(BSTR p_bstrName) {
  // The copy lets the record outlive the caller's string.
  const _bstr_t l_bstrName = Copied(p_bstrName);
  g_Logger->Log(LOG_TO_FILE, u"CWMPEventsSink OnPlaylistCollectionPlaylistAdded %s ", l_bstrName);
  m_Records.Queue([&] {
    return std::make_unique<CPlaylistCollectionAdd>(
        _WMPOCXEvents::PlaylistCollectionPlaylistAdded::dispid, l_bstrName);
  });
  return S_OK;
}

HRESULT CWMPEventsSink::OnPlaylistCollectionPlaylistRemoved(BSTR p_bstrName) {
  const _bstr_t l_bstrName = Copied(p_bstrName);
  g_Logger->Log(LOG_TO_FILE, u"CWMPEventsSink OnPlaylistCollectionPlaylistRemoved %s", l_bstrName);
  m_Records.Queue([&] {
    return std::make_unique<CPlaylistCollectionDelete>(
        _WMPOCXEvents::PlaylistCollectionPlaylistRemoved::dispid, l_bstrName);
  });
  return S_OK;
}

HRESULT CWMPEventsSink::OnCurrentPlaylistItemAvailable(BSTR p_bstrItem) {
  // The item text is copied only to be logged.
  g_Logger->Log(LOG_TO_FILE, u"CWMPEventsSink OnCurrentPlaylistItemAvailable %s",
                Copied(p_bstrItem));
  return S_OK;
}

HRESULT CWMPEventsSink::OnPlayStateChangeEvent(std::int32_t p_nNewState) {
  g_Logger->Log(LOG_TO_FILE, u"CWMPEventsSink OnPlayStateChangeEvent %d", p_nNewState);
  // The state goes into the record as given; it is interpreted only when the session thread
  // handles it.
  m_Records.Queue([&] {
    return std::make_unique<CMediaPlayerPlayStateChange>(_WMPOCXEvents::PlayStateChange::dispid,
                                                         p_nNewState);
  });
  return S_OK;
}

HRESULT CWMPEventsSink::OnMediaCollectionChange() {
  g_Logger->Log(LOG_TO_FILE, u"CWMPEventsSink OnMediaCollectionChange");
  // The session's server counts its albums at once, so that a deletion waits for the session
  // with the change; the tree reads the library when it handles the change, so one that waits
  // stands for any number.
  m_hAlbumPoll.Set();
  // When a change record already waits for this session, nothing is appended and no event is set.
  // Otherwise the wake goes to the media collection change event, not to RemoteMediaPlayerEvent.
  m_Records.QueueUnlessWaiting(
      [] {
        return std::make_unique<CMediaCollectionChange>(
            _WMPOCXEvents::MediaCollectionChange::dispid);
      },
      m_hMediaCollectionChange);
  return S_OK;
}

HRESULT CWMPEventsSink::OnCurrentItemChange(IUnknown*) {
  g_Logger->Log(LOG_TO_FILE, u"CWMPEventsSink OnCurrentItemChange");
  return S_OK;
}

HRESULT CWMPEventsSink::OnMediaChange(IUnknown*) {
  g_Logger->Log(LOG_TO_FILE, u"CWMPEventsSink OnMediaChange");
  return S_OK;
}

HRESULT CWMPEventsSink::OnMediaCollectionAttributeStringAdded(BSTR p_bstrName, BSTR p_bstrValue) {
  // Both strings are copied first, so a null BSTR becomes an empty text.
  const _bstr_t l_bstrName = Copied(p_bstrName);
  const _bstr_t l_bstrValue = Copied(p_bstrValue);
  g_Logger->Log(LOG_TO_FILE,
                u"CWMPEventsSink OnMediaCollectionAttributeStringAdded Name = %s Value = %s",
                l_bstrName, l_bstrValue);
  m_Records.Queue([&] {
    return std::make_unique<CMediaCollectionAttributeStringAdded>(
        _WMPOCXEvents::MediaCollectionAttributeStringAdded::dispid, l_bstrName, l_bstrValue);
  });
  return S_OK;
}

HRESULT CWMPEventsSink::OnMediaCollectionAttributeStringChanged(BSTR p_bstrName,
                                                                BSTR p_bstrOldValue,
                                                                BSTR p_bstrNewValue) {
  const _bstr_t l_bstrName = Copied(p_bstrName);
  const _bstr_t l_bstrOld = Copied(p_bstrOldValue);
  const _bstr_t l_bstrNew = Copied(p_bstrNewValue);
  g_Logger->Log(LOG_TO_FILE,
                u"CWMPEventsSink OnMediaCollectionAttributeStringChanged Name = %s Old Value = %s "
                u"New Value = %s",
                l_bstrName, l_bstrOld, l_bstrNew);
  // Queued like the other attribute records, carrying both the old and the new value.
  m_Records.Queue([&] {
    return std::make_unique<CMediaCollectionAttributeStringChanged>(
        _WMPOCXEvents::MediaCollectionAttributeStringChanged::dispid, l_bstrName, l_bstrOld,
        l_bstrNew);
  });
  return S_OK;
}

HRESULT CWMPEventsSink::OnMediaCollectionAttributeStringRemoved(BSTR p_bstrName,
                                                                BSTR p_bstrValue) {
  const _bstr_t l_bstrName = Copied(p_bstrName);
  const _bstr_t l_bstrValue = Copied(p_bstrValue);
  g_Logger->Log(LOG_TO_FILE,
                u"CWMPEventsSink OnMediaCollectionAttributeStringRemovedName = %s Value = %s",
                l_bstrName, l_bstrValue);
  m_Records.Queue([&] {
    return std::make_unique<CMediaCollectionAttributeStringRemoved>(
        _WMPOCXEvents::MediaCollectionAttributeStringRemoved::dispid, l_bstrName, l_bstrValue);
  });
  return S_OK;
}

HRESULT CWMPEventsSink::OnPlayerDockedStateChanged() {
  g_Logger->Log(LOG_TO_FILE, u"CWMPEventsSink OnPlayerDockedStateChanged");
  // The docked record carries nothing; its handler reads the docked state from the player when it
  // runs.
  m_Records.Queue([] {
    return std::make_unique<CPlayerDockedStateChanged>(
        _WMPOCXEvents::PlayerDockedStateChange::dispid);
  });
  return S_OK;
}

HRESULT CWMPEventsSink::OnModeChanged(BSTR p_bstrMode, VARIANT_BOOL p_vbValue) {
  g_Logger->Log(LOG_TO_FILE, u"CWMPEventsSink OnModeChanged");
  const _bstr_t l_bstrMode = Copied(p_bstrMode);
  // The mode's value is kept as the VARIANT_BOOL the player passed.
  m_Records.Queue([&] {
    return std::make_unique<CMediaPlayerModeChange>(_WMPOCXEvents::ModeChange::dispid, l_bstrMode,
                                                    p_vbValue);
  });
  return S_OK;
}

CWMPNavigationSink::CWMPNavigationSink(std::uint32_t p_dwSessionId) : m_Records(p_dwSessionId) {}

HRESULT CWMPNavigationSink::OnWMPNavigationChanged(std::int32_t p_nType, SAFEARRAY* p_pLines) {
  g_Logger->Log(LOG_TO_FILE, u"CWMPNavigationSink::OnWMPNavigationChanged for type = %d",
                p_nType);
  // The lock is held across the bound and element reads and released when the function returns.
  const platform::SafeArrayLockGuard l_Lock(p_pLines);
  std::int32_t l_nLower = 0;
  std::int32_t l_nUpper = -1;
  // The array's own bounds, whatever they are; a null, locked-out or many-dimensional array
  // queues nothing.
  if (!l_Lock.locked() || SafeArrayGetDim(p_pLines) != 1 ||
      FAILED(SafeArrayGetLBound(p_pLines, 1, &l_nLower)) ||
      FAILED(SafeArrayGetUBound(p_pLines, 1, &l_nUpper))) {
    return S_OK;
  }
  m_Records.Queue([&] {
    auto l_pRecord = std::make_unique<CWMPNavagationChanged>(kNavigationChangedEventId);
    // A 64-bit index keeps the loop from overflowing when the upper bound is the largest 32-bit
    // value. An empty array, with lower 0 and upper -1, queues a record with no lines.
    for (std::int64_t l_nIndex = l_nLower; l_nIndex <= l_nUpper; ++l_nIndex) {
      const auto l_nElement = static_cast<std::int32_t>(l_nIndex);
      _bstr_t l_bstrLine;
      // An element that cannot be read is skipped, and the rest are still added.
      if (FAILED(SafeArrayGetElement(p_pLines, &l_nElement, l_bstrLine.GetAddress()))) {
        continue;
      }
      l_pRecord->AddLine(l_bstrLine);
      g_Logger->Log(LOG_TO_FILE, u"CWMPNavigationSink::OnWMPNavigationChanged Line %d = %s",
                    l_nElement - l_nLower, l_bstrLine);
    }
    return l_pRecord;
  });
  return S_OK;
}

// No record is queued. The logoff event is opened by its one service-wide name and set, whatever
// session id the server passes; that id is only logged.
HRESULT CWMPNavigationSink::OnUserLogoff(std::int32_t p_nSessionId) {
  g_Logger->Log(LOG_TO_FILE, u"CWMPNavigationSink::OnUserLogoff for session = %d", p_nSessionId);
  CreateAutoResetEvent(kUserSessionLogoffEvent).Set();
  return S_OK;
}

namespace {

// Makes the sink and advises it on the source, logging each step with the routine's texts.
template <class Sink, class Source>
HRESULT EstablishConnection(const ComPtr<Source>& p_spSource, std::uint32_t p_dwSessionId,
                            ComPtr<Sink>& p_pSink, const char16_t* p_szName,
                            const char16_t* p_szCreated, const char16_t* p_szAdvised,
                            const char16_t* p_szLeaves) {
  g_Logger->Log(LOG_TO_FILE, p_szName);
  // Starts as E_OUTOFMEMORY, so a failed allocation returns it without taking further steps.
  HRESULT l_hr = E_OUTOFMEMORY;
  try {
    p_pSink = platform::MakeObject<Sink>(p_dwSessionId);
    l_hr = S_OK;
  } catch (const std::bad_alloc&) {
    // Leaves the caller's pointer empty after a failed allocation.
    p_pSink.Release();
  }
  if (SUCCEEDED(l_hr)) {
    g_Logger->Log(LOG_TO_FILE, p_szCreated);
    // A null source gives E_POINTER, and the created sink then stays in p_pSink unadvised.
    l_hr = p_spSource ? p_pSink->DispEventAdvise(p_spSource.get()) : E_POINTER;
    if (SUCCEEDED(l_hr)) {
      g_Logger->Log(LOG_TO_FILE, p_szAdvised);
    }
  }
  // The last log line formats the final HRESULT, whichever step set it.
  g_Logger->Log(LOG_TO_FILE, p_szLeaves, l_hr);
  return l_hr;
}

}  // namespace

// A null player gives E_POINTER only after the sink has been made.
HRESULT EstablishEventsConnectionPoint(const ComPtr<IWMPPlayer4>& p_spPlayer,
                                       std::uint32_t p_dwSessionId,
                                       ComPtr<CWMPEventsSink>& p_pSink) {
  return EstablishConnection(p_spPlayer, p_dwSessionId, p_pSink,
                             u"EstablishEventsConnectionPoint",
                             u"EstablishEventsConnectionPoint CreateInstance succeeds",
                             u"EstablishEventsConnectionPoint DispEventAdvise succeeds",
                             u"EstablishEventsConnectionPoint leaves with %x");
}

HRESULT EstablishNavigationEventsConnectionPoint(const ComPtr<IWMPProxy>& p_pProxy,
                                                 std::uint32_t p_dwSessionId,
                                                 ComPtr<CWMPNavigationSink>& p_pSink) {
  return EstablishConnection(p_pProxy, p_dwSessionId, p_pSink,
                             u"EstablishNavigationEventsConnectionPoint",
                             u"EstablishNavigationEventsConnectionPoint CreateInstance succeeds",
                             u"EstablishNavigationEventsConnectionPoint DispEventAdvise succeeds",
                             u"EstablishNavigationEventsConnectionPoint leaves with l_hr = %x");
}
