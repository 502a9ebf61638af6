// Type declarations of the browser library (web/phonelet.js and its one-file builds): the
// ROREV.CALL control's properties, methods and events over Ringdesk's browser road. The event
// arguments carry the names of the control's type library; tests/web check them against the
// contract module the build makes. The build writes the contract's codes into PhoneletCodes (at
// the line `// @contract-codes`), so that a misspelt code name does not compile.

/** The arguments of each page event, by name: a listener's `event.detail`. */
export interface PhoneletEventDetails {
  OnActivate: {};
  OnAfterMonitorDpiChanged: { OldDPI: number; NewDPI: number };
  OnBeforeMonitorDpiChanged: { OldDPI: number; NewDPI: number };
  OnCreate: {};
  OnDestroy: {};
  OnDeactivate: {};
  OnPaint: {};
  OnCallRinging: { call_idx: number; caller_session_id: string; callee_session: string; caller: string; callee: string; caller_channel: string; callee_channel: string; service: string };
  OnSessionResult: { result: number; result_msg: string };
  OnRequestResult: { result: number; method: string; param: string };
  OnCallDialing: { call_idx: number; caller_session_id: string; callee_session_id: string; caller: string; callee: string; caller_channel: string; start_time: string; Status: number };
  OnCallIncoming: { call_idx: number; caller_session_id: string; callee_session_id: string; caller: string; callee: string; caller_channel: string; callee_channel: string; start_time: string; Status: number };
  OnCallAnswer: { call_idx: number; caller_session_id: string; callee_session_id: string; caller: string; callee: string; caller_channel: string; callee_channel: string; answer_time: string };
  OnCallDisconnect: { call_idx: number; caller_session_id: string; callee_session_id: string; caller: string; callee: string; caller_channel: string; callee_channel: string; end_time: string; call_duration: number; callee_only_disconnected: number; Status: number };
  OnCallRecorded: { call_idx: number; caller_session_id: string; callee_session_id: string; caller: string; callee: string; caller_channel: string; callee_channel: string; end_time: string; call_duration: number; file_path: string; record_duration: number };
  OnCallRecordFailed: { call_idx: number; response: number };
  OnBLFNotified: { extension: string; etc: string; blf_event: number };
  OnNoti: { Send: string; CallID: string; Msg: string };
  OnCallStatus: { Status: string; Value: boolean };
  /** The library's own: items the stream could not resume, by their sequence numbers. */
  OnGap: { from: number; to: number };
}

export type PhoneletEventMap = {
  [K in keyof PhoneletEventDetails]: CustomEvent<Readonly<PhoneletEventDetails[K]>>;
};

/** Where the debug lines go while IsDebug is on: one line at a time; cleared at each write. */
export interface PhoneletDebugLog {
  append(line: string): void;
  clear?(): void;
}

export interface PhoneletOptions {
  /** The page's fetch by default. */
  fetch?: typeof fetch;
  /** The page's EventSource by default; null: always the 300 ms Events poll. */
  EventSource?: { new (url: string): EventSource } | null;
  /** console.debug by default. */
  debugLog?: PhoneletDebugLog | ((line: string) => void);
  /** The debug log's date line (without brackets); the local date and time by default. */
  dateTimeText?: () => string;
  /** Milliseconds a call waits for Ringdesk's answer before it fails (30000). */
  callTimeout?: number;
}

/** One item kind's page event in the contract. */
export interface PhoneletItemEvent {
  readonly kind: number;
  readonly event: string;
  readonly fields: readonly string[];
}

export interface PhoneletTyped {
  readonly name: string;
  readonly type: string;
}

/** The contract's codes by name, each with its value (item kinds, results, the port). */
export interface PhoneletCodes {
  // @contract-codes
}

/** The name of one of the contract's codes. */
export type PhoneletCodeName = keyof PhoneletCodes;

/** The contract as the build made it from contract/lib.def. */
export interface PhoneletContract {
  readonly operations: readonly {
    readonly name: string;
    readonly result: string | null;
    readonly parameters: readonly PhoneletTyped[];
  }[];
  readonly itemFields: readonly PhoneletTyped[];
  readonly pageEvents: readonly {
    readonly name: string;
    readonly dispid: number;
    readonly arguments: readonly PhoneletTyped[];
  }[];
  readonly itemEvents: readonly PhoneletItemEvent[];
  readonly sessionResult: { readonly kind: number; readonly event: string; readonly field: string };
  readonly codes: PhoneletCodes;
  readonly sessionResultTexts: readonly { readonly code: number; readonly text: string }[];
  readonly requestResultTexts: readonly { readonly code: number; readonly text: string }[];
  readonly callStateTexts: readonly { readonly code: number; readonly text: string }[];
}

/**
 * A failed call. The control's COM error in a page's catch block: `number` is E_UNEXPECTED
 * (-2147418113), `description` the message (also in ErrMsg), `source` "ROREV.CALL".
 */
export declare class PhoneletError extends Error {
  name: "PhoneletError";
  readonly number: number;
  readonly description: string;
  readonly source: "ROREV.CALL";
  /** The JSON-RPC error code; null when the call got no answer (or an HTTP refusal). */
  readonly code: number | null;
  /** The class of Ringdesk's error, as its answer names it. */
  readonly errorClass: string | null;
  /** The HTTP status of a refused call. */
  readonly status: number | null;
}

