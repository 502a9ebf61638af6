// pbxsim_server.exe: the simulated PBX as the PBX API component's local server, a program of
// its own as a vendor's out-of-process component is.
//
//   pbxsim_server /RegServer     registers the class as this program's (LocalServer32) and the
//                                type library that marshals IPBX_API and its events
//   pbxsim_server /UnregServer   removes the class
//   pbxsim_server                the PBX runs: its one object is the running instance of the
//   pbxsim_server -Embedding     class (RegisterActiveObject, where GetActiveObject finds it) and
//                                the class factory serves further objects (CoRegisterClassObject)
//
// The program runs in a single-threaded apartment; every object fires its events on that
// thread. It runs until its thread gets WM_QUIT (PostThreadMessage) or a console interrupt,
// then revokes the class and its running object and disconnects its clients. Exit code 0, or 1
// with a line on stderr when it could not start.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "Tarvo_PBXComLib.h"
#include "com/class_factory.h"
#include "com/com_error.h"
#include "com/com_ptr.h"
#include "com/error_info.h"
#include "com/wide.h"
#include "pbxsim/win/sim_module.h"
#include "pbxsim/win/sim_pbxapi.h"
#include "pbxsim/win/sim_registration.h"

namespace {

using pbxsim::win::ServerKind;
using pbxsim::win::SimModule;
using pbxsim::win::SimPbxApi;

DWORD mainThread = 0;

int failed(const std::string& what, HRESULT hr) {
  std::fprintf(stderr, "pbxsim_server: %s: %s\n", what.c_str(), com::hresultText(hr).c_str());
  return 1;
}

BOOL WINAPI onConsoleInterrupt(DWORD) {
  PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
  return TRUE;
}

bool isSwitch(const wchar_t* arg, const wchar_t* name) {
  return (arg[0] == L'/' || arg[0] == L'-') && lstrcmpiW(arg + 1, name) == 0;
}

int serve(SimModule& module) {
  com::ComPtr<IUnknown> running;
  HRESULT hr = SimPbxApi::create(module, IID_IUnknown, running.putVoid());
  if (FAILED(hr)) {
    com::ErrorInfoText info = com::takeErrorInfo();
    return failed("the PBX cannot start" + (info.present ? ": " + info.description : ""), hr);
  }
  DWORD activeCookie = 0;
  hr = RegisterActiveObject(running.get(), CLSID_PBX_API, ACTIVEOBJECT_STRONG, &activeCookie);
  if (FAILED(hr)) return failed("RegisterActiveObject", hr);
  com::ClassFactory factory(
      module, [&module](REFIID riid, void** out) { return SimPbxApi::create(module, riid, out); });
  DWORD classCookie = 0;
  hr = CoRegisterClassObject(CLSID_PBX_API, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                             &classCookie);
  if (FAILED(hr)) {
    RevokeActiveObject(activeCookie, nullptr);
    return failed("CoRegisterClassObject", hr);
  }
  std::printf("pbxsim_server: running\n");
  std::fflush(stdout);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  CoRevokeClassObject(classCookie);
  RevokeActiveObject(activeCookie, nullptr);
  CoDisconnectObject(running.get(), 0);  // clients' references end here
  running.reset();
  return 0;
}

}  // namespace

int wmain() {
  mainThread = GetCurrentThreadId();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const wchar_t* command = argc > 1 ? argv[1] : L"";
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) return failed("CoInitializeEx", hr);
  // The message queue exists before anyone may post WM_QUIT to it.
  MSG peek;
  PeekMessageW(&peek, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  SetConsoleCtrlHandler(onConsoleInterrupt, TRUE);

  int code = 0;
  {
    SimModule module(GetModuleHandleW(nullptr));
    if (isSwitch(command, L"RegServer")) {
      hr = pbxsim::win::registerServer(module, ServerKind::Local);
      code = FAILED(hr) ? failed("registration", hr) : 0;
    } else if (isSwitch(command, L"UnregServer")) {
      hr = pbxsim::win::unregisterServer();
      code = FAILED(hr) ? failed("unregistration", hr) : 0;
    } else if (*command == L'\0' || isSwitch(command, L"Embedding") ||
               isSwitch(command, L"Automation")) {
      code = serve(module);
    } else {
      std::fprintf(stderr, "pbxsim_server: unknown switch %s\n", com::toUtf8(command).c_str());
      code = 2;
    }
  }
  CoUninitialize();
  LocalFree(argv);
  return code;
}
