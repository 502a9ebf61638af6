// Ringdesk's core as the control meets it: the bridge (TfrmMain and TPBX) over the simulated
// PBX, served by the loopback HTTP server on a free port of 127.0.0.1, in this process. The
// server's own threads perform the requests, so the control can call it from the test's thread.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "bridge/frmMainU.h"
#include "pbxsim/PbxSimulator.h"
#include "remoting/http_server.h"
#include "remoting/invoker.h"
#include "remoting/message_dispatcher.h"

namespace phonelet_test {

inline constexpr const char* SIM_SERVER = "pbx.test";
inline constexpr const char* SIM_USER = "1001";
inline constexpr const char* SIM_PASSWORD = "pw-1001";

class LiveRingdesk {
 public:
  LiveRingdesk();  // started; the simulator answers at once (no far-end delays)
  int port() const { return server_.boundPort(); }
  int requests() const { return dispatcher_.count.load(); }  // requests served so far
  bridge::TfrmMain& frm() { return frm_; }
  pbxsim::PbxSimulator& sim() { return sim_; }

 private:
  struct CountingDispatcher : remoting::HttpDispatcher {
    explicit CountingDispatcher(const remoting::Registry& registry) : inner(registry) {}
    remoting::DispatchResult dispatch(std::string_view body) override {
      ++count;
      return inner.dispatch(body);
    }
    remoting::MessageDispatcher inner;
    std::atomic<int> count{0};
  };

  pbxsim::PbxSimulator sim_;
  bridge::TfrmMain frm_{sim_};
  remoting::Registry registry_;
  CountingDispatcher dispatcher_{registry_};
  remoting::HttpServer server_;
};

// A port of 127.0.0.1 on which nothing listens (bound, read and closed again).
int closedPort();

}  // namespace phonelet_test
