#include "sessions/win/pipe_io.h"

#include <algorithm>

namespace sessions {

namespace {

struct Event {
  HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~Event() {
    if (handle) CloseHandle(handle);
  }
};

DWORD millisecondsUntil(PipeClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - PipeClock::now()).count();
  return static_cast<DWORD>(std::clamp<long long>(left, 0, 0x7fffffff));
}

IoResult resultOfError(DWORD error) {
  switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
    case ERROR_NO_DATA: return IoResult::CLOSED;
    default: return IoResult::FAILED;
  }
}

}  // namespace

IoResult awaitIo(HANDLE pipe, OVERLAPPED& overlapped, DWORD& transferred,
                 PipeClock::time_point deadline, IoStop stop) {
  IoResult ended = IoResult::DONE;
  bool stopSeen = false;
  for (;;) {
    HANDLE events[2] = {overlapped.hEvent, stop.event};
    const DWORD count = stop.event && !stopSeen ? 2 : 1;
    const DWORD wait = WaitForMultipleObjects(count, events, FALSE, millisecondsUntil(deadline));
    if (wait == WAIT_OBJECT_0) break;
    if (wait == WAIT_OBJECT_0 + 1) {
      stopSeen = true;
      if (stop.grace.count() > 0) {
        deadline = std::min(deadline, PipeClock::now() + stop.grace);
        continue;
      }
      ended = IoResult::STOPPED;
    } else {
      ended = stopSeen ? IoResult::STOPPED : IoResult::TIMED_OUT;
    }
    CancelIoEx(pipe, &overlapped);
    break;
  }
  const BOOL ok = GetOverlappedResult(pipe, &overlapped, &transferred, TRUE);
  if (ended != IoResult::DONE) return ended;
  if (!ok) return resultOfError(GetLastError());
  return IoResult::DONE;
}

IoResult readSome(HANDLE pipe, char* buffer, std::size_t size, std::size_t& got,
                  PipeClock::time_point deadline, IoStop stop) {
  got = 0;
  Event done;
  if (!done.handle) return IoResult::FAILED;
  OVERLAPPED overlapped{};
  overlapped.hEvent = done.handle;
  const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
  if (!ReadFile(pipe, buffer, ask, nullptr, &overlapped)) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return resultOfError(error);
  }
  DWORD transferred = 0;
  const IoResult result = awaitIo(pipe, overlapped, transferred, deadline, stop);
  got = transferred;
  if (result == IoResult::DONE && transferred == 0) return IoResult::CLOSED;
  return result;
}

IoResult writeAll(HANDLE pipe, std::string_view bytes, PipeClock::time_point deadline,
                  IoStop stop) {
  Event done;
  if (!done.handle) return IoResult::FAILED;
  while (!bytes.empty()) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.handle;
    ResetEvent(done.handle);
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    if (!WriteFile(pipe, bytes.data(), ask, nullptr, &overlapped)) {
      const DWORD error = GetLastError();
      if (error != ERROR_IO_PENDING) return resultOfError(error);
    }
    DWORD transferred = 0;
    const IoResult result = awaitIo(pipe, overlapped, transferred, deadline, stop);
    if (result != IoResult::DONE) return result;
    if (transferred == 0) return IoResult::FAILED;
    bytes.remove_prefix(transferred);
  }
  return IoResult::DONE;
}

}  // namespace sessions
