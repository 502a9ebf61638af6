// The multi-session mode with two simulated Windows sessions in one Wine prefix of the test's
// own: two Ringdesks (the test variant, RD_TEST_SESSION 1 and 2), each with its simulated PBX,
// and in each session a page whose control logs on and dials. Each reaches only its own
// Ringdesk, neither Ringdesk binds port 8043, a session without Ringdesk gets the control's
// clear error, and a program that serves a session's pipe name without being that session's
// installed Ringdesk is refused before anything of the call reaches it.
#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "com/multi_session.h"
#include "com/wide.h"
#include "phonelet_support.h"
#include "sessions/win/pipe_name.h"
#include "testkit/win/sim_control_client.h"

namespace {

using phonelet_test::runProcess;
using phonelet_test::windowsPath;
using testkit::win::SimControlClient;

constexpr int SIM_PORT[] = {0, 18171, 18172};  // the simulators' control ports, by session
constexpr DWORD GUARD_MS = 30000;

void setEnvironment(const wchar_t* name, const std::wstring& value) {
  SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

bool pipeExists(DWORD session) {
  return WaitNamedPipeW(sessions::ringdeskPipeName(session).c_str(), 1) ||
         GetLastError() != ERROR_FILE_NOT_FOUND;
}

bool waitForPipe(DWORD session, bool exists, HANDLE process) {
  for (DWORD waited = 0; waited < GUARD_MS; waited += 100) {
    if (pipeExists(session) == exists) return true;
    if (process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return false;
    Sleep(100);
  }
  return false;
}

// A program started in a simulated session, with this process's environment besides; killed at
// the end.
class SessionProcess {
 public:
  SessionProcess(const std::wstring& commandLine, DWORD session, int simPort = 0) {
    setEnvironment(L"RD_TEST_SESSION", std::to_wstring(session));
    setEnvironment(L"PBXSIM_CONTROL_PORT", simPort ? std::to_wstring(simPort) : L"");
    std::wstring line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &info)) {
      CloseHandle(info.hThread);
      process_ = info.hProcess;
    }
    setEnvironment(L"RD_TEST_SESSION", L"");
    setEnvironment(L"PBXSIM_CONTROL_PORT", L"");
  }
  ~SessionProcess() { kill(); }
  HANDLE handle() const { return process_; }
  void kill() {
    if (!process_) return;
    TerminateProcess(process_, 9);
    WaitForSingleObject(process_, 10000);
    CloseHandle(process_);
    process_ = nullptr;
  }

 private:
  HANDLE process_ = nullptr;
};

// What one session's page printed (session_page.cpp).
struct PageRun {
  std::string output;
  bool has(const std::string& text) const { return output.find(text) != std::string::npos; }
};

PageRun runPage(DWORD session, const std::string& user, const std::string& password) {
  setEnvironment(L"RD_TEST_SESSION", std::to_wstring(session));
  const auto result = runProcess(L"\"" + windowsPath(SESSION_PAGE_EXE) + L"\" \"" +
                                 windowsPath(PHONELET_SESSIONTEST_DLL) + L"\" " +
                                 com::toWide(user) + L" " + com::toWide(password) + L" 2000");
  setEnvironment(L"RD_TEST_SESSION", L"");
  return {result.output};
}

// Whether a TCP listener holds 127.0.0.1:8043: a bind of our own there fails then.
bool port8043Held() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  BOOL exclusive = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(8043);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool held = bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0;
  closesocket(s);
  return held;
}

// Whether an agent is logged on to that session's simulated PBX. The simulator opens its control
// port only once its Ringdesk made the PBX component, at the first call: no port, no agent.
bool agentLoggedIn(DWORD session) {
  return SimControlClient(SIM_PORT[session]).loggedIn().value_or(false);
}

class TwoSessionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    // IT's setting and the package's path, in both registry views of this prefix.
    for (const REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      HKEY key = nullptr;
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\ROREV\\CALL", 0, nullptr, 0,
                          KEY_SET_VALUE | view, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        continue;
      }
      const DWORD on = 1;
      RegSetValueExW(key, com::MULTI_SESSION_VALUE, 0, REG_DWORD,
                     reinterpret_cast<const BYTE*>(&on), sizeof on);
      RegCloseKey(key);
    }
    setRingdeskPath(windowsPath(RINGDESK_SESSIONTEST_EXE));
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    mapPath_ = std::wstring(dir) + L"rd-two-sessions-" + std::to_wstring(GetCurrentProcessId());
    DeleteFileW(mapPath_.c_str());
    setEnvironment(L"RD_TEST_SESSION_MAP", mapPath_);
    setEnvironment(L"RINGDESK_PBXSIM_SETTINGS", windowsPath(SIM_CONF));
    const std::wstring ringdesk = L"\"" + windowsPath(RINGDESK_SESSIONTEST_EXE) + L"\"";
    for (DWORD session : {1u, 2u}) {
      ringdesks_[session] = new SessionProcess(ringdesk, session, SIM_PORT[session]);
    }
  }
  static void TearDownTestSuite() {
    for (auto*& ringdesk : ringdesks_) {
      delete ringdesk;
      ringdesk = nullptr;
    }
    DeleteFileW(mapPath_.c_str());
    WSACleanup();
  }
  void SetUp() override {
    for (DWORD session : {1u, 2u}) {
      if (!ringdesks_[session]) continue;  // ended by an earlier test
      ASSERT_TRUE(waitForPipe(session, true, ringdesks_[session]->handle()))
          << "the Ringdesk of session " << session << " serves no session pipe";
    }
  }

  // RingdeskPath, as the package writes it.
  static void setRingdeskPath(const std::wstring& path) {
    for (const REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      HKEY key = nullptr;
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\ROREV\\CALL", 0, nullptr, 0,
                          KEY_SET_VALUE | view, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        continue;
      }
      RegSetValueExW(key, com::RINGDESK_PATH_VALUE, 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(path.c_str()),
                     static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
      RegCloseKey(key);
    }
  }

  static std::wstring mapPath_;
  static SessionProcess* ringdesks_[3];
};
std::wstring TwoSessionsTest::mapPath_;
SessionProcess* TwoSessionsTest::ringdesks_[3] = {};

