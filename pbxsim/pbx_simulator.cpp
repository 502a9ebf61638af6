#include "pbxsim/pbx_simulator.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace pbxsim {

using namespace Lib::codes;
using std::chrono::milliseconds;

namespace {

constexpr std::string_view NOT_ACTIVE_CODE = Lib::AGENT_NOT_ACTIVE_CODE;
constexpr std::string_view ACTIVE_CODE = Lib::AGENT_ACTIVE_CODE;

std::string localText(std::chrono::system_clock::time_point at, const char* pattern) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, pattern, &local);
  return std::string(text, n);
}

std::string channelOf(const std::string& number, std::int32_t idx) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(idx));
  return "SIP/" + number + "-" + hex;
}

}  // namespace

PbxSimulator::PbxSimulator(SimSettings settings, SimScheduler::Clock clock)
    : settings_(std::move(settings)), scheduler_(clock) {}

PbxSimulator::~PbxSimulator() { scheduler_.stop(); }

void PbxSimulator::setEventSink(pbxapi::PbxApiEvents* sink) {
  if (scheduler_.onSchedulerThread()) {
    throw std::logic_error("the event sink cannot be changed from inside an event");
  }
  std::lock_guard lock(sinkMutex_);
  sink_ = sink;
}

void PbxSimulator::emit(std::function<void(pbxapi::PbxApiEvents&)> event) {
  scheduler_.post(milliseconds(0), [this, event = std::move(event)] {
    std::lock_guard lock(sinkMutex_);
    if (sink_ != nullptr) event(*sink_);
  });
}

std::string PbxSimulator::timeText() const {
  return localText(scheduler_.wallNow(), "%Y-%m-%d %H:%M:%S");
}

// ---- sessions

void PbxSimulator::endSessionLocked() {
  agent_.reset();
  inactiveGroups_.clear();
  std::erase_if(calls_, [](const auto& entry) {
    const State s = entry.second.state;
    return s != State::Waiting && s != State::AtExtension;
  });
}

void PbxSimulator::OpenSession(pbxapi::ApiText server_addr, pbxapi::ApiText username,
                               pbxapi::ApiText passwd) {
  std::lock_guard lock(mutex_);
  failIfAsked("OpenSession");
  endSessionLocked();
  std::int32_t result = SESSION_NETWORK_ERROR;
  if (!server_addr.empty() && settings_.knowsServer(server_addr)) {
    const SimAccount* account = settings_.findAccount(username);
    if (account != nullptr && account->password == passwd) {
      agent_ = *account;
      result = SESSION_LOGGED_IN;
    } else {
      result = SESSION_BAD_CREDENTIALS;
    }
  }
  emit([result](pbxapi::PbxApiEvents& sink) { sink.OnSessionResult(result); });
}

void PbxSimulator::CloseSession() {
  std::lock_guard lock(mutex_);
  failIfAsked("CloseSession");
  endSessionLocked();
  emit([](pbxapi::PbxApiEvents& sink) { sink.OnSessionResult(SESSION_LOGGED_OUT); });
}

bool PbxSimulator::dropSession(std::int32_t result) {
  std::lock_guard lock(mutex_);
  if (!agent_) return false;
  endSessionLocked();
  emit([result](pbxapi::PbxApiEvents& sink) { sink.OnSessionResult(result); });
  return true;
}

constexpr std::string_view COMPONENT_METHODS[] = {"OpenSession", "CloseSession", "Dial",
                                                  "Answer",      "Hangup",       "Hold",
                                                  "Transfer",    "Pickup",       "AutoCallback"};

bool PbxSimulator::failNext(const std::string& method, std::string message) {
  if (std::find(std::begin(COMPONENT_METHODS), std::end(COMPONENT_METHODS), method) ==
      std::end(COMPONENT_METHODS)) {
    return false;
  }
  std::lock_guard lock(mutex_);
  failures_[method] = std::move(message);
  return true;
}

void PbxSimulator::failIfAsked(const char* method) {
  const auto it = failures_.find(std::string_view(method));
  if (it == failures_.end()) return;
  const std::string message = std::move(it->second);
  failures_.erase(it);
  throw SimFailure(message);
}

bool PbxSimulator::loggedIn() const {
  std::lock_guard lock(mutex_);
  return agent_.has_value();
}

bool PbxSimulator::isActiveIn(const std::string& group) const {
  std::lock_guard lock(mutex_);
  return agent_ &&
         std::find(agent_->groups.begin(), agent_->groups.end(), group) != agent_->groups.end() &&
         !inactiveGroups_.contains(group);
}

