/*
 * Keeps a cookie-numbered list of the sinks that clients advise and calls events on them through
 * IDispatch. Advise and Unadvise edit the list under one mutex; fire and EnumConnections copy from
 * it under that mutex. Sinks are called, and on removal released, after the mutex is given up, so
 * a handler may come back in to advise or unadvise without a deadlock. References to the point are
 * counted on its owner.
 */
#include "pbxsim/win/sim_event_point.h"

#include <olectl.h>

#include <algorithm>
#include <new>

#include "Tarvo_PBXComLib.h"
#include "com/dispatch_call.h"
#include "com/enumerators.h"

namespace pbxsim::win {

SimEventPoint::SimEventPoint(IConnectionPointContainer& owner) : owner_(owner) {}

void SimEventPoint::fire(DISPID id, const std::vector<com::Variant>& args) {
  // The copies hold a reference to each sink, so one unadvised while this round runs stays alive
  // and still gets the event; one advised meanwhile first hears the next.
  std::vector<com::ComPtr<IDispatch>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const Sink& s : sinks_) targets.push_back(s.dispatch);
  }
  for (const auto& target : targets) {
    try {
      com::callMethod(*target.get(), id, args);
    } catch (const std::exception&) {
      // The sink's failure is its own; the PBX goes on.
    }
  }
}

void SimEventPoint::disconnectAll() {
  // Declared before the lock and so destroyed after it: the sinks' Release calls run with the
  // mutex free.
  std::vector<Sink> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(sinks_);
}

HRESULT SimEventPoint::QueryInterface(REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT SimEventPoint::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = DIID__IPBX_APIEvents;
  return S_OK;
}

HRESULT SimEventPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (out == nullptr) return E_POINTER;
  *out = &owner_;
  owner_.AddRef();
  return S_OK;
}

HRESULT SimEventPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (cookie == nullptr) return E_POINTER;
  *cookie = 0;
  if (sink == nullptr) return E_POINTER;
  // A sink of the event interface; a plain IDispatch sink is taken as well, as script hosts
  // offer one.
  com::ComPtr<IDispatch> dispatch;
  if (FAILED(sink->QueryInterface(DIID__IPBX_APIEvents, dispatch.putVoid())) || !dispatch) {
    if (FAILED(sink->QueryInterface(IID_IDispatch, dispatch.putVoid())) || !dispatch) {
      return CONNECT_E_CANNOTCONNECT;
    }
  }
  std::lock_guard lock(mutex_);
  try {
    sinks_.push_back(Sink{nextCookie_, com::ComPtr<IUnknown>(sink), std::move(dispatch)});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *cookie = nextCookie_;
  // 0 is what a failed Advise leaves in the cookie, so the counter skips it: after 0xFFFFFFFF
  // comes 1.
  if (++nextCookie_ == 0) nextCookie_ = 1;
  return S_OK;
}

HRESULT SimEventPoint::Unadvise(DWORD cookie) {
  Sink dropped{};
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(sinks_.begin(), sinks_.end(),
                           [cookie](const Sink& s) { return s.cookie == cookie; });
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    dropped = std::move(*it);
    sinks_.erase(it);
  }
  return S_OK;  // the sink is released here, outside the lock
}

HRESULT SimEventPoint::EnumConnections(IEnumConnections** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    std::vector<com::Connection> connections;
    {
      std::lock_guard lock(mutex_);
      for (const Sink& s : sinks_) connections.push_back(com::Connection{s.cookie, s.unknown});
    }
    *out = com::enumerateConnections(connections).detach();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace pbxsim::win