/**
 * The ROREV.CALL control for pages without ActiveX. Each Do... method (and Noti) makes one call
 * to Ringdesk on 127.0.0.1 and resolves when it is done; a failed call sets ErrMsg, logs the
 * control off (OnSessionResult 12293) and then rejects with a PhoneletError.
 */
export declare class Phonelet extends EventTarget {
  constructor(options?: PhoneletOptions);

  static readonly contract: PhoneletContract;
  static readonly PhoneletError: typeof PhoneletError;
  /** The result_msg of a session result; empty for another code. */
  static sessionResultText(code: number): string;
  static requestResultText(code: number): string;
  static callStateText(code: number): string;

  /** Ringdesk's port on 127.0.0.1; 8080 in a new control. A number that is no port throws. */
  Port: number;
  PBXServer: string;
  /** Reads trimmed; stored and sent as written. */
  DialNum: string;
  /** The writer sends SetGroup at once (its promise: setGroup). */
  Group: string;
  /** Kept for the page, never sent. */
  AppServer: string;
  readonly Status: string;
  readonly ErrMsg: string;
  readonly IsConnected: boolean;
  IsDebug: boolean;
  /** Write-only: sends AutoCallAfter (its promise: setAutoCallAfter). */
  set AutoCallAfter(value: boolean);
  /** Write-only: sends IsEvent (its promise: setIsEvent). */
  set IsEvent(value: boolean);

  setGroup(value: string): Promise<void>;
  setAutoCallAfter(value: boolean): Promise<void>;
  setIsEvent(value: boolean): Promise<void>;

  DoAnswer(): Promise<void>;
  DoHangup(): Promise<void>;
  DoDial(): Promise<void>;
  DoLogon(userid: string, password: string): Promise<void>;
  DoLogout(): Promise<void>;
  DoDone(): Promise<void>;
  DoObAfter(): Promise<void>;
  DoRest(): Promise<void>;
  DoEdu(): Promise<void>;
  DoMeal(): Promise<void>;
  DoMeet(): Promise<void>;
  DoEtc(): Promise<void>;
  DoTransfer(Value: string): Promise<void>;
  DoHold(): Promise<void>;
  Noti(CallID: string, Msg: string): Promise<void>;
  DoPickup(Value: string): Promise<void>;
  DoAct(): Promise<void>;
  DoNotAct(Value: string): Promise<void>;
  /** Applies a session result as if Ringdesk had reported it. */
  SessionResult(value: number): void;
  /** Stops the events and fires OnDestroy; sends nothing. */
  close(): void;

  // The handlers, called with the control's arguments in order (null: none).
  OnActivate: (() => void) | null;
  OnAfterMonitorDpiChanged: ((OldDPI: number, NewDPI: number) => void) | null;
  OnBeforeMonitorDpiChanged: ((OldDPI: number, NewDPI: number) => void) | null;
  OnCreate: (() => void) | null;
  OnDestroy: (() => void) | null;
  OnDeactivate: (() => void) | null;
  OnPaint: (() => void) | null;
  OnCallRinging: ((call_idx: number, caller_session_id: string, callee_session: string, caller: string, callee: string, caller_channel: string, callee_channel: string, service: string) => void) | null;
  OnSessionResult: ((result: number, result_msg: string) => void) | null;
  OnRequestResult: ((result: number, method: string, param: string) => void) | null;
  OnCallDialing: ((call_idx: number, caller_session_id: string, callee_session_id: string, caller: string, callee: string, caller_channel: string, start_time: string, Status: number) => void) | null;
  OnCallIncoming: ((call_idx: number, caller_session_id: string, callee_session_id: string, caller: string, callee: string, caller_channel: string, callee_channel: string, start_time: string, Status: number) => void) | null;
  OnCallAnswer: ((call_idx: number, caller_session_id: string, callee_session_id: string, caller: string, callee: string, caller_channel: string, callee_channel: string, answer_time: string) => void) | null;
  OnCallDisconnect: ((call_idx: number, caller_session_id: string, callee_session_id: string, caller: string, callee: string, caller_channel: string, callee_channel: string, end_time: string, call_duration: number, callee_only_disconnected: number, Status: number) => void) | null;
  OnCallRecorded: ((call_idx: number, caller_session_id: string, callee_session_id: string, caller: string, callee: string, caller_channel: string, callee_channel: string, end_time: string, call_duration: number, file_path: string, record_duration: number) => void) | null;
  OnCallRecordFailed: ((call_idx: number, response: number) => void) | null;
  OnBLFNotified: ((extension: string, etc: string, blf_event: number) => void) | null;
  OnNoti: ((Send: string, CallID: string, Msg: string) => void) | null;
  OnCallStatus: ((Status: string, Value: boolean) => void) | null;
  OnGap: ((from: number, to: number) => void) | null;

  addEventListener<K extends keyof PhoneletEventMap>(
      type: K, listener: (this: Phonelet, event: PhoneletEventMap[K]) => any,
      options?: boolean | AddEventListenerOptions): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject | null,
                   options?: boolean | AddEventListenerOptions): void;
  removeEventListener<K extends keyof PhoneletEventMap>(
      type: K, listener: (this: Phonelet, event: PhoneletEventMap[K]) => any,
      options?: boolean | EventListenerOptions): void;
  removeEventListener(type: string, listener: EventListenerOrEventListenerObject | null,
                      options?: boolean | EventListenerOptions): void;
}

export default Phonelet;
