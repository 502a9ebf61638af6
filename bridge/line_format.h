// Log lines made from a pattern with printf-style places: each "%d" or "%s" takes the next
// argument in order. Arguments are inserted as they are; a "%" inside an argument is never
// read as a place.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace bridge {

class LineArg {
 public:
  LineArg(std::string_view text) : text_(text) {}
  LineArg(const std::string& text) : text_(text) {}
  LineArg(const char* text) : text_(text) {}
  LineArg(std::int32_t value) : owned_(std::to_string(value)), text_(owned_) {}
  LineArg(const LineArg&) = delete;
  std::string_view text() const { return text_; }

 private:
  std::string owned_;
  std::string_view text_;
};
// One argument: a text, or an integer written in decimal.

std::string formatLine(std::string_view pattern, std::initializer_list<LineArg> args);
// A place without an argument left becomes empty; arguments without a place are dropped.

}  // namespace bridge
