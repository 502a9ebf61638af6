#include "sessions/win/session_pipe_client.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "sessions/win/pipe_name.h"
#include "sessions/win/process_identity.h"
#include "sessions/win/session_of_process.h"

namespace sessions {

namespace {

constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;

std::string narrow(const std::wstring& text) {
  std::string out;
  for (const wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

DWORD millisecondsUntil(PipeClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - PipeClock::now()).count();
  return static_cast<DWORD>(std::clamp<long long>(left, 1, 0x7fffffff));
}

const char* ioText(IoResult result) {
  switch (result) {
    case IoResult::CLOSED: return "Ringdesk closed the session pipe";
    case IoResult::TIMED_OUT: return "Ringdesk did not answer on the session pipe in time";
    default: return "the session pipe failed";
  }
}

}  // namespace

SessionPipeConnection SessionPipeConnection::open(DWORD session, const std::wstring& expectedImage,
                                                  PipeClock::time_point deadline) {
  const std::wstring name = ringdeskPipeName(session);
  const std::string shown = narrow(name);
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (;;) {
    pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                       nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      throw SessionPipeError(PipeFailure::NO_RINGDESK,
                             "Ringdesk does not run in this Windows session (session " +
                                 std::to_string(session) + ": no pipe " + shown + ")");
    }
    if (error != ERROR_PIPE_BUSY || PipeClock::now() >= deadline) {
      throw SessionPipeError(
          PipeFailure::TRANSPORT,
          "The session pipe " + shown + " cannot be opened (error " + std::to_string(error) + ")");
    }
    // Every instance is busy: wait for one, then race for it again.
    WaitNamedPipeW(name.c_str(), millisecondsUntil(deadline));
  }
  SessionPipeConnection connection(pipe, 0);

  ULONG pid = 0;
  if (!GetNamedPipeServerProcessId(pipe, &pid)) {
    throw SessionPipeError(PipeFailure::IMPOSTOR,
                           "The server of the session pipe " + shown + " cannot be named: refused");
  }
  connection.serverPid_ = pid;
  const auto serverSession = sessionOfProcess(pid);
  const auto image = imagePathOfProcess(pid);
  if (serverSession != session || !image || !samePath(*image, expectedImage)) {
    std::string who = "process " + std::to_string(pid);
    who += serverSession ? ", session " + std::to_string(*serverSession) : ", session unknown";
    who += image ? ", " + narrow(*image) : std::string(", program unknown");
    throw SessionPipeError(PipeFailure::IMPOSTOR,
                           "The session pipe " + shown +
                               " is not served by the installed Ringdesk of this session (" + who +
                               "): refused");
  }
  return connection;
}

SessionPipeConnection::SessionPipeConnection(SessionPipeConnection&& other) noexcept
    : pipe_(other.pipe_), serverPid_(other.serverPid_), used_(other.used_) {
  other.pipe_ = INVALID_HANDLE_VALUE;
}

SessionPipeConnection::~SessionPipeConnection() {
  if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
}

PipeReply SessionPipeConnection::exchange(FrameKind kind, std::string_view body,
                                          PipeClock::time_point deadline,
                                          std::size_t maxReplyBytes) {
  if (used_ || pipe_ == INVALID_HANDLE_VALUE) {
    throw SessionPipeError(PipeFailure::TRANSPORT, "the session pipe carries one exchange only");
  }
  used_ = true;
  const IoResult sent = writeAll(pipe_, encodeRequest(kind, body), deadline);
  if (sent != IoResult::DONE) throw SessionPipeError(PipeFailure::TRANSPORT, ioText(sent));
  ReplyReader reader(maxReplyBytes);
  std::vector<char> buffer(READ_CHUNK_BYTES);
  while (reader.state() == ReadState::NEED_MORE) {
    std::size_t got = 0;
    const IoResult read = readSome(pipe_, buffer.data(), buffer.size(), got, deadline);
    if (read != IoResult::DONE) {
      throw SessionPipeError(PipeFailure::TRANSPORT,
                             std::string(ioText(read)) + " before its reply was whole");
    }
    reader.feed(std::string_view(buffer.data(), got));
  }
  if (reader.state() != ReadState::COMPLETE) {
    throw SessionPipeError(PipeFailure::TRANSPORT,
                           "Ringdesk's reply on the session pipe is not valid: " + reader.error());
  }
  CloseHandle(pipe_);
  pipe_ = INVALID_HANDLE_VALUE;
  return reader.reply();
}

}  // namespace sessions
