// Where Ringdesk is on the screen, so that the demo can use it with the mouse as a person does
// (xdotool): one line each, in screen coordinates.
//
//   tray X Y                       the centre of the first icon in Wine's notification area
//   window X Y W H visible=V iconic=I   Ringdesk's main window
//   log X Y checked=C              the centre of its "LOG" box
//
// A line is left out when its object is not there. Exit code 0 when the main window was found.
#include <windows.h>

#include <cstdio>
#include <string>

#include "bridge/win/resource.h"

namespace {

std::string centreOf(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  return std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
}

bool hasClass(HWND window, const wchar_t* name) {
  wchar_t found[64] = {};
  GetClassNameW(window, found, 64);
  return lstrcmpW(found, name) == 0;
}

}  // namespace

int main() {
  if (HWND tray = FindWindowW(nullptr, L"Wine System Tray")) {
    for (HWND icon = GetWindow(tray, GW_CHILD); icon; icon = GetWindow(icon, GW_HWNDNEXT)) {
      if (hasClass(icon, L"__winex11_tray_icon") && IsWindowVisible(icon)) {
        std::printf("tray %s\n", centreOf(icon).c_str());
        break;
      }
    }
  }
  HWND main = FindWindowW(L"RingdeskMainWindow", nullptr);
  if (main == nullptr) return 1;
  RECT r;
  GetWindowRect(main, &r);
  std::printf("window %ld %ld %ld %ld visible=%d iconic=%d\n", r.left, r.top, r.right - r.left,
              r.bottom - r.top, IsWindowVisible(main) ? 1 : 0, IsIconic(main) ? 1 : 0);
  if (HWND box = GetDlgItem(GetDlgItem(main, IDC_PANEL), IDC_ISLOG)) {
    DWORD_PTR state = 0;
    SendMessageTimeoutW(box, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
    std::printf("log %s checked=%d\n", centreOf(box).c_str(), state == BST_CHECKED ? 1 : 0);
  }
  return 0;
}
