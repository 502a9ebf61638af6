// Where a benchmark runs, as the table's sections name it: "native", "Wine i686", "Windows x86_64".
#pragma once

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace bench {

inline std::string platform() {
#ifdef _WIN32
  const char* bits = sizeof(void*) == 4 ? "i686" : "x86_64";
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const bool wine = ntdll && GetProcAddress(ntdll, "wine_get_version");
  return std::string(wine ? "Wine " : "Windows ") + bits;
#else
  return "native";
#endif
}

}  // namespace bench
