// pbxsim.dll's entry points: the class factory of PBX_API, unloading, and registration as an
// in-process server. DllRegisterServer registers it free-threaded; `regsvr32 /n /i:apartment`
// (DllInstall) registers it apartment-threaded instead, `/i:free` free-threaded again.
#include <windows.h>
#include <olectl.h>

#include <memory>

#include "Tarvo_PBXComLib.h"
#include "com/class_factory.h"
#include "pbxsim/win/sim_module.h"
#include "pbxsim/win/sim_pbxapi.h"
#include "pbxsim/win/sim_registration.h"

namespace {

using pbxsim::win::ServerKind;
using pbxsim::win::SimModule;
using pbxsim::win::SimPbxApi;

// The module the DLL entry points act for; made when the DLL is loaded, gone when unloaded.
SimModule* dllModule = nullptr;
com::ClassFactory* dllFactory = nullptr;  // of PBX_API: every object a PBX of its own

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Thread notifications stay on: the threads runtime linked into this DLL frees each
    // thread's data when it is told the thread ends.
    dllModule = new (std::nothrow) SimModule(instance);
    if (dllModule == nullptr) return FALSE;
    dllFactory = new (std::nothrow) com::ClassFactory(*dllModule, [](REFIID riid, void** out) {
      return SimPbxApi::create(*dllModule, riid, out);
    });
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

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return dllModule->canUnloadNow(); }

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  return pbxsim::win::registerServer(*dllModule, ServerKind::InprocFree);
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() { return pbxsim::win::unregisterServer(); }

// `kind` is the threading model: "free" or "apartment". Uninstalling removes the class.
extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR kind) {
  if (!install) return pbxsim::win::unregisterServer();
  const auto named = pbxsim::win::serverKindNamed(kind != nullptr ? kind : L"free");
  if (!named || *named == ServerKind::Local) return E_INVALIDARG;
  return pbxsim::win::registerServer(*dllModule, *named);
}
