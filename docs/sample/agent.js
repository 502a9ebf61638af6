// The sample agent page's logic: it drives the Phonelet control (ROREV.CALL) and shows every
// event the control fires.
//
// Nothing here touches the browser when the file is loaded; only DomView uses the document, and
// only when the page makes one. So the same file also runs under a script host such as cscript,
// where a test hands AgentPage a fake view.
//
// The script is plain ECMAScript 3 (no trim, no forEach, no JSON) so that it runs in every
// document mode of a browser that hosts ActiveX controls and under cscript. It is ASCII only:
// the Korean texts are written as \u escapes, so the file reads the same whatever code page a
// host loads it with.

var E_UNEXPECTED = -2147418113;  // 0x8000FFFF, how the control's failed members answer

var SESSION_LOGIN = 12292;   // 0x3004: logged in, the control keeps polling
var SESSION_LOGOUT = 12293;  // 0x3005: logged out, also after a failed call; polling stops

// The arguments of each event of the control, in order, by their names in the type library.
var EVENT_PARAMS = {
  OnActivate: [],
  OnAfterMonitorDpiChanged: ["OldDPI", "NewDPI"],
  OnBeforeMonitorDpiChanged: ["OldDPI", "NewDPI"],
  OnCreate: [],
  OnDestroy: [],
  OnDeactivate: [],
  OnPaint: [],
  OnCallRinging: ["call_idx", "caller_session_id", "callee_session", "caller", "callee",
                  "caller_channel", "callee_channel", "service"],
  OnSessionResult: ["result", "result_msg"],
  OnRequestResult: ["result", "method", "param"],
  OnCallDialing: ["call_idx", "caller_session_id", "callee_session_id", "caller", "callee",
                  "caller_channel", "start_time", "Status"],
  OnCallIncoming: ["call_idx", "caller_session_id", "callee_session_id", "caller", "callee",
                   "caller_channel", "callee_channel", "start_time", "Status"],
  OnCallAnswer: ["call_idx", "caller_session_id", "callee_session_id", "caller", "callee",
                 "caller_channel", "callee_channel", "answer_time"],
  OnCallDisconnect: ["call_idx", "caller_session_id", "callee_session_id", "caller", "callee",
                     "caller_channel", "callee_channel", "end_time", "call_duration",
                     "callee_only_disconnected", "Status"],
  OnCallRecorded: ["call_idx", "caller_session_id", "callee_session_id", "caller", "callee",
                   "caller_channel", "callee_channel", "end_time", "call_duration", "file_path",
                   "record_duration"],
  OnCallRecordFailed: ["call_idx", "response"],
  OnBLFNotified: ["extension", "etc", "blf_event"],
  OnNoti: ["Send", "CallID", "Msg"],
  OnCallStatus: ["Status", "Value"]
};

// Call states 0 to 13: the Status argument of OnCallDialing, OnCallIncoming, OnCallDisconnect.
var CALL_STATE_TEXTS = [
  "\uCF5C \uC2DC\uC791",                                                     // 0 call started
  "\uBCA8 \uC6B8\uB9BC",                                                     // 1 ringing
  "\uD1B5\uD654",                                                            // 2 talking
  "\uCF5C \uB3CC\uB824\uC8FC\uAE30",                                         // 3 transferred
  "\uC0C1\uB300\uBC29 \uC804\uD654\uAE30\uAC00 \uCF5C\uC744 \uD640\uB4DC\uD568",  // 4
  "\uB0B4 \uC804\uD654\uAE30\uAC00 \uCF5C\uC744 \uD640\uB4DC\uD568",         // 5 held by me
  "\uC0C1\uB300\uBC29\uC774 \uD1B5\uD654\uC911",                             // 6 busy
  "\uC2DC\uB3C4\uB41C \uCF5C \uC2E4\uD328",                                  // 7 attempt failed
  "\uBC1C\uC2E0\uC790\uAC00 \uCF5C\uC744 \uCDE8\uC18C",                      // 8 caller cancelled
  "\uC0C1\uB300\uBC29\uC774 \uC804\uD654\uB97C \uBC1B\uC9C0 \uC54A\uC544 \uCF5C \uC2E4\uD328",
  "\uC0C1\uB300\uBC29 \uC804\uD654\uAE30\uAC00 \uB4F1\uB85D\uB418\uC9C0 \uC54A\uC544 \uCF5C " +
      "\uC2E4\uD328",                                                        // 10 not registered
  "\uC0C1\uB300\uBC29\uC774 \uC218\uC2E0\uAC70\uBD80\uB85C \uCF5C \uC2E4\uD328",  // 11 rejected
  "\uCF5C \uC131\uACF5",                                                     // 12 succeeded
  "\uCF5C \uB3CC\uB824\uC8FC\uAE30"                                          // 13 same as 3
];

