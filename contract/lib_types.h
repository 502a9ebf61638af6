// The Lib library's value types as the program holds them, how each is passed, and the types of
// TItem's fields by name, for the tables that name fields (the events).
#pragma once

#include <cstdint>
#include <string>

#include "contract/lib_structures.h"
#include "contract/pp_each.h"

namespace Lib {

using Integer = std::int32_t;
using AnsiString = std::string;  // UTF-8 inside the program
using DateTime = double;         // OLE date, local time
using Boolean = bool;

// How a value of each library type is passed: scalars by value, texts by reference, arrays
// returned as owned lists (nullptr for an array the peer sent as nil; see Lib_Intf).
template <class T>
struct Passing {
  using In = T;
  using Out = T;
};
template <>
struct Passing<AnsiString> {
  using In = const AnsiString&;
  using Out = AnsiString;
};
template <class T>
using In = typename Passing<T>::In;
template <class T>
using Out = typename Passing<T>::Out;

// TItem's fields as plain members, for their types alone.
struct TItemFieldTypes {
#define LIB_FIELD_TYPE_MEMBER(type, name) type name;
  LIB_TITEM_FIELDS(LIB_FIELD_TYPE_MEMBER)
};

}  // namespace Lib

// The type of a TItem field, by its name; an event's parameters take the types of the fields
// they are carried in: `In<Integer> call_idx`, `In<AnsiString> caller`.
#define LIB_FIELD_TYPE(field) decltype(::Lib::TItemFieldTypes::field)
#define LIB_EVENT_PARAMETER(field) ::Lib::In<LIB_FIELD_TYPE(field)> field
// The parameter list of a function that takes an event's fields: LIB_EVENT_PARAMETERS(fields...).
#define LIB_EVENT_PARAMETERS(...) RD_PP_LIST_NAMES(LIB_EVENT_PARAMETER, __VA_ARGS__)
