#include "broker/hand_over_decision.h"

#include <set>

#include <gtest/gtest.h>

namespace broker {
namespace {

constexpr SystemTime ACCEPTED = 133'000'000'000'000'000;

TEST(SessionFor, GivesTheSessionOnlyOfTheProcessThatHeldTheEndAtTheAccept) {
  struct Case {
    const char* shows;
    ClientFacts facts;
    std::optional<std::uint32_t> session;
    std::optional<Refusal> refusal;
  };
  const Case cases[] = {
      {"created long before", {1200, ACCEPTED - 10'000'000, ACCEPTED, 2}, 2, std::nullopt},
      {"created in the same tick", {1200, ACCEPTED, ACCEPTED, 1}, 1, std::nullopt},
      {"a service's process, session 0", {1200, ACCEPTED - 1, ACCEPTED, 0}, 0, std::nullopt},
      {"created a tick after: its PID was reused",
       {1200, ACCEPTED + 1, ACCEPTED, 2},
       std::nullopt,
       Refusal::REUSED_PID},
      {"no owner in the table",
       {std::nullopt, ACCEPTED - 1, ACCEPTED, 2},
       std::nullopt,
       Refusal::UNKNOWN_OWNER},
      {"the process cannot be opened",
       {1200, std::nullopt, ACCEPTED, 2},
       std::nullopt,
       Refusal::UNKNOWN_OWNER},
      {"its session cannot be told",
       {1200, ACCEPTED - 1, ACCEPTED, std::nullopt},
       std::nullopt,
       Refusal::NO_SESSION},
      {"reused, whatever session it is in now",
       {1200, ACCEPTED + 10'000'000, ACCEPTED, std::nullopt},
       std::nullopt,
       Refusal::REUSED_PID},
  };
  for (const Case& c : cases) {
    const SessionVerdict verdict = sessionFor(c.facts);
    EXPECT_EQ(verdict.session, c.session) << c.shows;
    EXPECT_EQ(verdict.refusal, c.refusal) << c.shows;
  }
}

TEST(RefusalReply, IsAWhole503ThatClosesAndNoPageMayRead) {
  std::set<std::string> texts;
  for (Refusal refusal : {Refusal::UNKNOWN_OWNER, Refusal::REUSED_PID, Refusal::NO_SESSION,
                          Refusal::NO_RINGDESK, Refusal::IMPOSTOR, Refusal::NOT_TAKEN}) {
    const std::string reply = refusalReply(refusal);
    const std::string text(refusalText(refusal));
    texts.insert(text);
    const auto end = reply.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << text;
    const std::string head = reply.substr(0, end + 2);
    const std::string body = reply.substr(end + 4);
    EXPECT_EQ(head.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << reply;
    EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos)
        << reply;
    EXPECT_NE(head.find("\r\nConnection: close\r\n"), std::string::npos) << reply;
    EXPECT_NE(head.find("\r\nContent-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
    EXPECT_EQ(head.find("Access-Control"), std::string::npos) << reply;
    EXPECT_EQ(body, text + "\n");
    EXPECT_FALSE(text.empty());
  }
  EXPECT_EQ(texts.size(), 6u) << "two refusals read alike";
}

}  // namespace
}  // namespace broker
