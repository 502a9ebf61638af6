// EventSource for the tests: Node 20 has none. It does what a browser's does and the library
// relies on: `open` once the answer is a 200 text/event-stream; `item`, `gap` and other named
// events as MessageEvents with `data` and `lastEventId`; after a dropped or refused connection an
// `error` and a new attempt after the retry time, sending Last-Event-ID; an answer of another
// status or type fails it for good (readyState CLOSED, `error`, no new attempt); close() ends it.
import http from "node:http";

const CONNECTING = 0;
const OPEN = 1;
const CLOSED = 2;

export class TestEventSource extends EventTarget {
  static CONNECTING = CONNECTING;
  static OPEN = OPEN;
  static CLOSED = CLOSED;

  static made = [];  // every source made, for the tests to look at

  url;
  readyState = CONNECTING;
  withCredentials = false;
  #lastEventId = "";
  #retry = 30;       // ms; the stream's `retry:` field changes it
  #request = null;
  #attempt = 0;      // the connection attempt whose end was already handled

  constructor(url) {
    super();
    this.url = String(url);
    TestEventSource.made.push(this);
    setTimeout(() => this.#connect(), 0);
  }

  close() {
    this.readyState = CLOSED;
    if (this.#request) this.#request.destroy();
  }

  #connect() {
    if (this.readyState === CLOSED) return;
    const attempt = ++this.#attempt;
    const headers = { Accept: "text/event-stream", "Cache-Control": "no-cache" };
    if (this.#lastEventId !== "") headers["Last-Event-ID"] = this.#lastEventId;
    const request = http.get(this.url, { headers, agent: false }, (response) => {
      if (this.readyState === CLOSED) {
        response.destroy();
        return;
      }
      const type = String(response.headers["content-type"] ?? "");
      if (response.statusCode !== 200 || !/^text\/event-stream\b/i.test(type)) {
        response.resume();
        this.#failForGood(attempt);
        return;
      }
      this.readyState = OPEN;
      this.dispatchEvent(new Event("open"));
      response.setEncoding("utf8");
      let pending = "";
      const block = { data: [], type: "", hasData: false };
      response.on("data", (chunk) => {
        pending += chunk;
        const lines = pending.split(/\r\n|\r|\n/);
        pending = lines.pop();
        for (const line of lines) this.#line(line, block);
      });
      response.on("end", () => this.#reestablish(attempt));
      response.on("error", () => this.#reestablish(attempt));
      response.on("close", () => this.#reestablish(attempt));
    });
    request.on("error", () => this.#reestablish(attempt));
    this.#request = request;
  }

  #line(line, block) {
    if (line === "") {
      if (block.hasData && this.readyState !== CLOSED) {
        this.dispatchEvent(new MessageEvent(block.type || "message", {
          data: block.data.join("\n"),
          lastEventId: this.#lastEventId,
        }));
      }
      block.data = [];
      block.type = "";
      block.hasData = false;
      return;
    }
    if (line.startsWith(":")) return;  // a comment
    const colon = line.indexOf(":");
    const field = colon < 0 ? line : line.slice(0, colon);
    let value = colon < 0 ? "" : line.slice(colon + 1);
    if (value.startsWith(" ")) value = value.slice(1);
    if (field === "data") {
      block.data.push(value);
      block.hasData = true;
    } else if (field === "event") {
      block.type = value;
    } else if (field === "id" && !value.includes("\0")) {
      this.#lastEventId = value;
    } else if (field === "retry" && /^\d+$/.test(value)) {
      this.#retry = Number(value);
    }
  }

  #reestablish(attempt) {
    if (attempt !== this.#attempt || this.readyState === CLOSED) return;
    ++this.#attempt;  // this attempt's end is handled
    this.readyState = CONNECTING;
    this.dispatchEvent(new Event("error"));
    setTimeout(() => this.#connect(), this.#retry);
  }

  #failForGood(attempt) {
    if (attempt !== this.#attempt) return;
    ++this.#attempt;
    this.readyState = CLOSED;
    this.dispatchEvent(new Event("error"));
  }
}
