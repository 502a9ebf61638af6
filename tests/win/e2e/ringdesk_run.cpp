#include "ringdesk_run.h"

#include <winsock2.h>

#include <vector>

#include "bridge/win/resource.h"
#include "demo/win/agent_page.h"

namespace e2e {

namespace {

struct FindMain {
  DWORD pid;
  HWND found = nullptr;
};

BOOL CALLBACK findMain(HWND window, LPARAM param) {
  auto* f = reinterpret_cast<FindMain*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (pid == f->pid && lstrcmpW(name, L"RingdeskMainWindow") == 0) {
    f->found = window;
    return FALSE;
  }
  return TRUE;
}

struct Winsock {
  Winsock() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
  }
  ~Winsock() { WSACleanup(); }
};

sockaddr_in loopback(int port) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<u_short>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return at;
}

}  // namespace

RingdeskRun::RingdeskRun(const std::wstring& exe, const std::wstring& desktop) {
  std::wstring line = L"\"" + exe + L"\"";
  std::vector<wchar_t> desktopName(desktop.begin(), desktop.end());
  desktopName.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!desktop.empty()) startup.lpDesktop = desktopName.data();
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process)) {
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    pid_ = process.dwProcessId;
  }
}

RingdeskRun::~RingdeskRun() {
  if (process_ == nullptr) return;
  if (running() && !exitThroughMenu()) kill();
  CloseHandle(process_);
}

bool RingdeskRun::running() const {
  return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

HWND RingdeskRun::mainWindow() const {
  FindMain f{pid_};
  EnumWindows(findMain, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

bool RingdeskRun::waitUntilServing(int port) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < demo::win::GUARD_MS) {
    if (!running()) return false;
    if (accepts(port)) return true;
    Sleep(50);
  }
  return false;
}

std::optional<DWORD> RingdeskRun::exitThroughMenu() {
  HWND main = mainWindow();
  if (main == nullptr || !PostMessageW(main, WM_COMMAND, MAKEWPARAM(IDM_EXIT, 0), 0)) {
    return std::nullopt;
  }
  if (WaitForSingleObject(process_, demo::win::GUARD_MS) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return code;
}

bool RingdeskRun::kill() {
  if (!running()) return true;
  TerminateProcess(process_, 9);
  return WaitForSingleObject(process_, demo::win::GUARD_MS) == WAIT_OBJECT_0;
}

bool accepts(int port) {
  Winsock winsock;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in at = loopback(port);
  const bool connected = connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  closesocket(s);
  return connected;
}

PortWatch::PortWatch(int port) {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  socket_ = s;
  // The connections Ringdesk closed may still wait out their time on this port.
  const BOOL reuse = TRUE;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
  sockaddr_in at = loopback(port);
  listening_ = bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && listen(s, 16) == 0;
  if (!listening_) return;
  thread_ = std::thread([this, s] {
    while (!stop_) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(s, &readable);
      timeval wait{0, 20000};
      if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
      SOCKET c = accept(s, nullptr, nullptr);
      if (c == INVALID_SOCKET) continue;
      ++count_;
      closesocket(c);
    }
  });
}

PortWatch::~PortWatch() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  closesocket(static_cast<SOCKET>(socket_));
  WSACleanup();
}

}  // namespace e2e
