// A PBX API component for the bridge's tests: it records each method call as a line such as
// "Hold(7)", can be told to fail the next calls, and can run a hook inside a call (as a real
// component may raise an event from inside a method). Safe to call from many threads.
#pragma once

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "pbxapi/PbxApi.h"

namespace bridge::testing {

class RecordingPbxApi : public pbxapi::PbxApi {
 public:
  void OpenSession(pbxapi::ApiText server_addr, pbxapi::ApiText username,
                   pbxapi::ApiText passwd) override {
    call("OpenSession(" + server_addr + "," + username + "," + passwd + ")");
  }
  void CloseSession() override { call("CloseSession()"); }
  std::int32_t Dial(pbxapi::ApiText dial_str) override {
    call("Dial(" + dial_str + ")");
    return 1;
  }
  void Answer(std::int32_t idx) override { call("Answer(" + std::to_string(idx) + ")"); }
  void Hangup(std::int32_t idx) override { call("Hangup(" + std::to_string(idx) + ")"); }
  void Hold(std::int32_t idx) override { call("Hold(" + std::to_string(idx) + ")"); }
  void Transfer(std::int32_t idx, pbxapi::ApiText dial_str) override {
    call("Transfer(" + std::to_string(idx) + "," + dial_str + ")");
  }
  std::int32_t Pickup(pbxapi::ApiText extension) override {
    call("Pickup(" + extension + ")");
    return 1;
  }
  void AutoCallback(pbxapi::ApiText dial_str) override { call("AutoCallback(" + dial_str + ")"); }

  void setEventSink(pbxapi::PbxApiEvents* sink) override {
    std::lock_guard lock(mutex_);
    sink_ = sink;
  }
  pbxapi::PbxApiEvents* sink() {
    std::lock_guard lock(mutex_);
    return sink_;
  }

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  // Every following call is recorded and then raises std::runtime_error(message).
  void failWith(std::string message) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(message);
  }
  // Runs inside every following call, after it is recorded, without the fake's lock.
  void onCall(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }

 private:
  void call(std::string line) {
    std::function<void(const std::string&)> hook;
    std::string failure;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(line);
      hook = hook_;
      failure = failure_;
    }
    if (hook) hook(line);
    if (!failure.empty()) throw std::runtime_error(failure);
  }

  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::string failure_;
  std::function<void(const std::string&)> hook_;
  pbxapi::PbxApiEvents* sink_ = nullptr;
};

}  // namespace bridge::testing
