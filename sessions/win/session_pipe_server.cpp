#include "sessions/win/session_pipe_server.h"

#include <sddl.h>
#include <winsock2.h>

#include <algorithm>
#include <vector>

#include "sessions/win/pipe_io.h"
#include "sessions/win/pipe_name.h"

namespace sessions {

namespace {

constexpr DWORD PIPE_BUFFER_BYTES = 64 * 1024;
constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;
constexpr DWORD RETRY_CREATE_MS = 100;  // after the system refused a further instance

std::string narrow(const std::wstring& text) {
  std::string out;
  for (const wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

std::string systemError(DWORD error) { return "error " + std::to_string(error); }

// The SID the pipe admits beside SYSTEM, as SDDL text: the logon SID of this process's token,
// which every process of the session's logon carries, or the user's when the token has none.
std::wstring sessionSidText() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::wstring text;
  auto sidText = [&](PSID sid) {
    LPWSTR converted = nullptr;
    if (ConvertSidToStringSidW(sid, &converted)) {
      text = converted;
      LocalFree(converted);
    }
  };
  DWORD size = 0;
  GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
  std::vector<unsigned char> groups(size);
  if (size && GetTokenInformation(token, TokenGroups, groups.data(), size, &size)) {
    const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(groups.data());
    for (DWORD i = 0; i < list->GroupCount && text.empty(); ++i) {
      if ((list->Groups[i].Attributes & SE_GROUP_LOGON_ID) == SE_GROUP_LOGON_ID) {
        sidText(list->Groups[i].Sid);
      }
    }
  }
  if (text.empty()) {
    size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size && GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
      sidText(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
    }
  }
  CloseHandle(token);
  return text;
}

}  // namespace

SessionPipeServer::SessionPipeServer(SessionPipeHandler& handler, SessionPipeLimits limits)
    : handler_(handler), limits_(limits) {}

SessionPipeServer::~SessionPipeServer() { stop(); }

bool SessionPipeServer::serving() const {
  std::lock_guard lock(mutex_);
  return acceptor_.joinable();
}

std::wstring SessionPipeServer::pipeName() const {
  std::lock_guard lock(mutex_);
  return acceptor_.joinable() ? name_ : std::wstring();
}

HANDLE SessionPipeServer::createInstance(bool first) const {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security_.get(), FALSE};
  const DWORD open =
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  return CreateNamedPipeW(
      name_.c_str(), open,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      PIPE_UNLIMITED_INSTANCES, PIPE_BUFFER_BYTES, PIPE_BUFFER_BYTES, 0, &attributes);
}

void SessionPipeServer::start(DWORD session) {
  std::unique_lock lock(mutex_);
  if (acceptor_.joinable()) return;
  name_ = ringdeskPipeName(session);
  const std::string shownName = narrow(name_);

  const std::wstring sid = sessionSidText();
  if (sid.empty()) {
    throw SessionPipeServerError("The session pipe " + shownName +
                                 " cannot be made: the session's SID is not known");
  }
  const std::wstring sddl = L"D:P(A;;GA;;;SY)(A;;GA;;;" + sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    throw SessionPipeServerError("The session pipe " + shownName +
                                 " cannot be made: " + systemError(GetLastError()));
  }
  security_.reset(descriptor, [](void* d) { LocalFree(d); });

  // A name that exists is someone else's pipe. FILE_FLAG_FIRST_PIPE_INSTANCE refuses it on
  // Windows; the look beforehand says so more clearly, and covers systems that do not enforce
  // the flag (Wine).
  if (WaitNamedPipeW(name_.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND) {
    security_.reset();
    throw SessionPipeServerError("The session pipe " + shownName +
                                 " is already served by another program");
  }
  HANDLE first = createInstance(true);
  if (first == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    security_.reset();
    throw SessionPipeServerError("The session pipe " + shownName +
                                 (error == ERROR_ACCESS_DENIED
                                      ? std::string(" is already served by another program")
                                      : " cannot be made: " + systemError(error)));
  }
  stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  stopping_ = false;
  acceptor_ = std::thread([this, first] { acceptLoop(first); });
}

void SessionPipeServer::stop() {
  std::thread acceptor;
  {
    std::lock_guard lock(mutex_);
    if (!acceptor_.joinable()) return;
    stopping_ = true;
    SetEvent(stopEvent_);
    acceptor = std::move(acceptor_);
  }
  slotFreed_.notify_all();
  acceptor.join();
  // The acceptor is gone: nothing adds a worker any more. Connections still waiting are closed
  // by the workers, which see the stop.
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  work_.notify_all();
  for (auto& worker : workers) worker.join();
  std::lock_guard lock(mutex_);
  CloseHandle(stopEvent_);
  stopEvent_ = nullptr;
  security_.reset();
}

void SessionPipeServer::workLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    --idle_;
    if (waiting_.empty()) return;  // stopping, nothing left
    HANDLE pipe = waiting_.front();
    waiting_.pop_front();
    ++busy_;
    lock.unlock();
    serve(pipe);
    lock.lock();
    --busy_;
    slotFreed_.notify_all();
  }
}

