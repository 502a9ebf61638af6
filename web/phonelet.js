// Phonelet for today's browsers: the ROREV.CALL control's properties, methods and events for a
// page that cannot load ActiveX, over Ringdesk's browser road (docs/browser-road.md). A page
// written for the control moves over by making `new Phonelet()` instead of embedding the object,
// awaiting the Do... methods (each returns a promise) and keeping its On... handlers, which are
// called with the control's arguments in the control's order; the same events also reach
// addEventListener listeners as CustomEvents whose `detail` holds the arguments by the names of
// the control's type library.
//
// It behaves as the control does:
// - Each member does its local work first (store a value, empty or set Status, start or stop the
//   events), then makes one call: a JSON-RPC POST to http://127.0.0.1:<Port>/json. Calls go out
//   one at a time, in the order the page made them, as the control's blocking calls did.
// - A failed call (Ringdesk not reached, an HTTP refusal, an error answer) puts its message into
//   ErrMsg, applies the logout session result (IsConnected false, Status empty, events stopped,
//   OnSessionResult(12293) fired with its text), and only then rejects with a PhoneletError.
// - The events run from DoLogon until a session result other than 12292, a failed call or
//   DoLogout. They are pushed on the `/events` stream (EventSource, which resumes by itself with
//   Last-Event-ID after a dropped connection); where there is no EventSource or the stream does
//   not open, the control's 300 ms `Events` poll takes its place until the next DoLogon.
// - Each queued item becomes page events as the control makes them (kinds 1 to 7: the page event
//   of the contract's table with the item's fields; 8: the session result; 9: OnCallStatus; 10:
//   OnNoti; other kinds nothing), with the control's debug lines while IsDebug is on.
// - Items the stream could not resume (Ringdesk keeps only its last 1024) are announced with the
//   library's own event OnGap(from, to), the sequence numbers lost.
//
// Every name of the contract (operations and their parameters, item fields, page events and
// their arguments, codes and texts) comes from phonelet_contract.js, which the build makes from
// contract/lib.def.
import { CONTRACT } from "./phonelet_contract.js";

const HOST = "127.0.0.1";
const DEFAULT_PORT = 8080;          // a fresh control's; Ringdesk listens on RINGDESK_PORT
const POLL_INTERVAL_MS = 300;       // the control's timer, fixed
const CALL_TIMEOUT_MS = 30000;      // a call that gets no answer fails instead of holding the line
const STREAM_OPEN_WAIT_MS = 3000;   // how long DoLogon waits for the stream before it sends Login
const E_UNEXPECTED = -2147418113;   // 0x8000FFFF, how the control's failed members answer
const SOURCE = "ROREV.CALL";
const EVENT_SOURCE_CLOSED = 2;

const codes = CONTRACT.codes;
const OPERATIONS = new Map(CONTRACT.operations.map((op) => [op.name, op]));
const ITEM_EVENTS = new Map(CONTRACT.itemEvents.map((e) => [e.kind, e]));
const SESSION_RESULT = CONTRACT.sessionResult;

// The library's own event: the stream resumed after items it no longer kept.
const GAP_EVENT = Object.freeze({
  name: "OnGap",
  arguments: Object.freeze([{ name: "from", type: "number" }, { name: "to", type: "number" }]),
});
const PAGE_EVENTS = new Map([...CONTRACT.pageEvents, GAP_EVENT].map((e) => [e.name, e]));

function textTable(entries) {
  return new Map(entries.map((entry) => [entry.code, entry.text]));
}
const SESSION_RESULT_TEXTS = textTable(CONTRACT.sessionResultTexts);
const REQUEST_RESULT_TEXTS = textTable(CONTRACT.requestResultTexts);
const CALL_STATE_TEXTS = textTable(CONTRACT.callStateTexts);

// A failed call. `number`, `description` and `source` are what a page's catch block read from the
// control's COM error; `code` is the JSON-RPC error code (null when the call never got an
// answer), `errorClass` the class of Ringdesk's error, `status` the HTTP status of a refusal.
export class PhoneletError extends Error {
  constructor(message, { code = null, errorClass = null, status = null, cause } = {}) {
    super(message, cause === undefined ? undefined : { cause });
    this.name = "PhoneletError";
    this.number = E_UNEXPECTED;
    this.description = message;
    this.source = SOURCE;
    this.code = code;
    this.errorClass = errorClass;
    this.status = status;
  }
}

