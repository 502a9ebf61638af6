// The class factory of PBX_API: every object it makes is a PBX of its own (SimPbxApi). It lives
// as long as its module; its references are the module's server locks.
#pragma once

#include <unknwn.h>

#include "pbxsim/win/sim_module.h"
#include "pbxsim/win/sim_pbxapi.h"

namespace pbxsim::win {

class SimClassFactory final : public IClassFactory {
 public:
  explicit SimClassFactory(SimModule& module) : module_(module) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    module_.lock(true);
    return 2;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    module_.lock(false);
    return 1;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (out != nullptr) *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return SimPbxApi::create(module_, riid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    module_.lock(lock != FALSE);
    return S_OK;
  }

 private:
  SimModule& module_;
};

}  // namespace pbxsim::win
