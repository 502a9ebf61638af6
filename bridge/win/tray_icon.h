// The notification-area icon: shown from construction to destruction, with a tooltip and no
// menu. Mouse events come to the owner window as `callbackMessage` (lParam: the mouse message).
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace bridge::win {

class TrayIcon {
 public:
  TrayIcon(HWND owner, UINT callbackMessage, HICON icon, const std::wstring& tip);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // The message the shell broadcasts when the task bar is made anew (explorer restarted); the
  // owner then calls show() again.
  static UINT taskbarCreatedMessage();
  void show();

 private:
  NOTIFYICONDATAW data_{};
};

}  // namespace bridge::win
