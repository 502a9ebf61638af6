#include "com/variant.h"

#include <new>
#include <utility>

#include "com/bstr.h"

namespace com {

Variant Variant::integer(std::int32_t value) {
  Variant result;
  V_VT(&result.v_) = VT_I4;
  V_I4(&result.v_) = value;
  return result;
}

Variant Variant::string(std::string_view utf8) {
  Variant result;
  V_BSTR(&result.v_) = Bstr(utf8).detach();
  V_VT(&result.v_) = VT_BSTR;
  return result;
}

Variant Variant::boolean(bool value) {
  Variant result;
  V_VT(&result.v_) = VT_BOOL;
  V_BOOL(&result.v_) = value ? VARIANT_TRUE : VARIANT_FALSE;
  return result;
}

Variant::Variant(const Variant& other) {
  VariantInit(&v_);
  if (FAILED(VariantCopy(&v_, const_cast<VARIANT*>(&other.v_)))) throw std::bad_alloc();
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Variant::Variant(Variant&& other) noexcept {
  v_ = other.v_;  // a bitwise move is how VARIANTs are handed over
  VariantInit(&other.v_);
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    VariantClear(&v_);
    v_ = other.v_;
    VariantInit(&other.v_);
  }
  return *this;
}

VARIANT* Variant::put() {
  VariantClear(&v_);
  return &v_;
}

namespace {

std::optional<Variant> coerced(const VARIANT& value, VARTYPE type) {
  Variant result;
  if (FAILED(VariantChangeTypeEx(result.put(), const_cast<VARIANT*>(&value), LOCALE_USER_DEFAULT, 0,
                                 type)))
    return std::nullopt;
  return result;
}

}  // namespace

std::optional<std::int32_t> toInteger(const VARIANT& value) {
  auto v = coerced(value, VT_I4);
  if (!v) return std::nullopt;
  return V_I4(&v->get());
}

std::optional<std::string> toString(const VARIANT& value) {
  auto v = coerced(value, VT_BSTR);
  if (!v) return std::nullopt;
  return bstrToUtf8(V_BSTR(&v->get()));
}

std::optional<bool> toBoolean(const VARIANT& value) {
  auto v = coerced(value, VT_BOOL);
  if (!v) return std::nullopt;
  return V_BOOL(&v->get()) != VARIANT_FALSE;
}

}  // namespace com
