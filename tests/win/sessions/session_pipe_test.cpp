// The session pipe under Wine: Ringdesk's server and the client's checks, with the test's own
// process as both ends and its session simulated by the map file (tests/support/win/).
#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sessions/pipe_frame.h"
#include "sessions/win/pipe_io.h"
#include "sessions/win/pipe_name.h"
#include "sessions/win/session_pipe_client.h"
#include "sessions/win/session_pipe_server.h"

namespace sessions {
namespace {

using namespace std::chrono_literals;

// Sessions far from Wine's own (1), so that nothing else of the machine shares the pipe names.
constexpr DWORD SESSION = 4101;
constexpr DWORD OTHER_SESSION = 4102;

std::wstring ownImage() {
  std::vector<wchar_t> path(32768);
  const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  return std::wstring(path.data(), size);
}

class RecordingHandler : public SessionPipeHandler {
 public:
  PipeReply call(std::string_view body) override {
    ++calls;
    return {200, "reply to " + std::string(body)};
  }
  PipeReply handOver(std::string_view bytes, DWORD clientPid) override {
    ++handOvers;
    handOverPid = clientPid;
    return {bytes.size() == sizeof(WSAPROTOCOL_INFOW) ? 200u : 400u, ""};
  }
  std::atomic<int> calls{0};
  std::atomic<int> handOvers{0};
  std::atomic<DWORD> handOverPid{0};
};

class SessionPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    mapPath_ = std::wstring(dir) + L"rd-session-map-" + std::to_wstring(GetCurrentProcessId());
    SetEnvironmentVariableW(L"RD_TEST_SESSION_MAP", mapPath_.c_str());
    placeSelfIn(SESSION);
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"RD_TEST_SESSION_MAP", nullptr);
    DeleteFileW(mapPath_.c_str());
  }
  // The map with one line: this process in `session`.
  void placeSelfIn(DWORD session) {
    std::ofstream(mapPath_.c_str(), std::ios::trunc)
        << GetCurrentProcessId() << " " << session << "\n";
  }
  static PipeClock::time_point in(std::chrono::milliseconds wait) {
    return PipeClock::now() + wait;
  }
  std::wstring mapPath_;
};

// A client that speaks bytes of its own choosing, without the client's checks.
struct RawClient {
  HANDLE pipe;
  explicit RawClient(DWORD session) {
    const std::wstring name = ringdeskPipeName(session);
    for (int attempt = 0; attempt < 50; ++attempt) {
      pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
      if (pipe != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) break;
      WaitNamedPipeW(name.c_str(), 100);  // the server makes its next instance
    }
  }
  ~RawClient() {
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
  }
  // What the server does next: answers (DONE), or closes; TIMED_OUT if neither within `wait`.
  IoResult next(std::chrono::milliseconds wait) {
    char byte;
    std::size_t got = 0;
    return readSome(pipe, &byte, 1, got, PipeClock::now() + wait);
  }
};

