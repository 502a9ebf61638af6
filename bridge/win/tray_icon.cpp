#include "bridge/win/tray_icon.h"

#include <cwchar>

namespace bridge::win {

TrayIcon::TrayIcon(HWND owner, UINT callbackMessage, HICON icon, const std::wstring& tip) {
  data_.cbSize = sizeof(data_);
  data_.hWnd = owner;
  data_.uID = 1;
  data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data_.uCallbackMessage = callbackMessage;
  data_.hIcon = icon;
  wcsncpy(data_.szTip, tip.c_str(), sizeof(data_.szTip) / sizeof(data_.szTip[0]) - 1);
  show();
}

TrayIcon::~TrayIcon() { Shell_NotifyIconW(NIM_DELETE, &data_); }

UINT TrayIcon::taskbarCreatedMessage() {
  return RegisterWindowMessageW(L"TaskbarCreated");  // the same number every time
}

void TrayIcon::show() {
  // After a restart of the shell the old icon is gone; adding may then fail once, modifying not.
  if (!Shell_NotifyIconW(NIM_ADD, &data_)) Shell_NotifyIconW(NIM_MODIFY, &data_);
}

}  // namespace bridge::win
