// The sample agent page's logic (agent.js) under cscript, with the registered control:
//
//   cscript //nologo agent_test.js [port]
//
// `port` must have nothing listening on 127.0.0.1 (default 1): every call that reaches for
// Ringdesk fails there, which is what the checks of ErrMsg need. ROREV.CALL must be registered
// for the bitness of the cscript that runs this (regsvr32 phonelet.dll).
//
// The control's events cannot reach a script here (Wine's cscript has no WScript.ConnectObject),
// so the page's event handlers are called directly, with the arguments the control passes.
//
// cscript reports no script error and exits 0 whatever happens: everything is caught here, the
// last line says "agent_test: N passed, M failed", and the exit code is 0 only when every check
// passed (and there were some).
var passed = 0;
var failed = 0;

// Output stays ASCII, other characters written as \uXXXX: Wine's cscript can corrupt its heap
// and crash while it prints Korean text to a pipe.
function say(text) {
  WScript.Echo(String(text).replace(/[^\x20-\x7E]/g, function (c) {
    return "\\u" + ("000" + c.charCodeAt(0).toString(16).toUpperCase()).slice(-4);
  }));
}

function check(what, ok, detail) {
  if (ok) {
    passed++;
  } else {
    failed++;
    say("FAIL " + what + (detail !== undefined ? ": " + detail : ""));
  }
}

function checkEqual(what, actual, expected) {
  check(what, actual === expected, "got [" + actual + "], expected [" + expected + "]");
}

// What the page shows, recorded.
function FakeView() {
  this.lines = [];
  this.session = "";
  this.call = "";
  this.paintCount = 0;
  this.properties = null;
}
FakeView.prototype.addLog = function (text) { this.lines.push(text); };
FakeView.prototype.setSession = function (text) { this.session = text; };
FakeView.prototype.setCall = function (text) { this.call = text; };
FakeView.prototype.setPaintCount = function (n) { this.paintCount = n; };
FakeView.prototype.showProperties = function (p) { this.properties = p; };
FakeView.prototype.lastLine = function () { return this.lines[this.lines.length - 1]; };
FakeView.prototype.contains = function (text) {
  for (var i = 0; i < this.lines.length; i++) {
    if (this.lines[i].indexOf(text) >= 0) return true;
  }
  return false;
};

// A control stand-in for the handlers: they read nothing from it but what refresh reads.
var IDLE_PHONE = { Port: 8043, PBXServer: "", DialNum: "", Group: "", AppServer: "", Status: "",
                   IsConnected: false, ErrMsg: "", IsDebug: false, Visible: true, Enabled: true,
                   Active: false, Color: 0, DoubleBuffered: true, ParentDoubleBuffered: false };

var CALL_SUCCEEDED = "\uCF5C \uC131\uACF5";
var OTHER_PARTY_BUSY = "\uC0C1\uB300\uBC29\uC774 \uD1B5\uD654\uC911";
var REQUEST_FAILED = "\uC694\uCCAD \uC2E4\uD328";
var LOGGED_OUT = "ROREV \uB85C\uADF8\uC544\uC6C3";

function loadPageLogic() {
  var fso = new ActiveXObject("Scripting.FileSystemObject");
  var path = fso.BuildPath(fso.GetParentFolderName(WScript.ScriptFullName), "agent.js");
  try {
    var file = fso.OpenTextFile(path, 1);
    var source = file.ReadAll();
    file.Close();
    return source;
  } catch (e) {
    throw new Error("cannot read " + path + " (" + (e.number & 0xFFFF) + " " + e.description + ")");
  }
}

