// The benchmarks' machine-readable figures: one line per figure on stdout,
//
//   RESULT<TAB>section<TAB>measure<TAB>value<TAB>goal
//
// which bench/run collects into its table.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

namespace bench {

inline void printResult(std::string_view section, std::string_view measure, std::string_view value,
                        std::string_view goal = "") {
  std::cout << "RESULT\t" << section << '\t' << measure << '\t' << value << '\t' << goal << '\n'
            << std::flush;
}

// A value with three significant figures (no exponent) and its unit: "142 µs", "1.62×".
inline std::string figure(double value, std::string_view unit) {
  const double magnitude = std::fabs(value);
  const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : magnitude >= 1 ? 2 : 3;
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string out = text;
  if (unit.empty()) return out;
  if (unit != "×" && unit != "%") out += ' ';
  out += unit;
  return out;
}

// A count with thousands separators, as measures name queue lengths: "100,000".
inline std::string grouped(long long count) {
  std::string digits = std::to_string(count < 0 ? -count : count);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return count < 0 ? "-" + digits : digits;
}

// "1 item", "1,000 items".
inline std::string itemCount(long long count) {
  return grouped(count) + (count == 1 ? " item" : " items");
}

// Takes the quick-run option `flag` out of argv (before Google Benchmark sees the arguments);
// true when it was given.
inline bool takeFlag(int& argc, char** argv, const char* flag) {
  bool found = false;
  int kept = 0;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], flag) == 0) {
      found = true;
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  return found;
}

}  // namespace bench
