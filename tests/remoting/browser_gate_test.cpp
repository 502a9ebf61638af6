// The browser road's gate on the exact header fields a browser, a form or another site's page
// sends: only a listed origin is served and named, a form's content type never reaches json,
// and a preflight is answered for a listed origin alone.
#include "remoting/browser_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_requests.h"

namespace remoting {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

const AllowedOrigins LISTED("https://crm.example.com;http://intranet:8080");
const std::string HOST = "127.0.0.1:8043";

struct GateCase {
  const char* what;
  std::string method;
  std::string target;
  Fields fields;
  int status;
  std::string origin;  // the origin the reply names, "" for none
};

class BrowserGateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(BrowserGateTest, ServesListedOriginsAloneAndNamesThem) {
  const GateCase& c = GetParam();
  const RequestHead head{c.method, c.target, c.fields, 20};
  const auto path = browserPathOf(c.target);
  ASSERT_TRUE(path) << c.target;
  const BrowserAdmission got = admitBrowserRequest(head, *path, LISTED, HttpServerLimits{});
  EXPECT_EQ(got.status, c.status) << c.what;
  EXPECT_EQ(got.allowOrigin.value_or(""), c.status == 403 ? "" : c.origin) << c.what;
}

const Fields JSON = {{"Host", HOST}, {"Content-Type", "application/json"}};
Fields with(Fields fields, const std::string& name, const std::string& value) {
  fields.emplace_back(name, value);
  return fields;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrowserGateTest,
    ::testing::Values(
        GateCase{
            "a listed page's call", "POST", "/json",
            with(with(JSON, "Origin", "https://crm.example.com"), "Sec-Fetch-Site", "cross-site"),
            0, "https://crm.example.com"},
        GateCase{"the origin with its default port and in capitals", "POST", "/JSON/",
                 with(JSON, "Origin", "HTTPS://CRM.example.com:443"), 0, "https://crm.example.com"},
        GateCase{"a local program (no Origin, no Sec-Fetch-Site)", "POST", "json", JSON, 0, ""},
        GateCase{"an unlisted site", "POST", "/json", with(JSON, "Origin", "https://evil.example"),
                 403, ""},
        GateCase{"a listed host on another port", "POST", "/json",
                 with(JSON, "Origin", "http://intranet:8081"), 403, ""},
        GateCase{"a listed host on another scheme", "POST", "/json",
                 with(JSON, "Origin", "https://intranet:8080"), 403, ""},
        GateCase{"a parent domain's sub-domain", "POST", "/json",
                 with(JSON, "Origin", "https://crm.example.com.evil.example"), 403, ""},
        GateCase{"a sandboxed page (Origin null)", "POST", "/json", with(JSON, "Origin", "null"),
                 403, ""},
        GateCase{"the listed host after another's user info", "POST", "/json",
                 with(JSON, "Origin", "https://evil.com@crm.example.com"), 403, ""},
        GateCase{"the listed origin with a path",
                 "GET",
                 "/events",
                 {{"Host", HOST}, {"Origin", "https://crm.example.com/x"}},
                 403,
                 ""},
        GateCase{"the listed origin with a backslash path",
                 "GET",
                 "/phonelet.js",
                 {{"Host", HOST}, {"Origin", "https://crm.example.com\\evil"}},
                 403,
                 ""},
        GateCase{"the listed port with a leading zero", "POST", "/json",
                 with(JSON, "Origin", "http://intranet:08080"), 403, ""},
        GateCase{"the listed host with an empty port", "POST", "/json",
                 with(JSON, "Origin", "https://crm.example.com:"), 403, ""},
        GateCase{
            "two Origins, the listed one last", "POST", "/json",
            with(with(JSON, "Origin", "https://evil.example"), "Origin", "https://crm.example.com"),
            403, ""},
        GateCase{"no Origin from another site (a form, a script tag)", "POST", "/json",
                 with(JSON, "Sec-Fetch-Site", "cross-site"), 403, ""},
        GateCase{"a DNS name rebound to loopback",
                 "POST",
                 "/json",
                 {{"Host", "evil.example:8043"},
                  {"Content-Type", "application/json"},
                  {"Origin", "https://crm.example.com"}},
                 403,
                 ""},
        GateCase{
            "a form's text/plain from a listed page",
            "POST",
            "/json",
            {{"Host", HOST}, {"Content-Type", "text/plain"}, {"Origin", "https://crm.example.com"}},
            415,
            "https://crm.example.com"},
        GateCase{"a form's url-encoded post from a local program",
                 "POST",
                 "/json",
                 {{"Host", HOST}, {"Content-Type", "application/x-www-form-urlencoded"}},
                 415,
                 ""},
        GateCase{"json with a charset of UTF-8",
                 "POST",
                 "/json",
                 {{"Host", HOST}, {"Content-Type", "Application/JSON; charset=\"UTF-8\""}},
                 0,
                 ""},
        GateCase{"json in another charset",
                 "POST",
                 "/json",
                 {{"Host", HOST}, {"Content-Type", "application/json; charset=euc-kr"}},
                 415,
                 ""},
        GateCase{"json with another parameter",
                 "POST",
                 "/json",
                 {{"Host", HOST}, {"Content-Type", "application/json; boundary=x"}},
                 415,
                 ""},
        GateCase{"a GET of json", "GET", "/json", with(JSON, "Origin", "https://crm.example.com"),
                 405, "https://crm.example.com"},
        GateCase{
            "the events stream of a listed page",
            "GET",
            "/events?after=41",
            {{"Host", HOST}, {"Origin", "http://intranet:8080"}, {"Sec-Fetch-Site", "cross-site"}},
            0,
            "http://intranet:8080"},
        GateCase{"the library for a listed page",
                 "GET",
                 "/phonelet.js",
                 {{"Host", HOST}, {"Origin", "http://intranet:8080"}},
                 0,
                 "http://intranet:8080"},
        GateCase{"the library for an unlisted page",
                 "GET",
                 "/phonelet.js",
                 {{"Host", HOST}, {"Origin", "http://intranet"}},
                 403,
                 ""},
        GateCase{"a listed page's preflight",
                 "OPTIONS",
                 "/json",
                 {{"Host", HOST},
                  {"Origin", "https://crm.example.com"},
                  {"Access-Control-Request-Method", "POST"},
                  {"Access-Control-Request-Headers", "content-type"}},
                 204,
                 "https://crm.example.com"},
        GateCase{"a preflight for another header",
                 "OPTIONS",
                 "/json",
                 {{"Host", HOST},
                  {"Origin", "https://crm.example.com"},
                  {"Access-Control-Request-Method", "POST"},
                  {"Access-Control-Request-Headers", "content-type, x-evil"}},
                 403,
                 ""},
        GateCase{"a preflight for another method",
                 "OPTIONS",
                 "/json",
                 {{"Host", HOST},
                  {"Origin", "https://crm.example.com"},
                  {"Access-Control-Request-Method", "PUT"}},
                 403,
                 ""},
        GateCase{"a stream's preflight for Last-Event-ID",
                 "OPTIONS",
                 "/events",
                 {{"Host", HOST},
                  {"Origin", "https://crm.example.com"},
                  {"Access-Control-Request-Method", "GET"},
                  {"Access-Control-Request-Headers", "last-event-id"}},
                 204,
                 "https://crm.example.com"},
        GateCase{"a stream's preflight for Last-Event-ID and Content-Type",
                 "OPTIONS",
                 "/events",
                 {{"Host", HOST},
                  {"Origin", "https://crm.example.com"},
                  {"Access-Control-Request-Method", "GET"},
                  {"Access-Control-Request-Headers", "content-type,Last-Event-ID"}},
                 204,
                 "https://crm.example.com"},
        GateCase{"a stream's preflight for Last-Event-ID and another header",
                 "OPTIONS",
                 "/events",
                 {{"Host", HOST},
                  {"Origin", "https://crm.example.com"},
                  {"Access-Control-Request-Method", "GET"},
                  {"Access-Control-Request-Headers", "last-event-id, x-ringdesk-client"}},
                 403,
                 ""},
        GateCase{"a call's preflight for Last-Event-ID",
                 "OPTIONS",
                 "/json",
                 {{"Host", HOST},
                  {"Origin", "https://crm.example.com"},
                  {"Access-Control-Request-Method", "POST"},
                  {"Access-Control-Request-Headers", "content-type, last-event-id"}},
                 403,
                 ""},
        GateCase{"an unlisted page's preflight for Last-Event-ID",
                 "OPTIONS",
                 "/events",
                 {{"Host", HOST},
                  {"Origin", "https://evil.example"},
                  {"Access-Control-Request-Method", "GET"},
                  {"Access-Control-Request-Headers", "last-event-id"}},
                 403,
                 ""},
        GateCase{"an unlisted page's preflight",
                 "OPTIONS",
                 "/json",
                 {{"Host", HOST},
                  {"Origin", "https://evil.example"},
                  {"Access-Control-Request-Method", "POST"}},
                 403,
                 ""},
        GateCase{"an OPTIONS without Origin", "OPTIONS", "/json", {{"Host", HOST}}, 405, ""}));

TEST(BrowserGate, AnotherSitesElementsGetNeitherTheStreamNorTheLibrary) {
  for (const char* target : {"/events", "/phonelet.js"}) {
    for (const rdtest::PageRequest& request : rdtest::pageElementRequests(target)) {
      const RequestHead head = rdtest::headOf(request.bytes);
      const auto path = browserPathOf(head.target);
      ASSERT_TRUE(path) << head.target;
      const BrowserAdmission got = admitBrowserRequest(head, *path, LISTED, HttpServerLimits{});
      EXPECT_EQ(got.status, 403) << request.what << " for " << target;
      EXPECT_FALSE(got.allowOrigin) << request.what << " for " << target;
    }
  }
}

// A local program's GETs without Origin, and what does not prove one.
struct LocalClientCase {
  const char* what;
  Fields fields;  // beside a loopback Host
  int status;
};

class LocalClientTest : public ::testing::TestWithParam<LocalClientCase> {};

TEST_P(LocalClientTest, OnlyItsOwnFieldOpensTheStreamAndTheLibraryWithoutOrigin) {
  const LocalClientCase& c = GetParam();
  for (const char* target : {"/events?after=3", "/phonelet.js"}) {
    const RequestHead head{"GET", target, with(c.fields, "Host", HOST), std::nullopt};
    const BrowserAdmission got =
        admitBrowserRequest(head, *browserPathOf(target), LISTED, HttpServerLimits{});
    EXPECT_EQ(got.status, c.status) << c.what << " for " << target;
    EXPECT_FALSE(got.allowOrigin) << c.what << " for " << target;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalClientTest,
    ::testing::Values(
        LocalClientCase{"the field", {{"X-Ringdesk-Client", "local"}}, 0},
        LocalClientCase{"the field in other letter cases", {{"x-ringdesk-client", "LOCAL"}}, 0},
        LocalClientCase{"the field with blanks around", {{"X-Ringdesk-Client", " \tLocal \t"}}, 0},
        LocalClientCase{"the field and Sec-Fetch-Site none",
                        {{"Sec-Fetch-Site", "none"}, {"X-Ringdesk-Client", "local"}},
                        0},
        LocalClientCase{"no field", {{"Accept", "text/event-stream"}}, 403},
        LocalClientCase{"an empty field", {{"X-Ringdesk-Client", ""}}, 403},
        LocalClientCase{"another value", {{"X-Ringdesk-Client", "localhost"}}, 403},
        LocalClientCase{"a list of values", {{"X-Ringdesk-Client", "local, local"}}, 403},
        LocalClientCase{"the field twice",
                        {{"X-Ringdesk-Client", "local"}, {"X-Ringdesk-Client", "local"}},
                        403},
        LocalClientCase{"the field from another site",
                        {{"X-Ringdesk-Client", "local"}, {"Sec-Fetch-Site", "cross-site"}},
                        403},
        LocalClientCase{"the field beside an unlisted Origin",
                        {{"X-Ringdesk-Client", "local"}, {"Origin", "https://evil.example"}},
                        403}));

TEST(BrowserGate, APreflightAnsweredForTheLocalNetworkSaysSoAndNamesTheOrigin) {
  const RequestHead head{"OPTIONS",
                         "/events",
                         {{"Host", HOST},
                          {"Origin", "https://crm.example.com"},
                          {"Access-Control-Request-Method", "GET"},
                          {"Access-Control-Request-Private-Network", "true"}},
                         std::nullopt};
  const BrowserAdmission got =
      admitBrowserRequest(head, BrowserPath::Events, LISTED, HttpServerLimits{});
  ASSERT_EQ(got.status, 204);
  const std::string reply = composePreflightReply(got, BrowserPath::Events);
  EXPECT_EQ(reply.rfind("HTTP/1.1 204 No Content\r\n", 0), 0u) << reply;
  for (const char* line : {"Access-Control-Allow-Origin: https://crm.example.com\r\n",
                           "Vary: Origin\r\n", "Access-Control-Allow-Methods: GET\r\n",
                           "Access-Control-Allow-Headers: Content-Type, Last-Event-ID\r\n",
                           "Access-Control-Allow-Private-Network: true\r\n"}) {
    EXPECT_NE(reply.find(line), std::string::npos) << line << reply;
  }
  // A call takes no Last-Event-ID.
  const std::string call = composePreflightReply(got, BrowserPath::Json);
  EXPECT_NE(call.find("Access-Control-Allow-Headers: Content-Type\r\n"), std::string::npos) << call;
}

TEST(BrowserGate, ABodyOverTheCapIsRefusedAfterTheOriginIsJudged) {
  HttpServerLimits limits;
  limits.maxBodyBytes = 10;
  RequestHead head{"POST", "/json", with(JSON, "Origin", "https://crm.example.com"), 11};
  EXPECT_EQ(admitBrowserRequest(head, BrowserPath::Json, LISTED, limits).status, 413);
  head.fields = with(JSON, "Origin", "https://evil.example");
  EXPECT_EQ(admitBrowserRequest(head, BrowserPath::Json, LISTED, limits).status, 403);
}

TEST(BrowserGate, TheBinaryRoadsPathIsNotABrowserPath) {
  EXPECT_FALSE(browserPathOf("/bin"));
  EXPECT_FALSE(browserPathOf("/json/x"));
  EXPECT_FALSE(browserPathOf("/"));
}

}  // namespace
}  // namespace remoting
