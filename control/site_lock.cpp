#include "control/site_lock.h"

namespace control {

namespace {

constexpr std::size_t MAX_NAMED_URL = 200;  // a refused URL is quoted at most this long

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

SiteLock::SiteLock(std::string_view allowedSites) : allowed_(allowedSites) {}

bool SiteLock::allows(const std::optional<std::string>& pageUrl) const {
  if (!pageUrl) return true;
  const auto origin = parseOrigin(*pageUrl);
  return origin && allowed_.lists(*origin);
}

void PageVerdict::sitesName(const std::optional<std::string>& pageUrl) {
  if (!page_ && pageUrl) page_ = *pageUrl;
}

std::optional<std::string> PageVerdict::refusal(const SiteLock& lock) {
  if (!refusal_ && page_ && !lock.allows(page_)) refusal_ = refusedSiteMessage(*page_);
  return refusal_;
}

std::string refusedSiteMessage(std::string_view pageUrl) {
  std::string site;
  if (auto origin = parseOrigin(pageUrl)) {
    site = origin->text();
  } else {
    site = std::string(trimmed(pageUrl).substr(0, MAX_NAMED_URL));
  }
  if (site.empty()) site = "(unnamed page)";
  return std::string("허용되지 않은 사이트에서는 사용할 수 없습니다 (site not allowed): ")
      .append(site);
}

}  // namespace control
