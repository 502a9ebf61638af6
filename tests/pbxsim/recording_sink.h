// An event sink for the simulator's tests: each event becomes one short line such as
// "Disconnect(3,status=12,duration=5,calleeOnly=1)", with the threads it arrived on.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pbxapi/PbxApi.h"

namespace pbxsim::testing {

using pbxapi::ApiText;

class RecordingSink : public pbxapi::PbxApiEvents {
 public:
  void OnSessionResult(std::int32_t result) override {
    add("Session(" + std::to_string(result) + ")");
  }
  void OnRequestResult(std::int32_t result, pbxapi::ApiText method,
                       pbxapi::ApiText param) override {
    add("Request(" + std::to_string(result) + "," + method + "," + param + ")");
  }
  void OnCallDialing(std::int32_t idx, pbxapi::ApiText, pbxapi::ApiText, pbxapi::ApiText caller,
                     pbxapi::ApiText callee, pbxapi::ApiText, pbxapi::ApiText start_time,
                     std::int32_t status) override {
    add("Dialing(" + std::to_string(idx) + "," + caller + "->" + callee +
            ",status=" + std::to_string(status) + ")",
        start_time);
  }
  void OnCallRinging(std::int32_t idx, pbxapi::ApiText, pbxapi::ApiText, pbxapi::ApiText caller,
                     pbxapi::ApiText callee, pbxapi::ApiText, pbxapi::ApiText,
                     pbxapi::ApiText service) override {
    add("Ringing(" + std::to_string(idx) + "," + caller + "->" + callee + ",service=" + service +
        ")");
  }
  void OnCallIncoming(std::int32_t idx, pbxapi::ApiText, pbxapi::ApiText, pbxapi::ApiText caller,
                      pbxapi::ApiText callee, pbxapi::ApiText, pbxapi::ApiText,
                      pbxapi::ApiText start_time, std::int32_t status) override {
    add("Incoming(" + std::to_string(idx) + "," + caller + "->" + callee +
            ",status=" + std::to_string(status) + ")",
        start_time);
  }
  void OnCallAnswer(std::int32_t idx, pbxapi::ApiText, pbxapi::ApiText, pbxapi::ApiText,
                    pbxapi::ApiText, pbxapi::ApiText, pbxapi::ApiText,
                    pbxapi::ApiText answer_time) override {
    add("Answer(" + std::to_string(idx) + ")", answer_time);
  }
  void OnCallDisconnect(std::int32_t idx, pbxapi::ApiText, pbxapi::ApiText, pbxapi::ApiText,
                        pbxapi::ApiText, pbxapi::ApiText, pbxapi::ApiText, pbxapi::ApiText end_time,
                        std::int32_t duration, std::int32_t calleeOnly,
                        std::int32_t status) override {
    add("Disconnect(" + std::to_string(idx) + ",status=" + std::to_string(status) + ",duration=" +
            std::to_string(duration) + ",calleeOnly=" + std::to_string(calleeOnly) + ")",
        end_time);
  }
  void OnCallRecorded(std::int32_t idx, pbxapi::ApiText, pbxapi::ApiText, pbxapi::ApiText,
                      pbxapi::ApiText, pbxapi::ApiText, pbxapi::ApiText, pbxapi::ApiText end_time,
                      std::int32_t duration, pbxapi::ApiText file_path,
                      std::int32_t record_duration) override {
    add("Recorded(" + std::to_string(idx) + ",duration=" + std::to_string(duration) +
            ",record=" + std::to_string(record_duration) + ")",
        end_time);
    std::lock_guard lock(mutex_);
    paths_.push_back(file_path);
  }
  void OnCallRecordFailed(std::int32_t, std::int32_t) override { add("RecordFailed"); }
  void OnBLFNotified(pbxapi::ApiText, pbxapi::ApiText, std::int32_t) override { add("BLF"); }
  void OnMsgReceived(pbxapi::ApiText, pbxapi::ApiText, pbxapi::ApiText) override { add("Msg"); }

  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }
  std::vector<std::string> times() {  // the time text of each timed event, in order
    std::lock_guard lock(mutex_);
    return times_;
  }
  std::vector<std::string> paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }
  std::set<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  void add(std::string event, const std::string& time = {}) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    if (!time.empty()) times_.push_back(time);
    threads_.insert(std::this_thread::get_id());
  }

  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::string> times_;
  std::vector<std::string> paths_;
  std::set<std::thread::id> threads_;
};

}  // namespace pbxsim::testing
