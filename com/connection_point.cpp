#include "com/connection_point.h"

#include <olectl.h>

#include <algorithm>
#include <new>

namespace com {

ConnectionPoint::ConnectionPoint(IConnectionPointContainer& owner, REFIID iid,
                                 std::size_t maxSinks)
    : owner_(owner), iid_(iid), maxSinks_(maxSinks) {}

std::vector<ComPtr<IUnknown>> ConnectionPoint::sinks() const {
  std::vector<ComPtr<IUnknown>> result;
  for (const Connection& c : connections_) result.push_back(c.sink);
  return result;
}

void ConnectionPoint::disconnectAll() {
  if (connections_.empty()) return;
  auto dropped = std::move(connections_);
  connections_.clear();
  if (onChange_) onChange_();
}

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
  if (maxSinks_ != 0 && connections_.size() >= maxSinks_) return CONNECT_E_ADVISELIMIT;
  ComPtr<IUnknown> typed;
  if (FAILED(sink->QueryInterface(iid_, typed.putVoid())) || !typed)
    return CONNECT_E_CANNOTCONNECT;
  const DWORD assigned = nextCookie_;
  try {
    connections_.push_back(Connection{assigned, std::move(typed)});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (++nextCookie_ == 0) nextCookie_ = 1;  // 0 is never a valid cookie
  *cookie = assigned;
  if (onChange_) onChange_();
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  auto it = std::find_if(connections_.begin(), connections_.end(),
                         [cookie](const Connection& c) { return c.cookie == cookie; });
  if (it == connections_.end()) return CONNECT_E_NOCONNECTION;
  ComPtr<IUnknown> dropped = std::move(it->sink);  // released after the list is consistent
  connections_.erase(it);
  if (onChange_) onChange_();
  return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    *out = enumerateConnections(connections_).detach();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace com
