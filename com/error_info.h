// The thread's COM error information (IErrorInfo), as a failing COM method leaves it for its
// caller and as a caller reads it back.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace com {

// Leaves error information with `source` and `description` (UTF-8) for interface `iid` on the
// calling thread, and answers `hr` so a method can `return setErrorInfo(...)`.
HRESULT setErrorInfo(HRESULT hr, REFIID iid, std::string_view source, std::string_view description);

struct ErrorInfoText {
  std::string source;
  std::string description;
  bool present = false;  // false when the thread held no error information
};

// Takes the thread's error information (which clears it).
ErrorInfoText takeErrorInfo();

}  // namespace com
