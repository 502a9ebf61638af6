// A connection point for one outgoing interface: it keeps the sinks that clients Advise, up to
// a limit, and fires events into them.
//
// It lives inside the object that offers it (the container): its AddRef and Release are the
// container's, so a client that holds the point keeps the whole object alive, while its
// QueryInterface answers only for the point itself.
//
// Threads: clients may Advise and Unadvise on any thread while the owner fires on another. The
// list of sinks is under one lock, held only to change or copy the list (the copies AddRef the
// sinks): never while a sink is called (its QueryInterface in Advise, its events, its last
// Release) nor while onChange runs, so a sink may Unadvise, or advise another, from inside an
// event. Firing works on a snapshot taken when it begins: a sink advised meanwhile gets the
// next event, one unadvised meanwhile may still get the event under way.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "com/com_ptr.h"
#include "com/enumerators.h"
#include "com/variant.h"

namespace com {

// Whether a point of a dispinterface takes a sink that answers only IDispatch, as script hosts
// offer one, beside the sinks that answer the dispinterface itself.
enum class PlainDispatchSinks { Refused, Accepted };

class ConnectionPoint final : public IConnectionPoint {
 public:
  // `maxSinks` 0 means any number; a further Advise answers CONNECT_E_ADVISELIMIT.
  ConnectionPoint(IConnectionPointContainer& owner, REFIID iid, std::size_t maxSinks,
                  PlainDispatchSinks plainDispatch = PlainDispatchSinks::Refused);
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  // Called after each successful Advise and Unadvise, on the thread that made it, so the owner
  // can follow its sinks. Set before the point is handed out.
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  // The sinks connected now, each as the interface of the point (QueryInterface'd at Advise;
  // IDispatch for a plain dispatch sink), in the order they were advised. A snapshot: a sink
  // may be disconnected while the owner fires into the others.
  std::vector<ComPtr<IUnknown>> sinks() const;

  // For a point of a dispinterface (the sinks it holds are IDispatch): calls event `id` with
  // `args` (first argument first) on every sink of the snapshot, in order. A sink that fails
  // does not keep the others from theirs. Any thread; never throws.
  void fire(DISPID id, const std::vector<Variant>& args);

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
  bool full() const;  // under the lock

  IConnectionPointContainer& owner_;
  const IID iid_;
  const std::size_t maxSinks_;
  const PlainDispatchSinks plainDispatch_;
  std::function<void()> onChange_;

  mutable std::mutex mutex_;  // guards the fields below
  DWORD nextCookie_ = 1;
  std::vector<Connection> connections_;
};

}  // namespace com
