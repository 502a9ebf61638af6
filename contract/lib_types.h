// The Lib library's value types as the program holds them, and how each is passed.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace Lib
