#include "pbxsim/win/sim_registration.h"

#include <olectl.h>
#include <oleauto.h>

#include <string>

#include "Tarvo_PBXComLib.h"
#include "com/com_error.h"
#include "com/registry.h"

namespace pbxsim::win {

namespace {

constexpr wchar_t CLSID_KEY[] = L"CLSID\\{D717396E-286B-4D22-84EC-4BAB1C0896DB}";
constexpr wchar_t LIBID_TEXT[] = L"{5C3A3D1E-7F0B-4C51-9E55-2A8F6B1C4D20}";
constexpr wchar_t PROG_ID[] = L"Tarvo_PBXComLib.PBX_API";

bool equalNoCase(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::optional<ServerKind> serverKindNamed(std::wstring_view name) {
  if (equalNoCase(name, L"free")) return ServerKind::InprocFree;
  if (equalNoCase(name, L"apartment")) return ServerKind::InprocApartment;
  if (equalNoCase(name, L"local")) return ServerKind::Local;
  return std::nullopt;
}

HRESULT registerServer(SimModule& module, ServerKind kind) {
  try {
    const std::wstring path = module.filePath();
    com::RegistryWriter classes(HKEY_CLASSES_ROOT, L"");
    const std::wstring clsid = CLSID_KEY;
    bool written = classes.setDefault(clsid, L"PBX_API") &&
                   classes.setDefault(clsid + L"\\ProgID", std::wstring(PROG_ID)) &&
                   classes.setDefault(clsid + L"\\TypeLib", std::wstring(LIBID_TEXT)) &&
                   classes.setDefault(clsid + L"\\Version", std::wstring(L"1.0")) &&
                   classes.setDefault(PROG_ID, L"PBX_API") &&
                   classes.setDefault(std::wstring(PROG_ID) + L"\\CLSID",
                                      std::wstring(CLSID_KEY + 6));  // the braced CLSID
    if (kind == ServerKind::Local) {
      written = written && classes.removeTree(clsid + L"\\InprocServer32") &&
                classes.setDefault(clsid + L"\\LocalServer32", L"\"" + path + L"\"");
    } else {
      written = written && classes.removeTree(clsid + L"\\LocalServer32") &&
                classes.setDefault(clsid + L"\\InprocServer32", path) &&
                classes.setNamed(clsid + L"\\InprocServer32", L"ThreadingModel",
                                 kind == ServerKind::InprocFree ? L"Free" : L"Apartment");
    }
    if (!written) return SELFREG_E_CLASS;
    // The type library: IPBX_API is dual, so the universal marshaler serves it to clients in
    // other apartments and processes.
    const HRESULT hr =
        RegisterTypeLib(module.typeLib().get(), const_cast<wchar_t*>(path.c_str()), nullptr);
    return FAILED(hr) ? SELFREG_E_TYPELIB : S_OK;
  } catch (const com::ComError& e) {
    return e.hr();
  }
}

HRESULT unregisterServer() {
  com::RegistryWriter classes(HKEY_CLASSES_ROOT, L"");
  const bool removed = classes.removeTree(CLSID_KEY) && classes.removeTree(PROG_ID);
  const HRESULT hr = UnRegisterTypeLib(LIBID_Tarvo_PBXComLib, 1, 0, LOCALE_NEUTRAL,
                                       sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
  if (!removed) return SELFREG_E_CLASS;
  return FAILED(hr) && hr != TYPE_E_REGISTRYACCESS && hr != TYPE_E_LIBNOTREGISTERED ? hr : S_OK;
}

}  // namespace pbxsim::win
