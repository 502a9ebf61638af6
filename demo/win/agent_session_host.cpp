// The demo's agent page: a Windows host program that embeds ROREV.CALL and plays the scripted
// agent session against the running Ringdesk, printing what the page does and every page event
// as it arrives, each with its local time, one line each, in UTF-8.
//
// usage: agent_session_host --server ADDRESS --user ID --password SECRET --group NUMBER
// The simulator's control port comes from PBXSIM_CONTROL_PORT. Exit code 0 when every step of
// the session completed, 1 when one did not, 2 for a wrong command line.
#include <windows.h>
#include <ole2.h>

#include <map>
#include <string>

#include "com/wide.h"
#include "demo/win/agent_page.h"
#include "demo/win/agent_session.h"
#include "testkit/win/sim_control_client.h"

namespace {

constexpr DWORD TALK_MS = 2000;  // the agent talks a little before hanging up

// One line on standard output as UTF-8, whatever the console's code page: a console gets the
// UTF-16 text, a pipe or a file the UTF-8 bytes.
void writeLine(const std::string& utf8) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  DWORD written = 0;
  const std::string line = utf8 + "\n";
  if (GetConsoleMode(out, &mode)) {
    const std::wstring wide = com::toWide(line);
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
}

std::string now() {
  SYSTEMTIME at;
  GetLocalTime(&at);
  return demo::win::clockText(at);
}

int usage() {
  writeLine(
      "usage: agent_session_host --server ADDRESS --user ID --password SECRET "
      "--group NUMBER");
  return 2;
}

int runSession(const demo::win::AgentAccount& account, int controlPort) {
  int events = 0;
  demo::win::AgentPage page(
      [&events](const demo::win::PageEvent& e) {
        ++events;
        writeLine(demo::win::clockText(e.at) + "  event  " + e.describe());
      },
      [](const std::string& member) { writeLine(now() + "  page   " + member); });
  if (!page.ready()) {
    writeLine("agent_session_host: " + page.failure());
    return 1;
  }
  writeLine(now() + "  ROREV.CALL created, the page's ICALLEvents sink connected");
  testkit::win::SimControlClient pbx(controlPort);
  demo::win::AgentSession session(
      page, pbx, account, [](const std::string& title) { writeLine(now() + "  -- " + title); },
      TALK_MS);
  const auto steps = session.run();
  const auto& last = steps.back();
  if (!last.completed) {
    writeLine("agent_session_host: step \"" + last.title + "\" failed: " + last.failure);
    return 1;
  }
  writeLine(now() + "  the session is over: " + std::to_string(steps.size()) + " steps, " +
            std::to_string(events) + " page events");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2)
    options[com::toUtf8(std::wstring_view(argv[i]))] = com::toUtf8(std::wstring_view(argv[i + 1]));
  if (argc != 9) return usage();
  demo::win::AgentAccount account{options["--server"], options["--user"], options["--password"],
                                  options["--group"]};
  if (account.server.empty() || account.user.empty() || account.group.empty()) return usage();
  const auto port = testkit::win::controlPortFromEnvironment();
  if (!port) {
    writeLine("agent_session_host: PBXSIM_CONTROL_PORT names no port");
    return 2;
  }
  OleInitialize(nullptr);
  const int result = runSession(account, *port);
  OleUninitialize();
  return result;
}