// Every event, called as the control calls it, and the log line the page makes of it.
function checkEventLines() {
  var cases = [
    ["OnActivate", [], "OnActivate"],
    ["OnDeactivate", [], "OnDeactivate"],
    ["OnCreate", [], "OnCreate"],
    ["OnDestroy", [], "OnDestroy"],
    ["OnAfterMonitorDpiChanged", [96, 144], "OnAfterMonitorDpiChanged OldDPI=96, NewDPI=144"],
    ["OnBeforeMonitorDpiChanged", [144, 96], "OnBeforeMonitorDpiChanged OldDPI=144, NewDPI=96"],
    ["OnCallRinging", [3, "SID3-1", "SID3-2", "0212345678", "301", "SIP/0212345678-00000003",
                       "SIP/1001-00000003", "301"],
     "OnCallRinging call_idx=3, caller_session_id=SID3-1, callee_session=SID3-2, " +
     "caller=0212345678, callee=301, caller_channel=SIP/0212345678-00000003, " +
     "callee_channel=SIP/1001-00000003, service=301"],
    ["OnSessionResult", [12293, LOGGED_OUT],
     "OnSessionResult result=12293 (0x3005), result_msg=" + LOGGED_OUT],
    ["OnRequestResult", [0x2004, "Answer", "0"],
     "OnRequestResult result=0x2004 (" + REQUEST_FAILED + "), method=Answer, param=0"],
    ["OnRequestResult", [0x2005, "Hold", "7"],
     "OnRequestResult result=0x2005, method=Hold, param=7"],
    ["OnCallDialing", [4, "SID4-1", "SID4-2", "1001", "2001", "SIP/1001-00000004",
                       "2026-01-02 10:00:00", 0],
     "OnCallDialing call_idx=4, caller_session_id=SID4-1, callee_session_id=SID4-2, " +
     "caller=1001, callee=2001, caller_channel=SIP/1001-00000004, " +
     "start_time=2026-01-02 10:00:00, Status=0 (\uCF5C \uC2DC\uC791)"],
    ["OnCallIncoming", [5, "SID5-1", "SID5-2", "0212345678", "1001", "SIP/0212345678-00000005",
                        "SIP/1001-00000005", "2026-01-02 10:01:00", 1],
     "OnCallIncoming call_idx=5, caller_session_id=SID5-1, callee_session_id=SID5-2, " +
     "caller=0212345678, callee=1001, caller_channel=SIP/0212345678-00000005, " +
     "callee_channel=SIP/1001-00000005, start_time=2026-01-02 10:01:00, " +
     "Status=1 (\uBCA8 \uC6B8\uB9BC)"],
    ["OnCallAnswer", [5, "SID5-1", "SID5-2", "0212345678", "1001", "SIP/0212345678-00000005",
                      "SIP/1001-00000005", "2026-01-02 10:01:03"],
     "OnCallAnswer call_idx=5, caller_session_id=SID5-1, callee_session_id=SID5-2, " +
     "caller=0212345678, callee=1001, caller_channel=SIP/0212345678-00000005, " +
     "callee_channel=SIP/1001-00000005, answer_time=2026-01-02 10:01:03"],
    ["OnCallDisconnect", [5, "SID5-1", "SID5-2", "0212345678", "1001", "SIP/0212345678-00000005",
                          "SIP/1001-00000005", "2026-01-02 10:02:03", 60, 1, 12],
     "OnCallDisconnect call_idx=5, caller_session_id=SID5-1, callee_session_id=SID5-2, " +
     "caller=0212345678, callee=1001, caller_channel=SIP/0212345678-00000005, " +
     "callee_channel=SIP/1001-00000005, end_time=2026-01-02 10:02:03, call_duration=60, " +
     "callee_only_disconnected=1, Status=12 (" + CALL_SUCCEEDED + ")"],
    ["OnCallDisconnect", [6, "SID6-1", "SID6-2", "1001", "2001", "SIP/1001-00000006",
                          "SIP/2001-00000006", "2026-01-02 10:03:00", 0, 0, 14],
     "OnCallDisconnect call_idx=6, caller_session_id=SID6-1, callee_session_id=SID6-2, " +
     "caller=1001, callee=2001, caller_channel=SIP/1001-00000006, " +
     "callee_channel=SIP/2001-00000006, end_time=2026-01-02 10:03:00, call_duration=0, " +
     "callee_only_disconnected=0, Status=14"],
    ["OnCallRecorded", [5, "SID5-1", "SID5-2", "0212345678", "1001", "SIP/0212345678-00000005",
                        "SIP/1001-00000005", "2026-01-02 10:02:03", 60,
                        "C:\\PBXRec\\20260102-100100_5.wav", 60],
     "OnCallRecorded call_idx=5, caller_session_id=SID5-1, callee_session_id=SID5-2, " +
     "caller=0212345678, callee=1001, caller_channel=SIP/0212345678-00000005, " +
     "callee_channel=SIP/1001-00000005, end_time=2026-01-02 10:02:03, call_duration=60, " +
     "file_path=C:\\PBXRec\\20260102-100100_5.wav, record_duration=60"],
    ["OnCallRecordFailed", [5, 2], "OnCallRecordFailed call_idx=5, response=2"],
    ["OnBLFNotified", ["1002", "x", 1], "OnBLFNotified extension=1002, etc=x, blf_event=1"],
    ["OnNoti", ["admin", "C42", "hello"], "OnNoti Send=admin, CallID=C42, Msg=hello"],
    ["OnCallStatus", ["AWAY", true], "OnCallStatus Status=AWAY, Value=true"]
  ];
  var seen = {};
  for (var i = 0; i < cases.length; i++) {
    var name = cases[i][0];
    var view = new FakeView();
    var page = new AgentPage(IDLE_PHONE, view);
    page[name].apply(page, cases[i][1]);
    checkEqual(name + " is logged as", view.lastLine(), cases[i][2]);
    seen[name] = true;
  }
  seen.OnPaint = true;  // counted, not logged: checked below
  for (var event in EVENT_PARAMS) check("a case covers " + event, seen[event] === true);
}

