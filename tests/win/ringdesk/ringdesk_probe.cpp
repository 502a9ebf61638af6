// A Windows helper for Ringdesk's tests under Wine: it looks at the running Ringdesk's window
// from outside, reads the clipboard, holds a port, and calls the PBX service over HTTP. Each
// command prints plain lines that the test script compares; the exit code is 0 on success, 1
// when the command failed (with a line on stderr), 2 for a usage error.
//
//   ringdesk_probe window                      the main window and its components (their
//                                              place in its client area, centre on the screen)
//   ringdesk_probe tray                        the icons of Wine's notification area
//   ringdesk_probe tray-double-click           a double-click on the first of them
//   ringdesk_probe foreground                  "main" when the main window is the foreground
//                                              (the active) window, else "other"
//   ringdesk_probe memo                        the log view's whole text, as UTF-8
//   ringdesk_probe click ID                    a click on the main window's button ID, as the
//                                              mouse's (BM_CLICK)
//   ringdesk_probe clipboard                   the clipboard's Unicode text, as UTF-8
//   ringdesk_probe set-clipboard TEXT          puts TEXT on the clipboard
//   ringdesk_probe hold-port PORT SECONDS      listens on 127.0.0.1:PORT, prints "holding"
//   ringdesk_probe pbx PORT sum A B            one PBX call each; prints its result
//   ringdesk_probe pbx PORT setgroup VALUE
//   ringdesk_probe pbx PORT events
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/win/resource.h"
#include "window_text.h"
#include "com/wide.h"
#include "contract/Lib_Intf.h"
#include "remoting/message_codec.h"
#include "remoting/http_client.h"

namespace {

void out(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "ringdesk_probe: %s\n", message.c_str());
  return 1;
}

using ringdesk_test::className;
using ringdesk_test::windowText;

// The component's place in the main window's client area, its class, id, text and state.
void describe(HWND main, HWND hwnd, int depth) {
  RECT r;
  GetWindowRect(hwnd, &r);
  const int centerX = (r.left + r.right) / 2, centerY = (r.top + r.bottom) / 2;  // on the screen
  MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  std::string flags;
  if (!IsWindowEnabled(hwnd)) flags += " disabled";
  if ((style & ES_READONLY) && className(hwnd) == "Edit") flags += " readonly";
  if ((style & ES_NUMBER) && className(hwnd) == "Edit") flags += " number";
  if ((style & ES_MULTILINE) && className(hwnd) == "Edit") flags += " multiline";
  if ((style & ES_AUTOHSCROLL) && className(hwnd) == "Edit") flags += " autohscroll";
  if (style & WS_VSCROLL) flags += " vscroll";
  if (className(hwnd) == "Button" && SendMessageW(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED) {
    flags += " checked";
  }
  out(std::string(static_cast<size_t>(depth) * 2, ' ') + className(hwnd) +
      " id=" + std::to_string(GetDlgCtrlID(hwnd)) + " at=" + std::to_string(r.left) + "," +
      std::to_string(r.top) + " size=" + std::to_string(r.right - r.left) + "x" +
      std::to_string(r.bottom - r.top) + " center=" + std::to_string(centerX) + "," +
      std::to_string(centerY) + " text=\"" + windowText(hwnd) + "\"" + flags);
  // The children in the order they were created: each new one goes below its elder siblings.
  for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    describe(main, child, depth + 1);
  }
}

