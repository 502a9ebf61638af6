// A connection point for one outgoing interface: it keeps the sinks that clients Advise, up to
// a limit, and hands them to its owner for firing.
//
// It lives inside the object that offers it (the container): its AddRef and Release are the
// container's, so a client that holds the point keeps the whole object alive, while its
// QueryInterface answers only for the point itself.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "com/com_ptr.h"
#include "com/enumerators.h"

namespace com {

class ConnectionPoint final : public IConnectionPoint {
 public:
  // `maxSinks` 0 means any number; a further Advise answers CONNECT_E_ADVISELIMIT.
  ConnectionPoint(IConnectionPointContainer& owner, REFIID iid, std::size_t maxSinks);
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  // Called after each successful Advise and Unadvise, so the owner can follow its sinks.
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  // The sinks connected now, each as the interface of the point (QueryInterface'd at Advise).
  // A copy: a sink may be disconnected while the owner fires into the others.
  std::vector<ComPtr<IUnknown>> sinks() const;
  void disconnectAll();  // when the owner closes; runs onChange when something was connected

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_.Release(); }

  // IConnectionPoint
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override;
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) override;

 private:
  IConnectionPointContainer& owner_;
  IID iid_;
  std::size_t maxSinks_;
  DWORD nextCookie_ = 1;
  std::vector<Connection> connections_;
  std::function<void()> onChange_;
};

}  // namespace com
