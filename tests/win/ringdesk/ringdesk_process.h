// ringdesk.exe as a test drives it from outside: started as a process of its own, its windows
// and boxes found and read, its buttons pressed and its menu commands sent, its end awaited.
#pragma once

#include <windows.h>

#include "window_text.h"

#include <optional>
#include <string>
#include <vector>

namespace ringdesk_test {

inline constexpr DWORD GUARD_MS = 30000;  // how long anything may take; only a fault hits it
inline constexpr int RINGDESK_PORT = 8043;

class RingdeskProcess {
 public:
  RingdeskProcess();   // starts ringdesk.exe; check started()
  ~RingdeskProcess();  // ends it through "종료" if it still runs, else kills it
  RingdeskProcess(const RingdeskProcess&) = delete;
  RingdeskProcess& operator=(const RingdeskProcess&) = delete;

  bool started() const { return process_ != nullptr; }
  DWORD pid() const { return pid_; }
  HWND mainWindow() const;  // the main window of this process, or nullptr
  bool waitForMainWindow();

  void command(int id);       // a menu command, as the menu sends it
  void click(int controlId);  // a push of one of the window's buttons or check boxes
  bool enabled(int controlId) const;
  std::string text(int controlId) const;
  void setText(int controlId, const std::string& text);

  // Waits for the process to end; its exit code, or nothing when it did not end in time.
  std::optional<DWORD> waitForExit(DWORD timeoutMs = GUARD_MS);
  bool running() const;

 private:
  HWND control(int id) const;
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

// A message box (class #32770) of process `pid` with this caption, or nullptr.
HWND findBox(DWORD pid, const std::wstring& caption);
HWND waitForBox(DWORD pid, const std::wstring& caption, DWORD timeoutMs = GUARD_MS);

struct BoxContent {
  std::string text;                  // the message
  std::vector<std::string> buttons;  // captions of its push buttons
  bool hasIcon = false;              // an icon beside the text
  HWND owner = nullptr;
};
BoxContent readBox(HWND box);
void pressFirstButton(HWND box);

// Whether a connection to address:port is accepted now.
bool accepts(const char* address, int port);
bool waitUntilAccepts(const char* address, int port, bool wanted, DWORD timeoutMs = GUARD_MS);

// A listening socket on 127.0.0.1:port, held until destruction (another program on the port).
class PortHolder {
 public:
  explicit PortHolder(int port);
  ~PortHolder();
  bool holding() const { return holding_; }

 private:
  UINT_PTR socket_;
  bool holding_ = false;
};

// The icons in Wine's notification area ("Wine System Tray"): one window each.
int trayIconCount();

}  // namespace ringdesk_test