// ---- events

void PbxSimulator::requestResult(std::int32_t result, const std::string& method,
                                 const std::string& param) {
  emit([result, method, param](pbxapi::PbxApiEvents& sink) {
    sink.OnRequestResult(result, method, param);
  });
}

void PbxSimulator::emitDialing(const Call& call, std::int32_t status) {
  emit([c = call, status](pbxapi::PbxApiEvents& sink) {
    sink.OnCallDialing(c.idx, c.callerSession, c.calleeSession, c.caller, c.callee, c.callerChannel,
                       c.startTime, status);
  });
}

void PbxSimulator::emitRinging(const Call& call) {
  emit([c = call](pbxapi::PbxApiEvents& sink) {
    sink.OnCallRinging(c.idx, c.callerSession, c.calleeSession, c.caller, c.callee, c.callerChannel,
                       c.calleeChannel, c.service);
  });
}

void PbxSimulator::emitIncomingAndRinging(const Call& call) {
  emit([c = call](pbxapi::PbxApiEvents& sink) {
    sink.OnCallIncoming(c.idx, c.callerSession, c.calleeSession, c.caller, c.callee,
                        c.callerChannel, c.calleeChannel, c.startTime, CALL_RINGING);
  });
  emitRinging(call);
}

void PbxSimulator::emitAnswer(const Call& call) {
  emit([c = call, at = timeText()](pbxapi::PbxApiEvents& sink) {
    sink.OnCallAnswer(c.idx, c.callerSession, c.calleeSession, c.caller, c.callee, c.callerChannel,
                      c.calleeChannel, at);
  });
}

void PbxSimulator::finishCall(std::int32_t call_idx, std::int32_t status, bool calleeHungUp) {
  auto it = calls_.find(call_idx);
  if (it == calls_.end()) return;
  const Call call = std::move(it->second);
  calls_.erase(it);

  const std::string endTime = timeText();
  std::int32_t duration = 0;
  if (call.answeredAt) {
    duration = static_cast<std::int32_t>((scheduler_.now() - *call.answeredAt).count() / 1000);
  }
  const std::int32_t calleeOnly = calleeHungUp ? 1 : 0;
  emit([c = call, endTime, duration, calleeOnly, status](pbxapi::PbxApiEvents& sink) {
    sink.OnCallDisconnect(c.idx, c.callerSession, c.calleeSession, c.caller, c.callee,
                          c.callerChannel, c.calleeChannel, endTime, duration, calleeOnly, status);
  });
  if (!call.answeredAt) return;

  std::string path = settings_.recordFolder;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += localText(call.started, "%Y%m%d-%H%M%S") + "_" + std::to_string(call.idx) + ".wav";
  emit([c = call, endTime, duration, path](pbxapi::PbxApiEvents& sink) {
    sink.OnCallRecorded(c.idx, c.callerSession, c.calleeSession, c.caller, c.callee,
                        c.callerChannel, c.calleeChannel, endTime, duration, path, duration);
  });
}

// ---- calls

PbxSimulator::Call& PbxSimulator::newCall(Direction direction, const std::string& caller,
                                          const std::string& callee) {
  const std::int32_t idx = ++lastCallIdx_;
  Call& call = calls_[idx];
  call.idx = idx;
  call.direction = direction;
  call.caller = caller;
  call.callee = callee;
  call.callerSession = "SID" + std::to_string(idx) + "-1";
  call.calleeSession = "SID" + std::to_string(idx) + "-2";
  call.callerChannel = channelOf(caller, idx);
  call.calleeChannel = channelOf(callee, idx);
  call.started = scheduler_.wallNow();
  call.startTime = timeText();
  return call;
}

PbxSimulator::Call* PbxSimulator::agentCall(std::int32_t call_idx) {
  auto it = calls_.find(call_idx);
  if (it == calls_.end()) return nullptr;
  const State s = it->second.state;
  return s == State::Waiting || s == State::AtExtension ? nullptr : &it->second;
}