// Request results 0x2000 to 0x2004: the result argument of OnRequestResult.
var REQUEST_RESULT_TEXTS = [
  "\uC694\uCCAD \uC131\uACF5",                          // 0x2000 succeeded
  "\uC694\uCCAD\uC911 \uB124\uD2B8\uC6CC\uD06C \uC624\uB958",  // 0x2001 network error
  "\uC694\uCCAD\uC911 \uD0C0\uC784\uC544\uC6C3",        // 0x2002 time-out
  "\uC694\uCCAD\uC911 \uC2DC\uC2A4\uD15C \uC624\uB958",  // 0x2003 system error
  "\uC694\uCCAD \uC2E4\uD328"                           // 0x2004 failed
];
var REQUEST_RESULT_BASE = 0x2000;

// The break statuses and the members that start them.
var BREAK_MEMBERS = { REST: "DoRest", EDU: "DoEdu", MEAL: "DoMeal", MEET: "DoMeet", ETC: "DoEtc" };

function callStateText(code) {
  return code >= 0 && code < CALL_STATE_TEXTS.length ? CALL_STATE_TEXTS[code] : "";
}

function requestResultText(code) {
  var index = code - REQUEST_RESULT_BASE;
  return index >= 0 && index < REQUEST_RESULT_TEXTS.length ? REQUEST_RESULT_TEXTS[index] : "";
}

// "0x8000FFFF" for -2147418113: COM error numbers arrive as signed 32-bit numbers.
function hex32(value) {
  if (value < 0) value += 4294967296;
  return "0x" + value.toString(16).toUpperCase();
}

// Without leading and trailing blanks and control characters, as the control's DialNum reads.
function trimText(text) {
  return String(text).replace(/^[\x00-\x20]+|[\x00-\x20]+$/g, "");
}

// A call to or from a PBX feature code ("*72" + group, "*73"): the agent status commands and
// the login dial them. Ringdesk passes most of these calls on only while IsEvent is on.
function isFeatureCode(number) {
  var prefix = String(number).substring(0, 3);
  return prefix == "*72" || prefix == "*73";
}

// The value of one argument as the log shows it, with the text of a code where there is one.
function describeArgument(eventName, paramName, value) {
  if (paramName == "result" && eventName == "OnRequestResult") {
    return withText(hex32(value), requestResultText(value));
  }
  if (paramName == "result" && eventName == "OnSessionResult") {
    return value + " (" + hex32(value) + ")";
  }
  if (paramName == "Status" && eventName != "OnCallStatus") {
    return withText(String(value), callStateText(value));
  }
  return String(value);
}

function withText(shown, text) {
  return text ? shown + " (" + text + ")" : shown;
}

// One log line for an event: its name, then each argument as name=value, in order.
function formatEvent(eventName, args) {
  var names = EVENT_PARAMS[eventName];
  var parts = [];
  for (var i = 0; i < names.length; i++) {
    parts.push(names[i] + "=" + describeArgument(eventName, names[i], args[i]));
  }
  return parts.length ? eventName + " " + parts.join(", ") : eventName;
}

function describeError(e) {
  var number = typeof e.number == "number" ? hex32(e.number) : "?";
  return "(" + number + ") " + (e.description || e.message || String(e));
}

// The page: commands that call the control, and one handler per event of the control.
//
// `phone` is the control (the object element, or new ActiveXObject("ROREV.CALL")). `view`
// shows what happens: addLog(text), setSession(text), setCall(text), setPaintCount(n) and
// showProperties(properties).
function AgentPage(phone, view) {
  this.phone = phone;
  this.view = view;
  this.callIdx = 0;          // the call the agent's phone is on, as the events tell it
  this.paints = 0;
  this.loggingOut = false;   // a logout result is expected
  this.lastError = null;     // { member, number, description } of the last failed member
}

