// What another site's page makes the agent's browser send when one of its elements points at the
// loopback port: an <img>, an <iframe>, a <script> or a style's url(). Internet Explorer 11 (the
// engine that hosts the control) sends such a request with neither Origin nor any Sec-Fetch-*;
// Chromium sends Sec-Fetch-Site: cross-site and no Origin. The bytes are the browsers' own, field
// order and letter case included.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "remoting/request_gate.h"

namespace rdtest {

struct PageRequest {
  const char* what;
  std::string bytes;  // the whole request, up to the empty line
};

inline constexpr std::string_view IE11_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko";
inline constexpr std::string_view IE_IMAGE_ACCEPT =
    "image/png, image/svg+xml, image/jxr, image/*;q=0.8, */*;q=0.5";
inline constexpr std::string_view CHROMIUM_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/126.0.0.0 Safari/537.36";

// Each element's request for `target` ("/events", "/phonelet.js").
inline std::vector<PageRequest> pageElementRequests(std::string_view target) {
  const std::string line = "GET " + std::string(target) + " HTTP/1.1\r\n";
  const auto ie = [&](std::string_view accept, std::string_view referer) {
    return line + "Accept: " + std::string(accept) + "\r\nReferer: " + std::string(referer) +
           "\r\nAccept-Language: ko-KR\r\nUser-Agent: " + std::string(IE11_AGENT) +
           "\r\nAccept-Encoding: gzip, deflate\r\nHost: 127.0.0.1:8043\r\n"
           "Connection: Keep-Alive\r\n\r\n";
  };
  const auto chromium = [&](std::string_view accept, std::string_view fetch) {
    return line + "Host: 127.0.0.1:8043\r\nConnection: keep-alive\r\n" +
           "sec-ch-ua: \"Not/A)Brand\";v=\"8\", \"Chromium\";v=\"126\"\r\n"
           "sec-ch-ua-mobile: ?0\r\nsec-ch-ua-platform: \"Windows\"\r\nUser-Agent: " +
           std::string(CHROMIUM_AGENT) + "\r\nAccept: " + std::string(accept) + "\r\n" +
           std::string(fetch) +
           "Referer: https://evil.example/\r\nAccept-Encoding: gzip, deflate, br, zstd\r\n"
           "Accept-Language: ko-KR,ko;q=0.9\r\n\r\n";
  };
  return {
      {"IE 11 <img>", ie(IE_IMAGE_ACCEPT, "https://evil.example/page.html")},
      {"IE 11 <iframe>",
       ie("text/html, application/xhtml+xml, image/jxr, */*", "https://evil.example/page.html")},
      {"IE 11 <script>", ie("application/javascript, */*;q=0.8", "https://evil.example/page.html")},
      {"IE 11 CSS url()", ie(IE_IMAGE_ACCEPT, "https://evil.example/style.css")},
      {"Chromium <img>",
       chromium("image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8",
                "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n"
                "Sec-Fetch-Dest: image\r\n")},
      {"Chromium <script>", chromium("*/*",
                                     "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n"
                                     "Sec-Fetch-Dest: script\r\n")},
      {"Chromium <iframe>",
       chromium("text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
                "image/apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.7",
                "Upgrade-Insecure-Requests: 1\r\nSec-Fetch-Site: cross-site\r\n"
                "Sec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: iframe\r\n")},
  };
}

// The head of a request's bytes as the server hands it to a gate: the method, the target and the
// fields, values as they follow the colon (the gates trim them).
inline remoting::RequestHead headOf(std::string_view bytes) {
  remoting::RequestHead head;
  std::string_view line = bytes.substr(0, bytes.find("\r\n"));
  head.method = std::string(line.substr(0, line.find(' ')));
  line.remove_prefix(head.method.size() + 1);
  head.target = std::string(line.substr(0, line.find(' ')));
  bytes.remove_prefix(bytes.find("\r\n") + 2);
  while (bytes.substr(0, 2) != "\r\n" && !bytes.empty()) {
    line = bytes.substr(0, bytes.find("\r\n"));
    const std::size_t colon = line.find(':');
    head.fields.emplace_back(std::string(line.substr(0, colon)),
                             std::string(line.substr(colon + 1)));
    bytes.remove_prefix(line.size() + 2);
  }
  return head;
}

}  // namespace rdtest
