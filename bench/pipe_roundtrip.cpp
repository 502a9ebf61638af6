// The control's call in the multi-session mode beside today's: one Sum call over the session
// pipe (a connection per call, the server's session and image checked, one exchange) and one
// over loopback HTTP, interleaved in one run under Wine. Both end in the same dispatcher and
// service object. Prints the medians and 99th percentiles, their ratio, and RESULT lines for
// bench/run.
//
//   pipe_roundtrip [--quick] [--samples N]   (N calls of each road, default 5,000; quick 1,000)
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "bench/platform.h"
#include "bench/result_line.h"
#include "bench/roundtrip_stack.h"
#include "com/multi_session.h"
#include "contract/Lib_Intf.h"
#include "contract/Lib_Invk.h"
#include "remoting/http_client.h"
#include "remoting/http_server.h"
#include "remoting/message_dispatcher.h"
#include "sessions/win/session_of_process.h"
#include "sessions/win/session_pipe_client.h"
#include "sessions/win/session_pipe_server.h"
#include "testkit/recording_pbx.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int DEFAULT_SAMPLES = 5000;
constexpr int QUICK_SAMPLES = 1000;
constexpr int WARM_UP = 100;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

std::wstring ownImage() {
  std::vector<wchar_t> path(32768);
  const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  return std::wstring(path.data(), size);
}

// What the control's channel does for each call in the mode: RingdeskPath read, the session's
// pipe opened and its server checked, one exchange. The check here is against this program,
// which serves the pipe itself.
class PipeChannel : public remoting::ClientChannel {
 public:
  explicit PipeChannel(DWORD session) : session_(session), image_(ownImage()) {}
  remoting::ChannelReply dispatch(std::string_view request) override {
    const auto deadline = sessions::PipeClock::now() + std::chrono::seconds(10);
    com::installedProgramPath(com::RINGDESK_PATH_VALUE);
    auto connection = sessions::SessionPipeConnection::open(session_, image_, deadline);
    auto reply = connection.exchange(sessions::FrameKind::CALL, request, deadline);
    return {static_cast<int>(reply.status), std::move(reply.body)};
  }

 private:
  DWORD session_;
  std::wstring image_;
};

class Road : public sessions::SessionPipeHandler {
 public:
  explicit Road(remoting::HttpDispatcher& dispatcher) : dispatcher_(dispatcher) {}
  sessions::PipeReply call(std::string_view body) override {
    auto result = dispatcher_.dispatch(body);
    return {static_cast<std::uint32_t>(result.status), std::move(result.body)};
  }
  sessions::PipeReply handOver(std::string_view, DWORD) override { return {503, ""}; }

 private:
  remoting::HttpDispatcher& dispatcher_;
};

void row(const char* name, const std::string& median, const std::string& p99) {
  std::printf("  %-8s%14s%14s\n", name, median.c_str(), p99.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int samples = DEFAULT_SAMPLES;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      samples = QUICK_SAMPLES;
    } else if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc) {
      samples = std::atoi(argv[++i]);
      if (samples < 4) return 2;
    } else {
      std::fprintf(stderr, "usage: pipe_roundtrip [--quick] [--samples N]\n");
      return 2;
    }
  }
  try {
    const auto session = sessions::sessionOfProcess(GetCurrentProcessId());
    if (!session) throw std::runtime_error("no session of its own");
    remoting::Registry registry;
    Lib::registerLibServer(registry, [log = std::make_shared<testkit::PbxCallLog>()] {
      auto pbx = std::make_unique<testkit::RecordingPbx>(log);
      pbx->setRecording(false);
      pbx->answers.Sum = [](Lib::Integer a, Lib::Integer b) { return a + b; };
      return pbx;
    });
    remoting::MessageDispatcher dispatcher(registry);
    remoting::HttpServer http(std::string(remoting::MESSAGE_DISPATCHER_PATH), dispatcher);
    http.setPort(0);
    http.start();
    Road road(dispatcher);
    sessions::SessionPipeServer pipe(road);
    pipe.start(*session);

    remoting::HttpClientChannel tcp("http://127.0.0.1:" + std::to_string(http.boundPort()) +
                                    "/bin");
    PipeChannel pipeChannel(*session);
    remoting::BinMessage message;
    Lib::TPBX_Proxy overTcp(message, tcp);
    Lib::TPBX_Proxy overPipe(message, pipeChannel);

    int wrong = 0;
    for (int i = 0; i < WARM_UP; ++i) wrong += (overTcp.Sum(2, 3) != 5) + (overPipe.Sum(2, 3) != 5);
    // Blocks in the order TCP, pipe, pipe, TCP, twice, as bench/roundtrip.cpp does.
    const int block = samples / 4;
    std::vector<double> tcpTimes, pipeTimes;
    for (int i = 0; i < 8 * block; ++i) {
      const int turn = i / block % 4;
      const bool pipeTurn = turn == 1 || turn == 2;
      const auto start = Clock::now();
      const bool right = (pipeTurn ? overPipe : overTcp).Sum(2, 3) == 5;
      (pipeTurn ? pipeTimes : tcpTimes).push_back(micros(Clock::now() - start));
      wrong += !right;
    }
    pipe.stop();
    http.stop();
    if (wrong != 0) {
      std::fprintf(stderr, "pipe_roundtrip: %d wrong answers\n", wrong);
      return 1;
    }
    const auto p = bench::percentiles(std::move(pipeTimes));
    const auto t = bench::percentiles(std::move(tcpTimes));
    const double ratio = t.median > 0 ? p.median / t.median : 0;
    const std::string section = "control's call, pipe vs TCP (" + bench::platform() + ")";
    std::printf("%s: %d Sum calls on each road, interleaved\n", section.c_str(), 4 * block);
    const auto us = [](double v) { return bench::figure(v, "µs"); };
    row("", "median", "p99");
    row("pipe", us(p.median), us(p.p99));
    row("TCP", us(t.median), us(t.p99));
    bench::printResult(section, "pipe median", us(p.median));
    bench::printResult(section, "pipe p99", us(p.p99));
    bench::printResult(section, "TCP median", us(t.median));
    bench::printResult(section, "TCP p99", us(t.p99));
    bench::printResult(section, "ratio median", bench::figure(ratio, "×"));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pipe_roundtrip: %s\n", e.what());
    return 1;
  }
  return 0;
}