std::int32_t PbxSimulator::Dial(pbxapi::ApiText dial_str) {
  std::lock_guard lock(mutex_);
  failIfAsked("Dial");
  if (!agent_) {
    requestResult(REQUEST_FAILED, "Dial", dial_str);
    return 0;
  }
  Call& call = newCall(Direction::Outgoing, agent_->userId, dial_str);
  const std::int32_t idx = call.idx;
  emitDialing(call, CALL_STARTED);

  if (!dial_str.empty() && dial_str[0] == '*') {
    // A feature code is done at once: the PBX reports it as a short call that succeeded.
    std::int32_t status = CALL_SUCCEEDED;
    if (dial_str == ACTIVE_CODE) {
      inactiveGroups_.clear();
    } else if (dial_str.size() > NOT_ACTIVE_CODE.size() && dial_str.starts_with(NOT_ACTIVE_CODE)) {
      inactiveGroups_.insert(dial_str.substr(NOT_ACTIVE_CODE.size()));
    } else {
      status = CALL_ATTEMPT_FAILED;
    }
    finishCall(idx, status, false);
    return idx;
  }

  // The far end's behaviour is read from the number: see README.md.
  FarEnd farEnd = FarEnd::Answers;
  if (dial_str.empty() ||
      !std::all_of(dial_str.begin(), dial_str.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    farEnd = FarEnd::Invalid;
  } else {
    switch (dial_str.back()) {
      case '1': farEnd = FarEnd::Busy; break;
      case '2': farEnd = FarEnd::NoAnswer; break;
      case '3': farEnd = FarEnd::NotRegistered; break;
      case '4': farEnd = FarEnd::Rejects; break;
      case '5': farEnd = FarEnd::Waits; break;
      default: break;
    }
  }
  if (farEnd == FarEnd::Invalid) {
    finishCall(idx, CALL_ATTEMPT_FAILED, false);
    return idx;
  }
  call.farEnd = farEnd;
  scheduler_.post(settings_.timing.ringDelay, [this, idx] {
    std::lock_guard lock(mutex_);
    farEndReached(idx);
  });
  return idx;
}

void PbxSimulator::farEndReached(std::int32_t call_idx) {
  auto it = calls_.find(call_idx);
  if (it == calls_.end() || it->second.state != State::Dialing) return;
  Call& call = it->second;
  switch (call.farEnd) {
    case FarEnd::Busy: finishCall(call_idx, CALL_BUSY, false); return;
    case FarEnd::NotRegistered: finishCall(call_idx, CALL_NOT_REGISTERED, false); return;
    case FarEnd::Rejects: finishCall(call_idx, CALL_REJECTED, false); return;
    default: break;
  }
  call.state = State::Ringing;
  emitRinging(call);
  if (call.farEnd == FarEnd::Answers) {
    scheduler_.post(settings_.timing.answerDelay, [this, call_idx] { farEndAnswer(call_idx); });
  } else if (call.farEnd == FarEnd::NoAnswer) {
    scheduler_.post(settings_.timing.noAnswerTimeout, [this, call_idx] {
      std::lock_guard lock(mutex_);
      farEndGivesUp(call_idx);
    });
  }
}

void PbxSimulator::farEndGivesUp(std::int32_t call_idx) {
  auto it = calls_.find(call_idx);
  if (it != calls_.end() && it->second.state == State::Ringing) {
    finishCall(call_idx, CALL_NO_ANSWER, false);
  }
}

void PbxSimulator::Answer(std::int32_t call_idx) {
  std::lock_guard lock(mutex_);
  failIfAsked("Answer");
  Call* call = agent_ ? agentCall(call_idx) : nullptr;
  if (call == nullptr || call->direction != Direction::Incoming || call->state != State::Ringing) {
    requestResult(REQUEST_FAILED, "Answer", std::to_string(call_idx));
    return;
  }
  call->state = State::Talking;
  call->answeredAt = scheduler_.now();
  requestResult(REQUEST_SUCCESS, "Answer", std::to_string(call_idx));
  emitAnswer(*call);
}

void PbxSimulator::Hangup(std::int32_t call_idx) {
  std::lock_guard lock(mutex_);
  failIfAsked("Hangup");
  Call* call = agent_ ? agentCall(call_idx) : nullptr;
  if (call == nullptr) {
    requestResult(REQUEST_FAILED, "Hangup", std::to_string(call_idx));
    return;
  }
  requestResult(REQUEST_SUCCESS, "Hangup", std::to_string(call_idx));
  const bool incoming = call->direction == Direction::Incoming;
  if (call->state == State::Talking || call->state == State::Held) {
    finishCall(call_idx, CALL_SUCCEEDED, incoming);  // the agent is the callee of an incoming call
  } else if (incoming) {
    finishCall(call_idx, CALL_REJECTED, true);  // the agent turned a ringing call away
  } else {
    finishCall(call_idx, CALL_CANCELLED, false);  // the agent gave up before the answer
  }
}

void PbxSimulator::Hold(std::int32_t call_idx) {
  std::lock_guard lock(mutex_);
  failIfAsked("Hold");
  Call* call = agent_ ? agentCall(call_idx) : nullptr;
  if (call == nullptr || (call->state != State::Talking && call->state != State::Held)) {
    requestResult(REQUEST_FAILED, "Hold", std::to_string(call_idx));
    return;
  }
  call->state = call->state == State::Talking ? State::Held : State::Talking;
  requestResult(REQUEST_SUCCESS, "Hold", std::to_string(call_idx));
}

void PbxSimulator::Transfer(std::int32_t call_idx, pbxapi::ApiText dial_str) {
  std::lock_guard lock(mutex_);
  failIfAsked("Transfer");
  Call* call = agent_ ? agentCall(call_idx) : nullptr;
  if (call == nullptr || dial_str.empty() ||
      (call->state != State::Talking && call->state != State::Held)) {
    requestResult(REQUEST_FAILED, "Transfer", dial_str);
    return;
  }
  requestResult(REQUEST_SUCCESS, "Transfer", dial_str);
  finishCall(call_idx, CALL_TRANSFERRED, false);
}

std::int32_t PbxSimulator::Pickup(pbxapi::ApiText extension) {
  std::lock_guard lock(mutex_);
  failIfAsked("Pickup");
  if (agent_) {
    for (auto& [idx, call] : calls_) {  // the oldest call first
      if ((call.state == State::AtExtension || call.state == State::Waiting) &&
          call.callee == extension) {
        call.state = State::Talking;
        call.answeredAt = scheduler_.now();
        call.calleeChannel = channelOf(agent_->userId, idx);
        requestResult(REQUEST_SUCCESS, "Pickup", extension);
        emitAnswer(call);
        return idx;
      }
    }
  }
  requestResult(REQUEST_FAILED, "Pickup", extension);
  return 0;
}

void PbxSimulator::AutoCallback(pbxapi::ApiText dial_str) {
  std::lock_guard lock(mutex_);
  failIfAsked("AutoCallback");
  requestResult(agent_ ? REQUEST_SUCCESS : REQUEST_FAILED, "AutoCallback", dial_str);
}

// ---- PBX-side controls

std::int32_t PbxSimulator::callAgent(const std::string& caller) {
  std::lock_guard lock(mutex_);
  if (!agent_) return 0;
  Call& call = newCall(Direction::Incoming, caller, agent_->userId);
  call.state = State::Ringing;
  emitIncomingAndRinging(call);
  return call.idx;
}

std::int32_t PbxSimulator::callGroup(const std::string& group, const std::string& caller) {
  std::lock_guard lock(mutex_);
  Call& call = newCall(Direction::Incoming, caller, group);
  call.service = group;
  const bool member = agent_ && std::find(agent_->groups.begin(), agent_->groups.end(), group) !=
                                    agent_->groups.end();
  if (member && !inactiveGroups_.contains(group)) {
    call.state = State::Ringing;
    call.calleeChannel = channelOf(agent_->userId, call.idx);
    emitIncomingAndRinging(call);
  } else {
    call.state = State::Waiting;
  }
  return call.idx;
}

std::int32_t PbxSimulator::callExtension(const std::string& extension, const std::string& caller) {
  std::lock_guard lock(mutex_);
  Call& call = newCall(Direction::Incoming, caller, extension);
  call.state = State::AtExtension;
  return call.idx;
}

bool PbxSimulator::farEndAnswer(std::int32_t call_idx) {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(call_idx);
  if (it == calls_.end()) return false;
  Call& call = it->second;
  if (call.direction != Direction::Outgoing ||
      (call.state != State::Dialing && call.state != State::Ringing)) {
    return false;
  }
  call.state = State::Talking;
  call.answeredAt = scheduler_.now();
  emitAnswer(call);
  return true;
}

bool PbxSimulator::farEndHangup(std::int32_t call_idx) {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(call_idx);
  if (it == calls_.end()) return false;
  const Call& call = it->second;
  const bool outgoing = call.direction == Direction::Outgoing;
  switch (call.state) {
    case State::Talking:
    case State::Held:
      finishCall(call_idx, CALL_SUCCEEDED,
                 outgoing);  // the far end is the callee of the agent's call
      break;
    case State::Dialing:
    case State::Ringing:
      if (outgoing) {
        finishCall(call_idx, CALL_REJECTED, true);
      } else {
        finishCall(call_idx, CALL_CANCELLED, false);
      }
      break;
    case State::Waiting:
    case State::AtExtension:
      calls_.erase(it);  // the agent never saw it
      break;
  }
  return true;
}

}  // namespace pbxsim
