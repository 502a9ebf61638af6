#include "com/connection_point.h"

#include <olectl.h>

#include <algorithm>
#include <exception>
#include <new>

#include "com/dispatch_call.h"

namespace com {

ConnectionPoint::ConnectionPoint(IConnectionPointContainer& owner, REFIID iid, std::size_t maxSinks,
                                 PlainDispatchSinks plainDispatch)
    : owner_(owner), iid_(iid), maxSinks_(maxSinks), plainDispatch_(plainDispatch) {}

bool ConnectionPoint::full() const { return maxSinks_ != 0 && connections_.size() >= maxSinks_; }

std::vector<ComPtr<IUnknown>> ConnectionPoint::sinks() const {
  std::vector<ComPtr<IUnknown>> result;
  std::lock_guard lock(mutex_);
  result.reserve(connections_.size());
  for (const Connection& c : connections_) result.push_back(c.sink);
  return result;
}

void ConnectionPoint::fire(DISPID id, const std::vector<Variant>& args) {
  std::vector<ComPtr<IUnknown>> targets;
  try {
    targets = sinks();
  } catch (const std::bad_alloc&) {
    return;  // no memory for the snapshot: the event cannot go out
  }
  for (const auto& target : targets) {
    try {
      callMethod(*static_cast<IDispatch*>(target.get()), id, args);
    } catch (const std::exception&) {
      // The sink's failure is its own; the others get the event all the same.
    }
  }
}  // the snapshot's references go here, outside the lock

void ConnectionPoint::disconnectAll() {
  std::vector<Connection> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(connections_);
  }
  if (!dropped.empty() && onChange_) onChange_();
}  // the sinks are released here, outside the lock

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (!out) return E_POINTER;
  *out = &owner_;
  owner_.AddRef();
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  {
    std::lock_guard lock(mutex_);
    if (full()) return CONNECT_E_ADVISELIMIT;  // without calling the sink at all
  }
  // The sink is asked outside the lock: it may be in another apartment, or call back.
  ComPtr<IUnknown> typed;
  if (FAILED(sink->QueryInterface(iid_, typed.putVoid())) || !typed) {
    if (plainDispatch_ == PlainDispatchSinks::Refused ||
        FAILED(sink->QueryInterface(IID_IDispatch, typed.putVoid())) || !typed)
      return CONNECT_E_CANNOTCONNECT;
  }
  DWORD assigned = 0;
  {
    std::lock_guard lock(mutex_);
    // Checked again: other sinks may have come in while this one was asked.
    if (full()) return CONNECT_E_ADVISELIMIT;  // `typed` is released after the lock
    try {
      connections_.reserve(connections_.size() + 1);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    assigned = nextCookie_;
    connections_.push_back(Connection{assigned, std::move(typed)});
    if (++nextCookie_ == 0) nextCookie_ = 1;  // 0 is never a valid cookie
  }
  *cookie = assigned;
  if (onChange_) onChange_();
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  ComPtr<IUnknown> dropped;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [cookie](const Connection& c) { return c.cookie == cookie; });
    if (it == connections_.end()) return CONNECT_E_NOCONNECTION;
    dropped = std::move(it->sink);
    connections_.erase(it);
  }
  if (onChange_) onChange_();
  return S_OK;
}  // the sink is released here, outside the lock

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    std::vector<Connection> snapshot;
    {
      std::lock_guard lock(mutex_);
      snapshot = connections_;
    }
    *out = enumerateConnections(snapshot).detach();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace com