// Without leading and trailing blanks and control characters (U+0000 to U+0020), as the
// control's DialNum reads.
function trimmed(text) {
  return text.replace(/^[\x00-\x20]+|[\x00-\x20]+$/g, "");
}

// A member called without one of its arguments fails as the control's dispatch does: before
// anything is done or sent.
function missingArgument(member, names, values) {
  const index = values.findIndex((value) => value === undefined);
  if (index < 0) return null;
  return Promise.reject(new TypeError(`${member}: the argument ${names[index]} is missing`));
}

// A value as the control's 32-bit integer properties take it.
function toInteger(value) {
  const number = Math.trunc(Number(value));
  return Number.isFinite(number) ? number | 0 : 0;
}

// The JSON form of an argument of each library type (docs/browser-road.md).
const TO_JSON = {
  Integer: toInteger,
  Boolean: (value) => Boolean(value),
  AnsiString: (value) => String(value),
};

function jsonParameters(operation, args) {
  if (operation.parameters.length === 0) return undefined;
  const params = {};
  operation.parameters.forEach((parameter, index) => {
    const value = args[index];
    if (value === undefined) {
      throw new TypeError(`${operation.name}: the argument ${parameter.name} is missing`);
    }
    const convert = TO_JSON[parameter.type];
    if (!convert) throw new TypeError(`${operation.name}: no JSON form for ${parameter.type}`);
    params[parameter.name] = convert(value);
  });
  return params;
}

// An item as the control reads a TItem: each field of its type, absent or mistyped ones as in a
// new structure (0, empty text). Anything that is not an object carries no event.
function readItem(raw) {
  if (raw === null || typeof raw !== "object" || Array.isArray(raw)) return null;
  const item = {};
  for (const field of CONTRACT.itemFields) {
    const value = raw[field.name];
    if (field.type === "Integer") {
      item[field.name] = Number.isInteger(value) ? value : 0;
    } else {
      item[field.name] = typeof value === "string" ? value : "";
    }
  }
  return item;
}

// The message of a failure that never reached an answer: the HTTP client's own, with the
// reason underneath where the client gives one (Node's fetch says only "fetch failed").
function transportMessage(error) {
  const message = error && error.message ? String(error.message) : String(error);
  const cause = error && error.cause && error.cause.message ? String(error.cause.message) : "";
  return cause && cause !== message ? `${message} (${cause})` : message;
}

function reportHandlerError(error) {
  if (typeof globalThis.reportError === "function") {
    globalThis.reportError(error);
  } else {
    console.error(error);
  }
}

function pageEvent(type, detail) {
  if (typeof CustomEvent === "function") return new CustomEvent(type, { detail });
  const event = new Event(type);
  Object.defineProperty(event, "detail", { value: detail, enumerable: true });
  return event;
}

function consoleDebugLog() {
  return {
    append: (line) => console.debug(line),
    clear: () => {},
  };
}

function debugLogFrom(option) {
  if (!option) return consoleDebugLog();
  if (typeof option === "function") return { append: option, clear: () => {} };
  return {
    append: (line) => option.append(line),
    clear: () => { if (typeof option.clear === "function") option.clear(); },
  };
}

// Resolves when `promise` settles or after `ms`, whichever comes first.
function within(promise, ms) {
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(resolve, ms); });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

export class Phonelet extends EventTarget {
  static contract = CONTRACT;
  static PhoneletError = PhoneletError;

  static sessionResultText(code) { return SESSION_RESULT_TEXTS.get(code) ?? ""; }
  static requestResultText(code) { return REQUEST_RESULT_TEXTS.get(code) ?? ""; }
  static callStateText(code) { return CALL_STATE_TEXTS.get(code) ?? ""; }

  // The control's fields.
  #port = DEFAULT_PORT;
  #targetPort = DEFAULT_PORT;  // the last valid Port: where calls and the stream go
  #pbxServer = "";
  #dialNum = "";
  #group = "";
  #appServer = "";
  #status = "";
  #isConnected = false;
  #errMsg = "";
  #isDebug = false;

  // What the page's host gives it.
  #fetch;
  #EventSource;
  #debugLog;
  #dateTimeText;
  #callTimeout;

  // The calls, one after the other.
  #line = Promise.resolve();
  #nextId = 0;

