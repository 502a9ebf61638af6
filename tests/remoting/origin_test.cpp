#include "remoting/origin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace remoting {
namespace {

struct OriginCase {
  const char* what;
  const char* url;
  std::optional<Origin> expected;
};

class ParseOriginTest : public ::testing::TestWithParam<OriginCase> {};

TEST_P(ParseOriginTest, ReadsSchemeHostAndPort) {
  const OriginCase& c = GetParam();
  EXPECT_EQ(parseOrigin(c.url), c.expected) << c.what << ": " << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ParseOriginTest,
    ::testing::Values(
        OriginCase{"https default port", "https://crm.example.com/agent/page.html?x=1",
                   Origin{"https", "crm.example.com", 443}},
        OriginCase{"http default port", "http://intranet/", Origin{"http", "intranet", 80}},
        OriginCase{"explicit port", "http://intranet:8080/x", Origin{"http", "intranet", 8080}},
        OriginCase{"letter case of scheme and host", "HTTPS://CRM.Example.COM",
                   Origin{"https", "crm.example.com", 443}},
        OriginCase{"userinfo is not the host", "https://crm.example.com@evil.example/",
                   Origin{"https", "evil.example", 443}},
        OriginCase{"backslash ends the authority", "https://evil.example\\@crm.example.com/",
                   Origin{"https", "evil.example", 443}},
        OriginCase{"query right after host", "http://intranet?crm.example.com",
                   Origin{"http", "intranet", 80}},
        OriginCase{"IPv6 literal", "http://[::1]:8043/bin", Origin{"http", "[::1]", 8043}},
        OriginCase{"empty port is the default", "http://intranet:/",
                   Origin{"http", "intranet", 80}},
        OriginCase{"no authority", "about:blank", std::nullopt},
        OriginCase{"file URL has no host", "file:///C:/pages/agent.html", std::nullopt},
        OriginCase{"port not a number", "http://intranet:80x/", std::nullopt},
        OriginCase{"port out of range", "http://intranet:65536/", std::nullopt},
        OriginCase{"port zero", "http://intranet:0/", std::nullopt},
        OriginCase{"percent escape in host", "http://crm%2Eexample.com/", std::nullopt},
        OriginCase{"no scheme", "//crm.example.com/", std::nullopt},
        OriginCase{"bare host", "crm.example.com", std::nullopt}));

}  // namespace
}  // namespace remoting
