#include "com/bstr.h"

#include <limits>
#include <new>
#include <stdexcept>

#include "com/wide.h"

namespace com {

namespace {

BSTR allocate(std::wstring_view wide) {
  if (wide.size() > std::numeric_limits<UINT>::max() / 2) throw std::bad_alloc();
  BSTR b = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (!b) throw std::bad_alloc();
  return b;
}

}  // namespace

Bstr::Bstr(std::string_view utf8) : b_(allocate(toWide(utf8))) {}

Bstr::Bstr(std::wstring_view wide) : b_(allocate(wide)) {}

Bstr& Bstr::operator=(Bstr&& other) noexcept {
  if (this != &other) {
    SysFreeString(b_);
    b_ = std::exchange(other.b_, nullptr);
  }
  return *this;
}

BSTR* Bstr::put() {
  SysFreeString(std::exchange(b_, nullptr));
  return &b_;
}

std::string bstrToUtf8(BSTR value) {
  if (!value) return {};
  return toUtf8(std::wstring_view(value, SysStringLen(value)));
}

HRESULT returnBstr(std::string_view utf8, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    *out = Bstr(utf8).detach();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace com
