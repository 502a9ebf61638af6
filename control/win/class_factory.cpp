#include "control/win/class_factory.h"

#include "control/win/call_control.h"
#include "control/win/server_module.h"

namespace phonelet {

HRESULT CallClassFactory::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IClassFactory) {
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT CallClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  return CallControl::create(module_, riid, out);
}

HRESULT CallClassFactory::LockServer(BOOL lock) {
  if (lock) {
    module_.lock();
  } else {
    module_.unlock();
  }
  return S_OK;
}

}  // namespace phonelet
