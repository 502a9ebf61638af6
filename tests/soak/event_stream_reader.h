// A client's reading of a Server-Sent Events stream, as EventSource reads it: bytes come in any
// pieces, and an event counts only once its blank line has come (a connection that ends inside
// an event loses that event). Comment lines (": keepalive") are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace soak {

struct StreamEvent {
  std::optional<std::uint64_t> id;   // its "id:" line, when it has one that is a number
  bool badId = false;                // an "id:" line that is not a number
  std::string type = "message";      // its "event:" line
  std::string data;                  // its "data:" lines, joined by "\n"
  std::vector<std::string> unknown;  // lines of any other field
};

class EventStreamReader {
 public:
  // Appends `bytes` and returns the events they complete, in order.
  std::vector<StreamEvent> feed(std::string_view bytes);
  std::size_t unfinished() const { return buffer_.size(); }  // bytes of an event not yet whole

 private:
  std::string buffer_;
};

}  // namespace soak