// Runs one member of the control. The control answers a failed call with E_UNEXPECTED and the
// reason (also in ErrMsg); it has already logged itself out and fired OnSessionResult 12293.
AgentPage.prototype.invoke = function (what, action) {
  this.view.addLog("> " + what);
  try {
    action(this.phone);
    return true;
  } catch (e) {
    this.lastError = { member: what, number: e.number, description: e.description };
    this.view.addLog("! " + what + " failed " + describeError(e));
    return false;
  } finally {
    this.refresh();
  }
};

// Port first: a new control targets port 8080, Ringdesk listens on 8043. Writing Group sends it
// to Ringdesk at once, so it comes last.
AgentPage.prototype.applySettings = function (settings) {
  return this.invoke("Port = " + settings.port, function (p) { p.Port = settings.port; }) &&
         this.invoke("PBXServer = " + settings.server,
                     function (p) { p.PBXServer = settings.server; }) &&
         this.invoke("AppServer = " + settings.appServer,
                     function (p) { p.AppServer = settings.appServer; }) &&
         this.setGroup(settings.group);
};

AgentPage.prototype.setGroup = function (group) {
  return this.invoke("Group = " + group, function (p) { p.Group = group; });
};

// The password is never shown.
AgentPage.prototype.logon = function (userid, password) {
  if (this.phone.PBXServer == "") this.view.addLog("PBXServer is empty: DoLogon sends nothing");
  this.loggingOut = false;
  return this.invoke("DoLogon(" + userid + ", ***)",
                     function (p) { p.DoLogon(userid, password); });
};

AgentPage.prototype.logout = function () {
  this.loggingOut = true;
  return this.invoke("DoLogout()", function (p) { p.DoLogout(); });
};

// DoDial sends DialNum as it was written, blanks included: the page trims it first.
AgentPage.prototype.dial = function (number) {
  var trimmed = trimText(number);
  return this.invoke("DoDial() with DialNum = " + trimmed, function (p) {
    p.DialNum = trimmed;
    p.DoDial();
  });
};

AgentPage.prototype.answer = function () {
  return this.invoke("DoAnswer()", function (p) { p.DoAnswer(); });
};

AgentPage.prototype.hangup = function () {
  return this.invoke("DoHangup()", function (p) { p.DoHangup(); });
};

AgentPage.prototype.hold = function () {
  return this.invoke("DoHold()", function (p) { p.DoHold(); });
};

AgentPage.prototype.transfer = function (target) {
  return this.invoke("DoTransfer(" + target + ")", function (p) { p.DoTransfer(target); });
};

AgentPage.prototype.pickup = function (extension) {
  return this.invoke("DoPickup(" + extension + ")", function (p) { p.DoPickup(extension); });
};

// REST, EDU, MEAL, MEET or ETC: the agent is not active in the group until backToWork.
AgentPage.prototype.startBreak = function (status) {
  var member = BREAK_MEMBERS[status];
  if (!member) {
    this.view.addLog("no such break status: " + status);
    return false;
  }
  return this.invoke(member + "()", function (p) { p[member](); });
};

// After-call work: "INBOUND" after an incoming call, "OUTBOUND" after an outgoing one; the
// matching finishInbound or finishOutbound ends it. The word becomes the control's Status.
AgentPage.prototype.afterCallWork = function (word) {
  return this.invoke("DoNotAct(" + word + ")", function (p) { p.DoNotAct(word); });
};

AgentPage.prototype.backToWork = function () {
  return this.invoke("DoAct()", function (p) { p.DoAct(); });
};

AgentPage.prototype.finishInbound = function () {
  return this.invoke("DoDone()", function (p) { p.DoDone(); });
};

AgentPage.prototype.finishOutbound = function () {
  return this.invoke("DoObAfter()", function (p) { p.DoObAfter(); });
};

AgentPage.prototype.notify = function (callId, message) {
  return this.invoke("Noti(" + callId + ", " + message + ")",
                     function (p) { p.Noti(callId, message); });
};

AgentPage.prototype.setAutoCallAfter = function (on) {
  return this.invoke("AutoCallAfter = " + on, function (p) { p.AutoCallAfter = on; });
};

