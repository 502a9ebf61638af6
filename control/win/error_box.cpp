#include "control/win/error_box.h"

#include "com/wide.h"

namespace control::win {

void ErrorBox::showError(const std::string& message) {
  const std::wstring text = com::toWide(message);
  MessageBoxW(owner_ ? owner_() : nullptr, text.c_str(), ERROR_BOX_CAPTION, MB_OK | MB_ICONERROR);
}

}  // namespace control::win
