#include "sessions/win/session_of_process.h"

namespace sessions {

std::optional<DWORD> sessionOfProcess(DWORD pid) {
  DWORD session = 0;
  if (!ProcessIdToSessionId(pid, &session)) return std::nullopt;
  return session;
}

}  // namespace sessions
