// The name of a session's Ringdesk pipe. Pipe names are one namespace for the whole machine, so
// the name alone proves nothing: a client checks who serves it (session_pipe_client.h).
#pragma once

#include <windows.h>

#include <string>

namespace sessions {

inline std::wstring ringdeskPipeName(DWORD session) {
  return L"\\\\.\\pipe\\ROREV.Ringdesk." + std::to_wstring(session);
}

}  // namespace sessions
