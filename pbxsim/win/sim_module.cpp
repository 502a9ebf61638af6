/*
 * Loads the module's type library on first use and caches it with the type of IPBX_API for later
 * callers; a failed load caches nothing, so the next call tries again.
 */
#include "pbxsim/win/sim_module.h"

#include <oleauto.h>

#include "Tarvo_PBXComLib.h"
#include "com/com_error.h"

namespace pbxsim::win {

com::ComPtr<ITypeLib> SimModule::typeLib() {
  std::lock_guard lock(mutex_);
  if (!typeLib_) {
    const HRESULT hr = LoadTypeLibEx(filePath().c_str(), REGKIND_NONE, typeLib_.put());
    if (FAILED(hr)) throw com::ComError(hr, "the type library: " + com::hresultText(hr));
  }
  return typeLib_;
}

com::ComPtr<ITypeInfo> SimModule::apiTypeInfo() {
  // Fetched before mutex_ is taken, because typeLib() locks the same non-recursive mutex.
  com::ComPtr<ITypeLib> library = typeLib();
  std::lock_guard lock(mutex_);
  if (!apiTypeInfo_) {
    const HRESULT hr = library->GetTypeInfoOfGuid(IID_IPBX_API, apiTypeInfo_.put());
    if (FAILED(hr)) throw com::ComError(hr, "the type of IPBX_API: " + com::hresultText(hr));
  }
  return apiTypeInfo_;
}

}  // namespace pbxsim::win
