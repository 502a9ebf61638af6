#include "control/win/control_window.h"

#include <utility>

namespace control::win {

namespace {

constexpr wchar_t CLASS_NAME[] = L"PhoneletCallWindow";
constexpr int FONT_HEIGHT = -11;  // Tahoma 8 point at 96 dpi

// What a child window gets when its top-level window moves to a monitor of another resolution
// (Windows 10 1703 on; the headers of this build target an older Windows).
constexpr UINT DPI_CHANGED_BEFORE_PARENT = 0x02E2;
constexpr UINT DPI_CHANGED_AFTER_PARENT = 0x02E3;

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);

GetDpiForWindowFunction getDpiForWindow() {
  static const auto function = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  return function;
}

int systemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

}  // namespace

bool ControlWindow::registerClass(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = CLASS_NAME;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void ControlWindow::unregisterClass(HINSTANCE instance) { UnregisterClassW(CLASS_NAME, instance); }

bool ControlWindow::create(HWND parent, const RECT& position, bool visible, bool enabled) {
  if (window_) return true;
  DWORD style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  if (visible) style |= WS_VISIBLE;
  if (!enabled) style |= WS_DISABLED;
  window_ = CreateWindowExW(0, CLASS_NAME, L"CALL", style, position.left, position.top,
                            position.right - position.left, position.bottom - position.top, parent,
                            nullptr, instance_, this);
  if (!window_) return false;
  dpi_ = currentDpi();
  RECT client;
  GetClientRect(window_, &client);
  memo_ = CreateWindowExW(0, L"EDIT", L"",
                          WS_CHILD | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0, 0,
                          client.right, client.bottom, window_, nullptr, instance_, nullptr);
  font_ = CreateFontW(FONT_HEIGHT, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                      DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
  if (memo_ && font_) SendMessageW(memo_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  return true;
}

void ControlWindow::destroy() {
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);  // and the edit with it
  }
  window_ = nullptr;
  memo_ = nullptr;
  if (font_) DeleteObject(font_);
  font_ = nullptr;
}

LRESULT CALLBACK ControlWindow::windowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<ControlWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && self->window_ == window) return self->handle(message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT ControlWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: return 1;  // WM_PAINT fills the whole client area
    case WM_PAINT: paint(); return 0;
    case WM_SIZE:
      if (memo_) MoveWindow(memo_, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_MOUSEACTIVATE:
      if (handlers_.activate) handlers_.activate();
      return MA_ACTIVATE;
    case WM_SETFOCUS:
      if (handlers_.activate) handlers_.activate();
      return 0;
    case DPI_CHANGED_BEFORE_PARENT:
      if (handlers_.beforeDpiChange) handlers_.beforeDpiChange(dpi_, currentDpi());
      return 0;
    case DPI_CHANGED_AFTER_PARENT: {
      const int oldDpi = std::exchange(dpi_, currentDpi());
      if (handlers_.afterDpiChange) handlers_.afterDpiChange(oldDpi, dpi_);
      return 0;
    }
    case WM_NCDESTROY: {
      // A container that destroys its window without deactivating the control first.
      HWND gone = window_;
      window_ = nullptr;
      memo_ = nullptr;
      if (handlers_.lost) handlers_.lost();
      return DefWindowProcW(gone, message, wParam, lParam);
    }
    default: return DefWindowProcW(window_, message, wParam, lParam);
  }
}

int ControlWindow::currentDpi() const {
  if (const auto forWindow = getDpiForWindow()) {
    if (const UINT dpi = forWindow(window_)) return static_cast<int>(dpi);
  }
  return systemDpi();
}

void ControlWindow::paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window_, &ps);
  if (dc) {
    RECT client;
    GetClientRect(window_, &client);
    HBRUSH brush = CreateSolidBrush(handlers_.background ? handlers_.background()
                                                         : GetSysColor(COLOR_BTNFACE));
    FillRect(dc, &client, brush);
    DeleteObject(brush);
  }
  EndPaint(window_, &ps);
  if (handlers_.painted) handlers_.painted();
}

}  // namespace control::win
