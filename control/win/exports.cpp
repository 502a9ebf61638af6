// The five entry points of phonelet.dll as an in-process COM server, and its load and unload.
#include <windows.h>

#include <memory>
#include <new>

#include "com/class_factory.h"
#include "control/win/call_control.h"
#include "control/win/control_window.h"
#include "control/win/poll_timer.h"
#include "control/win/registration.h"
#include "control/win/server_module.h"
#include "ROREV_TLB.h"

namespace {

// The server's state, made at load and dropped at unload; reached only from this file.
struct Server {
  explicit Server(HINSTANCE instance)
      : module(instance), factory(module, [this](REFIID riid, void** out) {
          return control::win::CallControl::create(module, riid, out);
        }) {}
  control::win::ServerModule module;
  com::ClassFactory factory;  // of CALL, any number of objects per process
};
Server* server = nullptr;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      // Thread notifications stay on: the threads runtime linked into this DLL frees each
      // thread's data when it is told the thread ends.
      server = new (std::nothrow) Server(instance);
      if (!server) return FALSE;
      if (!control::win::PollTimer::registerClass(instance) ||
          !control::win::ControlWindow::registerClass(instance))
        return FALSE;
      break;
    case DLL_PROCESS_DETACH:
      if (reserved) break;  // the process ends: nothing to give back
      control::win::ControlWindow::unregisterClass(instance);
      control::win::PollTimer::unregisterClass(instance);
      delete server;
      server = nullptr;
      break;
  }
  return TRUE;
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != CLSID_CALL) return CLASS_E_CLASSNOTAVAILABLE;
  return server->factory.QueryInterface(riid, out);
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return server->module.canUnloadNow(); }

extern "C" HRESULT WINAPI DllRegisterServer() {
  return control::win::registerServer(server->module, control::win::RegistrationScope::Machine);
}

extern "C" HRESULT WINAPI DllUnregisterServer() {
  return control::win::unregisterServer(server->module, control::win::RegistrationScope::Machine);
}

extern "C" HRESULT WINAPI DllInstall(BOOL install, LPCWSTR commandLine) {
  return control::win::installServer(server->module, install != FALSE, commandLine);
}