TEST_F(SessionPipeTest, ServesACallAndAHandOverToTheCheckedClient) {
  RecordingHandler handler;
  SessionPipeServer server(handler);
  server.start(SESSION);
  EXPECT_EQ(server.pipeName(), L"\\\\.\\pipe\\ROREV.Ringdesk.4101");

  auto call = SessionPipeConnection::open(SESSION, ownImage(), in(5s));
  EXPECT_EQ(call.serverPid(), GetCurrentProcessId());
  const PipeReply reply = call.exchange(FrameKind::CALL, std::string("bin\0message", 11), in(5s));
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, std::string("reply to bin\0message", 20));
  EXPECT_THROW(call.exchange(FrameKind::CALL, "again", in(5s)), SessionPipeError);

  auto handOver = SessionPipeConnection::open(SESSION, ownImage(), in(5s));
  const std::string info(sizeof(WSAPROTOCOL_INFOW), '\x7f');
  EXPECT_EQ(handOver.exchange(FrameKind::HAND_OVER, info, in(5s)).status, 200u);
  EXPECT_EQ(handler.handOverPid, GetCurrentProcessId());

  // Several clients at once, each its own exchange.
  std::vector<std::thread> clients;
  std::atomic<int> answered{0};
  for (int i = 0; i < 8; ++i) {
    clients.emplace_back([&, i] {
      auto connection = SessionPipeConnection::open(SESSION, ownImage(), in(10s));
      const std::string body = "c" + std::to_string(i);
      if (connection.exchange(FrameKind::CALL, body, in(10s)).body == "reply to " + body) {
        ++answered;
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(answered, 8);
  EXPECT_EQ(handler.calls, 9);
}

TEST_F(SessionPipeTest, ASecondServerOnTheNameFailsAndTheFirstServesOn) {
  RecordingHandler first;
  SessionPipeServer server(first);
  server.start(SESSION);
  RecordingHandler second;
  SessionPipeServer squatter(second);
  EXPECT_THROW(squatter.start(SESSION), SessionPipeServerError);
  EXPECT_FALSE(squatter.serving());
  // Also while the first serves a client.
  std::optional<RawClient> busy(std::in_place, SESSION);
  ASSERT_NE(busy->pipe, INVALID_HANDLE_VALUE);
  EXPECT_THROW(squatter.start(SESSION), SessionPipeServerError);

  auto connection = SessionPipeConnection::open(SESSION, ownImage(), in(5s));
  EXPECT_EQ(connection.exchange(FrameKind::CALL, "x", in(5s)).status, 200u);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 0);

  // Once stopped, the name is free again.
  busy.reset();
  server.stop();
  squatter.start(SESSION);
  EXPECT_TRUE(squatter.serving());
}

TEST_F(SessionPipeTest, TheClientRefusesAServerOfAnotherSessionOrProgram) {
  struct Case {
    const char* name;
    DWORD serverSession;  // where the map puts the serving process; 0: not in the map
    bool rightImage;
    bool serverRuns;
    PipeFailure expected;
  };
  const Case cases[] = {
      {"server in another session", OTHER_SESSION, true, true, PipeFailure::IMPOSTOR},
      {"server of no known session", 0, true, true, PipeFailure::IMPOSTOR},
      {"another program", SESSION, false, true, PipeFailure::IMPOSTOR},
      {"no server", SESSION, true, false, PipeFailure::NO_RINGDESK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHandler handler;
    SessionPipeServer server(handler);
    if (c.serverRuns) server.start(SESSION);
    if (c.serverSession) {
      placeSelfIn(c.serverSession);
    } else {
      std::ofstream(mapPath_.c_str(), std::ios::trunc) << "";
    }
    const std::wstring expected =
        c.rightImage ? ownImage() : L"C:\\Program Files\\ROREV\\Ringdesk\\ringdesk.exe";
    try {
      auto connection = SessionPipeConnection::open(SESSION, expected, in(5s));
      ADD_FAILURE() << "opened";
    } catch (const SessionPipeError& error) {
      EXPECT_EQ(error.failure(), c.expected) << error.what();
    }
    server.stop();
    EXPECT_EQ(handler.calls + handler.handOvers, 0);
    placeSelfIn(SESSION);
  }
  // The same path in other letters is the same program.
  RecordingHandler handler;
  SessionPipeServer server(handler);
  server.start(SESSION);
  std::wstring upper = ownImage();
  for (auto& c : upper) c = static_cast<wchar_t>(towupper(c));
  auto connection = SessionPipeConnection::open(SESSION, upper, in(5s));
  EXPECT_EQ(connection.exchange(FrameKind::CALL, "x", in(5s)).status, 200u);
}

TEST_F(SessionPipeTest, BadOrStalledRequestsAreClosedUnansweredWithinTheDeadline) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"connects and sends nothing", ""},
      {"half a header", std::string("\x01\x10", 2)},
      {"half a body", encodeRequest(FrameKind::CALL, "0123456789").substr(0, 9)},
      {"unknown kind", std::string("\x09\x01\x00\x00\x00x", 6)},
      {"call over the cap", encodeRequest(FrameKind::CALL, std::string(65, 'b'))},
      {"hand-over of the wrong size", encodeRequest(FrameKind::HAND_OVER, "short")},
      {"HTTP", "POST /bin HTTP/1.1\r\nHost: 127.0.0.1:8043\r\n\r\n"},
  };
  RecordingHandler handler;
  SessionPipeLimits limits;
  limits.maxCallBytes = 64;
  limits.requestDeadline = 400ms;
  limits.maxExchanges = 2;
  SessionPipeServer server(handler, limits);
  server.start(SESSION);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(SESSION);
    ASSERT_NE(client.pipe, INVALID_HANDLE_VALUE);
    if (!c.bytes.empty()) {
      ASSERT_EQ(writeAll(client.pipe, c.bytes, PipeClock::now() + 2s), IoResult::DONE);
    }
    const auto start = PipeClock::now();
    EXPECT_EQ(client.next(5s), IoResult::CLOSED);
    EXPECT_LT(PipeClock::now() - start, 3s);
  }
  EXPECT_EQ(handler.calls + handler.handOvers, 0);

  // Stalled clients filling every slot do not keep out a client that sends its call at once:
  // each is closed at its deadline and the call is served after it.
  RawClient stalled1(SESSION);
  RawClient stalled2(SESSION);
  ASSERT_NE(stalled1.pipe, INVALID_HANDLE_VALUE);
  ASSERT_NE(stalled2.pipe, INVALID_HANDLE_VALUE);
  const auto start = PipeClock::now();
  auto connection = SessionPipeConnection::open(SESSION, ownImage(), in(10s));
  EXPECT_EQ(connection.exchange(FrameKind::CALL, "x", in(10s)).status, 200u);
  EXPECT_LT(PipeClock::now() - start, 5s);
  EXPECT_EQ(stalled1.next(2s), IoResult::CLOSED);
  EXPECT_EQ(stalled2.next(2s), IoResult::CLOSED);
}

TEST_F(SessionPipeTest, StopEndsAStalledExchangeAtOnce) {
  RecordingHandler handler;
  SessionPipeLimits limits;
  limits.requestDeadline = 60s;
  SessionPipeServer server(handler, limits);
  server.start(SESSION);
  RawClient stalled(SESSION);
  ASSERT_NE(stalled.pipe, INVALID_HANDLE_VALUE);
  ASSERT_EQ(writeAll(stalled.pipe, std::string("\x01\x05\x00", 3), PipeClock::now() + 2s),
            IoResult::DONE);
  std::this_thread::sleep_for(200ms);  // the server is reading it
  const auto start = PipeClock::now();
  server.stop();
  EXPECT_LT(PipeClock::now() - start, 3s);
  EXPECT_FALSE(server.serving());
  EXPECT_EQ(stalled.next(2s), IoResult::CLOSED);
  EXPECT_EQ(handler.calls, 0);
  // The name is free: nobody serves it.
  try {
    SessionPipeConnection::open(SESSION, ownImage(), in(2s));
    ADD_FAILURE() << "opened";
  } catch (const SessionPipeError& error) {
    EXPECT_EQ(error.failure(), PipeFailure::NO_RINGDESK) << error.what();
  }
}

}  // namespace
}  // namespace sessions
