// Ringdesk's main window in plain Win32: the top bar with the port edit, "LOG", "최상위에 위치",
// "시작" and "중지", the log view with its popup menu, the status bar, the menus and the tray
// icon. It implements the view of the portable TfrmMain and hands every user action to the
// handler of the same name there; it decides nothing itself.
//
// The window is created hidden; only the tray icon shows. Closing it does not destroy it: only
// destroy() does, after the message loop has ended.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "bridge/main_view.h"
#include "bridge/frmMainU.h"
#include "bridge/win/tray_icon.h"

namespace bridge::win {

inline constexpr int CLIENT_WIDTH = 519;
inline constexpr int CLIENT_HEIGHT = 272;

class MainWindow final : public MainView {
 public:
  // Creates the window (hidden, centred on the screen) and its components in the order of the
  // form, then the tray icon. Raises std::runtime_error when Windows refuses.
  MainWindow(HINSTANCE instance, TfrmMain& frm);
  ~MainWindow() override;  // destroys the window if destroy() has not
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND handle() const { return hwnd_; }
  void destroy();  // the window, its components and the tray icon

  // Runs the message loop until endMessageLoop(); returns the exit code it was given.
  int runMessageLoop();

  std::string portText() override;
  void setStatusText(const std::string& text) override;
  void setStartEnabled(bool enabled) override;
  void setStopEnabled(bool enabled) override;
  bool topChecked() override;
  void setStayOnTop(bool onTop) override;
  void showError(const std::string& message) override;
  void logAppended() override;
  void clearLogView() override;
  void selectAllLog() override;
  std::string selectedLogText() override;
  void setCopyEnabled(bool enabled) override;
  void copyToClipboard(const std::string& text) override;
  std::optional<std::string> askSaveFileName(const SaveDialogOptions& options) override;
  bool showMainWindow() override;
  void minimizeMainWindow() override;
  void hideMainWindow() override;
  void minimizeApplication() override;
  void endMessageLoop() override;

 private:
  struct Fonts;
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK memoProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                   DWORD_PTR self);
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void createComponents();
  void layout(int width, int height);
  void onCommand(int id, int code);
  void showPopup(int x, int y);
  void restoreFocus();  // to the control that had it last, else the port edit
  void refreshLog();

  HINSTANCE instance_;
  TfrmMain& frm_;
  HWND hwnd_ = nullptr;
  std::unique_ptr<Fonts> fonts_;
  HWND panel_ = nullptr, label_ = nullptr, port_ = nullptr, start_ = nullptr, stop_ = nullptr;
  HWND isLog_ = nullptr, isTop_ = nullptr, statusBar_ = nullptr, memo_ = nullptr;
  HWND lastFocus_ = nullptr;  // the control that had the focus when the window was deactivated
  HMENU mainMenu_ = nullptr, popupMenu_ = nullptr;
  HICON icon_ = nullptr;
  std::unique_ptr<TrayIcon> trayIcon_;
  std::atomic<HWND> notifyTarget_{nullptr};  // where logAppended() posts; null once destroyed
  std::atomic<bool> logPending_{false};      // a refresh is already posted
  std::size_t shownLines_ = 0;               // log lines the view holds
};

}  // namespace bridge::win
