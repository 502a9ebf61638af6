// BSTR values: an owning wrapper and conversions from and to UTF-8.
//
// A null BSTR is the empty string, as COM defines it.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <string_view>
#include <utility>

namespace com {

class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::string_view utf8);
  explicit Bstr(std::wstring_view wide);
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& other) noexcept : b_(std::exchange(other.b_, nullptr)) {}
  Bstr& operator=(Bstr&& other) noexcept;
  ~Bstr() { SysFreeString(b_); }

  BSTR get() const { return b_; }
  BSTR detach() { return std::exchange(b_, nullptr); }  // the caller frees it
  BSTR* put();  // for out parameters: frees what is held first

 private:
  BSTR b_ = nullptr;
};

// Every character of the BSTR, also past an embedded null. Named apart from toUtf8 on purpose: a
// BSTR is a plain wchar_t*, so an overload would also catch strings that have no length prefix.
std::string bstrToUtf8(BSTR value);

// Answers a [out, retval] BSTR: E_POINTER for a null out pointer, E_OUTOFMEMORY when the string
// cannot be made, else S_OK.
HRESULT returnBstr(std::string_view utf8, BSTR* out);

}  // namespace com
