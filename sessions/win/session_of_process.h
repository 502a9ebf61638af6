// The Windows session a process runs in.
//
// Programs link one definition: the system's (session_of_process.cpp), or in test builds one
// that reads simulated sessions from a file, since a test host has one session only.
#pragma once

#include <windows.h>

#include <optional>

namespace sessions {

// nullopt when the process does not exist or its session cannot be read.
std::optional<DWORD> sessionOfProcess(DWORD pid);

}  // namespace sessions