int window() {
  HWND main = FindWindowW(L"RingdeskMainWindow", nullptr);
  if (main == nullptr) return fail("no Ringdesk window");
  RECT client;
  GetClientRect(main, &client);
  out("title=\"" + windowText(main) + "\"");
  out("client=" + std::to_string(client.right) + "x" + std::to_string(client.bottom));
  out(std::string("visible=") + (IsWindowVisible(main) ? "1" : "0") +
      " iconic=" + (IsIconic(main) ? "1" : "0") +
      " topmost=" + ((GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_TOPMOST) ? "1" : "0"));
  for (HWND child = GetWindow(main, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    describe(main, child, 0);
  }
  return 0;
}

// The icons of the notification area: each is a window of its own in Wine's tray.
int tray() {
  HWND trayWindow = FindWindowW(nullptr, L"Wine System Tray");
  if (trayWindow == nullptr) return fail("no notification area");
  for (HWND child = GetWindow(trayWindow, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    RECT r;
    GetWindowRect(child, &r);
    if (className(child) != "__winex11_tray_icon" || !IsWindowVisible(child)) continue;
    out("icon center=" + std::to_string((r.left + r.right) / 2) + "," +
        std::to_string((r.top + r.bottom) / 2));
  }
  return 0;
}

// Wine's tray icon window passes its mouse messages on to the icon's owner, as a click on it
// does; this works whichever X display the notification area is on.
int trayDoubleClick() {
  HWND trayWindow = FindWindowW(nullptr, L"Wine System Tray");
  for (HWND child = trayWindow ? GetWindow(trayWindow, GW_CHILD) : nullptr; child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (className(child) != "__winex11_tray_icon" || !IsWindowVisible(child)) continue;
    const LPARAM at = MAKELPARAM(8, 8);
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(child, WM_LBUTTONUP, 0, at);
    PostMessageW(child, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    PostMessageW(child, WM_LBUTTONUP, 0, at);
    return 0;
  }
  return fail("no tray icon");
}

int foreground() {
  HWND main = FindWindowW(L"RingdeskMainWindow", nullptr);
  if (main == nullptr) return fail("no Ringdesk window");
  out(GetForegroundWindow() == main ? "main" : "other");
  return 0;
}

int memo() {
  HWND main = FindWindowW(L"RingdeskMainWindow", nullptr);
  HWND view = main ? GetDlgItem(main, IDC_MEMO) : nullptr;
  if (view == nullptr) return fail("no log view");
  const std::string text = windowText(view);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}

// The component `id` anywhere below `parent` (the buttons sit on the top bar's panel).
HWND componentOf(HWND parent, int id) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetDlgCtrlID(child) == id) return child;
    if (HWND found = componentOf(child, id)) return found;
  }
  return nullptr;
}

int click(int id) {
  HWND main = FindWindowW(L"RingdeskMainWindow", nullptr);
  HWND button = main ? componentOf(main, id) : nullptr;
  if (button == nullptr) return fail("no component " + std::to_string(id));
  SendMessageW(button, BM_CLICK, 0, 0);
  return 0;
}

int setClipboard(const std::string& text) {
  const std::wstring wide = com::toWide(text);
  if (!OpenClipboard(nullptr)) return fail("cannot open the clipboard");
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
  memcpy(GlobalLock(memory), wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory);
  const bool stored = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  return stored ? 0 : fail("cannot set the clipboard");
}

int clipboard() {
  if (!OpenClipboard(nullptr)) return fail("cannot open the clipboard");
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  std::string text = "<none>";
  if (data != nullptr) {
    const auto* chars = static_cast<const wchar_t*>(GlobalLock(data));
    if (chars != nullptr) text = com::toUtf8(chars);
    GlobalUnlock(data);
  }
  CloseClipboard();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}

int holdPort(int port, int seconds) {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<u_short>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(s, 4) != 0) {
    return fail("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  out("holding");
  Sleep(static_cast<DWORD>(seconds) * 1000);
  closesocket(s);
  return 0;
}

int pbx(int port, const std::vector<std::string>& args) {
  remoting::HttpClientChannel channel("http://127.0.0.1:" + std::to_string(port) + "/bin");
  remoting::BinMessage message;
  Lib::TPBX_Proxy proxy(message, channel);
  try {
    if (args.size() == 3 && args[0] == "sum") {
      out(std::to_string(proxy.Sum(std::atoi(args[1].c_str()), std::atoi(args[2].c_str()))));
    } else if (args.size() == 2 && args[0] == "setgroup") {
      proxy.SetGroup(args[1]);
      out("ok");
    } else if (args.size() == 1 && args[0] == "events") {
      auto items = proxy.Events();
      for (const auto& item : *items) {
        out("kind=" + std::to_string(item->ID()) + " call_idx=" + std::to_string(item->call_idx()) +
            " callee=" + item->callee() + " value=" + std::to_string(item->value()));
      }
    } else {
      return 2;
    }
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "window") return window();
  if (args.size() == 1 && args[0] == "clipboard") return clipboard();
  if (args.size() == 1 && args[0] == "tray") return tray();
  if (args.size() == 1 && args[0] == "tray-double-click") return trayDoubleClick();
  if (args.size() == 1 && args[0] == "foreground") return foreground();
  if (args.size() == 1 && args[0] == "memo") return memo();
  if (args.size() == 2 && args[0] == "click") return click(std::atoi(args[1].c_str()));
  if (args.size() == 2 && args[0] == "set-clipboard") return setClipboard(args[1]);
  if (args.size() == 3 && args[0] == "hold-port") {
    return holdPort(std::atoi(args[1].c_str()), std::atoi(args[2].c_str()));
  }
  if (args.size() >= 3 && args[0] == "pbx") {
    const int rc = pbx(std::atoi(args[1].c_str()), {args.begin() + 2, args.end()});
    if (rc != 2) return rc;
  }
  std::fprintf(stderr, "usage: see the head of ringdesk_probe.cpp\n");
  return 2;
}
