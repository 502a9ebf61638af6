// libFuzzer target: arbitrary bytes as a request's header, as the server's gate sees it. The
// first line is "METHOD TARGET", every further line "Name: value" (a line without ":" is a name
// with an empty value). The admission of a request, both roads' gates, the Host, path and origin
// parsers and the reply composers must answer every input without a crash, a sanitizer report or
// an exception.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "remoting/browser_gate.h"
#include "remoting/request_admission.h"
#include "remoting/request_gate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  remoting::RequestHead head;
  std::size_t start = 0;
  bool first = true;
  while (start <= bytes.size()) {
    auto end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      const auto space = line.find(' ');
      head.method = std::string(line.substr(0, space));
      if (space != std::string_view::npos) head.target = std::string(line.substr(space + 1));
      first = false;
    } else {
      const auto colon = line.find(':');
      head.fields.emplace_back(
          std::string(line.substr(0, colon)),
          colon == std::string_view::npos ? std::string() : std::string(line.substr(colon + 1)));
      if (colon != std::string_view::npos) remoting::isLoopbackHost(line.substr(colon + 1));
    }
    start = end + 1;
  }
  if (size % 2) head.contentLength = size * 1000003ull;
  const int status = remoting::gateRequest(head, remoting::HttpServerLimits{});
  remoting::isMessageContentType(head);
  remoting::matchesDispatcherPath(head.target, "Bin");
  remoting::composeReply(status == 0 ? 200 : status, bytes);

  static const remoting::AllowedOrigins allowed("https://crm.example.com;http://[::1]:8080");
  const auto path = remoting::browserPathOf(head.target);
  const auto admission = remoting::admitBrowserRequest(
      head, path.value_or(remoting::BrowserPath::Events), allowed, remoting::HttpServerLimits{});
  remoting::resumePoint(head);
  if (admission.status == 204) {
    remoting::composePreflightReply(admission, path.value_or(remoting::BrowserPath::Json));
  }
  remoting::composeBrowserReply(admission.status == 0 ? 200 : admission.status, "text/plain",
                                remoting::corsHeaderLines(admission), bytes);

  remoting::ServedRoads roads{"Bin"};  // the binary road alone, then the browser road beside it
  remoting::admitRequest(head, roads, remoting::HttpServerLimits{});
  roads.allowed = &allowed;
  roads.json = roads.events = size % 3 != 0;
  remoting::admitRequest(head, roads, remoting::HttpServerLimits{});
  return 0;
}
