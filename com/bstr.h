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
  explicit Bstr(wchar_t* text) = delete;  // a BSTR would be read up to its first null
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

// Every character of the BSTR by its own length, also past an embedded null; a null BSTR is the
// empty string. Named apart from toUtf8 on purpose: a BSTR is a plain wchar_t*, so an overload
// would also catch strings that have no length prefix.
std::string bstrToUtf8(BSTR value);

// Answers a [out, retval] BSTR: E_POINTER for a null out pointer, E_OUTOFMEMORY when the string
// cannot be made, else S_OK.
HRESULT returnBstr(std::string_view utf8, BSTR* out);

}  // namespace com
