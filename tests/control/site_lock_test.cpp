#include "control/site_lock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace control {
namespace {

struct MatchCase {
  const char* what;
  const char* pageUrl;
  bool allowed;
};

class SiteLockTest : public ::testing::TestWithParam<MatchCase> {
 protected:
  SiteLock lock{" https://crm.example.com ; http://intranet:8080;not an origin;;"};
};

TEST_P(SiteLockTest, AllowsOnlyListedOriginsExactly) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(lock.allows(std::string(c.pageUrl)), c.allowed) << c.what << ": " << c.pageUrl;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, SiteLockTest,
    ::testing::Values(
        MatchCase{"listed origin with a path", "https://crm.example.com/agent.html", true},
        MatchCase{"default port written out", "https://crm.example.com:443/", true},
        MatchCase{"host in capitals", "https://CRM.EXAMPLE.COM/", true},
        MatchCase{"listed explicit port", "http://intranet:8080/page", true},
        MatchCase{"longer host that starts with the listed one", "https://crm.example.com.evil/",
                  false},
        MatchCase{"subdomain of the listed host", "https://x.crm.example.com/", false},
        MatchCase{"parent of the listed host", "https://example.com/", false},
        MatchCase{"other scheme", "http://crm.example.com/", false},
        MatchCase{"other port", "https://crm.example.com:8443/", false},
        MatchCase{"listed port missing", "http://intranet/page", false},
        MatchCase{"listed host only as userinfo", "https://crm.example.com@evil.example/", false},
        MatchCase{"listed host only in the path", "https://evil.example/https://crm.example.com",
                  false},
        MatchCase{"not a URL", "about:blank", false},
        MatchCase{"a page that cannot say where it is", "", false},
        MatchCase{"a page whose URL is blanks", "  ", false}));

TEST(SiteLock, IgnoresEntriesThatAreNotOrigins) {
  SiteLock lock("https://crm.example.com; intranet ;*.example.com");
  ASSERT_EQ(lock.allowed().size(), 1u);
  EXPECT_EQ(lock.allowed()[0], (Origin{"https", "crm.example.com", 443}));
  EXPECT_FALSE(lock.allows(std::string("https://www.example.com/")));
}

TEST(SiteLock, HostThatNamesNoPageIsLocalAndAllowedEvenWithNothingListed) {
  SiteLock none("");
  EXPECT_TRUE(none.allows(std::nullopt));
  EXPECT_FALSE(none.allows(std::string(""))) << "a page without a URL is still a page";
  EXPECT_FALSE(none.allows(std::string("https://crm.example.com/")));
}

TEST(PageVerdict, TheFirstPageNamedIsThePageForGoodAndARefusalStays) {
  const SiteLock allowing("https://crm.example.com");
  const SiteLock listingNothing("");

  PageVerdict local;
  local.sitesName(std::nullopt);
  EXPECT_FALSE(local.pageNamed());
  EXPECT_EQ(local.refusal(listingNothing), std::nullopt) << "no page: a local program";

  PageVerdict allowed;
  allowed.sitesName(std::string("https://crm.example.com/agent.html"));
  allowed.sitesName(std::nullopt);                          // the sites are lost
  allowed.sitesName(std::string("https://evil.example/"));  // another page's site
  EXPECT_TRUE(allowed.pageNamed());
  EXPECT_EQ(allowed.refusal(allowing), std::nullopt) << "judged by the first page";
  ASSERT_TRUE(allowed.refusal(listingNothing)) << "the setting is applied at each judgement";
  EXPECT_TRUE(allowed.refusal(allowing)) << "and a refusal stays";

  PageVerdict refused;
  refused.sitesName(std::string("https://evil.example/steal"));
  const auto message = refused.refusal(allowing);
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, refusedSiteMessage("https://evil.example/steal"));
  refused.sitesName(std::nullopt);
  refused.sitesName(std::string("https://crm.example.com/"));
  EXPECT_EQ(refused.refusal(allowing), message) << "losing or changing the site opens nothing";
  EXPECT_EQ(refused.refusal(SiteLock("https://evil.example")), message)
      << "nor does a later setting";

  PageVerdict unnamed;
  unnamed.sitesName(std::string());  // a browser that cannot say where it is
  EXPECT_TRUE(unnamed.refusal(allowing));
  unnamed.sitesName(std::nullopt);
  EXPECT_TRUE(unnamed.refusal(allowing));
}

TEST(SiteLock, RefusalNamesTheOrigin) {
  EXPECT_EQ(
      refusedSiteMessage("HTTPS://Evil.Example:443/steal?token=1"),
      "허용되지 않은 사이트에서는 사용할 수 없습니다 (site not allowed): https://evil.example");
  EXPECT_EQ(
      refusedSiteMessage("http://evil.example:81/"),
      "허용되지 않은 사이트에서는 사용할 수 없습니다 (site not allowed): http://evil.example:81");
  EXPECT_EQ(refusedSiteMessage("about:blank"),
            "허용되지 않은 사이트에서는 사용할 수 없습니다 (site not allowed): about:blank");
  EXPECT_EQ(refusedSiteMessage(" "),
            "허용되지 않은 사이트에서는 사용할 수 없습니다 (site not allowed): (unnamed page)");
}

}  // namespace
}  // namespace control
