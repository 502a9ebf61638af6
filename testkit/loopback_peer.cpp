// One end of a loopback call between two separately built programs, so that a client of one
// build (say i686) can be checked against a server of another (say x86_64).
//
//   loopback_peer serve <requests>   serves Ringdesk's core (bridge + simulated PBX) on a free
//                                    port of 127.0.0.1, prints "listening <port>", and exits 0
//                                    after <requests> requests or 3 on a 60 s time-out
//   loopback_peer call <port>        calls Sum(2,3), Sum(2147483647,1) and Events through the
//                                    proxy, prints "peer-ok <pointer size>" and exits 0, or 3
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "bridge/PBX_Impl.h"
#include "bridge/frmMainU.h"
#include "contract/Lib_Intf.h"
#include "contract/Lib_Invk.h"
#include "pbxsim/pbx_simulator.h"
#include "remoting/http_client.h"
#include "remoting/http_server.h"
#include "remoting/message_dispatcher.h"

namespace {

constexpr int FAILED = 3;  // not 0: a program that did not run at all must not look like a pass

class CountingDispatcher : public remoting::HttpDispatcher {
 public:
  explicit CountingDispatcher(remoting::HttpDispatcher& inner) : inner_(inner) {}
  remoting::DispatchResult dispatch(std::string_view body) override {
    auto result = inner_.dispatch(body);
    ++served;
    return result;
  }
  std::atomic<int> served{0};

 private:
  remoting::HttpDispatcher& inner_;
};

int serve(int requests) {
  pbxsim::SimSettings settings;
  pbxsim::PbxSimulator pbx(settings);
  bridge::TfrmMain frm(pbx);
  remoting::Registry registry;
  Lib::registerLibServer(registry, [&frm] { return std::make_unique<bridge::TPBX>(frm); });
  remoting::MessageDispatcher messages(registry);
  CountingDispatcher counting(messages);
  remoting::HttpServer server(std::string(remoting::MESSAGE_DISPATCHER_PATH), counting);
  server.start();
  std::printf("listening %d\n", server.boundPort());
  std::fflush(stdout);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (counting.served < requests) {
    if (std::chrono::steady_clock::now() > deadline) return FAILED;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  server.stop();
  return 0;
}

int call(int port) {
  remoting::HttpClientChannel channel("http://127.0.0.1:" + std::to_string(port) + "/bin");
  remoting::BinMessage message;
  Lib::TPBX_Proxy proxy(message, channel);
  const int sum = proxy.Sum(2, 3);
  const int wrapped = proxy.Sum(2147483647, 1);
  auto events = proxy.Events();
  if (sum != 5 || wrapped != -2147483647 - 1 || !events || events->Count() != 0) {
    std::printf("peer-failed %d %d\n", sum, wrapped);
    return FAILED;
  }
  std::printf("peer-ok %u\n", static_cast<unsigned>(sizeof(void*)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "serve") == 0) return serve(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "call") == 0) return call(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: loopback_peer serve <requests> | call <port>\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "loopback_peer: %s\n", e.what());
  }
  return FAILED;
}
