// Every reply the loopback server composes, byte for byte: the binary road's, the browser road's,
// the events stream's head and the preflight's. A client, a browser's CORS check and the tests of
// the pages read these exact bytes, so a change to any of them is a change of the wire.
#include <gtest/gtest.h>

#include <string>

#include "remoting/browser_gate.h"
#include "remoting/request_gate.h"

namespace remoting {
namespace {

const std::string CORS = "Access-Control-Allow-Origin: https://crm.example.com\r\nVary: Origin\r\n";

BrowserAdmission preflight(bool privateNetwork) {
  BrowserAdmission admission;
  admission.status = 204;
  admission.allowOrigin = "https://crm.example.com";
  admission.privateNetwork = privateNetwork;
  return admission;
}

TEST(HttpReply, EveryComposedReplyIsExactlyTheseBytes) {
  struct Case {
    const char* what;
    std::string got;
    std::string want;
  };
  const std::string binaryFields =
      "Content-Type: application/octet-stream\r\nX-Content-Type-Options: nosniff\r\n";
  const std::string browserEnd = "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
  const std::string noBody = "Content-Length: 0\r\nConnection: close\r\n\r\n";
  const Case cases[] = {
      {"binary road: a reply with its body", composeReply(200, "abc"),
       "HTTP/1.1 200 OK\r\n" + binaryFields + "Content-Length: 3\r\nConnection: close\r\n\r\nabc"},
      {"binary road: 405 names the one method", composeReply(405, ""),
       "HTTP/1.1 405 Method Not Allowed\r\n" + binaryFields + "Allow: POST\r\n" + noBody},
      {"binary road: 415 names the one media type", composeReply(415, ""),
       "HTTP/1.1 415 Unsupported Media Type\r\n" + binaryFields +
           "Accept-Post: application/octet-stream\r\n" + noBody},
      {"binary road: 431", composeReply(431, ""),
       "HTTP/1.1 431 Request Header Fields Too Large\r\n" + binaryFields + noBody},
      {"binary road: a status without a phrase of its own", composeReply(418, ""),
       "HTTP/1.1 418 Bad Request\r\n" + binaryFields + noBody},
      {"binary road: a success without a phrase of its own", composeReply(302, ""),
       "HTTP/1.1 302 OK\r\n" + binaryFields + noBody},
      {"binary road: a status out of range is 500", composeReply(42, "x"),
       "HTTP/1.1 500 Internal Server Error\r\n" + binaryFields +
           "Content-Length: 1\r\nConnection: close\r\n\r\nx"},
      {"binary road: 600 is out of range", composeReply(600, ""),
       "HTTP/1.1 500 Internal Server Error\r\n" + binaryFields + noBody},
      {"browser road: a call's reply to a listed origin",
       composeBrowserReply(200, JSON_REPLY_CONTENT_TYPE, CORS, "{}"),
       "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n" + CORS + browserEnd +
           "Content-Length: 2\r\nConnection: close\r\n\r\n{}"},
      {"browser road: the library to a local program",
       composeBrowserReply(200, LIBRARY_CONTENT_TYPE, "", "x();"),
       "HTTP/1.1 200 OK\r\nContent-Type: text/javascript; charset=utf-8\r\n" + browserEnd +
           "Content-Length: 4\r\nConnection: close\r\n\r\nx();"},
      {"browser road: 405 without a body", composeBrowserReply(405, "", "", ""),
       "HTTP/1.1 405 Method Not Allowed\r\nAllow: POST, GET, OPTIONS\r\n" + browserEnd + noBody},
      {"browser road: 415 to a listed origin", composeBrowserReply(415, "", CORS, ""),
       "HTTP/1.1 415 Unsupported Media Type\r\n" + CORS + "Accept-Post: application/json\r\n" +
           browserEnd + noBody},
      {"browser road: 403", composeBrowserReply(403, "", "", ""),
       "HTTP/1.1 403 Forbidden\r\n" + browserEnd + noBody},
      {"browser road: 404", composeBrowserReply(404, "", "", ""),
       "HTTP/1.1 404 Not Found\r\n" + browserEnd + noBody},
      {"browser road: 413", composeBrowserReply(413, "", "", ""),
       "HTTP/1.1 413 Payload Too Large\r\n" + browserEnd + noBody},
      {"browser road: 204", composeBrowserReply(204, "", "", ""),
       "HTTP/1.1 204 No Content\r\n" + browserEnd + noBody},
      {"browser road: a call's error", composeBrowserReply(500, JSON_REPLY_CONTENT_TYPE, "", "{}"),
       "HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/json; charset=utf-8\r\n" +
           browserEnd + "Content-Length: 2\r\nConnection: close\r\n\r\n{}"},
      // The browser road names only the statuses it sends; any other is a 400 or a 500.
      {"browser road: a status of its own below 500", composeBrowserReply(431, "", "", ""),
       "HTTP/1.1 400 Bad Request\r\n" + browserEnd + noBody},
      {"browser road: a success of no phrase", composeBrowserReply(302, "", "", ""),
       "HTTP/1.1 400 Bad Request\r\n" + browserEnd + noBody},
      {"browser road: out of range below", composeBrowserReply(42, "", "", ""),
       "HTTP/1.1 400 Bad Request\r\n" + browserEnd + noBody},
      {"browser road: another server error", composeBrowserReply(503, "", "", ""),
       "HTTP/1.1 500 Internal Server Error\r\n" + browserEnd + noBody},
      {"browser road: out of range above", composeBrowserReply(700, "", "", ""),
       "HTTP/1.1 500 Internal Server Error\r\n" + browserEnd + noBody},
      {"events stream: its head, no length", composeEventStreamHead(CORS),
       "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n" + CORS + browserEnd +
           "Connection: close\r\n\r\n"},
      {"events stream: its head to a local program", composeEventStreamHead(""),
       "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n" + browserEnd +
           "Connection: close\r\n\r\n"},
      {"preflight of events, for the local network",
       composePreflightReply(preflight(true), BrowserPath::Events),
       "HTTP/1.1 204 No Content\r\n" + CORS +
           "Access-Control-Allow-Methods: GET\r\n"
           "Access-Control-Allow-Headers: Content-Type, Last-Event-ID\r\n"
           "Access-Control-Max-Age: 600\r\n"
           "Access-Control-Allow-Private-Network: true\r\n"
           "X-Content-Type-Options: nosniff\r\n" +
           noBody},
      {"preflight of a call", composePreflightReply(preflight(false), BrowserPath::Json),
       "HTTP/1.1 204 No Content\r\n" + CORS +
           "Access-Control-Allow-Methods: POST\r\n"
           "Access-Control-Allow-Headers: Content-Type\r\n"
           "Access-Control-Max-Age: 600\r\n"
           "X-Content-Type-Options: nosniff\r\n" +
           noBody},
      {"preflight of the library", composePreflightReply(preflight(false), BrowserPath::Library),
       "HTTP/1.1 204 No Content\r\n" + CORS +
           "Access-Control-Allow-Methods: GET\r\n"
           "Access-Control-Allow-Headers: Content-Type\r\n"
           "Access-Control-Max-Age: 600\r\n"
           "X-Content-Type-Options: nosniff\r\n" +
           noBody},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
}  // namespace remoting