// What the handlers do besides logging.
function checkEventEffects() {
  var view = new FakeView();
  var page = new AgentPage(IDLE_PHONE, view);

  page.OnPaint();
  page.OnPaint();
  checkEqual("OnPaint is counted", view.paintCount, 2);
  checkEqual("OnPaint writes no log line", view.lines.length, 0);

  page.OnSessionResult(12292, "ROREV \uB85C\uADF8\uC778");
  checkEqual("a login result shows the agent logged in", view.session, "logged in");
  checkEqual("the page reads the control's properties after a session result",
             view.properties && view.properties.Port, 8043);

  page.OnCallIncoming(5, "SID5-1", "SID5-2", "0212345678", "1001", "a", "b", "t", 1);
  checkEqual("an incoming call becomes the current call", page.callIdx, 5);
  page.OnCallDisconnect(1, "SID1-1", "SID1-2", "1001", "*73", "a", "b", "t", 0, 0, 12);
  checkEqual("the end of a *73 dial leaves the current call alone", page.callIdx, 5);
  page.OnCallDisconnect(5, "SID5-1", "SID5-2", "0212345678", "1001", "a", "b", "t", 9, 0, 12);
  checkEqual("the call's own disconnect ends it", page.callIdx, 0);
  checkEqual("and the page shows no call", view.call, "no call");

  page.OnCallDialing(7, "SID7-1", "SID7-2", "1001", "*72301", "a", "t", 0);
  checkEqual("a feature-code dial is not a current call", page.callIdx, 0);
  page.OnCallDialing(8, "SID8-1", "SID8-2", "1001", "2001", "a", "t", 0);
  checkEqual("an ordinary dial is the current call", page.callIdx, 8);

  page.OnSessionResult(12293, LOGGED_OUT);
  check("a logout the page did not ask for tells the agent to log on again",
        view.session.indexOf("log on again") >= 0, view.session);
  checkEqual("a session result ends the current call", page.callIdx, 0);

  page.OnSessionResult(12291, "\uC798\uBABB\uB41C \uC544\uC774\uB514 \uB610\uB294 " +
                              "\uBE44\uBC00\uBC88\uD638 \uC785\uB2C8\uB2E4.");
  check("a refused login shows its code", view.session.indexOf("12291") >= 0, view.session);
}

function checkTexts() {
  checkEqual("call state 3 and 13 share their text", callStateText(13), callStateText(3));
  checkEqual("call state 6", callStateText(6), OTHER_PARTY_BUSY);
  checkEqual("call state 14 has no text", callStateText(14), "");
  checkEqual("call state -1 has no text", callStateText(-1), "");
  checkEqual("request result 0x2004", requestResultText(0x2004), REQUEST_FAILED);
  checkEqual("request result 0x1FFF has no text", requestResultText(0x1FFF), "");
  checkEqual("E_UNEXPECTED in hexadecimal", hex32(E_UNEXPECTED), "0x8000FFFF");
  checkEqual("blanks and control characters are trimmed", trimText(" \t2000\r\n"), "2000");
}