// On: the calls to feature codes are delivered as events too.
AgentPage.prototype.setShowFeatureCalls = function (on) {
  return this.invoke("IsEvent = " + on, function (p) { p.IsEvent = on; });
};

// The control's own debug log, shown inside the control's area.
AgentPage.prototype.setDebugLog = function (on) {
  return this.invoke("IsDebug = " + on, function (p) { p.IsDebug = on; });
};

// The control's standard properties.
AgentPage.prototype.setVisible = function (on) {
  return this.invoke("Visible = " + on, function (p) { p.Visible = on; });
};

AgentPage.prototype.setEnabled = function (on) {
  return this.invoke("Enabled = " + on, function (p) { p.Enabled = on; });
};

// An OLE colour: 0x00BBGGRR.
AgentPage.prototype.setColor = function (color) {
  return this.invoke("Color = " + hex32(color), function (p) { p.Color = color; });
};

AgentPage.prototype.setDoubleBuffered = function (on) {
  return this.invoke("DoubleBuffered = " + on, function (p) { p.DoubleBuffered = on; });
};

AgentPage.prototype.setParentDoubleBuffered = function (on) {
  return this.invoke("ParentDoubleBuffered = " + on,
                     function (p) { p.ParentDoubleBuffered = on; });
};

// Every readable property. None of them calls Ringdesk.
AgentPage.prototype.readProperties = function () {
  var p = this.phone;
  return {
    Port: p.Port, PBXServer: p.PBXServer, DialNum: p.DialNum, Group: p.Group,
    AppServer: p.AppServer, Status: p.Status, IsConnected: p.IsConnected, ErrMsg: p.ErrMsg,
    IsDebug: p.IsDebug, Visible: p.Visible, Enabled: p.Enabled, Active: p.Active,
    Color: p.Color, DoubleBuffered: p.DoubleBuffered, ParentDoubleBuffered: p.ParentDoubleBuffered
  };
};

AgentPage.prototype.refresh = function () {
  try {
    this.view.showProperties(this.readProperties());
  } catch (e) {
    this.view.addLog("! the control cannot be read " + describeError(e) +
                     ": is ROREV.CALL registered?");
  }
};

AgentPage.prototype.show = function (eventName, args) {
  this.view.addLog(formatEvent(eventName, args));
};

AgentPage.prototype.showCall = function (idx, caller, callee, what) {
  this.callIdx = idx;
  this.view.setCall("call " + idx + ": " + caller + " -> " + callee + ", " + what);
};

AgentPage.prototype.endCall = function () {
  this.callIdx = 0;
  this.view.setCall("no call");
};

// ---- Events of the control. Each handler runs inside the control's poll pass, or inside the
// member call that failed (OnSessionResult 12293); a handler may call members itself.

AgentPage.prototype.OnSessionResult = function (result, result_msg) {
  this.show("OnSessionResult", arguments);
  if (result == SESSION_LOGIN) {
    this.view.setSession("logged in");
  } else if (result == SESSION_LOGOUT && this.loggingOut) {
    this.view.setSession("logged out");
  } else {
    // The control does not log on again by itself.
    this.view.setSession("logged out (" + result + " " + result_msg + "): log on again");
  }
  this.loggingOut = false;
  this.endCall();
  this.refresh();
};

AgentPage.prototype.OnRequestResult = function (result, method, param) {
  this.show("OnRequestResult", arguments);
};

AgentPage.prototype.OnCallDialing = function (call_idx, caller_session_id, callee_session_id,
                                              caller, callee, caller_channel, start_time,
                                              Status) {
  this.show("OnCallDialing", arguments);
  if (!isFeatureCode(callee)) this.showCall(call_idx, caller, callee, "dialling");
};

AgentPage.prototype.OnCallRinging = function (call_idx, caller_session_id, callee_session,
                                              caller, callee, caller_channel, callee_channel,
                                              service) {
  this.show("OnCallRinging", arguments);
  this.showCall(call_idx, caller, callee, service ? "ringing (" + service + ")" : "ringing");
};

AgentPage.prototype.OnCallIncoming = function (call_idx, caller_session_id, callee_session_id,
                                               caller, callee, caller_channel, callee_channel,
                                               start_time, Status) {
  this.show("OnCallIncoming", arguments);
  this.showCall(call_idx, caller, callee, "incoming");
};

