#include "pbxsim/win/sim_module.h"

#include <oleauto.h>

#include <vector>

#include "Tarvo_PBXComLib.h"
#include "com/com_error.h"

namespace pbxsim::win {

std::wstring SimModule::path() const {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(module_, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring SimModule::folder() const {
  std::wstring p = path();
  const std::size_t slash = p.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1);
}

com::ComPtr<ITypeLib> SimModule::typeLib() {
  std::lock_guard lock(mutex_);
  if (!typeLib_) {
    const HRESULT hr = LoadTypeLibEx(path().c_str(), REGKIND_NONE, typeLib_.put());
    if (FAILED(hr)) throw com::ComError(hr, "the type library: " + com::hresultText(hr));
  }
  return typeLib_;
}

com::ComPtr<ITypeInfo> SimModule::apiTypeInfo() {
  com::ComPtr<ITypeLib> library = typeLib();
  std::lock_guard lock(mutex_);
  if (!apiTypeInfo_) {
    const HRESULT hr = library->GetTypeInfoOfGuid(IID_IPBX_API, apiTypeInfo_.put());
    if (FAILED(hr)) throw com::ComError(hr, "the type of IPBX_API: " + com::hresultText(hr));
  }
  return apiTypeInfo_;
}

}  // namespace pbxsim::win
