// A failure with the HRESULT that a COM method should answer for it.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

namespace com {

class ComError : public std::runtime_error {
 public:
  ComError(HRESULT hr, const std::string& message) : std::runtime_error(message), hr_(hr) {}
  HRESULT hr() const noexcept { return hr_; }

 private:
  HRESULT hr_;
};

// The system's text for `hr` in UTF-8 without the trailing line break, or
// "OLE error 0x8000FFFF" style text when the system has none.
std::string hresultText(HRESULT hr);

}  // namespace com
