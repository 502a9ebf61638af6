// The control's 300 ms poll timer: a window timer on a message-only window of the control's
// own, so it ticks whether or not a container has given the control a window, as long as the
// page's thread runs its message loop.
#pragma once

#include <windows.h>

#include <functional>

#include "control/call_host.h"

namespace control::win {

inline constexpr UINT POLL_INTERVAL_MS = 300;

class PollTimer final : public control::HostTimer {
 public:
  // Makes the window on the calling thread (the page's); `onTick` runs on each tick while the
  // timer is enabled. Raises std::runtime_error when the window cannot be made.
  PollTimer(HINSTANCE instance, std::function<void()> onTick);
  ~PollTimer() override;
  PollTimer(const PollTimer&) = delete;
  PollTimer& operator=(const PollTimer&) = delete;

  void enable() override;
  void disable() override;
  bool enabled() const override { return enabled_; }

  HWND window() const { return window_; }

  static bool registerClass(HINSTANCE instance);  // once, when the DLL is loaded
  static void unregisterClass(HINSTANCE instance);

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND window_ = nullptr;
  std::function<void()> onTick_;
  bool enabled_ = false;
};

}  // namespace control::win
