#include "broker/win/broker_server.h"

#include <ws2tcpip.h>

#include <optional>

#include "broker/tcp_owner.h"
#include "broker/win/tcp_table.h"
#include "com/multi_session.h"
#include "remoting/native_socket.h"
#include "sessions/pipe_frame.h"
#include "sessions/win/process_identity.h"
#include "sessions/win/session_of_process.h"
#include "sessions/win/session_pipe_client.h"

namespace broker {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds REFUSAL_DEADLINE{1000};  // to write the 503, then to drain
constexpr std::size_t DRAIN_BYTES = 64 * 1024;
constexpr std::chrono::milliseconds ACCEPT_RETRY_DELAY{100};

std::uint64_t systemTimeNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

std::string errorText(const char* what, int error) {
  return std::string(what) + " failed (error " + std::to_string(error) + ")";
}

// The 503, then a short drain of the request the client is sending, so that our reply is not
// lost to the reset that closing over unread bytes causes.
void refuse(remoting::NativeSocket& socket, Refusal refusal) {
  const std::string reply = refusalReply(refusal);
  const auto deadline = Clock::now() + REFUSAL_DEADLINE;
  boost::system::error_code ec;
  socket.sendAll(reply.data(), reply.size(), deadline, ec);
  if (ec) return;
  socket.shutdownSend();
  char buffer[4096];
  for (std::size_t drained = 0; drained < DRAIN_BYTES;) {
    const std::size_t got = socket.receive(buffer, sizeof buffer, deadline, ec);
    if (ec || got == 0) break;
    drained += got;
  }
}

class ProcessHold {  // keeps a PID from passing to another process while the broker uses it
 public:
  explicit ProcessHold(DWORD pid)
      : handle_(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid)) {}
  ~ProcessHold() {
    if (handle_) CloseHandle(handle_);
  }
  ProcessHold(const ProcessHold&) = delete;
  ProcessHold& operator=(const ProcessHold&) = delete;
  bool held() const { return handle_ != nullptr; }

 private:
  HANDLE handle_;
};

}  // namespace

HandOverOutcome handOverConnection(remoting::NativeSocket socket, std::uint64_t acceptedAt) {
  const auto handle = static_cast<SOCKET>(socket.handle());
  HandOverOutcome outcome;
  const auto fail = [&](Refusal refusal, std::string detail = {}) {
    outcome.refusal = refusal;
    outcome.detail = std::move(detail);
    refuse(socket, refusal);
    return outcome;
  };

  ClientFacts facts;
  facts.acceptedAt = acceptedAt;
  const auto ends = acceptedEnds(handle);
  if (!ends) return fail(Refusal::UNKNOWN_OWNER, "the connection's ends cannot be read");
  const int family = ends->peer.address().is_v4() ? AF_INET : AF_INET6;
  const auto rows = tcpConnectionRows(family);
  if (!rows) return fail(Refusal::UNKNOWN_OWNER, "the system gives no TCP table");
  facts.ownerPid = clientOwner(*rows, *ends, GetCurrentProcessId());
  std::optional<ProcessHold> hold;
  if (facts.ownerPid) {
    outcome.ownerPid = *facts.ownerPid;
    hold.emplace(*facts.ownerPid);
    if (hold->held()) {
      facts.ownerCreated = sessions::creationTimeOfProcess(*facts.ownerPid);
      facts.ownerSession = sessions::sessionOfProcess(*facts.ownerPid);
    }
  }
  const SessionVerdict verdict = sessionFor(facts);
  if (verdict.refusal) return fail(*verdict.refusal);
  outcome.session = verdict.session;

  const auto deadline = sessions::PipeClock::now() + HAND_OVER_DEADLINE;
  const std::wstring ringdesk =
      com::installedProgramPath(com::RINGDESK_PATH_VALUE).value_or(std::wstring());
  try {
    auto pipe = sessions::SessionPipeConnection::open(*verdict.session, ringdesk, deadline);
    WSAPROTOCOL_INFOW info{};
    if (WSADuplicateSocketW(handle, pipe.serverPid(), &info) != 0)
      return fail(Refusal::NOT_TAKEN, errorText("WSADuplicateSocketW", WSAGetLastError()));
    const sessions::PipeReply reply = pipe.exchange(
        sessions::FrameKind::HAND_OVER,
        std::string_view(reinterpret_cast<const char*>(&info), sizeof info), deadline);
    if (reply.status != 200) return fail(Refusal::NOT_TAKEN, reply.body);
  } catch (const sessions::SessionPipeError& e) {
    const Refusal refusal = e.failure() == sessions::PipeFailure::NO_RINGDESK ? Refusal::NO_RINGDESK
                            : e.failure() == sessions::PipeFailure::IMPOSTOR  ? Refusal::IMPOSTOR
                                                                              : Refusal::NOT_TAKEN;
    return fail(refusal, e.what());
  }
  outcome.handedOver = true;  // Ringdesk has its own socket now; ours closes without a shutdown
  return outcome;
}

