// The debug log view: the lines and the visibility that the control keeps, mirrored into a
// read-only multi-line edit while the control has a window.
#pragma once

#include <windows.h>

#include <string>

#include "control/call_host.h"

namespace control::win {

class DebugMemo final : public control::HostMemo {
 public:
  bool visible() const override { return visible_; }
  void show() override;
  void hide() override;
  void clear() override;
  void append(const std::string& line) override;

  // The edit that shows the lines while the control is in place; it receives what was logged
  // so far. detach() before the edit is destroyed.
  void attach(HWND edit);
  void detach() { edit_ = nullptr; }

 private:
  std::wstring text_;  // the lines, separated by CR LF
  bool visible_ = false;
  HWND edit_ = nullptr;
};

}  // namespace control::win
