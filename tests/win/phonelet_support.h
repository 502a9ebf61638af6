// What the Wine tests of Phonelet share: the DLL under test, child processes (regsvr32,
// cscript), registry reads, a machine-wide registration that is undone afterwards, and a desktop
// of its own. Windows paths and the message loop come from testkit/win/wine_support.h.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "testkit/win/wine_support.h"

namespace phonelet_test {

std::wstring phoneletDll();  // the Windows path of the phonelet.dll of this build
std::wstring testSourceFile(const wchar_t* name);  // a file of tests/win, as a Windows path

struct ProcessResult {
  DWORD exitCode = 0;
  std::string output;  // stdout and stderr together, as the child wrote them
};
// Runs `commandLine` and waits for it (at most `timeoutMs`; then it is killed and the result
// is an exit code of WAIT_TIMEOUT).
ProcessResult runProcess(const std::wstring& commandLine, DWORD timeoutMs = 60000);
DWORD regsvr32(const std::wstring& arguments);  // "regsvr32 /s <arguments>"'s exit code

bool keyExists(HKEY root, const std::wstring& path);
std::optional<std::wstring> readValue(HKEY root, const std::wstring& path,
                                      const std::wstring& name = L"");

// Registers phonelet.dll machine-wide for the life of the object and then puts back what was
// there before: another registration of the class is registered again, none is unregistered.
class MachineRegistration {
 public:
  MachineRegistration();
  ~MachineRegistration();
  bool ok() const { return ok_; }

 private:
  std::optional<std::wstring> previous_;  // the server registered before, if any
  bool ok_ = false;
};

// Puts the calling thread on a desktop of its own, made now, and answers it (null on failure).
// Wine gives a desktop the display of the process that makes it, so a test that needs real
// windows works under its own X server even when the wineserver was started without one. Call
// it before the thread has any window (OleInitialize makes one).
HDESK useOwnDesktop();

// The shared helpers, under the names the tests have always called them by.
using testkit::win::pumpFor;
using testkit::win::pumpUntil;
using testkit::win::windowsPath;

inline const std::wstring CLSID_KEY = L"CLSID\\{299A7F9F-9B16-4DAB-8C7F-679CF82185D3}";

}  // namespace phonelet_test
