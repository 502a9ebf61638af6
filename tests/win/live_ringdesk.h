// Ringdesk's core as the control meets it: the bridge (TfrmMain and TPBX) over the simulated
// PBX, served by the loopback HTTP server on a free port of 127.0.0.1, in this process. The
// server's own threads perform the requests, so the control can call it from the test's thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/frmMainU.h"
#include "pbxsim/pbx_simulator.h"
#include "remoting/http_server.h"
#include "remoting/registry.h"
#include "remoting/message_dispatcher.h"
#include "testkit/recording_pbx.h"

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

// A Ringdesk that only writes down what reaches it: each operation with its arguments as text as
// they arrived, e.g. {"Noti", {"7", "hello"}}. Served like LiveRingdesk; Events answers an empty
// list.
using ReceivedCall = testkit::PbxCall;

class RecordingRingdesk {
 public:
  RecordingRingdesk();
  int port() const { return server_.boundPort(); }
  std::vector<ReceivedCall> calls() const;
  void clear();

 private:
  std::shared_ptr<testkit::PbxCallLog> log_ = std::make_shared<testkit::PbxCallLog>();
  remoting::Registry registry_;
  remoting::MessageDispatcher dispatcher_{registry_};
  remoting::HttpServer server_;
};

// A port of 127.0.0.1 on which nothing listens (bound, read and closed again).
int closedPort();

}  // namespace phonelet_test
