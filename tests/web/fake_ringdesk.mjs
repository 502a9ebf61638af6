// A fake Ringdesk for the browser library's tests: the browser road's wire (docs/browser-road.md)
// on 127.0.0.1 and a port of its own, with an event queue the test fills.
//
// - POST /json: JSON-RPC 2.0 as the doc fixes it; every call is recorded (`calls`). `Events`
//   hands over the queue; every other operation answers null unless the test set an answer
//   (`answer(method, fn)`: fn(params, request) returns the result or a promise of it, throws a
//   FakeFailure to answer an error of its code, message and class, or destroys the request's
//   socket to break the connection).
// - GET /events: Server-Sent Events. Every queued item gets the next sequence number. While a
//   stream is subscribed an item is sent at once and kept (the last `keep` sent); a new stream
//   takes over from an older one. A stream that asks to resume (Last-Event-ID, or ?after=N) first
//   gets the kept items after N, with a `gap` event when some after N are no longer kept, then
//   whatever waits in the queue, then the live items.
import http from "node:http";

export class FakeFailure extends Error {
  constructor(message, { code = -32000, errorClass = "EROException" } = {}) {
    super(message);
    this.code = code;
    this.errorClass = errorClass;
  }
}

export class FakeRingdesk {
  calls = [];              // {method, params, contentType, hasId}
  streams = [];            // {lastEventId, after}: each /events request, in order
  eventsStatus = 200;      // another status refuses every stream
  mostAtOnce = 0;          // the most calls that were being answered at the same time
  #answering = 0;
  #keep;
  #server = null;
  #sockets = new Set();
  #answers = new Map();
  #queue = [];             // {seq, item} not yet handed over
  #kept = [];              // {seq, item} sent on a stream, the last `keep`
  #sentLast = 0;           // the highest sequence number sent on a stream
  #seq = 0;
  #subscriber = null;      // the response of the stream in use

  #queryFirst;

  // keep: how many sent items are kept for resuming. queryFirst: a request that carries both
  // resumes from its ?after (which the doc leaves open) rather than from its Last-Event-ID.
  constructor({ keep = 1024, queryFirst = false } = {}) {
    this.#keep = keep;
    this.#queryFirst = queryFirst;
  }

