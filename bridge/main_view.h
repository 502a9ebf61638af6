// The main window as the portable TfrmMain sees it: its controls, its boxes and dialogs, and the
// window's place on the screen. The Win32 window implements it; tests use a fake.
//
// Every member is called on the window thread, except logAppended(), which any thread may call.
#pragma once

#include <optional>
#include <string>

namespace bridge {

struct SaveDialogOptions {
  std::string filter;      // "description|pattern" pairs joined by "|"
  std::string defaultExt;  // added to a name typed without an extension
};
// The save dialog starts with an empty file name and never asks before overwriting.

class MainView {
 public:
  virtual ~MainView() = default;

  virtual std::string portText() = 0;                       // the text of the port edit
  virtual void setStatusText(const std::string& text) = 0;  // the status bar's line
  virtual void setStartEnabled(bool enabled) = 0;
  virtual void setStopEnabled(bool enabled) = 0;
  virtual bool topChecked() = 0;              // the "최상위에 위치" box
  virtual void setStayOnTop(bool onTop) = 0;  // above all normal windows, or a normal window

  // The default error box: the error's text under the title "Phonelet Server".
  virtual void showError(const std::string& message) = 0;

  // The log view. It shows the bridge log's lines; logAppended() says that lines were added and
  // must return without waiting for the window.
  virtual void logAppended() = 0;
  virtual void clearLogView() = 0;
  virtual void selectAllLog() = 0;
  virtual std::string selectedLogText() = 0;      // empty when nothing is selected
  virtual void setCopyEnabled(bool enabled) = 0;  // "복사" in the log's popup menu

  // Replaces the clipboard's contents with `text` as Unicode text; raises on failure.
  virtual void copyToClipboard(const std::string& text) = 0;

  // Shows the save dialog; the chosen file's name, or nothing when the user cancelled.
  virtual std::optional<std::string> askSaveFileName(const SaveDialogOptions& options) = 0;

  // Shows the window, restored, and makes it the active one. True when the application was not
  // the active one before, so that its activation follows, inside the call or after it.
  virtual bool showMainWindow() = 0;
  virtual void minimizeMainWindow() = 0;  // the window's state becomes minimised
  virtual void hideMainWindow() = 0;
  virtual void minimizeApplication() = 0;  // the application's minimise event follows
  virtual void endMessageLoop() = 0;
};

}  // namespace bridge
