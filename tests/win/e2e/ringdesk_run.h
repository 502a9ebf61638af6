// ringdesk.exe as the end-to-end test runs it: a process of its own on a given desktop, with
// this process's environment (the simulator's settings and control port); ended through "종료",
// or killed as a crash or the task manager would end it.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

namespace e2e {

class RingdeskRun {
 public:
  RingdeskRun(const std::wstring& exe, const std::wstring& desktop);  // starts it
  ~RingdeskRun();  // ends it through "종료" if it still runs, else kills it
  RingdeskRun(const RingdeskRun&) = delete;
  RingdeskRun& operator=(const RingdeskRun&) = delete;

  bool started() const { return process_ != nullptr; }
  bool running() const;
  // Until 127.0.0.1:port accepts connections; false when the process ended first or the guard
  // ran out.
  bool waitUntilServing(int port);
  std::optional<DWORD> exitThroughMenu();  // "종료"; the exit code once it ended
  bool kill();                             // ended at once, without a word to anyone

 private:
  HWND mainWindow() const;
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

// Whether 127.0.0.1:port accepts a connection now.
bool accepts(int port);

// A listening socket on 127.0.0.1:port in Ringdesk's place, counting the connections that
// reach it. A thread of its own takes each one and closes it at once, unanswered, so a client
// that waits for its answer learns of the failure without delay.
class PortWatch {
 public:
  explicit PortWatch(int port);
  ~PortWatch();
  PortWatch(const PortWatch&) = delete;
  PortWatch& operator=(const PortWatch&) = delete;

  bool listening() const { return listening_; }
  int connections() const { return count_.load(); }  // how many came so far

 private:
  UINT_PTR socket_;
  bool listening_ = false;
  std::atomic<int> count_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace e2e