AgentPage.prototype.OnCallAnswer = function (call_idx, caller_session_id, callee_session_id,
                                             caller, callee, caller_channel, callee_channel,
                                             answer_time) {
  this.show("OnCallAnswer", arguments);
  this.showCall(call_idx, caller, callee, "talking since " + answer_time);
};

// The end of a call to exactly "*73" (the login's and DoAct's dial) arrives even while IsEvent
// is off: it is shown in the log but leaves the current call alone.
AgentPage.prototype.OnCallDisconnect = function (call_idx, caller_session_id,
                                                 callee_session_id, caller, callee,
                                                 caller_channel, callee_channel, end_time,
                                                 call_duration, callee_only_disconnected,
                                                 Status) {
  this.show("OnCallDisconnect", arguments);
  if (!isFeatureCode(callee) && (call_idx == this.callIdx || this.callIdx == 0)) this.endCall();
};

AgentPage.prototype.OnCallRecorded = function (call_idx, caller_session_id, callee_session_id,
                                               caller, callee, caller_channel, callee_channel,
                                               end_time, call_duration, file_path,
                                               record_duration) {
  this.show("OnCallRecorded", arguments);
};

AgentPage.prototype.OnCallStatus = function (Status, Value) {
  this.show("OnCallStatus", arguments);
};

AgentPage.prototype.OnNoti = function (Send, CallID, Msg) {
  this.show("OnNoti", arguments);
};

AgentPage.prototype.OnCallRecordFailed = function (call_idx, response) {
  this.show("OnCallRecordFailed", arguments);
};

AgentPage.prototype.OnBLFNotified = function (extension, etc, blf_event) {
  this.show("OnBLFNotified", arguments);
};

// The control's own window events.
AgentPage.prototype.OnActivate = function () { this.show("OnActivate", arguments); };
AgentPage.prototype.OnDeactivate = function () { this.show("OnDeactivate", arguments); };
AgentPage.prototype.OnCreate = function () { this.show("OnCreate", arguments); };
AgentPage.prototype.OnDestroy = function () { this.show("OnDestroy", arguments); };

AgentPage.prototype.OnAfterMonitorDpiChanged = function (OldDPI, NewDPI) {
  this.show("OnAfterMonitorDpiChanged", arguments);
};

AgentPage.prototype.OnBeforeMonitorDpiChanged = function (OldDPI, NewDPI) {
  this.show("OnBeforeMonitorDpiChanged", arguments);
};

// Counted, not logged: a log line can change the page's layout, which repaints the control,
// which would log again.
AgentPage.prototype.OnPaint = function () {
  this.paints++;
  this.view.setPaintCount(this.paints);
};

// ---- The view in a browser: elements of agent.html by id.

var LOG_LIMIT = 500;  // lines kept in the log list; the oldest go first

function DomView(document) {
  this.document = document;
  this.log = document.getElementById("log");
}

DomView.prototype.setText = function (id, text) {
  var element = this.document.getElementById(id);
  while (element.firstChild) element.removeChild(element.firstChild);
  element.appendChild(this.document.createTextNode(text));
};

DomView.prototype.addLog = function (text) {
  var now = new Date();
  var item = this.document.createElement("li");
  item.appendChild(this.document.createTextNode(pad2(now.getHours()) + ":" +
                                                pad2(now.getMinutes()) + ":" +
                                                pad2(now.getSeconds()) + " " + text));
  this.log.insertBefore(item, this.log.firstChild);  // newest on top
  while (this.log.childNodes.length > LOG_LIMIT) this.log.removeChild(this.log.lastChild);
};

DomView.prototype.clearLog = function () {
  while (this.log.firstChild) this.log.removeChild(this.log.firstChild);
};

DomView.prototype.setSession = function (text) { this.setText("session", text); };
DomView.prototype.setCall = function (text) { this.setText("call", text); };
DomView.prototype.setPaintCount = function (n) { this.setText("paints", String(n)); };

DomView.prototype.showProperties = function (properties) {
  for (var name in properties) {
    var value = properties[name];
    this.setText("prop-" + name, name == "Color" ? hex32(value) : String(value));
  }
};

function pad2(n) { return n < 10 ? "0" + n : String(n); }