// The page's commands against the real control, with nothing listening on the port.
function checkWithControl(closedPort) {
  var phone;
  try {
    phone = new ActiveXObject("ROREV.CALL");
  } catch (e) {
    check("ROREV.CALL can be created (register phonelet.dll with regsvr32)", false,
          describeError(e));
    return;
  }
  var view = new FakeView();
  var page = new AgentPage(phone, view);

  page.refresh();
  var fresh = view.properties;
  checkEqual("a new control targets port 8080", fresh.Port, 8080);
  checkEqual("a new control is not connected", fresh.IsConnected, false);
  checkEqual("a new control has no error message", fresh.ErrMsg, "");
  checkEqual("a new control has no status word", fresh.Status, "");
  checkEqual("a new control is not active", fresh.Active, false);

  var applied = page.applySettings({ port: closedPort, server: "127.0.0.1",
                                     appServer: "app.example", group: "301" });
  check("applying the settings fails at Group, which calls Ringdesk", !applied);
  var after = view.properties;
  checkEqual("Port reads back", after.Port, closedPort);
  checkEqual("PBXServer reads back", after.PBXServer, "127.0.0.1");
  checkEqual("AppServer reads back", after.AppServer, "app.example");
  checkEqual("Group keeps the value although its call failed", after.Group, "301");
  check("ErrMsg holds the transport's message", after.ErrMsg != "", after.ErrMsg);
  checkEqual("the failed member was the Group writer", page.lastError && page.lastError.member,
             "Group = 301");
  checkEqual("a failed member answers E_UNEXPECTED", page.lastError && page.lastError.number,
             E_UNEXPECTED);
  checkEqual("its description is ErrMsg", page.lastError && page.lastError.description,
             after.ErrMsg);
  check("the page logs the failure with the message",
        view.contains("! Group = 301 failed (0x8000FFFF) " + after.ErrMsg), view.lastLine());

  check("DoLogon fails while nothing listens", !page.logon("1001", "s3cret-pw"));
  check("the page logs the logon", view.contains("> DoLogon(1001, ***)"));
  check("the page never logs the password", !view.contains("s3cret-pw"));
  checkEqual("after the failure the control is logged out", view.properties.IsConnected, false);

  // Each command reaches a member of the control, which fails the same way.
  var commands = [
    ["DoAnswer", function () { return page.answer(); }],
    ["DoHangup", function () { return page.hangup(); }],
    ["DoHold", function () { return page.hold(); }],
    ["DoTransfer", function () { return page.transfer("2001"); }],
    ["DoPickup", function () { return page.pickup("1002"); }],
    ["DoRest", function () { return page.startBreak("REST"); }],
    ["DoEdu", function () { return page.startBreak("EDU"); }],
    ["DoMeal", function () { return page.startBreak("MEAL"); }],
    ["DoMeet", function () { return page.startBreak("MEET"); }],
    ["DoEtc", function () { return page.startBreak("ETC"); }],
    ["DoNotAct", function () { return page.afterCallWork("INBOUND"); }],
    ["DoDone", function () { return page.finishInbound(); }],
    ["DoObAfter", function () { return page.finishOutbound(); }],
    ["DoAct", function () { return page.backToWork(); }],
    ["Noti", function () { return page.notify("C42", "hello"); }],
    ["AutoCallAfter", function () { return page.setAutoCallAfter(true); }],
    ["IsEvent", function () { return page.setShowFeatureCalls(true); }],
    ["DoDial", function () { return page.dial(" 2000 "); }],
    ["DoLogout", function () { return page.logout(); }]
  ];
  for (var i = 0; i < commands.length; i++) {
    var member = commands[i][0];
    page.lastError = null;
    var ok = commands[i][1]();
    check(member + " fails while nothing listens", !ok);
    check(member + " answers E_UNEXPECTED with ErrMsg as its description",
          page.lastError !== null && page.lastError.number === E_UNEXPECTED &&
              page.lastError.description === phone.ErrMsg,
          page.lastError ? describeError(page.lastError) : "no failure");
  }

  checkEqual("DialNum reads the number trimmed", phone.DialNum, "2000");
  // DoNotAct stores its word before it calls, but the logout result of a failed call empties
  // Status again.
  page.afterCallWork("OUTBOUND");
  checkEqual("a failed DoNotAct leaves Status empty", phone.Status, "");

  check("DoDial with a blank number sends nothing, so it succeeds", page.dial("   "));
  phone.PBXServer = "";
  check("DoLogon without PBXServer sends nothing, so it succeeds", page.logon("1001", "x"));
  check("and the page says why", view.contains("PBXServer is empty"));

  var readable = true;
  try {
    var value = phone.AutoCallAfter;
  } catch (e) {
    readable = false;
  }
  check("AutoCallAfter cannot be read", !readable);

  // The control's own properties call nothing.
  check("IsDebug can be switched on", page.setDebugLog(true));
  checkEqual("IsDebug reads back on", phone.IsDebug, true);
  page.setDebugLog(false);
  checkEqual("IsDebug reads back off", phone.IsDebug, false);
  check("Color can be set", page.setColor(0x0000FF));
  checkEqual("Color reads back", phone.Color, 0x0000FF);
  page.setVisible(false);
  checkEqual("Visible reads back", phone.Visible, false);
  page.setVisible(true);
  page.setEnabled(false);
  checkEqual("Enabled reads back", phone.Enabled, false);
  page.setEnabled(true);
  page.setDoubleBuffered(false);
  checkEqual("DoubleBuffered reads back", phone.DoubleBuffered, false);
  page.setParentDoubleBuffered(true);
  checkEqual("ParentDoubleBuffered reads back", phone.ParentDoubleBuffered, true);
}

try {
  eval(loadPageLogic());
  var closedPort = WScript.Arguments.length > 0 ? parseInt(WScript.Arguments(0), 10) : 1;
  checkTexts();
  checkEventLines();
  checkEventEffects();
  checkWithControl(closedPort);
} catch (e) {
  failed++;
  say("FAIL unexpected error " + (e.number & 0xFFFF) + ": " + (e.description || e.message || e));
}

say("agent_test: " + passed + " passed, " + failed + " failed");
WScript.Quit(failed == 0 && passed > 0 ? 0 : Math.max(failed, 1));
