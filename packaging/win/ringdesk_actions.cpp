// The package's custom action: before its files are replaced or removed, a running Ringdesk of
// this logon session is asked to exit, as its own "종료" does (the menu command, posted to its main
// window), so that it releases the PBX component, stops its server and frees its files. The
// installer runs it in the installing user's session; copies in other sessions keep running, and
// the installer handles their files as files in use (replaced at the next restart).
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <string>
#include <vector>

#include "bridge/win/main_window_class.h"
#include "bridge/win/resource.h"

namespace {

// How long one copy may take to end: its Exit releases the PBX component and stops the server,
// which lets a request being answered finish.
constexpr DWORD EXIT_WAIT_MS = 15000;

// What the installer's log shows of this action.
void log(MSIHANDLE install, const std::wstring& text) {
  const MSIHANDLE record = MsiCreateRecord(0);
  MsiRecordSetStringW(record, 0, (L"Ringdesk: " + text).c_str());
  MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
  MsiCloseHandle(record);
}

BOOL CALLBACK collectRingdeskWindow(HWND window, LPARAM list) {
  wchar_t name[64] = {};
  if (GetClassNameW(window, name, 64) > 0 && lstrcmpW(name, bridge::win::MAIN_WINDOW_CLASS) == 0)
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

std::vector<HWND> ringdeskWindows() {
  std::vector<HWND> found;
  EnumWindows(collectRingdeskWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Asks the copy that owns the window to exit and waits for its process to end.
bool endCopy(MSIHANDLE install, HWND window) {
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  if (!process) {
    log(install, L"cannot wait for process " + std::to_wstring(processId) + L" (error " +
                     std::to_wstring(GetLastError()) + L")");
    return false;
  }
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDM_EXIT, 0), 0);
  const bool ended = WaitForSingleObject(process, EXIT_WAIT_MS) == WAIT_OBJECT_0;
  CloseHandle(process);
  log(install, L"process " + std::to_wstring(processId) +
                   (ended ? L" exited" : L" did not exit within 15 s; its files are in use"));
  return ended;
}

}  // namespace

// Immediate action, before InstallValidate (which looks for files in use). Sets
// RINGDESK_WAS_RUNNING when it ended a copy, so that the end of the installation can start it
// again. It never fails the installation: a copy that does not end leaves files in use, which
// the installer knows how to handle.
extern "C" UINT __stdcall EndRingdesk(MSIHANDLE install) {
  bool endedOne = false;
  for (HWND window : ringdeskWindows()) endedOne = endCopy(install, window) || endedOne;
  if (endedOne) MsiSetPropertyW(install, L"RINGDESK_WAS_RUNNING", L"1");
  return ERROR_SUCCESS;
}
