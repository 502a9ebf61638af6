// The package's custom actions. Before its files are replaced or removed, a running Ringdesk of
// this logon session is asked to exit, as its own "종료" does (the menu command, posted to its main
// window), so that it releases the PBX component, stops its server and frees its files. The
// installer runs that in the installing user's session; without the multi-session mode, copies
// in other sessions keep running, and the installer handles their files as files in use
// (replaced at the next restart).
//
// In the multi-session mode a deferred action, run by the installer as SYSTEM (which every
// session's pipe admits), asks every installed Ringdesk of every session to exit over its
// session's pipe, and the broker's port reservation is made and removed by the broker itself.
#include <winsock2.h>
#include <windows.h>
#include <msi.h>
#include <msiquery.h>
#include <tlhelp32.h>

#include <chrono>
#include <string>
#include <vector>

#include "bridge/win/main_window_class.h"
#include "bridge/win/resource.h"
#include "com/multi_session.h"
#include "com/wide.h"
#include "sessions/win/process_identity.h"
#include "sessions/win/session_of_process.h"
#include "sessions/win/session_pipe_client.h"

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

// A deferred action's one argument: the CustomActionData its immediate twin set.
std::wstring actionData(MSIHANDLE install) {
  DWORD size = 0;
  wchar_t none[1] = {};
  if (MsiGetPropertyW(install, L"CustomActionData", none, &size) != ERROR_MORE_DATA) return L"";
  std::wstring data(size + 1, L'\0');
  size = static_cast<DWORD>(data.size());
  MsiGetPropertyW(install, L"CustomActionData", data.data(), &size);
  data.resize(size);
  return data;
}

// The processes whose image is `image`, in any session.
std::vector<DWORD> processesOf(const std::wstring& image) {
  std::vector<DWORD> found;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    const auto path = sessions::imagePathOfProcess(entry.th32ProcessID);
    if (path && sessions::samePath(*path, image)) found.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return found;
}

// Asks the installed Ringdesk `pid` to end over its session's pipe, and waits for it.
bool endOverPipe(MSIHANDLE install, const std::wstring& image, DWORD pid) {
  const std::wstring who = L"process " + std::to_wstring(pid);
  const auto session = sessions::sessionOfProcess(pid);
  if (!session) {
    log(install, who + L": its session cannot be read");
    return false;
  }
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) {
    log(install, who + L": cannot wait for it (error " + std::to_wstring(GetLastError()) + L")");
    return false;
  }
  const std::wstring where = who + L" in session " + std::to_wstring(*session);
  bool asked = false;
  try {
    const auto deadline = sessions::PipeClock::now() + std::chrono::seconds(5);
    auto pipe = sessions::SessionPipeConnection::open(*session, image, deadline);
    if (pipe.serverPid() != pid) {
      // Another installed Ringdesk serves the session: it is ended as its own process.
      log(install, where + L": its session's pipe is served by process " +
                       std::to_wstring(pipe.serverPid()));
      CloseHandle(process);
      return false;
    }
    const sessions::PipeReply reply = pipe.exchange(sessions::FrameKind::END, "", deadline);
    asked = reply.status == 200;
    if (!asked) {
      log(install, where + L": the end was refused (" + std::to_wstring(reply.status) + L" " +
                       com::toWide(reply.body) + L")");
    }
  } catch (const sessions::SessionPipeError& error) {
    log(install, where + L": " + com::toWide(error.what()));
  }
  const bool ended = asked && WaitForSingleObject(process, EXIT_WAIT_MS) == WAIT_OBJECT_0;
  CloseHandle(process);
  if (asked) {
    log(install, where + (ended ? L" exited, asked over its session's pipe"
                                : L" did not exit within 15 s; its files are in use"));
  }
  return ended;
}

// Runs the installed broker with `option` (--reserve, --release) and logs what it printed.
// Returns its exit code, or -1 when it could not run.
int runBroker(MSIHANDLE install, const std::wstring& broker, const wchar_t* option) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  std::wstring line = L"\"" + broker + L"\" " + option;
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessW(broker.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
  CloseHandle(writeEnd);
  if (!started) {
    log(install,
        L"the broker " + broker + L" cannot run (error " + std::to_wstring(GetLastError()) + L")");
    CloseHandle(readEnd);
    return -1;
  }
  std::string printed;
  char chunk[256];
  DWORD got = 0;
  // Its few lines, bounded: the broker prints one.
  while (printed.size() < 4096 && ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) &&
         got > 0) {
    printed.append(chunk, got);
  }
  CloseHandle(readEnd);
  WaitForSingleObject(info.hProcess, EXIT_WAIT_MS);
  DWORD exitCode = 1;
  GetExitCodeProcess(info.hProcess, &exitCode);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  while (!printed.empty() && (printed.back() == '\n' || printed.back() == '\r')) printed.pop_back();
  log(install, std::wstring(option) + L": " + com::toWide(printed) + L" (exit " +
                   std::to_wstring(exitCode) + L")");
  return static_cast<int>(exitCode);
}

// Whether the system has the persistent port reservation at all (Wine has not).
bool systemReservesPorts() {
  const HMODULE module = LoadLibraryW(L"iphlpapi.dll");
  return module && GetProcAddress(module, "CreatePersistentTcpPortReservation") &&
         GetProcAddress(module, "DeletePersistentTcpPortReservation");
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

// Deferred action, as SYSTEM, before the files are removed or replaced; CustomActionData is the
// installed ringdesk.exe. In the multi-session mode (read as Ringdesk reads it), every process
// of that image, in any session, is asked to exit over its session's pipe and waited for; a
// copy in the installer's own session has usually ended already (EndRingdesk). Without the mode
// it does nothing. It never fails the installation, as EndRingdesk does not.
extern "C" UINT __stdcall EndRingdeskSessions(MSIHANDLE install) {
  const std::wstring image = actionData(install);
  if (!com::multiSessionMode() || image.empty()) return ERROR_SUCCESS;
  const std::vector<DWORD> copies = processesOf(image);
  log(install, std::to_wstring(copies.size()) + L" running copies of " + image +
                   L" in the sessions of this host");
  for (const DWORD pid : copies) endOverPipe(install, image, pid);
  return ERROR_SUCCESS;
}

// Deferred actions, as SYSTEM, in the multi-session mode; CustomActionData is the installed
// ringdesk-broker.exe. The reservation keeps users from binding the broker's port while the
// broker is down: a system that has it and refuses it fails the installation. A system without
// the API (Wine) is logged and the installation goes on, and a release never fails an uninstall.
extern "C" UINT __stdcall ReservePort(MSIHANDLE install) {
  if (!systemReservesPorts()) {
    log(install,
        L"this system has no persistent TCP port reservation: the broker's port is not "
        L"reserved");
    return ERROR_SUCCESS;
  }
  return runBroker(install, actionData(install), L"--reserve") == 0 ? ERROR_SUCCESS
                                                                    : ERROR_INSTALL_FAILURE;
}

extern "C" UINT __stdcall ReleasePort(MSIHANDLE install) {
  if (!systemReservesPorts()) {
    log(install, L"this system has no persistent TCP port reservation: nothing to release");
    return ERROR_SUCCESS;
  }
  runBroker(install, actionData(install), L"--release");
  return ERROR_SUCCESS;
}
