#include "event_stream_reader.h"

#include <charconv>
#include <system_error>

namespace soak {

namespace {

// The event of one block of lines, or nothing for a block of comments alone.
std::optional<StreamEvent> parseEvent(std::string_view text) {
  StreamEvent event;
  bool hasData = false;
  bool hasField = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == ':') continue;
    hasField = true;
    const std::size_t colon = line.find(':');
    const std::string_view field = line.substr(0, colon);
    std::string_view value =
        colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (field == "id") {
      std::uint64_t number = 0;
      const auto [at, error] = std::from_chars(value.data(), value.data() + value.size(), number);
      if (error == std::errc() && at == value.data() + value.size() && !value.empty()) {
        event.id = number;
      } else {
        event.badId = true;
      }
    } else if (field == "event") {
      event.type = std::string(value);
    } else if (field == "data") {
      if (hasData) event.data += '\n';
      event.data.append(value);
      hasData = true;
    } else {
      event.unknown.emplace_back(line);
    }
  }
  if (!hasField) return std::nullopt;
  return event;
}

}  // namespace

std::vector<StreamEvent> EventStreamReader::feed(std::string_view bytes) {
  std::vector<StreamEvent> events;
  buffer_.append(bytes);
  std::size_t start = 0;
  for (std::size_t end; (end = buffer_.find("\n\n", start)) != std::string::npos; start = end + 2) {
    auto event = parseEvent(std::string_view(buffer_.data() + start, end - start));
    if (event) events.push_back(std::move(*event));
  }
  buffer_.erase(0, start);
  return events;
}

}  // namespace soak
