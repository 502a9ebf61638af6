#include "control/win/debug_memo.h"

#include "com/wide.h"

namespace control::win {

void DebugMemo::show() {
  visible_ = true;
  if (edit_) ShowWindow(edit_, SW_SHOWNA);
}

void DebugMemo::hide() {
  visible_ = false;
  if (edit_) ShowWindow(edit_, SW_HIDE);
}

void DebugMemo::clear() {
  text_.clear();
  if (edit_) SetWindowTextW(edit_, L"");
}

void DebugMemo::append(const std::string& line) {
  std::wstring added = text_.empty() ? std::wstring() : std::wstring(L"\r\n");
  added += com::toWide(line);
  text_ += added;
  if (edit_) {
    const LRESULT end = GetWindowTextLengthW(edit_);
    SendMessageW(edit_, EM_SETSEL, end, end);
    SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
  }
}

void DebugMemo::attach(HWND edit) {
  edit_ = edit;
  SendMessageW(edit_, EM_SETLIMITTEXT, 0, 0);  // no 30000-character cap on the log
  SetWindowTextW(edit_, text_.c_str());
  ShowWindow(edit_, visible_ ? SW_SHOWNA : SW_HIDE);
}

}  // namespace control::win
