#include "phonelet_support.h"

#include <vector>

namespace phonelet_test {

std::wstring phoneletDll() { return windowsPath(PHONELET_DLL); }

std::wstring testSourceFile(const wchar_t* name) {
  return windowsPath(TEST_SOURCE_DIR) + L"\\" + name;
}

ProcessResult runProcess(const std::wstring& commandLine, DWORD timeoutMs) {
  ProcessResult result;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    result.exitCode = GetLastError();
    return result;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  CloseHandle(writeEnd);
  if (!started) {
    result.exitCode = GetLastError();
    CloseHandle(readEnd);
    return result;
  }
  // Read until the child and everything it started have closed the pipe, or time is up.
  const DWORD deadline = GetTickCount() + timeoutMs;
  char buffer[4096];
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) break;
    if (available > 0) {
      DWORD got = 0;
      if (!ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
      result.output.append(buffer, got);
      continue;
    }
    if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) {
      // The child is gone; take what is left in the pipe.
      while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        DWORD got = 0;
        if (!ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
        result.output.append(buffer, got);
      }
      break;
    }
    if (static_cast<LONG>(GetTickCount() - deadline) > 0) {
      TerminateProcess(process.hProcess, WAIT_TIMEOUT);
      WaitForSingleObject(process.hProcess, 5000);
      break;
    }
  }
  GetExitCodeProcess(process.hProcess, &result.exitCode);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(readEnd);
  return result;
}

DWORD regsvr32(const std::wstring& arguments) {
  return runProcess(L"regsvr32 /s " + arguments).exitCode;
}

bool keyExists(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::optional<std::wstring> readValue(HKEY root, const std::wstring& path,
                                      const std::wstring& name) {
  wchar_t buffer[2048];
  DWORD bytes = sizeof buffer;
  DWORD type = 0;
  if (RegGetValueW(root, path.c_str(), name.empty() ? nullptr : name.c_str(), RRF_RT_REG_SZ, &type,
                   buffer, &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(buffer);
}

MachineRegistration::MachineRegistration()
    : previous_(readValue(HKEY_CLASSES_ROOT, CLSID_KEY + L"\\InprocServer32")) {
  ok_ = regsvr32(L"\"" + phoneletDll() + L"\"") == 0 &&
        readValue(HKEY_CLASSES_ROOT, CLSID_KEY + L"\\InprocServer32").has_value();
}

MachineRegistration::~MachineRegistration() {
  if (previous_) {
    regsvr32(L"\"" + *previous_ + L"\"");
  } else {
    regsvr32(L"/u \"" + phoneletDll() + L"\"");
  }
}

HDESK useOwnDesktop() {
  const std::wstring name = L"phonelet-test-" + std::to_wstring(GetCurrentProcessId());
  HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  if (!desktop || !SetThreadDesktop(desktop)) return nullptr;
  return desktop;
}

}  // namespace phonelet_test
