// A program that is not the installed Ringdesk and serves a session's pipe name anyway: what a
// user of another session, or a program of the right session, could do. Whatever reaches it is
// appended to the record file, so a test can show that nothing did.
//
//   pipe_impostor <session whose pipe it serves> <record file>
// It prints "serving" once the pipe is there, then serves until it is ended.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <mutex>
#include <string>

#include "sessions/win/session_pipe_server.h"

namespace {

class Recorder : public sessions::SessionPipeHandler {
 public:
  explicit Recorder(const wchar_t* path) : path_(path) {}
  sessions::PipeReply call(std::string_view body) override {
    record("call " + std::string(body));
    return {200, ""};
  }
  sessions::PipeReply handOver(std::string_view body, DWORD) override {
    record("hand-over " + std::to_string(body.size()));
    return {200, ""};
  }

 private:
  void record(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::ofstream(path_.c_str(), std::ios::app | std::ios::binary) << line << "\n";
  }
  std::wstring path_;
  std::mutex mutex_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  Recorder recorder(argv[2]);
  sessions::SessionPipeServer server(recorder);
  try {
    server.start(static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10)));
  } catch (const std::exception& error) {
    std::printf("failed %s\n", error.what());
    return 1;
  }
  std::printf("serving\n");
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}