  // The events: running from DoLogon to a session result other than 12292 (the control's timer).
  #eventsOn = false;
  #source = null;            // the EventSource while the stream is used
  #sourceOpen = false;       // it opened since it was made or last failed
  #streamReady = null;       // settles when the stream opened or was given up
  #streamSettled = null;
  #streamFailed = false;     // the stream did not open: poll until the next DoLogon
  #pollTimer = null;
  #inPass = false;
  #lastSequence = 0;         // the sequence number of the last item the stream brought
  #sourceAfter = 0;          // the number the stream's address resumes after (0: none)

  // options: `fetch` and `EventSource` (the page's own by default; EventSource null: always
  // poll), `debugLog` (a function taking one line, or { append(line), clear() }; console.debug
  // by default), `dateTimeText` (the debug log's date line; the local date and time by default).
  constructor(options = {}) {
    super();
    this.#fetch = options.fetch ?? globalThis.fetch?.bind(globalThis);
    this.#EventSource = options.EventSource !== undefined ? options.EventSource
                                                          : globalThis.EventSource ?? null;
    this.#debugLog = debugLogFrom(options.debugLog);
    this.#dateTimeText = options.dateTimeText ?? (() => new Date().toLocaleString());
    this.#callTimeout = options.callTimeout ?? CALL_TIMEOUT_MS;
    // The handler properties, one per event, as unset as a fresh control's sink.
    for (const name of PAGE_EVENTS.keys()) this[name] = null;
  }

  // ---- Properties ----------------------------------------------------------------------------

