#include "sim_component.h"

#include <objbase.h>
#include <oleauto.h>

#include <cstdlib>
#include <thread>

#include "testkit/win/wine_support.h"

namespace sim_component {

namespace {

constexpr DWORD GUARD_MS = 30000;  // only a fault waits this long

// The simulator's class: the PBX API component's CLSID.
constexpr CLSID CLSID_PBX_API = {
    0xD717396E, 0x286B, 0x4D22, {0x84, 0xEC, 0x4B, 0xAB, 0x1C, 0x08, 0x96, 0xDB}};

// Whether the running object table holds an instance of the class, asked from a thread of the
// multithreaded apartment whatever the caller's apartment is.
bool runningInstanceFound() {
  bool found = false;
  std::thread([&] {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
    IUnknown* running = nullptr;
    if (SUCCEEDED(GetActiveObject(CLSID_PBX_API, nullptr, &running)) && running != nullptr) {
      found = true;
      running->Release();
    }
    CoUninitialize();
  }).join();
  return found;
}

}  // namespace

std::string kind() {
  const char* named = std::getenv("PBXSIM_KIND");
  return named != nullptr && *named != '\0' ? named : "free";
}

SimComponent::SimComponent() {
  if (kind() != "local") return;
  std::wstring line = L"\"" + testkit::win::windowsPath(PBXSIM_SERVER_EXE) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    failure_ = "pbxsim_server.exe did not start (error " + std::to_string(GetLastError()) + ")";
    return;
  }
  CloseHandle(process.hThread);
  process_ = process.hProcess;
  thread_ = process.dwThreadId;
  const DWORD start = GetTickCount();
  while (!runningInstanceFound()) {
    if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process_, &code);
      failure_ = "pbxsim_server.exe ended at start with exit code " + std::to_string(code);
      return;
    }
    if (GetTickCount() - start > GUARD_MS) {
      failure_ = "pbxsim_server.exe is not in the running object table";
      return;
    }
    Sleep(20);
  }
}

SimComponent::~SimComponent() {
  if (process_ == nullptr) return;
  if (!stop()) TerminateProcess(process_, 9);
  CloseHandle(process_);
}

std::optional<DWORD> SimComponent::stop() {
  if (process_ == nullptr) return 0;
  PostThreadMessageW(thread_, WM_QUIT, 0, 0);
  if (WaitForSingleObject(process_, GUARD_MS) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return code;
}

}  // namespace sim_component
