#include "demo/win/agent_session.h"

namespace demo::win {

using com::Variant;

const PageEvent* findEvent(const std::vector<PageEvent>& events, const std::string& name,
                           const std::string& arg, std::int32_t value) {
  for (const auto& e : events) {
    if (e.name == name && (arg.empty() || e.integer(arg) == value)) return &e;
  }
  return nullptr;
}

const PageEvent* findCallTo(const std::vector<PageEvent>& events, const std::string& name,
                            const std::string& callee) {
  for (const auto& e : events) {
    if (e.name == name && e.text("callee") == callee) return &e;
  }
  return nullptr;
}

AgentSession::AgentSession(AgentPage& page, testkit::win::SimControlClient& pbx,
                           AgentAccount account, StepListener onStep, DWORD talkMs)
    : page_(page),
      pbx_(pbx),
      account_(std::move(account)),
      onStep_(std::move(onStep)),
      talkMs_(talkMs) {}

SessionStep AgentSession::step(const std::string& title, const std::function<HRESULT()>& action,
                               const Done& done) {
  SessionStep result;
  result.title = title;
  if (onStep_) onStep_(title);
  const std::size_t mark = page_.events().size();
  const HRESULT hr = action();
  if (FAILED(hr)) {
    result.failure = page_.lastError();
    result.events = telephonyEvents(page_.events(), mark);
    return result;
  }
  result.completed =
      !done || page_.waitFor([&] { return done(telephonyEvents(page_.events(), mark)); });
  result.events = telephonyEvents(page_.events(), mark);
  if (!result.completed) result.failure = "the page event that ends this step did not arrive";
  return result;
}

SessionStep AgentSession::connect() {
  return step("the page sets the control up", [&] {
    HRESULT hr = page_.put("Port", Variant::integer(RINGDESK_PORT));
    if (SUCCEEDED(hr)) hr = page_.put("PBXServer", Variant::string(account_.server));
    return hr;
  });
}

SessionStep AgentSession::logOn() {
  SessionStep s = step(
      "log on", [&] { return page_.logOn(account_.user, account_.password); },
      [](const std::vector<PageEvent>& events) {
        const PageEvent* result = findEvent(events, "OnSessionResult");
        if (result == nullptr) return false;
        if (result->integer("result") != LOGGED_IN) return true;  // refused: nothing follows
        return findCallTo(events, "OnCallDisconnect", ACTIVE_CODE) != nullptr;
      });
  const PageEvent* result = findEvent(s.events, "OnSessionResult");
  if (s.completed && result && result->integer("result") != LOGGED_IN) {
    s.completed = false;
    s.failure = "the PBX refused the logon: " + result->describe();
  }
  return s;
}

SessionStep AgentSession::setGroup() {
  return step("set the group", [&] { return page_.put("Group", Variant::string(account_.group)); });
}

SessionStep AgentSession::dial(const std::string& number) {
  SessionStep s = step(
      "dial " + number,
      [&] {
        const HRESULT hr = page_.put("DialNum", Variant::string(number));
        return SUCCEEDED(hr) ? page_.call("DoDial") : hr;
      },
      [](const std::vector<PageEvent>& events) {
        return findEvent(events, "OnCallAnswer") != nullptr;
      });
  if (const PageEvent* dialing = findEvent(s.events, "OnCallDialing")) {
    currentCall_ = dialing->integer("call_idx").value_or(0);
  }
  return s;
}

SessionStep AgentSession::hangUp() {
  const std::int32_t call = currentCall_;
  return step(
      talkMs_ > 0 ? "talk a while, then hang up" : "hang up",
      [&] {
        if (talkMs_ > 0) page_.pumpFor(talkMs_);
        return page_.call("DoHangup");
      },
      [call](const std::vector<PageEvent>& events) {
        return findEvent(events, "OnCallRecorded", "call_idx", call) != nullptr;
      });
}

SessionStep AgentSession::incomingCall(const std::string& caller) {
  std::int32_t call = 0;
  SessionStep s = step(
      "a call comes in from " + caller,
      [&] {
        call = pbx_.callAgent(caller).value_or(0);
        return call != 0 ? S_OK : E_FAIL;
      },
      [&call](const std::vector<PageEvent>& events) {
        return findEvent(events, "OnCallRinging", "call_idx", call) != nullptr;
      });
  if (call == 0) s.failure = "the simulator rang nobody (is the agent logged on?)";
  s.simCallIdx = call;
  currentCall_ = call;
  return s;
}

SessionStep AgentSession::answer() {
  const std::int32_t call = currentCall_;
  return step(
      "answer", [&] { return page_.call("DoAnswer"); },
      [call](const std::vector<PageEvent>& events) {
        return findEvent(events, "OnCallAnswer", "call_idx", call) != nullptr;
      });
}

SessionStep AgentSession::takeBreak() {
  return step("take a break", [&] { return page_.call("DoRest"); });
}

SessionStep AgentSession::backToWork() {
  return step(
      "come back to work", [&] { return page_.call("DoAct"); },
      [](const std::vector<PageEvent>& events) {
        return findCallTo(events, "OnCallDisconnect", ACTIVE_CODE) != nullptr;
      });
}

SessionStep AgentSession::showFeatureCodeCalls() {
  return step("show the feature-code calls too",
              [&] { return page_.put("IsEvent", Variant::boolean(true)); });
}

SessionStep AgentSession::startAfterCallWork() {
  const std::string code = "*72" + account_.group;
  return step(
      "after-call work", [&] { return page_.call("DoNotAct", {Variant::string("INBOUND")}); },
      [code](const std::vector<PageEvent>& events) {
        return findCallTo(events, "OnCallDisconnect", code) != nullptr;
      });
}

SessionStep AgentSession::finishAfterCallWork() {
  return step(
      "finish after-call work", [&] { return page_.call("DoDone"); },
      [](const std::vector<PageEvent>& events) {
        return findCallTo(events, "OnCallDisconnect", ACTIVE_CODE) != nullptr;
      });
}

SessionStep AgentSession::logOut() {
  // The poll stops before Logout is sent, so the page sees no event: the PBX tells.
  SessionStep s = step("log out", [&] { return page_.call("DoLogout"); });
  if (s.completed) {
    s.completed = page_.waitFor([&] { return pbx_.loggedIn() == false; });
    if (!s.completed) s.failure = "the PBX still holds the agent's session";
  }
  return s;
}

std::vector<SessionStep> AgentSession::run() {
  const std::vector<std::function<SessionStep()>> script = {
      [&] { return connect(); },
      [&] { return logOn(); },
      [&] { return setGroup(); },
      [&] { return dial(DIALLED); },
      [&] { return hangUp(); },
      [&] { return incomingCall(CALLER); },
      [&] { return answer(); },
      [&] { return hangUp(); },
      [&] { return takeBreak(); },
      [&] { return backToWork(); },
      [&] { return showFeatureCodeCalls(); },
      [&] { return startAfterCallWork(); },
      [&] { return finishAfterCallWork(); },
      [&] { return logOut(); },
  };
  std::vector<SessionStep> steps;
  for (const auto& next : script) {
    steps.push_back(next());
    if (!steps.back().completed) break;
  }
  return steps;
}

}  // namespace demo::win
