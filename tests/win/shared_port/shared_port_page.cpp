// One agent's page in one Windows session, for the tests of hosts with several sessions: the real
// control, made straight from phonelet.dll's class factory (nothing needs registering in the
// session), driven by lines on standard input, every event it fires printed as it arrives.
//
//   shared_port_page PHONELET_DLL
//
// Commands, one a line, each answered with one line:
//   logon SERVER USER PASSWORD   Port 8043, PBXServer, DoLogon: "logon ok" or "logon failed: ..."
//   expect NAME [FIELD=VALUE]... waits for an event of that name whose fields have those values
//                                (one that came already counts): "seen <event>" or "missing NAME"
//   quit                         the page closes: "bye" (the end of the input does the same)
// Every event also gives "event <event>". Exit code 0 after quit, 1 when the control could not be
// made, 2 for a wrong command line.
#include <windows.h>
#include <ole2.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ROREV_TLB.h"
#include "com/wide.h"
#include "demo/win/agent_page.h"
#include "testkit/win/wine_support.h"

namespace {

using demo::win::AgentPage;
using demo::win::PageEvent;

constexpr int RINGDESK_PORT = 8043;
constexpr DWORD EXPECT_MS = 15000;  // how long an expected event may take; only a fault hits it

void writeLine(const std::string& utf8) {
  const std::string line = utf8 + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
}

// Standard input's lines, read on a thread of their own so that the page's thread keeps running
// its message loop (the control's poll) while nothing comes. The reader may outlive the page
// (blocked in ReadFile until the process ends): what it fills is shared with it.
class InputLines {
 public:
  InputLines() {
    std::thread([state = state_] { read(*state); }).detach();
  }

  // The next line, once one is there; nothing at the end of the input.
  std::optional<std::string> next() {
    State& s = *state_;
    testkit::win::pumpUntil(
        [&s] {
          std::lock_guard lock(s.mutex);
          return !s.lines.empty() || s.ended;
        },
        INFINITE);
    std::lock_guard lock(s.mutex);
    if (s.lines.empty()) return std::nullopt;
    std::string line = std::move(s.lines.front());
    s.lines.pop_front();
    return line;
  }

 private:
  struct State {
    std::mutex mutex;
    std::deque<std::string> lines;
    bool ended = false;
  };

  static void read(State& s) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::string pending;
    char buffer[512];
    DWORD got = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      pending.append(buffer, got);
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        pending.erase(0, end + 1);
        std::lock_guard lock(s.mutex);
        s.lines.push_back(std::move(line));
      }
    }
    std::lock_guard lock(s.mutex);
    s.ended = true;
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

std::vector<std::string> wordsOf(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Whether `e` has each FIELD=VALUE of `wanted`, as text or as a number.
bool matches(const PageEvent& e, const std::vector<std::string>& wanted) {
  for (const std::string& pair : wanted) {
    const std::size_t eq = pair.find('=');
    if (eq == std::string::npos) return false;
    const std::string field = pair.substr(0, eq), value = pair.substr(eq + 1);
    if (e.text(field) == value) continue;
    const auto number = e.integer(field);
    if (!number || std::to_string(*number) != value) return false;
  }
  return true;
}

com::ComPtr<IDispatch> controlFrom(const std::wstring& dll) {
  HMODULE module = LoadLibraryW(dll.c_str());
  if (!module) return nullptr;
  using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  auto getClassObject = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  com::ComPtr<IClassFactory> factory;
  com::ComPtr<IDispatch> control;
  if (!getClassObject || FAILED(getClassObject(CLSID_CALL, IID_IClassFactory, factory.putVoid())) ||
      FAILED(factory->CreateInstance(nullptr, IID_IDispatch, control.putVoid()))) {
    return nullptr;
  }
  return control;
}

int runPage(const std::wstring& dll) {
  AgentPage page(controlFrom(dll), [](const PageEvent& e) { writeLine("event " + e.describe()); });
  if (!page.ready()) {
    writeLine("shared_port_page: " + page.failure());
    return 1;
  }
  InputLines input;
  while (const auto line = input.next()) {
    const std::vector<std::string> w = wordsOf(*line);
    if (w.empty()) continue;
    if (w[0] == "quit") break;
    if (w[0] == "logon" && w.size() == 4) {
      const bool ok = SUCCEEDED(page.put("Port", com::Variant::integer(RINGDESK_PORT))) &&
                      SUCCEEDED(page.put("PBXServer", com::Variant::string(w[1]))) &&
                      SUCCEEDED(page.logOn(w[2], w[3]));
      writeLine(ok ? "logon ok" : "logon failed: " + page.lastError());
    } else if (w[0] == "expect" && w.size() >= 2) {
      const std::vector<std::string> fields(w.begin() + 2, w.end());
      const PageEvent* found = nullptr;
      page.waitFor(
          [&] {
            for (const PageEvent& e : page.events()) {
              if (e.name == w[1] && matches(e, fields)) {
                found = &e;
                return true;
              }
            }
            return false;
          },
          EXPECT_MS);
      writeLine(found ? "seen " + found->describe() : "missing " + w[1]);
    } else {
      writeLine("error unknown command: " + *line);
    }
  }
  writeLine("bye");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    writeLine("usage: shared_port_page PHONELET_DLL");
    return 2;
  }
  OleInitialize(nullptr);
  const int code = runPage(argv[1]);
  OleUninitialize();
  return code;
}