// First, while no agent is logged on anywhere.
TEST_F(TwoSessionsTest, ASessionWithoutRingdeskGetsTheClearErrorAndNothingIsPerformed) {
  const PageRun page = runPage(3, "1003", "s3-1003");
  EXPECT_TRUE(page.has("done")) << page.output;
  EXPECT_FALSE(page.has("logon 0x00000000")) << page.output;
  EXPECT_TRUE(page.has("Ringdesk does not run in this Windows session")) << page.output;
  EXPECT_FALSE(agentLoggedIn(1));
  EXPECT_FALSE(agentLoggedIn(2));
}

TEST_F(TwoSessionsTest, EachSessionsControlReachesOnlyItsOwnRingdesk) {
  EXPECT_FALSE(port8043Held()) << "something listens on 127.0.0.1:8043 before the pages";

  const PageRun first = runPage(1, "1001", "s1-1001");
  EXPECT_TRUE(first.has("logon 0x00000000")) << first.output;
  EXPECT_TRUE(first.has("dial 0x00000000")) << first.output;
  EXPECT_TRUE(first.has("event OnSessionResult i:12292")) << first.output;
  EXPECT_TRUE(first.has("s:1001")) << first.output;  // the caller of its own dialling
  EXPECT_TRUE(agentLoggedIn(1));
  EXPECT_FALSE(agentLoggedIn(2)) << "session 1's logon reached session 2's Ringdesk";

  const PageRun second = runPage(2, "1002", "s2-1002");
  EXPECT_TRUE(second.has("logon 0x00000000")) << second.output;
  EXPECT_TRUE(second.has("event OnCallDialing")) << second.output;
  EXPECT_TRUE(second.has("s:1002")) << second.output;
  EXPECT_FALSE(second.has("s:1001")) << "session 2's page got session 1's events\n"
                                     << second.output;
  EXPECT_TRUE(agentLoggedIn(2));

  EXPECT_FALSE(port8043Held()) << "a Ringdesk of the mode listens on 127.0.0.1:8043";
}

TEST_F(TwoSessionsTest, AProgramServingASessionsPipeNameIsRefusedAndGetsNothingOfTheCall) {
  // Session 2's Ringdesk ends; its pipe's name is free for anyone to take.
  ringdesks_[2]->kill();
  delete ringdesks_[2];
  ringdesks_[2] = nullptr;
  ASSERT_TRUE(waitForPipe(2, false, nullptr));

  struct Case {
    const char* name;
    DWORD impostorSession;
    bool installed;  // RingdeskPath names the impostor's program: only its session gives it away
  };
  const Case cases[] = {
      {"the installed program, run in session 3", 3, true},
      {"a program of session 2 that is not the installed Ringdesk", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setRingdeskPath(windowsPath(c.installed ? PIPE_IMPOSTOR_EXE : RINGDESK_SESSIONTEST_EXE));
    const std::wstring record = mapPath_ + L".received-" + std::to_wstring(c.impostorSession);
    DeleteFileW(record.c_str());
    SessionProcess impostor(L"\"" + windowsPath(PIPE_IMPOSTOR_EXE) + L"\" 2 \"" + record + L"\"",
                            c.impostorSession);
    ASSERT_TRUE(waitForPipe(2, true, impostor.handle())) << "the impostor serves no pipe";

    const PageRun page = runPage(2, "1002", "s2-1002");
    EXPECT_TRUE(page.has("done")) << page.output;
    EXPECT_FALSE(page.has("logon 0x00000000")) << page.output;
    EXPECT_TRUE(page.has("is not served by the installed Ringdesk of this session")) << page.output;
    impostor.kill();
    std::ifstream received(record.c_str());
    std::stringstream text;
    text << received.rdbuf();
    EXPECT_EQ(text.str(), "") << "the call reached the impostor";
    DeleteFileW(record.c_str());
    ASSERT_TRUE(waitForPipe(2, false, nullptr));
  }
  setRingdeskPath(windowsPath(RINGDESK_SESSIONTEST_EXE));
  EXPECT_TRUE(agentLoggedIn(1)) << "session 1's Ringdesk was disturbed";
}

}  // namespace
