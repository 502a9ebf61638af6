// sessionOfProcess in test builds: a host under test has one Windows session, so the sessions
// of the processes a test starts are simulated by a file that the test names in
// RD_TEST_SESSION_MAP, one line `<pid> <session>` a process. A process of a test build started
// with RD_TEST_SESSION=<n> writes its own line as it starts; a test writes the lines of other
// programs (an impostor's, a product program's) itself. The last line of a pid counts (pids are
// reused); a pid without a line has no session.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sessions/win/session_of_process.h"

namespace sessions {

namespace {

std::wstring environment(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD written = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(written < size ? written : 0);
  return value;
}

// Appends this process's line in one write, so that processes starting at once do not mix
// their lines.
const bool OWN_LINE_WRITTEN = [] {
  const std::wstring map = environment(L"RD_TEST_SESSION_MAP");
  const std::wstring session = environment(L"RD_TEST_SESSION");
  if (map.empty() || session.empty()) return false;
  HANDLE file = CreateFileW(map.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::string line = std::to_string(GetCurrentProcessId()) + " " +
                           std::to_string(std::wcstoul(session.c_str(), nullptr, 10)) + "\n";
  DWORD written = 0;
  const bool ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == line.size();
}();

}  // namespace

std::optional<DWORD> sessionOfProcess(DWORD pid) {
  const std::wstring map = environment(L"RD_TEST_SESSION_MAP");
  if (map.empty()) return std::nullopt;
  FILE* file = _wfopen(map.c_str(), L"rb");
  if (!file) return std::nullopt;
  std::optional<DWORD> session;
  unsigned long linePid = 0;
  unsigned long lineSession = 0;
  while (std::fscanf(file, "%lu %lu", &linePid, &lineSession) == 2) {
    if (linePid == pid) session = static_cast<DWORD>(lineSession);
  }
  std::fclose(file);
  return session;
}

}  // namespace sessions
