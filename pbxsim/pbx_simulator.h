// A simulated IP PBX behind the PBX API component's interface, for tests and for building a page
// without a PBX. pbxsim/README.md gives its rules for page developers.
//
// Every method takes its request under the simulator's lock and returns at once; what the PBX
// makes of it is reported as events, always on the simulator's own thread and in the order the
// requests were taken. Delayed steps (the far end ringing, answering, giving up) follow the
// settings' timing. The PBX-side controls below play the other parties and the network.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "contract/lib_codes.h"
#include "pbxapi/PbxApi.h"
#include "pbxsim/sim_scheduler.h"
#include "pbxsim/sim_settings.h"

namespace pbxsim {

// What a method that was told to fail raises (failNext).
class SimFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PbxSimulator : public pbxapi::PbxApi {
 public:
  explicit PbxSimulator(SimSettings settings,
                        SimScheduler::Clock clock = SimScheduler::Clock::Real);
  ~PbxSimulator() override;  // stops its thread first; no event is raised once this has begun

  // The component's methods.
  void OpenSession(pbxapi::ApiText server_addr, pbxapi::ApiText username,
                   pbxapi::ApiText passwd) override;
  void CloseSession() override;
  std::int32_t Dial(pbxapi::ApiText dial_str) override;  // the new call's index, or 0
  void Answer(std::int32_t call_idx) override;
  void Hangup(std::int32_t call_idx) override;
  void Hold(std::int32_t call_idx) override;  // holds a call in talk, or takes it off hold
  void Transfer(std::int32_t call_idx, pbxapi::ApiText dial_str) override;
  std::int32_t Pickup(pbxapi::ApiText extension) override;  // the picked-up call, or 0
  void AutoCallback(pbxapi::ApiText dial_str) override;
  void setEventSink(pbxapi::PbxApiEvents* sink) override;

  // PBX-side controls. Each returns the index of the call it made, 0 if none, or whether it
  // found the call it acts on.
  std::int32_t callAgent(const std::string& caller);  // rings the logged-in agent
  std::int32_t callGroup(const std::string& group, const std::string& caller);
  // A call to a group: rings the agent only while logged in, a member of the group and active in
  // it; otherwise it waits unseen until its caller hangs up.
  std::int32_t callExtension(const std::string& extension, const std::string& caller);
  // A call ringing at another extension, which the agent may take with Pickup.
  bool farEndAnswer(std::int32_t call_idx);  // the called party of the agent's call answers
  bool farEndHangup(std::int32_t call_idx);  // the other party hangs up or gives up
  bool dropSession(std::int32_t result = Lib::SESSION_NETWORK_ERROR);
  // The session is lost: the agent is logged out, the agent's calls are forgotten without
  // events, and the session result `result` is reported. False when no session was open.
  bool failNext(const std::string& method, std::string message);
  // The next call of the component's method `method` (OpenSession, CloseSession, Dial, Answer,
  // Hangup, Hold, Transfer, Pickup or AutoCallback) raises SimFailure(message) and does nothing
  // else, as a component that fails a request. False for any other name.

  // What the PBX knows, for tests.
  bool loggedIn() const;
  bool isActiveIn(const std::string& group) const;  // false when not logged in or not a member

  void advance(std::chrono::milliseconds by) { scheduler_.advance(by); }  // manual clock only
  void waitIdle() { scheduler_.waitIdle(); }  // until every event that is due has been raised
  bool onOwnThread() const { return scheduler_.onSchedulerThread(); }  // waitIdle is not for it

 private:
  enum class Direction { Outgoing, Incoming };
  enum class State { Dialing, Ringing, Talking, Held, Waiting, AtExtension };
  enum class FarEnd { Answers, Busy, NoAnswer, NotRegistered, Rejects, Waits, Invalid };

  struct Call {
    std::int32_t idx = 0;
    Direction direction = Direction::Outgoing;
    State state = State::Dialing;
    FarEnd farEnd = FarEnd::Answers;
    std::string caller, callee, callerSession, calleeSession, callerChannel, calleeChannel;
    std::string service;
    std::string startTime;
    std::chrono::system_clock::time_point started;
    std::optional<std::chrono::milliseconds> answeredAt;
  };

  // All below run with mutex_ held.
  Call& newCall(Direction direction, const std::string& caller, const std::string& callee);
  Call* agentCall(std::int32_t call_idx);  // a call at the agent's phone
  void endSessionLocked();
  void requestResult(std::int32_t result, const std::string& method, const std::string& param);
  void emitDialing(const Call& call, std::int32_t status);
  void emitIncomingAndRinging(const Call& call);
  void emitRinging(const Call& call);
  void emitAnswer(const Call& call);
  void finishCall(std::int32_t call_idx, std::int32_t status, bool calleeHungUp);
  // Reports the end of the call (and its recording, if it was answered) and forgets it.
  void farEndReached(std::int32_t call_idx);
  void farEndGivesUp(std::int32_t call_idx);
  std::string timeText() const;
  void failIfAsked(const char* method);  // raises the failure set for `method`, once

  void emit(std::function<void(pbxapi::PbxApiEvents&)> event);
  // Posts the raising of one event; it reaches the sink on the simulator's thread.

  const SimSettings settings_;

  mutable std::mutex mutex_;  // guards the PBX's state below
  std::optional<SimAccount> agent_;
  std::set<std::string> inactiveGroups_;
  std::map<std::int32_t, Call> calls_;
  std::int32_t lastCallIdx_ = 0;
  std::map<std::string, std::string, std::less<>> failures_;  // method -> message, until called

  std::mutex sinkMutex_;  // held while an event is raised
  pbxapi::PbxApiEvents* sink_ = nullptr;

  SimScheduler scheduler_;  // last: its thread goes first
};

}  // namespace pbxsim
