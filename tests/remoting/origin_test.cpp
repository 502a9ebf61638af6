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

const Origin CRM{"https", "crm.example.com", 443};

// An Origin header is read only in the form browsers send: every other shape is an attacker's,
// and none of them may come out as a listed origin.
class SerializedOriginTest : public ::testing::TestWithParam<OriginCase> {};

TEST_P(SerializedOriginTest, ReadsOnlyTheSerializedForm) {
  const OriginCase& c = GetParam();
  EXPECT_EQ(parseSerializedOrigin(c.url), c.expected) << c.what << ": " << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, SerializedOriginTest,
    ::testing::Values(
        OriginCase{"the default port left out", "https://crm.example.com", CRM},
        OriginCase{"the default port given", "https://crm.example.com:443", CRM},
        OriginCase{"letter case of scheme and host", "HTTPS://Crm.Example.COM", CRM},
        OriginCase{"another port", "http://intranet:8080", Origin{"http", "intranet", 8080}},
        OriginCase{"the highest port", "http://intranet:65535", Origin{"http", "intranet", 65535}},
        OriginCase{"IPv6 literal", "http://[::1]:8043", Origin{"http", "[::1]", 8043}},
        OriginCase{"a path", "https://crm.example.com/x", std::nullopt},
        OriginCase{"a trailing slash", "https://crm.example.com/", std::nullopt},
        OriginCase{"a backslash path", "https://crm.example.com\\evil", std::nullopt},
        OriginCase{"user info before the listed host", "https://evil.com@crm.example.com",
                   std::nullopt},
        OriginCase{"the listed host as user info", "https://crm.example.com@evil.com",
                   std::nullopt},
        OriginCase{"a query", "https://crm.example.com?x", std::nullopt},
        OriginCase{"a fragment", "https://crm.example.com#x", std::nullopt},
        OriginCase{"a port with a leading zero", "https://crm.example.com:0443", std::nullopt},
        OriginCase{"an empty port", "https://crm.example.com:", std::nullopt},
        OriginCase{"another port with a leading zero", "http://intranet:08080", std::nullopt},
        OriginCase{"port zero", "http://intranet:0", std::nullopt},
        OriginCase{"a port beyond 65535", "http://intranet:65536", std::nullopt},
        OriginCase{"a port of six digits", "http://intranet:008080", std::nullopt},
        OriginCase{"a port with a sign", "http://intranet:+8080", std::nullopt},
        OriginCase{"a path after an IPv6 literal", "http://[::1]/x", std::nullopt},
        OriginCase{"a blank inside", "https://crm.example.com :443", std::nullopt},
        OriginCase{"two origins", "https://crm.example.com https://evil.com", std::nullopt},
        OriginCase{"a sandboxed page", "null", std::nullopt},
        OriginCase{"no host", "https://", std::nullopt},
        OriginCase{"no authority", "https:crm.example.com", std::nullopt}));

// The setting's entries: serialized origins, as IT writes them, with the tolerance the guide
// promises (blanks around, a path after the origin ignored), and no more.
class AllowedSiteTest : public ::testing::TestWithParam<OriginCase> {};

TEST_P(AllowedSiteTest, ReadsOriginsWithAPathIgnored) {
  const OriginCase& c = GetParam();
  EXPECT_EQ(parseAllowedSite(c.url), c.expected) << c.what << ": " << c.url;
  const AllowedOrigins allowed(std::string("https://other.example;") + c.url);
  EXPECT_EQ(allowed.lists(CRM), c.expected == CRM) << c.what << ": " << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, AllowedSiteTest,
    ::testing::Values(
        OriginCase{"an origin", "https://crm.example.com", CRM},
        OriginCase{"with blanks around", " https://crm.example.com\t", CRM},
        OriginCase{"with a trailing slash", "https://crm.example.com/", CRM},
        OriginCase{"with a page's path", "https://crm.example.com:443/agent/page.html?x=1", CRM},
        OriginCase{"in capitals", "HTTPS://CRM.EXAMPLE.COM", CRM},
        OriginCase{"user info before the host", "https://evil.com@crm.example.com", std::nullopt},
        OriginCase{"the host as user info", "https://crm.example.com@evil.com", std::nullopt},
        OriginCase{"a backslash", "https://crm.example.com\\evil", std::nullopt},
        OriginCase{"a port with a leading zero", "https://crm.example.com:0443", std::nullopt},
        OriginCase{"an empty port", "https://crm.example.com:", std::nullopt},
        OriginCase{"another port with a leading zero", "http://intranet:08080", std::nullopt},
        OriginCase{"a bare host", "crm.example.com", std::nullopt}));

}  // namespace
}  // namespace remoting