BrokerServer::BrokerServer(Log log) : log_(std::move(log)) {}

BrokerServer::~BrokerServer() { stop(); }

void BrokerServer::start() {
  if (!listeners_.empty()) return;
  struct Loopback {
    int family;
    const char* shown;
  };
  for (const Loopback& loopback : {Loopback{AF_INET, "127.0.0.1"}, Loopback{AF_INET6, "[::1]"}}) {
    const SOCKET listener = WSASocketW(loopback.family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (listener == INVALID_SOCKET) {
      const int error = WSAGetLastError();
      if (loopback.family == AF_INET6 && error == WSAEAFNOSUPPORT) continue;  // no IPv6 here
      stop();
      throw BrokerStartError(errorText("A socket for the listener", error));
    }
    BOOL exclusive = TRUE;
    setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
    sockaddr_storage address{};
    int length = 0;
    if (loopback.family == AF_INET) {
      auto& in = reinterpret_cast<sockaddr_in&>(address);
      in.sin_family = AF_INET;
      in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      in.sin_port = htons(BROKER_PORT);
      length = sizeof in;
    } else {
      auto& in = reinterpret_cast<sockaddr_in6&>(address);
      in.sin6_family = AF_INET6;
      in.sin6_addr = in6addr_loopback;
      in.sin6_port = htons(BROKER_PORT);
      length = sizeof in;
    }
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, SOMAXCONN) != 0) {
      const int error = WSAGetLastError();
      closesocket(listener);
      if (loopback.family == AF_INET6 && error == WSAEADDRNOTAVAIL) continue;  // no [::1] here
      stop();
      throw BrokerStartError(std::string(loopback.shown) + ":" + std::to_string(BROKER_PORT) +
                             ": " + errorText("Listening", error));
    }
    listeners_.push_back(listener);
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
  }
  for (const SOCKET listener : listeners_)
    acceptors_.emplace_back([this, listener] { acceptLoop(listener); });
}

void BrokerServer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  for (const SOCKET listener : listeners_) remoting::NativeSocket::interruptHandle(listener);
  for (std::thread& acceptor : acceptors_) acceptor.join();
  acceptors_.clear();
  for (const SOCKET listener : listeners_) closesocket(listener);
  listeners_.clear();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return handling_ == 0; });  // each ends within its deadlines
}

void BrokerServer::acceptLoop(SOCKET listener) {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || handling_ < MAX_HANDLING; });
      if (stopping_) return;
    }
    boost::system::error_code ec;
    remoting::NativeSocket accepted =
        remoting::NativeSocket::accept(static_cast<remoting::NativeSocket::Handle>(listener), ec);
    const std::uint64_t acceptedAt = systemTimeNow();
    {
      std::unique_lock lock(mutex_);
      if (stopping_) return;
      if (!accepted.valid()) {
        // Out of sockets, or a connection reset while queued: again soon, not in a busy loop.
        changed_.wait_for(lock, ACCEPT_RETRY_DELAY, [&] { return stopping_; });
        continue;
      }
      ++handling_;
    }
    try {
      std::thread([this, socket = std::move(accepted), acceptedAt]() mutable {
        handle(std::move(socket), acceptedAt);
      }).detach();
    } catch (const std::system_error&) {
      std::lock_guard lock(mutex_);
      --handling_;
      changed_.notify_all();
    }
  }
}

void BrokerServer::handle(remoting::NativeSocket socket, std::uint64_t acceptedAt) {
  const HandOverOutcome outcome = handOverConnection(std::move(socket), acceptedAt);
  if (log_) {
    std::string line = outcome.handedOver ? "handed over" : "refused";
    line += ": pid " + std::to_string(outcome.ownerPid);
    if (outcome.session) line += ", session " + std::to_string(*outcome.session);
    if (outcome.refusal) line += ": " + std::string(refusalText(*outcome.refusal));
    if (!outcome.detail.empty()) line += " (" + outcome.detail + ")";
    log_(line);
  }
  std::lock_guard lock(mutex_);
  --handling_;
  changed_.notify_all();
}

}  // namespace broker
