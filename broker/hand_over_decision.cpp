#include "broker/hand_over_decision.h"

namespace broker {

SessionVerdict sessionFor(const ClientFacts& facts) {
  if (!facts.ownerPid || !facts.ownerCreated) return {std::nullopt, Refusal::UNKNOWN_OWNER};
  if (*facts.ownerCreated > facts.acceptedAt) return {std::nullopt, Refusal::REUSED_PID};
  if (!facts.ownerSession) return {std::nullopt, Refusal::NO_SESSION};
  return {facts.ownerSession, std::nullopt};
}

std::string_view refusalText(Refusal refusal) {
  switch (refusal) {
    case Refusal::UNKNOWN_OWNER: return "The program that connected cannot be told.";
    case Refusal::REUSED_PID: return "The program that connected has ended.";
    case Refusal::NO_SESSION: return "The session of the program that connected cannot be told.";
    case Refusal::NO_RINGDESK: return "Ringdesk is not running in your session.";
    case Refusal::IMPOSTOR:
      return "The program serving your session is not the installed Ringdesk.";
    case Refusal::NOT_TAKEN: return "Ringdesk in your session did not take the connection.";
  }
  return "Refused.";
}

std::string refusalReply(Refusal refusal) {
  const std::string text = std::string(refusalText(refusal)) + "\n";
  return "HTTP/1.1 503 Service Unavailable\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "X-Content-Type-Options: nosniff\r\n"
         "Cache-Control: no-store\r\n"
         "Content-Length: " +
         std::to_string(text.size()) +
         "\r\n"
         "Connection: close\r\n\r\n" +
         text;
}

}  // namespace broker
