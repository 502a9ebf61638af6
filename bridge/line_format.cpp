#include "bridge/line_format.h"

namespace bridge {

std::string formatLine(std::string_view pattern, std::initializer_list<LineArg> args) {
  std::string out;
  out.reserve(pattern.size() + 16 * args.size());
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 'd' || pattern[i + 1] == 's')) {
      if (next != args.end()) {
        out += next->text();
        ++next;
      }
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace bridge
