#include "control/win/poll_timer.h"

#include <stdexcept>

namespace control::win {

namespace {

constexpr wchar_t CLASS_NAME[] = L"PhoneletPollTimer";
constexpr UINT_PTR TIMER_ID = 1;

}  // namespace

bool PollTimer::registerClass(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.lpszClassName = CLASS_NAME;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void PollTimer::unregisterClass(HINSTANCE instance) { UnregisterClassW(CLASS_NAME, instance); }

PollTimer::PollTimer(HINSTANCE instance, std::function<void()> onTick)
    : onTick_(std::move(onTick)) {
  window_ =
      CreateWindowExW(0, CLASS_NAME, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (!window_) throw std::runtime_error("the poll timer's window cannot be made");
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

PollTimer::~PollTimer() {
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  KillTimer(window_, TIMER_ID);
  DestroyWindow(window_);
}

void PollTimer::enable() {
  if (SetTimer(window_, TIMER_ID, POLL_INTERVAL_MS, nullptr) != 0) enabled_ = true;
}

void PollTimer::disable() {
  KillTimer(window_, TIMER_ID);
  enabled_ = false;
}

LRESULT CALLBACK PollTimer::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == TIMER_ID) {
    auto* self = reinterpret_cast<PollTimer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && self->enabled_ && self->onTick_) self->onTick_();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace control::win
