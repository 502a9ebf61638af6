// The scripted agent session of the demo and of the end-to-end test, played on a page against
// a running Ringdesk with the simulated PBX: log on, set the group, dial and hang up, answer an
// incoming call and hang it up, take a break, come back to work, after-call work and its end,
// log out. Each step calls the control's members and then runs the page's message loop until
// the page event that ends the step has arrived.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "demo/win/agent_page.h"
#include "demo/win/page_events.h"
#include "testkit/win/sim_control_client.h"

namespace demo::win {

struct AgentAccount {
  std::string server;  // the page's PBXServer
  std::string user;
  std::string password;
  std::string group;  // one of the agent's groups
};

inline constexpr int RINGDESK_PORT = 8043;
inline constexpr std::int32_t LOGGED_IN = 12292;  // session results
inline constexpr std::int32_t LOGGED_OUT = 12293;
inline constexpr const char* ACTIVE_CODE = "*73";  // the feature code "active again"

struct SessionStep {
  std::string title;
  std::vector<PageEvent> events;  // the telephony events that arrived during the step
  bool completed = false;
  std::string failure;          // why it did not complete
  std::int32_t simCallIdx = 0;  // the call the simulator was asked to make, if any
};

class AgentSession {
 public:
  using StepListener = std::function<void(const std::string& title)>;  // before each step

  // `talkMs`: how long the agent talks before hanging up a call (the page's loop runs meanwhile).
  AgentSession(AgentPage& page, testkit::win::SimControlClient& pbx, AgentAccount account,
               StepListener onStep = {}, DWORD talkMs = 0);

  SessionStep connect();  // Port and PBXServer, as a page sets them first
  SessionStep logOn();    // until the login result and the end of Ringdesk's "*73"
  SessionStep setGroup();
  SessionStep dial(const std::string& number);  // until the far end answers
  SessionStep hangUp();  // after the talk, until the end of the call is recorded
  SessionStep incomingCall(const std::string& caller);  // the PBX rings the agent
  SessionStep answer();                                 // until the incoming call is answered
  SessionStep takeBreak();                              // DoRest
  SessionStep backToWork();                             // DoAct, until the end of its "*73"
  SessionStep showFeatureCodeCalls();                   // IsEvent = true
  SessionStep startAfterCallWork();   // DoNotAct("INBOUND"), until the end of its "*72"
  SessionStep finishAfterCallWork();  // DoDone, until the end of its "*73"
  SessionStep logOut();               // DoLogout, until the PBX holds no session

  // Every step above in that order; it stops after a step that did not complete.
  std::vector<SessionStep> run();

  static constexpr const char* DIALLED = "2000";  // a number whose far end answers
  static constexpr const char* CALLER = "0212345678";

 private:
  using Done = std::function<bool(const std::vector<PageEvent>&)>;
  // Announces the step, runs `action` (a failed member ends the step) and waits until `done`
  // answers true for the step's events so far (no `done`: the step ends with its action).
  SessionStep step(const std::string& title, const std::function<HRESULT()>& action,
                   const Done& done = {});

  AgentPage& page_;
  testkit::win::SimControlClient& pbx_;
  AgentAccount account_;
  StepListener onStep_;
  DWORD talkMs_;
  std::int32_t currentCall_ = 0;  // the call the page acts on, from its events
};

// The first event of that name whose integer argument `arg` is `value`; nullptr when none.
const PageEvent* findEvent(const std::vector<PageEvent>& events, const std::string& name,
                           const std::string& arg = "", std::int32_t value = 0);
// The first call event of that name whose callee is `callee`; nullptr when none.
const PageEvent* findCallTo(const std::vector<PageEvent>& events, const std::string& name,
                            const std::string& callee);

}  // namespace demo::win
