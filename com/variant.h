// VARIANT values: an owning wrapper with the three kinds the system passes to page scripts and
// reads back from COM servers (32-bit integer, string, OLE Boolean).
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace com {

class Variant {
 public:
  Variant() { VariantInit(&v_); }                // VT_EMPTY
  static Variant integer(std::int32_t value);    // VT_I4
  static Variant string(std::string_view utf8);  // VT_BSTR
  static Variant boolean(bool value);            // VT_BOOL, VARIANT_TRUE (-1) or VARIANT_FALSE (0)

  Variant(const Variant& other);
  Variant& operator=(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(Variant&& other) noexcept;
  ~Variant() { VariantClear(&v_); }

  const VARIANT& get() const { return v_; }
  VARIANT* put();  // for out parameters: clears what is held first

 private:
  VARIANT v_;
};

// The value as the type asked for, coerced by the system's rules (VariantChangeType, user
// locale); nullopt when it cannot be coerced.
std::optional<std::int32_t> toInteger(const VARIANT& value);
std::optional<std::string> toString(const VARIANT& value);  // UTF-8
std::optional<bool> toBoolean(const VARIANT& value);

}  // namespace com
