// What a Windows program of the tests or the demo needs under Wine: Windows paths of the
// build's files, and a message loop that runs until something happened.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace testkit::win {

// "/a/b" -> "Z:\a\b", the path of a Linux file on Wine's drive Z: (UTF-8 in, UTF-16 out).
std::wstring windowsPath(const std::string& unixPath);

// Dispatches this thread's messages until `done` answers true or `timeoutMs` passed; answers
// `done`'s last answer. A deadline, not a measurement: nothing depends on speed.
bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 20000);
void pumpFor(DWORD milliseconds);  // dispatches messages for a while

}  // namespace testkit::win
