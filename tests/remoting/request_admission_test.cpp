// The one admission of a request on the exact header a client, a page or another site sends:
// which road and path it goes to, and the status of a refusal, before any body is read.
#include "remoting/request_admission.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace remoting {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

const AllowedOrigins LISTED("https://crm.example.com");
const std::pair<std::string, std::string> HOST{"Host", "127.0.0.1:8043"};
const std::pair<std::string, std::string> LOCAL{"X-Ringdesk-Client", "local"};
const std::pair<std::string, std::string> LISTED_ORIGIN{"Origin", "https://crm.example.com"};

enum class Road { BinaryAlone, BrowserBeside, BrowserWithoutJson };

ServedRoads roadsOf(Road road) {
  ServedRoads roads;
  roads.dispatcherPath = "Bin";
  if (road == Road::BinaryAlone) return roads;
  roads.allowed = &LISTED;
  roads.json = road != Road::BrowserWithoutJson;
  roads.events = true;
  roads.library = true;
  return roads;
}

TEST(RequestAdmission, EachRequestGoesToOneRoadOrIsRefusedByItsGate) {
  struct Case {
    const char* what;
    Road road;
    RequestHead head;
    int status;
    std::optional<BrowserPath> path;
    std::string origin;  // the origin the reply names, "" for none
  };
  const Fields message{HOST, {"Content-Type", "application/octet-stream"}};
  const Fields call{HOST, LISTED_ORIGIN, {"Content-Type", "application/json"}};
  const Case cases[] = {
      {"a local program's message", Road::BrowserBeside, {"POST", "/Bin", message, 4}, 0, {}, ""},
      {"a message by GET", Road::BinaryAlone, {"GET", "/Bin", {HOST}, {}}, 405, {}, ""},
      {"a message to another path", Road::BinaryAlone, {"POST", "/other", message, 4}, 404, {}, ""},
      {"the binary gate before the path",
       Road::BinaryAlone,
       {"POST", "/other", {HOST, LISTED_ORIGIN}, 4},
       403,
       {},
       ""},
      {"json without the browser road is the binary road's: its gate, then its path",
       Road::BinaryAlone,
       {"POST", "/json", call, 2},
       403,
       {},
       ""},
      {"json without the browser road, from a program",
       Road::BinaryAlone,
       {"POST", "/json", message, 2},
       404,
       {},
       ""},
      {"a listed page's call",
       Road::BrowserBeside,
       {"POST", "/json", call, 2},
       0,
       BrowserPath::Json,
       "https://crm.example.com"},
      {"a listed page's call where json is not served: 404, still naming the origin",
       Road::BrowserWithoutJson,
       {"POST", "/json", call, 2},
       404,
       BrowserPath::Json,
       "https://crm.example.com"},
      {"an unlisted page's call",
       Road::BrowserBeside,
       {"POST",
        "/json",
        {HOST, {"Origin", "https://evil.example"}, {"Content-Type", "application/json"}},
        2},
       403,
       BrowserPath::Json,
       ""},
      {"a listed page's preflight",
       Road::BrowserBeside,
       {"OPTIONS", "/json", {HOST, LISTED_ORIGIN, {"Access-Control-Request-Method", "POST"}}, {}},
       204,
       BrowserPath::Json,
       "https://crm.example.com"},
      {"a form's post to json",
       Road::BrowserBeside,
       {"POST", "/json", {HOST, {"Content-Type", "text/plain"}}, 2},
       415,
       BrowserPath::Json,
       ""},
      {"an image's request of the events",
       Road::BrowserBeside,
       {"GET", "/events", {HOST}, {}},
       403,
       BrowserPath::Events,
       ""},
      {"the library to a local program",
       Road::BrowserBeside,
       {"GET", "/phonelet.js", {HOST, LOCAL}, {}},
       0,
       BrowserPath::Library,
       ""},
  };
  for (const Case& c : cases) {
    const RequestAdmission got = admitRequest(c.head, roadsOf(c.road), HttpServerLimits{});
    EXPECT_EQ(got.status, c.status) << c.what;
    EXPECT_EQ(got.browserPath, c.path) << c.what;
    EXPECT_EQ(got.browser.allowOrigin.value_or(""), c.origin) << c.what;
  }
}

TEST(RequestAdmission, AnEventsStreamResumesWhereItsRequestSays) {
  struct Case {
    const char* what;
    RequestHead head;
    std::optional<std::uint64_t> resume;
    bool reconnect;
  };
  const Case cases[] = {
      {"a page starting its events", {"GET", "/events", {HOST, LOCAL}, {}}, {}, false},
      {"a page resuming by the query", {"GET", "/events?after=5", {HOST, LOCAL}, {}}, 5, false},
      {"the browser's own reconnect",
       {"GET", "/events", {HOST, LOCAL, {"last-event-id", "7"}}, {}},
       7,
       true},
      {"a reconnect whose number is not one",
       {"GET", "/events", {HOST, LOCAL, {"Last-Event-ID", "x"}}, {}},
       {},
       true},
  };
  for (const Case& c : cases) {
    const RequestAdmission got = admitRequest(c.head, roadsOf(Road::BrowserBeside), {});
    EXPECT_EQ(got.status, 0) << c.what;
    EXPECT_EQ(got.resume, c.resume) << c.what;
    EXPECT_EQ(got.reconnect, c.reconnect) << c.what;
  }
}

}  // namespace
}  // namespace remoting
