/*
 * Keeps one event interface's sinks as cookie-numbered IDispatch references, and collects a
 * source's connection points for lookup by event interface. Advise and Unadvise edit the list.
 * Invoke finds each sink again by its cookie before calling it, so changes that sinks make during
 * a call are respected. Close, or the container's destructor, drops every connection, and the free
 * Advise and Unadvise reach a source's point through its IConnectionPointContainer.
 */
#include "platform/com/ConnectionPoint.h"

#include <algorithm>

namespace platform {

HRESULT ConnectionPoint::Advise(IUnknown* sink, std::uint32_t* cookie) {
  if (sink == nullptr || cookie == nullptr) {
    return E_POINTER;
  }
  *cookie = 0;
  ComPtr<IDispatch> dispatch;
  // Asks for the event interface's id rather than IDispatch's, so only a sink that claims the
  // events interface connects; the answer is kept as IDispatch.
  if (FAILED(sink->QueryInterface(events_, dispatch.put_void()))) {
    return CONNECT_E_CANNOTCONNECT;
  }
  // Pre-increment makes the first cookie 1, so 0 stays free to mean no connection, as DispatchSink
  // uses it.
  connections_.push_back({++lastCookie_, std::move(dispatch)});
  *cookie = lastCookie_;
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(std::uint32_t cookie) {
  const auto found = std::find_if(connections_.begin(), connections_.end(),
                                  [cookie](const Connection& c) { return c.cookie == cookie; });
  if (found == connections_.end()) {
    return CONNECT_E_NOCONNECTION;
  }
  // The sink may be released only after it has left the list: its release may call back.
  const ComPtr<IDispatch> leaving = std::move(found->sink);
  connections_.erase(found);
  return S_OK;
}

HRESULT ConnectionPoint::Invoke(DISPID dispid, ArgumentList& arguments) {
  // Sinks may change the list while they are called: walk a copy of the cookies.
  std::vector<std::uint32_t> cookies;
  cookies.reserve(connections_.size());
  for (const Connection& connection : connections_) {
    cookies.push_back(connection.cookie);
  }
  HRESULT last = S_OK;
  for (const std::uint32_t cookie : cookies) {
    const auto found = std::find_if(connections_.begin(), connections_.end(),
                                    [cookie](const Connection& c) { return c.cookie == cookie; });
    if (found == connections_.end()) {
      continue;
    }
    // Copying the sink keeps it alive through the call, even if the call unadvises it and its
    // entry is erased.
    const ComPtr<IDispatch> sink = found->sink;
    // The argument list is already in the reverse order that DISPPARAMS expects; there are no
    // named arguments.
    DISPPARAMS parameters{arguments.data(), nullptr, arguments.size(), 0};
    Variant result;
    last = sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters,
                        result.put());
    // A sink whose process has gone never answers again: its connection goes.
    if (last == RPC_E_DISCONNECTED || last == RPC_E_SERVER_DIED) {
      Unadvise(cookie);
    }
  }
  // With three sinks answering S_OK, E_FAIL and S_OK, the result is S_OK, because only the last
  // sink called counts.
  return last;
}

void ConnectionPoint::Close() noexcept {
  std::vector<Connection> leaving;
  // Swapping first leaves connections_ empty before the sinks are released, so a release that
  // calls back sees no connections.
  leaving.swap(connections_);
}

ConnectionPoints::~ConnectionPoints() {
  for (const ComPtr<ConnectionPoint>& point : points_) {
    point->Close();
  }
}

ConnectionPoint& ConnectionPoints::Add(const IID& events) {
  points_.push_back(MakeObject<ConnectionPoint>(events));
  return *points_.back();
}

HRESULT ConnectionPoints::Find(REFIID iid, IConnectionPoint** point) const {
  if (point == nullptr) {
    return E_POINTER;
  }
  *point = nullptr;
  for (const ComPtr<ConnectionPoint>& candidate : points_) {
    if (candidate->EventInterface() == iid) {
      *point = candidate.get();
      candidate->AddRef();
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

namespace {

HRESULT FindPoint(IUnknown* source, REFIID events, ComPtr<IConnectionPoint>& point) {
  if (source == nullptr) {
    return E_POINTER;
  }
  ComPtr<IConnectionPointContainer> container;
  if (const HRESULT hr =
          source->QueryInterface(IidOf<IConnectionPointContainer>, container.put_void());
      FAILED(hr)) {
    return hr;
  }
  return container->FindConnectionPoint(events, point.put());
}

}  // namespace

HRESULT Advise(IUnknown* source, REFIID events, IUnknown* sink, std::uint32_t* cookie) {
  if (sink == nullptr || cookie == nullptr) {
    return E_POINTER;
  }
  ComPtr<IConnectionPoint> point;
  if (const HRESULT hr = FindPoint(source, events, point); FAILED(hr)) {
    return hr;
  }
  return point->Advise(sink, cookie);
}

HRESULT Unadvise(IUnknown* source, REFIID events, std::uint32_t cookie) {
  ComPtr<IConnectionPoint> point;
  if (const HRESULT hr = FindPoint(source, events, point); FAILED(hr)) {
    return hr;
  }
  return point->Unadvise(cookie);
}

}  // namespace platform