void SessionPipeServer::acceptLoop(HANDLE pipe) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      slotFreed_.wait(lock,
                      [&] { return stopping_ || busy_ + waiting_.size() < limits_.maxExchanges; });
      if (stopping_) break;
    }
    if (pipe == INVALID_HANDLE_VALUE) {
      pipe = createInstance(false);
      if (pipe == INVALID_HANDLE_VALUE) {
        if (WaitForSingleObject(stopEvent_, RETRY_CREATE_MS) == WAIT_OBJECT_0) break;
        continue;
      }
    }
    ResetEvent(overlapped.hEvent);
    bool connected = ConnectNamedPipe(pipe, &overlapped);
    if (!connected) {
      const DWORD error = GetLastError();
      if (error == ERROR_PIPE_CONNECTED) {
        connected = true;
      } else if (error == ERROR_IO_PENDING) {
        HANDLE events[2] = {overlapped.hEvent, stopEvent_};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
          CancelIoEx(pipe, &overlapped);
        }
        DWORD ignored = 0;
        connected = GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
      }
    }
    if (!connected) {
      // A client that came and went at once, or the stop: this instance is done with.
      CloseHandle(pipe);
      pipe = INVALID_HANDLE_VALUE;
      continue;
    }
    // The next instance before this one can close, so that the name is never free.
    HANDLE next = createInstance(false);
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(pipe);
      // Every worker is busy: one more, within maxExchanges since busy + waiting was below it.
      if (idle_ < waiting_.size()) workers_.emplace_back([this] { workLoop(); });
    }
    work_.notify_one();
    pipe = next;
  }
  if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
  CloseHandle(overlapped.hEvent);
}

void SessionPipeServer::serve(HANDLE pipe) {
  const auto deadline = PipeClock::now() + limits_.requestDeadline;
  RequestReader reader(RequestLimits{limits_.maxCallBytes, MAX_HAND_OVER_BYTES});
  std::vector<char> buffer(READ_CHUNK_BYTES);
  while (reader.state() == ReadState::NEED_MORE) {
    std::size_t got = 0;
    if (readSome(pipe, buffer.data(), buffer.size(), got, deadline, {stopEvent_}) !=
        IoResult::DONE) {
      break;
    }
    reader.feed(std::string_view(buffer.data(), got));
  }
  const bool whole =
      reader.state() == ReadState::COMPLETE &&
      (reader.kind() == FrameKind::CALL || reader.body().size() == sizeof(WSAPROTOCOL_INFOW));
  if (!whole) {
    // Stalled, cut short, over the limit or not a frame: closed unanswered, nothing performed.
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
    return;
  }
  PipeReply reply;
  try {
    if (reader.kind() == FrameKind::CALL) {
      reply = handler_.call(reader.body());
    } else {
      ULONG clientPid = 0;
      GetNamedPipeClientProcessId(pipe, &clientPid);
      reply = handler_.handOver(reader.body(), clientPid);
    }
  } catch (const std::exception& error) {
    reply = {500, error.what()};
  } catch (...) {
    reply = {500, "unknown error"};
  }
  const auto replyDeadline = PipeClock::now() + limits_.replyDeadline;
  const IoStop grace{stopEvent_, limits_.stopGrace};
  if (writeAll(pipe, encodeReply(reply.status, reply.body), replyDeadline, grace) ==
      IoResult::DONE) {
    // The reply stays readable until the client has read it and closed its end: a close of
    // ours with the reply still in the pipe could lose it.
    char rest[64];
    std::size_t got = 0;
    while (readSome(pipe, rest, sizeof rest, got, replyDeadline, grace) == IoResult::DONE) {
    }
  }
  DisconnectNamedPipe(pipe);
  CloseHandle(pipe);
}

}  // namespace sessions
