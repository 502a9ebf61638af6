// The message box that shows a failure that ended a poll pass.
#pragma once

#include <windows.h>

#include <functional>

#include "control/call_host.h"

namespace control::win {

inline constexpr wchar_t ERROR_BOX_CAPTION[] = L"CALL";  // the form's caption

class ErrorBox final : public control::HostErrorBox {
 public:
  // `owner` answers the window the box belongs to (the control's, or none).
  explicit ErrorBox(std::function<HWND()> owner) : owner_(std::move(owner)) {}
  void showError(const std::string& message) override;

 private:
  std::function<HWND()> owner_;
};

}  // namespace control::win