  // Ringdesk's port on 127.0.0.1. A number that is no TCP port is kept but fails the writer and
  // leaves the target where it was.
  get Port() { return this.#port; }
  set Port(value) {
    const port = toInteger(value);
    this.#port = port;
    if (port < 1 || port > 65535) {
      throw new RangeError(`Port ${port} is not a TCP port (1 to 65535)`);
    }
    this.#targetPort = port;
    if (this.#eventsOn) {  // the events follow the port
      this.#stopEvents();
      this.#startEvents();
    }
  }

  get PBXServer() { return this.#pbxServer; }
  set PBXServer(value) { this.#pbxServer = String(value); }

  // Reads without leading and trailing blanks and control characters; stored and sent as written.
  get DialNum() { return trimmed(this.#dialNum); }
  set DialNum(value) { this.#dialNum = String(value); }

  // The writer sends SetGroup at once; the value stays stored even when that call fails. The
  // call's promise is setGroup's.
  get Group() { return this.#group; }
  set Group(value) { this.setGroup(value).catch(() => {}); }
  setGroup(value) {
    const missing = missingArgument("Group", ["value"], [value]);
    if (missing) return missing;
    this.#group = String(value);
    return this.#call("SetGroup", [this.#group]);
  }

  get AppServer() { return this.#appServer; }  // kept for the page, never sent
  set AppServer(value) { this.#appServer = String(value); }

  get Status() { return this.#status; }
  get IsConnected() { return this.#isConnected; }
  get ErrMsg() { return this.#errMsg; }

  // Each write clears the debug log; while true the events' debug lines go to it.
  get IsDebug() { return this.#isDebug; }
  set IsDebug(value) {
    this.#debugLog.clear();
    this.#isDebug = Boolean(value);
  }

  // Write-only, as in the control; the call's promise is setAutoCallAfter's and setIsEvent's.
  set AutoCallAfter(value) { this.setAutoCallAfter(value).catch(() => {}); }
  setAutoCallAfter(value) { return this.#call("AutoCallAfter", [value]); }
  set IsEvent(value) { this.setIsEvent(value).catch(() => {}); }
  setIsEvent(value) { return this.#call("IsEvent", [value]); }

  // ---- Methods -------------------------------------------------------------------------------

  DoAnswer() { return this.#call("Answer", []); }
  DoHangup() { return this.#call("Hangup", []); }

  // Nothing when the trimmed number is empty; sends the number as stored, untrimmed.
  DoDial() {
    if (trimmed(this.#dialNum) === "") return Promise.resolve();
    return this.#call("Dial", [this.#dialNum]);
  }

  // Nothing when PBXServer is empty. Starts the events, then sends Login; with the stream, once
  // it is open (or given up), so that the login result cannot be queued before it listens.
  DoLogon(userid, password) {
    const missing = missingArgument("DoLogon", ["userid", "password"], [userid, password]);
    if (missing) return missing;
    if (this.#pbxServer === "") return Promise.resolve();
    if (!this.#eventsOn) this.#streamFailed = false;
    this.#startEvents();
    const ready = this.#streamReady ? within(this.#streamReady, STREAM_OPEN_WAIT_MS) : null;
    return this.#call("Login", [this.#pbxServer, userid, password], ready);
  }

  DoLogout() {
    this.#stopEvents();
    return this.#call("Logout", []);
  }

  DoDone() { return this.#call("DoDone", []); }
  DoObAfter() { return this.#call("DoObAfter", []); }
  DoRest() { return this.#call("DoRest", []); }
  DoEdu() { return this.#call("DoEdu", []); }
  DoMeal() { return this.#call("DoMeal", []); }
  DoMeet() { return this.#call("DoMeet", []); }
  DoEtc() { return this.#call("DoEtc", []); }
  DoTransfer(Value) { return this.#call("Transfer", [Value]); }
  DoHold() { return this.#call("Hold", []); }
  Noti(CallID, Msg) { return this.#call("Noti", [CallID, Msg]); }
  DoPickup(Value) { return this.#call("Pickup", [Value]); }

  DoAct() {
    this.#status = "";
    return this.#call("DoAct", []);
  }

  DoNotAct(Value) {
    const missing = missingArgument("DoNotAct", ["Value"], [Value]);
    if (missing) return missing;
    this.#status = String(Value);
    return this.#call("DoNotAct", [Value]);
  }

  // Applies a session result: logged out with the events stopped, except 12292 (logged in,
  // events running); then OnSessionResult with the code's text (empty for an unknown code).
  SessionResult(value) {
    const code = toInteger(value);
    this.#status = "";
    this.#isConnected = code === codes.SESSION_LOGGED_IN;
    if (this.#isConnected) {
      this.#startEvents();
    } else {
      this.#stopEvents();
    }
    this.#fire(SESSION_RESULT.event, [code, Phonelet.sessionResultText(code)]);
  }

  // The page is done with the control: the events stop and OnDestroy is fired. Nothing is sent
  // to Ringdesk (call DoLogout first to log off).
  close() {
    this.#stopEvents();
    this.#fire("OnDestroy", []);
  }

  // ---- Calls ---------------------------------------------------------------------------------

  // Queues one call of `name` with `args` behind the calls made before it; `waitFor`, if given,
  // is awaited in its turn before the request goes out, and `wanted`, if given, is asked then
  // whether the call is still to be made (a poll's Events after DoLogout is not).
  #call(name, args, waitFor = null, wanted = null) {
    const operation = OPERATIONS.get(name);
    let params;
    try {
      params = jsonParameters(operation, args);
    } catch (error) {
      return Promise.reject(error);  // the page's mistake: nothing sent, nothing changed
    }
    const url = `http://${HOST}:${this.#targetPort}/json`;  // the port as it is now
    const run = this.#line.then(async () => {
      if (waitFor) await waitFor;
      if (wanted && !wanted()) return undefined;
      return this.#send(url, operation, params);
    });
    this.#line = run.then(() => {}, () => {});
    return run;
  }

  async #send(url, operation, params) {
    try {
      return await this.#request(url, operation, params);
    } catch (error) {
      const failure = error instanceof PhoneletError
                          ? error : new PhoneletError(transportMessage(error), { cause: error });
      // What the control's failure handlers do, before the caller hears of the failure.
      this.#errMsg = failure.message;
      this.SessionResult(codes.SESSION_LOGGED_OUT);
      throw failure;
    }
  }

  async #request(url, operation, params) {
    if (typeof this.#fetch !== "function") throw new PhoneletError("this page has no fetch");
    const id = ++this.#nextId;
    const body = { jsonrpc: "2.0", id, method: operation.name };
    if (params !== undefined) body.params = params;

    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), this.#callTimeout);
    let response;
    let text;
    try {
      response = await this.#fetch(url, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
        credentials: "omit",
        signal: abort.signal,
      });
      text = await response.text();
    } catch (error) {
      if (abort.signal.aborted) {
        throw new PhoneletError(`${operation.name}: no answer from Ringdesk within ` +
                                `${this.#callTimeout} ms`);
      }
      throw new PhoneletError(transportMessage(error), { cause: error });
    } finally {
      clearTimeout(timer);
    }

    if (response.status !== 200) {
      const reason = response.statusText ? ` ${response.statusText}` : "";
      throw new PhoneletError(
          `${operation.name}: Ringdesk answered HTTP ${response.status}${reason}`,
          { status: response.status });
    }
    let reply;
    try {
      reply = JSON.parse(text);
    } catch {
      throw new PhoneletError(`${operation.name}: Ringdesk's answer is not JSON`);
    }
    if (reply === null || typeof reply !== "object" || reply.jsonrpc !== "2.0" || reply.id !== id) {
      throw new PhoneletError(
          `${operation.name}: Ringdesk's answer is not the answer to this call`);
    }
    if (reply.error !== undefined) {
      const error = reply.error ?? {};
      const message = typeof error.message === "string" ? error.message
                                                        : `${operation.name} failed`;
      const errorClass = typeof error.data?.class === "string" ? error.data.class : null;
      throw new PhoneletError(message, { code: error.code ?? null, errorClass });
    }
    if (!("result" in reply)) {
      throw new PhoneletError(`${operation.name}: Ringdesk's answer has no result`);
    }
    if (operation.result === "TItems" && !Array.isArray(reply.result)) {
      throw new PhoneletError(`${operation.name}: Ringdesk's answer is not a list of items`);
    }
    return operation.result === null ? undefined : reply.result;
  }

  // ---- Events --------------------------------------------------------------------------------

  #startEvents() {
    if (this.#eventsOn) return;
    this.#eventsOn = true;
    if (this.#EventSource && !this.#streamFailed) {
      this.#openStream();
    } else {
      this.#startPoll();
    }
  }

  #stopEvents() {
    if (!this.#eventsOn) return;
    this.#eventsOn = false;
    this.#closeStream();
    if (this.#pollTimer !== null) {
      clearInterval(this.#pollTimer);
      this.#pollTimer = null;
    }
  }

  // A stream made after an earlier one asks for the items after the last one it brought, so a
  // new DoLogon, or a new Port, loses none that Ringdesk already sent.
  #openStream() {
    let url = `http://${HOST}:${this.#targetPort}/events`;
    this.#sourceAfter = this.#lastSequence;
    if (this.#sourceAfter > 0) url += `?after=${this.#sourceAfter}`;
    this.#streamReady = new Promise((resolve) => { this.#streamSettled = resolve; });
    let source;
    try {
      source = new this.#EventSource(url);
    } catch {
      this.#fallBackToPoll();
      return;
    }
    this.#source = source;
    this.#sourceOpen = false;
    source.addEventListener("open", () => {
      if (this.#source !== source) return;
      this.#sourceOpen = true;
      this.#settleStream();
    });
    // An error after the stream had opened is a dropped connection: EventSource connects again
    // by itself and resumes with Last-Event-ID. One before it opened (at first or again) means
    // the stream is not to be had: the poll takes over, and a Ringdesk that is gone makes its
    // Events call fail as the control's poll does.
    source.addEventListener("error", () => {
      if (this.#source !== source) return;
      if (this.#sourceOpen && source.readyState !== EVENT_SOURCE_CLOSED) {
        this.#sourceOpen = false;
        return;
      }
      this.#fallBackToPoll();
    });
    source.addEventListener("item", (event) => {
      if (this.#source === source) this.#streamItem(event);
    });
    source.addEventListener("gap", (event) => {
      if (this.#source === source) this.#streamGap(event);
    });
    // Another page on this PC took the stream over (Ringdesk serves one at a time): connecting
    // again would take it back, and the two would pull it from each other. This page polls.
    source.addEventListener("replaced", () => {
      if (this.#source === source) this.#fallBackToPoll();
    });
  }

  #closeStream() {
    if (this.#source) {
      this.#source.close();
      this.#source = null;
    }
    this.#settleStream();
  }

  #settleStream() {
    if (this.#streamSettled) {
      this.#streamSettled();
      this.#streamSettled = null;
      this.#streamReady = null;
    }
  }

  #fallBackToPoll() {
    this.#closeStream();
    this.#streamFailed = true;
    if (this.#eventsOn) this.#startPoll();
  }

  #streamItem(event) {
    // Ringdesk numbers its items from 1 at its start and resumes after the number it is given,
    // so a number not above the last one means it started again: it counts from there. Except
    // one between the number in the stream's address and the last one: when EventSource
    // reconnected, that older number was sent beside Last-Event-ID, and Ringdesk took it.
    const sequence = Number(event.lastEventId);
    if (Number.isSafeInteger(sequence) && sequence > 0) {
      if (this.#sourceAfter > 0 && sequence > this.#sourceAfter &&
          sequence <= this.#lastSequence) {
        return;  // delivered already
      }
      this.#lastSequence = sequence;
    }
    let raw;
    try {
      raw = JSON.parse(event.data);
    } catch {
      return;  // a damaged item carries no event
    }
    const item = readItem(raw);
    if (!item) return;
    this.#log(`[${this.#dateTimeText()}]`);
    this.#deliver(item);
  }

  #streamGap(event) {
    let gap;
    try {
      gap = JSON.parse(event.data);
    } catch {
      gap = null;
    }
    const from = Number.isInteger(gap?.from) ? gap.from : 0;
    const to = Number.isInteger(gap?.to) ? gap.to : 0;
    this.#fire(GAP_EVENT.name, [from, to]);
    this.#log(`${GAP_EVENT.name} : from:${from}, to:${to}`);
  }

  #startPoll() {
    if (this.#pollTimer === null) {
      this.#pollTimer = setInterval(() => { this.#pass(); }, POLL_INTERVAL_MS);
    }
  }

  // One pass of the control's timer: fetch what Ringdesk queued and deliver it in list order. A
  // tick while a pass runs is skipped. The list is delivered whole, also when an item in it
  // stops the events: Ringdesk has already handed it over.
  async #pass() {
    if (this.#inPass) return;
    this.#inPass = true;
    try {
      let items;
      try {
        items = await this.#call("Events", [], null, () => this.#eventsOn);
      } catch {
        return;  // handled as every failed call: ErrMsg, the logout result, events stopped
      }
      if (!items) return;  // the events stopped before the call's turn came
      const count = items.length;  // taken once
      for (let index = 0; index < count; ++index) {
        const item = readItem(items[index]);
        if (!item) continue;
        this.#log(`[${this.#dateTimeText()}]`);
        this.#deliver(item);
      }
    } finally {
      this.#inPass = false;
    }
  }

  // One item's page event and debug lines, as the control makes them.
  #deliver(item) {
    const table = ITEM_EVENTS.get(item.ID);
    if (table) {
      this.#fire(table.event, table.fields.map((field) => item[field]));
      const fields = table.fields.map((field) => `${field}:${item[field]}`).join(", ");
      if (item.ID <= codes.ITEM_CALL_RINGING) {
        this.#log(`[${table.event}]`);
        this.#log(fields);
      } else {
        this.#log(`${table.event} : ${fields}`);
      }
      return;
    }
    switch (item.ID) {
      case SESSION_RESULT.kind: {
        const value = item[SESSION_RESULT.field];
        this.SessionResult(value);
        this.#log(`${SESSION_RESULT.event} : ${SESSION_RESULT.field}:${value}`);
        break;
      }
      case codes.ITEM_CALL_STATUS:
        this.#fire("OnCallStatus", [item.caller_session_id, item.status === 1]);
        this.#log(`OnCallStatus : status:${item.caller_session_id}, value:${item.status})`);
        break;
      case codes.ITEM_NOTICE:
        this.#fire("OnNoti", [item.caller_session_id, item.callee_session_id, item.param]);
        break;
      default:
        break;  // no such kind: skipped
    }
  }

  // Fires one page event: the On... handler with the arguments in order, then the listeners
  // with the arguments by name in `detail`. A handler's failure is reported and stops nothing.
  #fire(name, args) {
    const event = PAGE_EVENTS.get(name);
    const detail = {};
    event.arguments.forEach((argument, index) => { detail[argument.name] = args[index]; });
    const handler = this[name];
    if (typeof handler === "function") {
      try {
        handler.apply(this, args);
      } catch (error) {
        reportHandlerError(error);
      }
    }
    this.dispatchEvent(pageEvent(name, Object.freeze(detail)));
  }

  #log(line) {
    if (this.#isDebug) this.#debugLog.append(line);
  }
}

export default Phonelet;
