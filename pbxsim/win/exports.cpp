// pbxsim.dll's entry points: the class factory of PBX_API, unloading, and registration under
// the PBX API component's CLSID (only ever in a test or demo Wine prefix, never on an agent's
// PC, where the PBX's own component has that CLSID).
#include <windows.h>
#include <olectl.h>
#include <oleauto.h>

#include <memory>
#include <string>

#include "Tarvo_PBXComLib.h"
#include "com/com_error.h"
#include "com/registry.h"
#include "pbxsim/win/SimModule.h"
#include "pbxsim/win/SimPbxApi.h"

namespace {

using pbxsim::win::SimModule;
using pbxsim::win::SimPbxApi;

constexpr wchar_t CLSID_KEY[] = L"CLSID\\{D717396E-286B-4D22-84EC-4BAB1C0896DB}";
constexpr wchar_t LIBID_TEXT[] = L"{5C3A3D1E-7F0B-4C51-9E55-2A8F6B1C4D20}";
constexpr wchar_t PROG_ID[] = L"Tarvo_PBXComLib.PBX_API";

// The module the DLL entry points act for; made when the DLL is loaded, gone when unloaded.
SimModule* dllModule = nullptr;

class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(SimModule& module) : module_(module) {}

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
  // It lives as long as the module: the server locks keep the DLL loaded.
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

ClassFactory* dllFactory = nullptr;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    dllModule = new (std::nothrow) SimModule(instance);
    if (dllModule == nullptr) return FALSE;
    dllFactory = new (std::nothrow) ClassFactory(*dllModule);
    if (dllFactory == nullptr) return FALSE;
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    // Unloaded by FreeLibrary, once DllCanUnloadNow allowed it. At the process's end nothing is
    // freed: the libraries the type library belongs to may be gone already.
    delete dllFactory;
    delete dllModule;
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (clsid != CLSID_PBX_API) return CLASS_E_CLASSNOTAVAILABLE;
  return dllFactory->QueryInterface(riid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return dllModule->inUse() ? S_FALSE : S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  try {
    const std::wstring path = dllModule->path();
    com::RegistryWriter classes(HKEY_CLASSES_ROOT, L"");
    const std::wstring clsid = CLSID_KEY;
    const bool written =
        classes.setDefault(clsid, L"PBX_API") &&
        classes.setDefault(clsid + L"\\InprocServer32", path) &&
        classes.setNamed(clsid + L"\\InprocServer32", L"ThreadingModel", L"Free") &&
        classes.setDefault(clsid + L"\\ProgID", std::wstring(PROG_ID)) &&
        classes.setDefault(clsid + L"\\TypeLib", std::wstring(LIBID_TEXT)) &&
        classes.setDefault(clsid + L"\\Version", std::wstring(L"1.0")) &&
        classes.setDefault(PROG_ID, L"PBX_API") &&
        classes.setDefault(std::wstring(PROG_ID) + L"\\CLSID",
                           std::wstring(CLSID_KEY + 6));  // the braced CLSID
    if (!written) return SELFREG_E_CLASS;
    // The type library: the marshalling of IPBX_API for clients in other apartments.
    const HRESULT hr =
        RegisterTypeLib(dllModule->typeLib().get(), const_cast<wchar_t*>(path.c_str()), nullptr);
    return FAILED(hr) ? SELFREG_E_TYPELIB : S_OK;
  } catch (const com::ComError& e) {
    return e.hr();
  }
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  com::RegistryWriter classes(HKEY_CLASSES_ROOT, L"");
  const bool removed = classes.removeTree(CLSID_KEY) && classes.removeTree(PROG_ID);
  const HRESULT hr = UnRegisterTypeLib(LIBID_Tarvo_PBXComLib, 1, 0, LOCALE_NEUTRAL,
                                       sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
  if (!removed) return SELFREG_E_CLASS;
  return FAILED(hr) && hr != TYPE_E_REGISTRYACCESS && hr != TYPE_E_LIBNOTREGISTERED ? hr : S_OK;
}
