// The control's window while a container has it in place: a child of the container's window
// that paints the form's colour and holds the debug log's edit, which fills it.
#pragma once

#include <windows.h>

#include <functional>

namespace control::win {

class ControlWindow {
 public:
  struct Handlers {
    std::function<COLORREF()> background;  // the colour to paint
    std::function<void()> painted;         // after each WM_PAINT
    std::function<void()> activate;        // the user clicked or focused the control
    std::function<void()> lost;            // destroyed with its parent, not by destroy()
    // The window's resolution changes with its top-level window's monitor: before the change
    // takes effect and after it, with the resolution the window had and the one it gets.
    std::function<void(int oldDpi, int newDpi)> beforeDpiChange;
    std::function<void(int oldDpi, int newDpi)> afterDpiChange;
  };

  ControlWindow(HINSTANCE instance, Handlers handlers)
      : instance_(instance), handlers_(std::move(handlers)) {}
  ~ControlWindow() { destroy(); }
  ControlWindow(const ControlWindow&) = delete;
  ControlWindow& operator=(const ControlWindow&) = delete;

  bool create(HWND parent, const RECT& position, bool visible, bool enabled);
  void destroy();
  HWND window() const { return window_; }
  HWND memo() const { return memo_; }  // the edit, hidden until the log is shown

  static bool registerClass(HINSTANCE instance);  // once, when the DLL is loaded
  static void unregisterClass(HINSTANCE instance);

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void paint();
  int currentDpi() const;  // GetDpiForWindow where the system has it, else the system's

  HINSTANCE instance_;
  Handlers handlers_;
  HWND window_ = nullptr;
  HWND memo_ = nullptr;
  HFONT font_ = nullptr;
  int dpi_ = 0;  // the resolution last told to the page (or the one at creation)
};

}  // namespace control::win
