// What the broker does with a connection once it knows its client's process: hand it to that
// session's Ringdesk, or refuse it with a 503 of its own. The broker never serves a connection:
// a refusal performs nothing, and says in a short text why no Ringdesk took it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace broker {

enum class Refusal {
  UNKNOWN_OWNER,  // no single process is named as the client, or it is gone
  REUSED_PID,     // the process of that PID was created after the connection was accepted
  NO_SESSION,     // the process's session cannot be told
  NO_RINGDESK,    // no Ringdesk serves the session's pipe
  IMPOSTOR,       // the session pipe's server is not the installed Ringdesk of that session
  NOT_TAKEN,      // Ringdesk refused the connection, or did not answer in time
};

// Times as the system gives them (FILETIME: 100 ns units since 1601).
using SystemTime = std::uint64_t;

// The facts about a client before its connection goes to a session's pipe.
struct ClientFacts {
  std::optional<std::uint32_t> ownerPid;      // from the table (broker/tcp_owner.h)
  std::optional<SystemTime> ownerCreated;     // nullopt: the process could not be opened
  SystemTime acceptedAt = 0;                  // taken as accept returned
  std::optional<std::uint32_t> ownerSession;  // of the process the PID names now
};

// The session whose Ringdesk gets the connection, or why none does. A process created after the
// accept cannot be the one that connected: its PID is that of a process that has ended since.
struct SessionVerdict {
  std::optional<std::uint32_t> session;
  std::optional<Refusal> refusal;  // set exactly when session is not
};
SessionVerdict sessionFor(const ClientFacts& facts);

// The refusal's text for the page's user, and the whole reply the broker writes before it closes.
std::string_view refusalText(Refusal refusal);
std::string refusalReply(Refusal refusal);

}  // namespace broker
