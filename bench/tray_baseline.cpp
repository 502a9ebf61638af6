// The empty tray program that Ringdesk's memory is measured against (bench/ringdesk-load): a
// hidden top-level window, one notification-area icon and a message loop, nothing else. Built
// like ringdesk.exe (a GUI program, -municode, the same flags and static runtime), so that the
// difference in resident memory is Ringdesk's own.
//
// Once its icon is in the notification area it prints "tray_baseline: ready" on stdout. It ends
// with exit code 0, its icon taken away, when its window gets WM_CLOSE (`wine taskkill /im
// tray_baseline.exe` without /f sends it); exit code 1 when the window or the icon cannot be
// made. Wine gives a GUI program no Ctrl-C: bench/ringdesk-load ends it with a signal when
// interrupted, and Wine then takes its window and its icon away.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"RingdeskTrayBaseline";
constexpr UINT WM_TRAY = WM_APP + 1;  // the icon's mouse events, ignored
constexpr UINT ICON_ID = 1;

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.lpszClassName = WINDOW_CLASS;
  if (RegisterClassExW(&wc) == 0) return 1;
  // Top-level and never shown: a message-only window would not hear the shell's broadcasts.
  HWND window = CreateWindowExW(0, WINDOW_CLASS, L"tray_baseline", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                nullptr, instance, nullptr);
  if (window == nullptr) return 1;

  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof(icon);
  icon.hWnd = window;
  icon.uID = ICON_ID;
  icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  icon.uCallbackMessage = WM_TRAY;
  icon.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  lstrcpynW(icon.szTip, L"tray_baseline", sizeof(icon.szTip) / sizeof(icon.szTip[0]));
  if (!Shell_NotifyIconW(NIM_ADD, &icon)) {
    DestroyWindow(window);
    return 1;
  }
  std::printf("tray_baseline: ready\n");
  std::fflush(stdout);

  MSG msg;
  BOOL got;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  Shell_NotifyIconW(NIM_DELETE, &icon);
  return got == 0 ? static_cast<int>(msg.wParam) : 1;
}
