// An agent's web page as its host sees it: it creates ROREV.CALL by its program id, connects its
// ICALLEvents sink, sets the control's properties and calls its members by name through
// IDispatch, as page scripts do, and runs the thread's message loop while it waits, so the
// control's 300 ms poll delivers Ringdesk's events. Everything runs on the creating thread,
// which must have initialised OLE.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <functional>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "com/variant.h"
#include "demo/win/page_events.h"

namespace demo::win {

inline constexpr DWORD GUARD_MS = 20000;  // how long any one wait may take; only a fault hits it

class AgentPage {
 public:
  // One line per member the page uses, as a script would write it: DialNum = "2000", DoDial().
  using MemberListener = std::function<void(const std::string& line)>;

  explicit AgentPage(PageEventSink::Listener onEvent = {}, MemberListener onMember = {});
  // A control made already (from its DLL's class factory, say, where nothing is registered).
  AgentPage(com::ComPtr<IDispatch> control, PageEventSink::Listener onEvent = {},
            MemberListener onMember = {});
  ~AgentPage();  // disconnects the sink and lets the control go
  AgentPage(const AgentPage&) = delete;
  AgentPage& operator=(const AgentPage&) = delete;

  bool ready() const { return cookie_ != 0; }              // created, with its sink connected
  const std::string& failure() const { return failure_; }  // why it is not ready

  // Members by name. Each answers the HRESULT of Invoke; a failure's description is kept.
  HRESULT put(const std::string& property, const com::Variant& value);
  HRESULT call(const std::string& method, const std::vector<com::Variant>& args = {});
  HRESULT logOn(const std::string& user, const std::string& password);  // DoLogon, masked
  std::string getString(const std::string& property);
  bool getBool(const std::string& property);
  const std::string& lastError() const { return lastError_; }

  const std::vector<PageEvent>& events() const { return sink_->events(); }

  // Runs the message loop until `done` answers true (true) or the guard runs out (false).
  bool waitFor(const std::function<bool()>& done, DWORD guardMs = GUARD_MS);
  void pumpFor(DWORD milliseconds);

 private:
  void connect(PageEventSink::Listener onEvent);  // the sink, on control_
  HRESULT invoke(const std::string& member, WORD flags, const std::vector<com::Variant>& args,
                 com::Variant* result, const std::string& shown);

  com::ComPtr<IDispatch> control_;
  com::ComPtr<PageEventSink> sink_;
  com::ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
  std::string failure_;
  std::string lastError_;
  MemberListener onMember_;
};

}  // namespace demo::win
