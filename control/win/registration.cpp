#include "control/win/registration.h"

#include <oleauto.h>

#include "com/com_ptr.h"
#include "com/registry.h"
#include "control/win/phonelet_ids.h"
#include "control/win/server_module.h"
#include "ROREV_TLB.h"

// The per-user type library registration of oleaut32, which MinGW's headers do not declare.
extern "C" {
HRESULT WINAPI RegisterTypeLibForUser(ITypeLib* ptlib, OLECHAR* szFullPath, OLECHAR* szHelpDir);
HRESULT WINAPI UnRegisterTypeLibForUser(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                                        SYSKIND syskind);
}

namespace control::win {

namespace {

#ifdef _WIN64
constexpr SYSKIND OWN_SYSKIND = SYS_WIN64;
constexpr wchar_t OWN_PLATFORM[] = L"win64";
constexpr REGSAM OTHER_VIEW = KEY_WOW64_32KEY;
#else
constexpr SYSKIND OWN_SYSKIND = SYS_WIN32;
constexpr wchar_t OWN_PLATFORM[] = L"win32";
constexpr REGSAM OTHER_VIEW = KEY_WOW64_64KEY;  // ignored on 32-bit Windows: the same view
#endif

std::wstring guidText(REFGUID guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

com::RegistryWriter classesRoot(RegistrationScope scope) {
  if (scope == RegistrationScope::User)
    return com::RegistryWriter(HKEY_CURRENT_USER, L"Software\\Classes");
  return com::RegistryWriter(HKEY_LOCAL_MACHINE, L"Software\\Classes");
}

bool registerTypeLibrary(const ServerModule& module, RegistrationScope scope) {
  std::wstring path = module.filePath();
  // The help folder with its trailing backslash, as Windows Installer gives a folder, so that
  // the package's registration of the type library and this one are the same.
  std::wstring folder = module.folder() + L"\\";
  com::ComPtr<ITypeLib> library;
  if (FAILED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.put()))) return false;
  const HRESULT hr = scope == RegistrationScope::User
                         ? RegisterTypeLibForUser(library.get(), path.data(), folder.data())
                         : RegisterTypeLib(library.get(), path.data(), folder.data());
  return SUCCEEDED(hr);
}

HKEY scopeRoot(RegistrationScope scope) {
  return scope == RegistrationScope::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// Whether the DLL of the other bitness has the class registered in the same scope. The program
// id, the type library's version key and the interfaces' keys are shared by both registry
// views, so while the other one is registered they stay.
bool otherBitnessRegistered(RegistrationScope scope) {
  const std::wstring path = L"Software\\Classes\\CLSID\\" + guidText(CLSID_CALL);
  HKEY key = nullptr;
  if (RegOpenKeyExW(scopeRoot(scope), path.c_str(), 0, KEY_READ | OTHER_VIEW, &key) !=
      ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

bool typeLibraryRegistered() {
  BSTR path = nullptr;
  const HRESULT hr = QueryPathOfRegTypeLib(LIBID_ROREV, TYPELIB_MAJOR, TYPELIB_MINOR, 0, &path);
  SysFreeString(path);
  return SUCCEEDED(hr);
}

bool unregisterTypeLibrary(RegistrationScope scope, bool otherBitness) {
  if (!typeLibraryRegistered()) return true;
  if (otherBitness) {
    // Only this bitness's file goes; the system's unregistration would take the shared
    // interface keys with it.
    const std::wstring key = L"TypeLib\\" + guidText(LIBID_ROREV) + L"\\1.0\\0\\" + OWN_PLATFORM;
    const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
  }
  const HRESULT hr =
      scope == RegistrationScope::User
          ? UnRegisterTypeLibForUser(LIBID_ROREV, TYPELIB_MAJOR, TYPELIB_MINOR, 0, OWN_SYSKIND)
          : UnRegisterTypeLib(LIBID_ROREV, TYPELIB_MAJOR, TYPELIB_MINOR, 0, OWN_SYSKIND);
  return SUCCEEDED(hr) || hr == TYPE_E_REGISTRYACCESS;
}

bool registerClass(const ServerModule& module, RegistrationScope scope) {
  com::RegistryWriter root = classesRoot(scope);
  const std::wstring path = module.serverPath();
  const std::wstring clsid = guidText(CLSID_CALL);
  const std::wstring key = L"CLSID\\" + clsid;
  bool ok = true;
  ok = root.setDefault(key, CLASS_DESCRIPTION) && ok;
  ok = root.setDefault(key + L"\\InprocServer32", path) && ok;
  ok = root.setNamed(key + L"\\InprocServer32", L"ThreadingModel", L"Apartment") && ok;
  ok = root.setDefault(key + L"\\ProgID", PROG_ID) && ok;
  ok = root.setDefault(key + L"\\TypeLib", guidText(LIBID_ROREV)) && ok;
  ok = root.setDefault(key + L"\\Version", TYPELIB_VERSION) && ok;
  ok = root.setDefault(key + L"\\Control", std::nullopt) && ok;
  ok = root.setDefault(key + L"\\MiscStatus", L"0") && ok;
  ok = root.setDefault(key + L"\\MiscStatus\\1", std::to_wstring(MISC_STATUS)) && ok;
  ok = root.setDefault(key + L"\\ToolboxBitmap32", path + L",0") && ok;
  ok = root.setDefault(key + L"\\Verb\\0", VERB_PROPERTIES) && ok;
  ok = root.setDefault(PROG_ID, CLASS_DESCRIPTION) && ok;
  ok = root.setDefault(std::wstring(PROG_ID) + L"\\Clsid", clsid) && ok;
  return ok;
}

}  // namespace

HRESULT registerServer(const ServerModule& module, RegistrationScope scope) {
  if (!registerTypeLibrary(module, scope)) return E_FAIL;
  return registerClass(module, scope) ? S_OK : E_FAIL;
}

HRESULT unregisterServer(const ServerModule&, RegistrationScope scope) {
  com::RegistryWriter root = classesRoot(scope);
  bool ok = root.removeTree(L"CLSID\\" + guidText(CLSID_CALL));
  const bool otherBitness = otherBitnessRegistered(scope);  // now that ours is gone
  if (!otherBitness) ok = root.removeTree(PROG_ID) && ok;
  ok = unregisterTypeLibrary(scope, otherBitness) && ok;
  return ok ? S_OK : E_FAIL;
}

RegistrationScope scopeOfCommandLine(const wchar_t* commandLine) {
  if (commandLine && CompareStringOrdinal(commandLine, -1, L"user", -1, TRUE) == CSTR_EQUAL)
    return RegistrationScope::User;
  return RegistrationScope::Machine;
}

HRESULT installServer(const ServerModule& module, bool install, const wchar_t* commandLine) {
  const RegistrationScope scope = scopeOfCommandLine(commandLine);
  if (!install) return unregisterServer(module, scope);
  const HRESULT hr = registerServer(module, scope);
  if (hr == E_FAIL) unregisterServer(module, scope);
  return hr;
}

}  // namespace control::win
