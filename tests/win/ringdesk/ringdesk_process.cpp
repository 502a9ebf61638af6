#include "ringdesk_process.h"

#include <winsock2.h>

#include <cstdlib>

#include "bridge/win/resource.h"
#include "com/wide.h"
#include "testkit/win/wine_support.h"

namespace ringdesk_test {

namespace {

// The build's ringdesk.exe: a Unix path, which Wine's Z: drive reaches.
std::wstring ringdeskExe() { return testkit::win::windowsPath(RINGDESK_EXE); }

struct Found {
  DWORD pid;
  const wchar_t* className;
  const std::wstring* caption;
  HWND hwnd = nullptr;
};

BOOL CALLBACK findTopLevel(HWND hwnd, LPARAM param) {
  auto* f = reinterpret_cast<Found*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != f->pid) return TRUE;
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  if (std::wstring(cls) != f->className) return TRUE;
  if (f->caption != nullptr) {
    wchar_t title[256] = {};
    GetWindowTextW(hwnd, title, 256);
    if (*f->caption != title) return TRUE;
  }
  f->hwnd = hwnd;
  return FALSE;
}

void ensureWinsock() {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
}

}  // namespace

int trayIconCount() {
  HWND tray = FindWindowW(nullptr, L"Wine System Tray");
  int count = 0;
  for (HWND child = tray ? GetWindow(tray, GW_CHILD) : nullptr; child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (className(child) == "__winex11_tray_icon" && IsWindowVisible(child)) ++count;
  }
  return count;
}

RingdeskProcess::RingdeskProcess() {
  std::wstring commandLine = L"\"" + ringdeskExe() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                     &pi)) {
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
  }
}

RingdeskProcess::~RingdeskProcess() {
  if (process_ == nullptr) return;
  if (running()) {
    if (mainWindow() != nullptr) command(IDM_EXIT);
    if (!waitForExit(GUARD_MS)) TerminateProcess(process_, 99);
  }
  CloseHandle(process_);
}

HWND RingdeskProcess::mainWindow() const {
  Found f{pid_, L"RingdeskMainWindow", nullptr};
  EnumWindows(findTopLevel, reinterpret_cast<LPARAM>(&f));
  return f.hwnd;
}

bool RingdeskProcess::waitForMainWindow() {
  const DWORD until = GetTickCount() + GUARD_MS;
  while (GetTickCount() < until) {
    if (mainWindow() != nullptr) return true;
    if (!running()) return false;
    Sleep(50);
  }
  return false;
}

HWND RingdeskProcess::control(int id) const {
  HWND main = mainWindow();
  if (main == nullptr) return nullptr;
  if (HWND direct = GetDlgItem(main, id)) return direct;
  return GetDlgItem(GetDlgItem(main, IDC_PANEL), id);  // the top bar's controls
}

void RingdeskProcess::command(int id) {
  PostMessageW(mainWindow(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

void RingdeskProcess::click(int controlId) { PostMessageW(control(controlId), BM_CLICK, 0, 0); }

bool RingdeskProcess::enabled(int controlId) const {
  HWND c = control(controlId);
  return c != nullptr && IsWindowEnabled(c);
}

std::string RingdeskProcess::text(int controlId) const { return windowText(control(controlId)); }

void RingdeskProcess::setText(int controlId, const std::string& text) {
  const std::wstring wide = com::toWide(text);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(control(controlId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()),
                      SMTO_ABORTIFHUNG, 5000, &ignored);
}

std::optional<DWORD> RingdeskProcess::waitForExit(DWORD timeoutMs) {
  if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return code;
}

bool RingdeskProcess::running() const {
  return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

HWND findBox(DWORD pid, const std::wstring& caption) {
  Found f{pid, L"#32770", &caption};
  EnumWindows(findTopLevel, reinterpret_cast<LPARAM>(&f));
  return f.hwnd;
}

HWND waitForBox(DWORD pid, const std::wstring& caption, DWORD timeoutMs) {
  const DWORD until = GetTickCount() + timeoutMs;
  while (GetTickCount() < until) {
    // Found once it shows: its buttons are made before that.
    if (HWND box = findBox(pid, caption); box != nullptr && IsWindowVisible(box)) return box;
    Sleep(50);
  }
  return nullptr;
}

BoxContent readBox(HWND box) {
  BoxContent content;
  content.owner = GetWindow(box, GW_OWNER);
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    const std::string cls = className(child);
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    if (cls == "Static" && (style & SS_TYPEMASK) == SS_ICON) {
      content.hasIcon = true;
    } else if (cls == "Static") {
      content.text += windowText(child);
    } else if (cls == "Button" && IsWindowVisible(child)) {
      content.buttons.push_back(windowText(child));
    }
  }
  return content;
}

void pressFirstButton(HWND box) {
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (className(child) == "Button" && IsWindowVisible(child)) {
      PostMessageW(child, BM_CLICK, 0, 0);
      return;
    }
  }
}

bool accepts(const char* address, int port) {
  ensureWinsock();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<u_short>(port));
  at.sin_addr.s_addr = inet_addr(address);
  const bool connected = connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  closesocket(s);
  return connected;
}

bool waitUntilAccepts(const char* address, int port, bool wanted, DWORD timeoutMs) {
  const DWORD until = GetTickCount() + timeoutMs;
  while (GetTickCount() < until) {
    if (accepts(address, port) == wanted) return true;
    Sleep(50);
  }
  return false;
}

PortHolder::PortHolder(int port) {
  ensureWinsock();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  socket_ = s;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<u_short>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  holding_ = bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && listen(s, 4) == 0;
}

PortHolder::~PortHolder() { closesocket(static_cast<SOCKET>(socket_)); }

}  // namespace ringdesk_test
