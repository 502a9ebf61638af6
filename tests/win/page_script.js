// An agent page's script, run by cscript: it sets the control's properties, calls its members
// against Ringdesk (the port in the first argument) and reads ErrMsg after a call that fails
// (the port in the second argument has nothing listening).
//
// cscript reports no script error and exits 0 whatever happens, so everything is caught here
// and the exit code says how it went: 100 when every check passed, else the number of failures.
var failures = 0;

function check(what, ok) {
  if (ok) {
    WScript.Echo("ok   " + what);
  } else {
    failures++;
    WScript.Echo("FAIL " + what);
  }
}

try {
  var livePort = parseInt(WScript.Arguments(0), 10);
  var closedPort = parseInt(WScript.Arguments(1), 10);
  var phone = new ActiveXObject("ROREV.CALL");

  check("a new control targets port 8080", phone.Port == 8080);
  check("a new control has no error", phone.ErrMsg == "");
  check("a new control is not connected", phone.IsConnected == false);

  phone.Port = livePort;
  check("Port reads back", phone.Port == livePort);
  phone.PBXServer = "pbx.test";
  check("PBXServer reads back", phone.PBXServer == "pbx.test");
  phone.AppServer = "app.example";
  check("AppServer reads back", phone.AppServer == "app.example");
  phone.Group = "301";
  check("Group reads back", phone.Group == "301");
  phone.DialNum = " 2000 ";
  check("DialNum reads back trimmed", phone.DialNum == "2000");
  phone.DoDial();
  phone.DoNotAct("MEAL");
  check("Status is the word given to DoNotAct", phone.Status == "MEAL");
  phone.DoAct();
  check("DoAct empties Status", phone.Status == "");

  phone.Port = closedPort;
  var failed = false;
  try {
    phone.DoAnswer();
  } catch (e) {
    failed = true;
    check("the failure is E_UNEXPECTED", e.number == -2147418113);
    check("its description is the message in ErrMsg",
          e.description != "" && e.description == phone.ErrMsg);
  }
  check("DoAnswer fails while nothing listens", failed);
  check("the failure logged the control out", phone.IsConnected == false);

  var readable = true;
  try {
    var value = phone.AutoCallAfter;
  } catch (e) {
    readable = false;
  }
  check("AutoCallAfter cannot be read", !readable);
} catch (e) {
  failures++;
  // Only ASCII goes out: Wine's cscript can corrupt its heap printing Korean text, and the
  // description may be the control's Korean message.
  WScript.Echo("FAIL unexpected error 0x" + (e.number >>> 0).toString(16).toUpperCase() +
               (e.description ? ", with a description" : ", without a description"));
}

WScript.Echo(failures == 0 ? "page script: all checks passed"
                           : "page script: " + failures + " checks failed");
WScript.Quit(failures == 0 ? 100 : failures);
