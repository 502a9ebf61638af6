// The connection point of the PBX API's events: clients advise their sinks on any thread, and
// the simulator fires into them on its own thread, so every list operation is under one lock
// and firing works on a snapshot.
#pragma once

#include <ocidl.h>

#include <mutex>
#include <vector>

#include "com/com_ptr.h"
#include "com/variant.h"

namespace pbxsim::win {

class SimEventPoint final : public IConnectionPoint {
 public:
  // Lives inside `owner`, whose reference count it shares.
  explicit SimEventPoint(IConnectionPointContainer& owner);
  SimEventPoint(const SimEventPoint&) = delete;
  SimEventPoint& operator=(const SimEventPoint&) = delete;

  // Calls event `id` with `args` (first argument first) on every sink advised at this moment,
  // in the order they were advised. A sink that fails does not keep the others from theirs.
  void fire(DISPID id, const std::vector<com::Variant>& args);
  void disconnectAll();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_.Release(); }

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override;
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) override;

 private:
  struct Sink {
    DWORD cookie;
    com::ComPtr<IUnknown> unknown;   // as advised, for EnumConnections
    com::ComPtr<IDispatch> dispatch;  // what events are fired through
  };

  IConnectionPointContainer& owner_;
  std::mutex mutex_;  // guards the fields below
  std::vector<Sink> sinks_;
  DWORD nextCookie_ = 1;
};

}  // namespace pbxsim::win