  get port() { return this.#server.address().port; }
  get streaming() { return this.#subscriber !== null; }
  get queued() { return this.#queue.map((entry) => entry.item); }

  callsOf(method) { return this.calls.filter((call) => call.method === method); }

  answer(method, fn) { this.#answers.set(method, fn); }

  start() {
    this.#server = http.createServer((request, response) => this.#serve(request, response));
    this.#server.on("connection", (socket) => {
      this.#sockets.add(socket);
      socket.on("close", () => this.#sockets.delete(socket));
    });
    return new Promise((resolve) => this.#server.listen(0, "127.0.0.1", resolve));
  }

  // Closes the port and every connection: as Ringdesk that stopped.
  stop() {
    this.#subscriber = null;
    for (const socket of this.#sockets) socket.destroy();
    if (!this.#server.listening) return Promise.resolve();
    return new Promise((resolve) => this.#server.close(() => resolve()));
  }

  // Queues an item as the bridge does; it goes out at once while a stream is subscribed.
  queueItem(item) {
    const entry = { seq: ++this.#seq, item };
    if (this.#subscriber) {
      this.#send(this.#subscriber, entry);
    } else {
      this.#queue.push(entry);
    }
    return entry.seq;
  }

  // An item sent on the stream that never reached the page: the connection broke under it.
  loseInFlight(item) {
    const entry = { seq: ++this.#seq, item };
    this.#keepSent(entry);
    return entry.seq;
  }

  // Breaks the stream in use, as a dropped connection does.
  dropStream() {
    if (!this.#subscriber) return;
    this.#subscriber.destroy();
    this.#subscriber = null;
  }

  #keepSent(entry) {
    this.#kept.push(entry);
    if (this.#kept.length > this.#keep) this.#kept.shift();
    this.#sentLast = Math.max(this.#sentLast, entry.seq);
  }

  #send(response, entry) {
    this.#keepSent(entry);
    response.write(`id: ${entry.seq}\nevent: item\ndata: ${JSON.stringify(entry.item)}\n\n`);
  }

  #serve(request, response) {
    const url = new URL(request.url, "http://127.0.0.1");
    const path = url.pathname.replace(/^\/+|\/+$/g, "").toLowerCase();
    if (path === "json" && request.method === "POST") {
      this.#serveJson(request, response);
    } else if (path === "events" && request.method === "GET") {
      this.#serveEvents(request, response, url);
    } else {
      response.writeHead(404).end();
    }
  }

  #serveJson(request, response) {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", async () => {
      const contentType = String(request.headers["content-type"] ?? "");
      const reply = (status, body) => {
        if (request.socket.destroyed) return;  // the test broke the connection
        response.writeHead(status, { "Content-Type": "application/json; charset=utf-8" });
        response.end(body === undefined ? undefined : JSON.stringify(body));
      };
      if (!/^application\/json\s*(;|$)/i.test(contentType)) {
        response.writeHead(415).end();
        return;
      }
      let call;
      try {
        call = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(Buffer.concat(chunks)));
      } catch {
        reply(200, { jsonrpc: "2.0", id: null,
                     error: { code: -32700, message: "not JSON", data: { class: "EJsonParse" } } });
        return;
      }
      this.calls.push({ method: call.method, params: call.params, contentType,
                        hasId: "id" in call });
      const answer = this.#answers.get(call.method);
      this.mostAtOnce = Math.max(this.mostAtOnce, ++this.#answering);
      try {
        let result = null;
        if (call.method === "Events") {
          result = this.#queue.map((entry) => entry.item);
          this.#queue = [];
        } else if (answer) {
          result = (await answer(call.params, request)) ?? null;
        }
        reply(200, { jsonrpc: "2.0", id: call.id, result });
      } catch (failure) {
        reply(200, { jsonrpc: "2.0", id: call.id,
                     error: { code: failure.code ?? -32000, message: failure.message,
                              data: { class: failure.errorClass ?? "Exception" } } });
      } finally {
        --this.#answering;
      }
    });
  }

  #serveEvents(request, response, url) {
    const lastEventId = request.headers["last-event-id"] ?? null;
    const after = url.searchParams.get("after");
    this.streams.push({ lastEventId, after });
    if (this.eventsStatus !== 200) {
      response.writeHead(this.eventsStatus).end();
      return;
    }
    if (this.#subscriber) {  // the newer stream takes over, and the older is told
      this.#subscriber.end("event: replaced\ndata: {}\n\n");
    }
    response.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-store" });
    response.write("retry: 30\n: keepalive\n\n");
    const resumeFrom = this.#queryFirst ? after ?? lastEventId : lastEventId ?? after;
    if (resumeFrom !== null) {
      const n = Math.min(Number(resumeFrom), this.#sentLast);
      const kept = this.#kept.filter((entry) => entry.seq > n);
      const oldest = this.#kept.length ? this.#kept[0].seq : this.#sentLast + 1;
      if (n + 1 < oldest && n < this.#sentLast) {
        response.write(`event: gap\ndata: ${JSON.stringify({ from: n + 1, to: oldest - 1 })}\n\n`);
      }
      for (const entry of kept) {
        response.write(`id: ${entry.seq}\nevent: item\ndata: ${JSON.stringify(entry.item)}\n\n`);
      }
    }
    for (const entry of this.#queue) this.#send(response, entry);
    this.#queue = [];
    this.#subscriber = response;
    response.on("close", () => {
      if (this.#subscriber === response) this.#subscriber = null;
    });
  }
}
