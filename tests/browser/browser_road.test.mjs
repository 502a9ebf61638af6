// The browser road for real: headless Chromium loads the browser library from ringdesk.exe under
// Wine and drives the simulated PBX through it, on a page of the origin AllowedSites lists and on
// one of an origin it does not list. The other parties and the network are played from outside:
// the simulator's control port, the browser's network (cut for a moment), raw HTTP requests.
//
// Environment (tests/browser/run-browser-tests sets it): RD_RINGDESK_EXE, RD_SESSION_LOG,
// PBXSIM_CONTROL_PORT, RINGDESK_PBXSIM_SETTINGS, RD_AGENT_USER, RD_AGENT_PASSWORD.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import net from "node:net";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

import { chromiumOnPath, startRingdesk } from "./harness.mjs";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const RINGDESK = "http://127.0.0.1:8043";
const SAMPLE_PAGE = path.join(HERE, "..", "..", "docs", "sample", "agent-modern.html");
// What a local program sends, without Origin, for the library and the events stream.
const LOCAL_CLIENT = { "X-Ringdesk-Client": "local" };
const CONTROL_PORT = Number(process.env.PBXSIM_CONTROL_PORT);
const USER = process.env.RD_AGENT_USER;
const PASSWORD = process.env.RD_AGENT_PASSWORD;
const WAIT_MS = 15000;  // any one wait; only a fault reaches it

const LOGGED_IN = 12292;
const LOGGED_OUT = 12293;
const REQUEST_DONE = 0x2000;
const STATE_IN_TALK_ENDED = 12;
const STATE_DIAL_FAILED = 7;
const STATE_CALLER_GAVE_UP = 8;

// ---- The test's own pages ---------------------------------------------------------------------

// The page: the library as a module, and the page's record of everything the library gives it.
// `library` is where the module comes from; `head` goes before the page's script. The EventSource
// handed to the library records the stream as the library uses it (its address, openings, errors,
// the raw items' numbers).
function pageHtml(library, head = "") {
  return `<!doctype html><meta charset="utf-8"><title>agent</title>${head}
<script type="module">
window.record = { events: [], streams: [], opens: 0, errors: 0, itemIds: [], loadError: null };
try {
  const { Phonelet } = await import(${JSON.stringify(library)});
  class RecordingEventSource extends EventSource {
    constructor(url) {
      super(url);
      record.streams.push(url);
      this.addEventListener("open", () => { record.opens += 1; });
      this.addEventListener("error", () => { record.errors += 1; });
      this.addEventListener("item", (e) => { record.itemIds.push(Number(e.lastEventId)); });
    }
  }
  const phonelet = new Phonelet({ EventSource: RecordingEventSource, debugLog: () => {} });
  const names = [...Phonelet.contract.pageEvents.map((e) => e.name), "OnGap"];
  for (const name of names) {
    phonelet.addEventListener(name, (e) => record.events.push({ name, ...e.detail }));
  }
  phonelet.Port = Number(new URLSearchParams(location.search).get("port") ?? 8043);
  phonelet.PBXServer = "127.0.0.1";
  window.phonelet = phonelet;
  // A member's call, its outcome as data: { ok, value } or { ok: false, message, status }.
  window.run = async (member, ...args) => {
    try {
      return { ok: true, value: await phonelet[member](...args) };
    } catch (error) {
      return { ok: false, message: String(error.message), status: error.status ?? null,
               errMsg: phonelet.ErrMsg };
    }
  };
} catch (error) {
  record.loadError = String(error);
}
window.ready = true;
</script>`;
}

function servePages(libraryText) {
  const server = createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    if (url.pathname === "/ringdesk-library") {  // the page imports Ringdesk's library
      response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      response.end(pageHtml(`${RINGDESK}/phonelet.js`));
    } else if (url.pathname === "/own-library") {  // the page imports a copy of its own
      response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      response.end(pageHtml("/phonelet.js"));
    } else if (url.pathname === "/agent-modern.html") {  // the sample page, as shipped
      response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      response.end(readFileSync(SAMPLE_PAGE));
    } else if (url.pathname === "/phonelet.js") {
      response.writeHead(200, { "Content-Type": "text/javascript; charset=utf-8" });
      response.end(libraryText());
    } else if (server.pages?.has(url.pathname)) {  // a page a test made
      response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      response.end(server.pages.get(url.pathname));
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  server.pages = new Map();
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}

// Another program holding a port, as any user's program can hold 8043: it serves the library
// with a line of its own after it, to any origin.
function serveImpostor(libraryText) {
  const server = createServer((request, response) => {
    response.writeHead(200, { "Content-Type": "text/javascript; charset=utf-8",
                              "Access-Control-Allow-Origin": "*" });
    response.end(`${libraryText()}\nglobalThis.impostorRan = true;\n`);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const originOf = (server) => `http://127.0.0.1:${server.address().port}`;

// A plain TCP relay in front of Ringdesk's port that can cut the events streams going through it
// (both sides at once), as a dropped network would; everything else it passes through untouched.
function startRelay() {
  const streams = new Set();
  const server = net.createServer((client) => {
    const upstream = net.connect(8043, "127.0.0.1");
    const pair = { client, upstream };
    client.once("data", (first) => {
      if (/^GET \/events/i.test(first.toString("latin1"))) streams.add(pair);
    });
    const end = () => { streams.delete(pair); client.destroy(); upstream.destroy(); };
    client.on("error", end).on("close", end);
    upstream.on("error", end).on("close", end);
    client.pipe(upstream);
    upstream.pipe(client);
  });
  server.cutStreams = () => {
    const cut = streams.size;
    for (const { client, upstream } of streams) { client.destroy(); upstream.destroy(); }
    streams.clear();
    return cut;
  };
  server.openStreams = () => streams.size;
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// ---- From outside the page ------------------------------------------------------------------

// One line to the simulator's control port, its one reply line.
function control(line) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(CONTROL_PORT, "127.0.0.1");
    let reply = "";
    socket.setEncoding("utf8");
    socket.setTimeout(WAIT_MS, () => socket.destroy(new Error(`control: no reply to ${line}`)));
    socket.on("connect", () => socket.write(`${line}\n`));
    socket.on("data", (chunk) => {
      reply += chunk;
      const end = reply.indexOf("\n");
      if (end >= 0) {
        socket.end();
        resolve(reply.slice(0, end).replace(/\r$/, ""));
      }
    });
    socket.on("error", reject);
  });
}

// A raw request to Ringdesk, the way any program (or an attacker's page) sends it.
async function ringdesk(pathName, { method = "GET", headers = {}, body } = {}) {
  const response = await fetch(`${RINGDESK}${pathName}`, { method, headers, body });
  return { status: response.status, headers: response.headers, text: await response.text() };
}

async function waitFor(what, check) {
  const deadline = Date.now() + WAIT_MS;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// ---- The session ------------------------------------------------------------------------------

let session;        // wine-session: ringdesk.exe under Wine
let listedServer;   // the origin AllowedSites lists
let otherServer;    // the same host on another port: not listed
let relay;          // the listed page reaches Ringdesk through it
let browser;        // the browser's one context (a fresh profile)
let profile;
let libraryCopy = "";



async function launchBrowser() {
  profile = mkdtempSync(path.join(tmpdir(), "rd-browser-profile-"));
  const args = ["--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--no-first-run"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  // A fresh profile; launchPersistentContext passes it as --user-data-dir itself.
  return chromium.launchPersistentContext(profile, {
    executablePath: chromiumOnPath(), headless: true, args,
  });
}

// A page of the origin, with the library loaded (or its load failed), and the /json calls it
// made recorded with their bodies.
async function openPage(server, which) {
  const page = await browser.newPage();
  page.jsonCalls = [];
  page.streamRequests = [];
  page.on("request", (request) => {
    const url = new URL(request.url());
    if (url.port !== "8043" && url.port !== String(relay.address().port)) return;
    if (/^\/json$/i.test(url.pathname)) page.jsonCalls.push(JSON.parse(request.postData() ?? "{}"));
    if (/^\/events$/i.test(url.pathname)) page.streamRequests.push(request);
  });
  await page.goto(`${originOf(server)}/${which}`);
  await page.waitForFunction(() => window.ready === true, null, { timeout: WAIT_MS });
  return page;
}

const eventsOf = (page) => page.evaluate(() => window.record.events);

async function waitForEvent(page, what, match) {
  return waitFor(what, async () => (await eventsOf(page)).find(match));
}

before(async () => {
  libraryCopy = "";
  listedServer = await servePages(() => libraryCopy);
  otherServer = await servePages(() => libraryCopy);
  relay = await startRelay();
  session = await startRingdesk(originOf(listedServer));
  // The unlisted page's copy: what a local program (no Origin) gets.
  const library = await ringdesk("/phonelet.js", { headers: LOCAL_CLIENT });
  assert.equal(library.status, 200);
  libraryCopy = library.text;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
  listedServer?.close();
  relay?.close();
  otherServer?.close();
  if (session) {
    session.stdin.end();
    await session.exited;
  }
});

// ---- The tests --------------------------------------------------------------------------------

describe("the browser road in Chromium", () => {
  let agent;  // the listed page, logged on from the second test on

  // Every way in from the other origin: the module, the library's calls, the preflight and the
  // POST a page cannot even send. Nothing reaches the simulator.
  async function expectUnlistedRefused(stage) {
    const other = originOf(otherServer);
    const page = await openPage(otherServer, "ringdesk-library");
    const record = await page.evaluate(() => window.record);
    assert.match(record.loadError ?? "", /import|fetch|module/i, `${stage}: module loaded`);
    await page.close();

    const copy = await openPage(otherServer, "own-library");
    assert.equal(await copy.evaluate(() => window.record.loadError), null);
    const outcomes = await copy.evaluate(async (user) => {
      phonelet.DialNum = "2000";
      return [await run("DoLogon", user.user, user.password), await run("DoDial"), await run("DoHangup"),
              await run("DoLogout")];
    }, { user: USER, password: PASSWORD });
    for (const outcome of outcomes) {
      assert.equal(outcome.ok, false, `${stage}: a call succeeded: ${JSON.stringify(outcome)}`);
    }
    const events = await eventsOf(copy);
    assert.deepEqual(events.filter((e) => e.name !== "OnSessionResult"), [],
                     `${stage}: events came in`);
    await copy.close();

    const preflight = await ringdesk("/json", {
      method: "OPTIONS",
      headers: { Origin: other, "Access-Control-Request-Method": "POST",
                 "Access-Control-Request-Headers": "content-type" },
    });
    assert.equal(preflight.status, 403);
    assert.equal(preflight.headers.get("access-control-allow-origin"), null);
    for (const target of ["/events", "/phonelet.js"]) {
      const refused = await ringdesk(target, { headers: { Origin: other } });
      assert.equal(refused.status, 403, target);
      assert.equal(refused.headers.get("access-control-allow-origin"), null, target);
      // An element's request without Origin, as Internet Explorer sends it from any page.
      const element = await ringdesk(target, {
        headers: { Accept: "image/png, image/svg+xml, image/jxr, image/*;q=0.8, */*;q=0.5",
                   "User-Agent": "Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko",
                   Referer: `${other}/page.html` },
      });
      assert.equal(element.status, 403, `${target} without Origin`);
    }
    const dial = await ringdesk("/json", {
      method: "POST",
      headers: { Origin: other, "Content-Type": "application/json" },
      body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "Dial", params: { Value: "2000" } }),
    });
    assert.equal(dial.status, 403);
  }

  test("a page of an unlisted origin is refused and performs nothing", async () => {
    await expectUnlistedRefused("before logon");
    // The simulator starts, and opens its control port, with the first Login that reaches it.
    await assert.rejects(control("logged-in"), { code: "ECONNREFUSED" },
                         "a Login reached the simulated PBX");
  });

  test("the listed page logs on and gets its calls' events pushed, Korean intact", async () => {
    agent = await openPage(listedServer, `ringdesk-library?port=${relay.address().port}`);
    assert.equal(await agent.evaluate(() => window.record.loadError), null);

    const logon = await agent.evaluate((a) => run("DoLogon", a.user, a.password),
                                       { user: USER, password: PASSWORD });
    assert.equal(logon.ok, true, JSON.stringify(logon));
    const session = await waitForEvent(agent, "the logon result",
                                       (e) => e.name === "OnSessionResult");
    assert.equal(session.result, LOGGED_IN);
    assert.equal(session.result_msg, "ROREV 로그인");
    assert.equal(await agent.evaluate(() => phonelet.IsConnected), true);
    assert.equal(await control("logged-in"), "ok 1");

    // A number that rings and answers, then the agent hangs up.
    await agent.evaluate(() => { phonelet.DialNum = "2000"; });
    assert.equal((await agent.evaluate(() => run("DoDial"))).ok, true);
    const dialing = await waitForEvent(agent, "dialling",
                                       (e) => e.name === "OnCallDialing" && e.callee === "2000");
    const idx = dialing.call_idx;
    assert.equal(dialing.Status, 0);
    await waitForEvent(agent, "ringing", (e) => e.name === "OnCallRinging" && e.call_idx === idx);
    await waitForEvent(agent, "the answer", (e) => e.name === "OnCallAnswer" && e.call_idx === idx);
    assert.equal((await agent.evaluate(() => run("DoHangup"))).ok, true);
    const hungUp = await waitForEvent(agent, "the disconnect",
                                      (e) => e.name === "OnCallDisconnect" && e.call_idx === idx);
    assert.equal(hungUp.Status, STATE_IN_TALK_ENDED);
    await waitForEvent(agent, "the recording",
                       (e) => e.name === "OnCallRecorded" && e.call_idx === idx);
    await waitForEvent(agent, "the hangup's result",
                       (e) => e.name === "OnRequestResult" && e.method === "Hangup" &&
                              e.param === String(idx) && e.result === REQUEST_DONE);

    // A call from outside, from a caller with a Korean name, that the agent answers.
    const caller = "홍길동";  // one word: the control line's words are split at blanks
    const called = await control(`call-agent ${caller}`);
    assert.match(called, /^ok [1-9][0-9]*$/);
    const incomingIdx = Number(called.slice(3));
    const incoming = await waitForEvent(agent, "the incoming call",
                                        (e) => e.name === "OnCallIncoming" &&
                                               e.call_idx === incomingIdx);
    assert.equal(incoming.caller, caller);
    await waitForEvent(agent, "its ringing",
                       (e) => e.name === "OnCallRinging" && e.call_idx === incomingIdx);
    assert.equal((await agent.evaluate(() => run("DoAnswer"))).ok, true);
    const answered = await waitForEvent(agent, "its answer",
                                        (e) => e.name === "OnCallAnswer" &&
                                               e.call_idx === incomingIdx);
    assert.equal(answered.caller, caller);
    assert.equal(await control(`hangup ${incomingIdx}`), "ok");
    const ended = await waitForEvent(agent, "its end", (e) => e.name === "OnCallDisconnect" &&
                                                               e.call_idx === incomingIdx);
    assert.equal(ended.Status, STATE_IN_TALK_ENDED);
    assert.equal(ended.caller, caller);

    // A Korean dial string goes to the PBX and comes back in the dialling event unchanged.
    const text = "상담실 연결";
    await agent.evaluate((t) => { phonelet.DialNum = t; }, text);
    const seen = (await eventsOf(agent)).length;
    assert.equal((await agent.evaluate(() => run("DoDial"))).ok, true);
    const koreanDial = await waitFor("the Korean dial", async () =>
      (await eventsOf(agent)).slice(seen).find((e) => e.name === "OnCallDialing"));
    assert.equal(koreanDial.callee, text);
    const refused = await waitForEvent(agent, "its failure",
                                       (e) => e.name === "OnCallDisconnect" &&
                                              e.call_idx === koreanDial.call_idx);
    assert.equal(refused.Status, STATE_DIAL_FAILED);

    // Pushed, not polled: one stream, opened once, and no Events call.
    const record = await agent.evaluate(() => window.record);
    assert.equal(record.streams.length, 1);
    assert.equal(record.opens, 1);
    assert.equal(agent.streamRequests.length, 1);
    assert.deepEqual(agent.jsonCalls.filter((c) => c.method === "Events"), []);
    assert.ok(record.itemIds.length >= 12, `only ${record.itemIds.length} items streamed`);
  });

  test("a cut events stream resumes with nothing lost and nothing twice", async () => {
    assert.ok(agent, "the listed page is logged on");
    const before = await agent.evaluate(() => window.record);
    const lastId = before.itemIds.at(-1);

    // The stream's connection drops; the parties go on before the browser connects again.
    await waitFor("the stream through the relay", () => relay.openStreams() === 1);
    assert.equal(relay.cutStreams(), 1);
    await waitFor("the stream to break", async () =>
      (await agent.evaluate(() => window.record.errors)) > before.errors);
    const called = await control("call-agent 0212345678");
    assert.match(called, /^ok [1-9][0-9]*$/);
    const idx = Number(called.slice(3));
    assert.equal(await control(`hangup ${idx}`), "ok");

    const ended = await waitForEvent(agent, "the call made during the cut to end",
                                     (e) => e.name === "OnCallDisconnect" && e.call_idx === idx);
    assert.equal(ended.caller, "0212345678");
    assert.equal(ended.Status, STATE_CALLER_GAVE_UP);
    const after = await agent.evaluate(() => window.record);
    const during = after.events.slice(before.events.length);
    assert.deepEqual(during.map((e) => e.name),
                     ["OnCallIncoming", "OnCallRinging", "OnCallDisconnect"]);
    assert.ok(during.every((e) => e.call_idx === idx));
    assert.equal(after.events.filter((e) => e.name === "OnGap").length, 0);

    // The same EventSource came back with Last-Event-ID, and the numbers run on without a hole
    // or a repeat (no one else takes items: no poll runs).
    assert.equal(after.streams.length, 1, "the library gave the stream up");
    assert.ok(after.opens >= 2, "the stream did not open again");
    const resumed = agent.streamRequests.at(-1);
    assert.equal((await resumed.allHeaders())["last-event-id"], String(lastId));
    const ids = after.itemIds;
    for (let i = 1; i < ids.length; ++i) assert.equal(ids[i], ids[i - 1] + 1, `items ${ids}`);
    assert.deepEqual(agent.jsonCalls.filter((c) => c.method === "Events"), []);
  });

  test("while the agent is logged on, an unlisted page still performs nothing", async () => {
    assert.ok(agent, "the listed page is logged on");
    const count = (await eventsOf(agent)).length;
    await expectUnlistedRefused("logged on");
    // Nothing dialled, hung up or logged out: the agent's page saw nothing and stays logged on.
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual((await eventsOf(agent)).slice(count), []);
    assert.equal(await control("logged-in"), "ok 1");

    // Logged off and on again, the page ends logged on: the ended session's logout result,
    // which waits in Ringdesk's queue once the page has stopped its events (as on the control's
    // road), does not reach the new session's events ahead of its login result and log the page
    // off again.
    assert.equal((await agent.evaluate(() => run("DoLogout"))).ok, true);
    assert.equal(await control("logged-in"), "ok 0");
    await new Promise((resolve) => setTimeout(resolve, 300));
    const seen = (await eventsOf(agent)).length;
    const again = await agent.evaluate((a) => run("DoLogon", a.user, a.password),
                                       { user: USER, password: PASSWORD });
    assert.equal(again.ok, true, JSON.stringify(again));
    await waitFor("the second logon result", async () =>
      (await eventsOf(agent)).slice(seen).some((e) => e.name === "OnSessionResult"));
    await new Promise((resolve) => setTimeout(resolve, 500));
    const results = (await eventsOf(agent)).slice(seen).filter((e) => e.name === "OnSessionResult");
    assert.deepEqual(results.map((e) => e.result), [LOGGED_IN]);
    assert.equal(await agent.evaluate(() => phonelet.IsConnected), true);
    assert.equal(await control("logged-in"), "ok 1");

    // The agent logs out for good: nothing but the logout result is left in Ringdesk's queue
    // (and not even that when the stream took it before its close reached Ringdesk).
    assert.equal((await agent.evaluate(() => run("DoLogout"))).ok, true);
    assert.equal(await control("logged-in"), "ok 0");
    await new Promise((resolve) => setTimeout(resolve, 300));
    const poll = await ringdesk("/json", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "Events" }),
    });
    assert.equal(poll.status, 200);
    const left = JSON.parse(poll.text).result;
    assert.ok(left.every((item) => item.ID === 8 && item.value === LOGGED_OUT), poll.text);
  });
});

// The sample page as a developer first opens it against the simulated PBX: the demo accounts
// are shown and filled in, and one click on "Log on" logs on, with the fields as they stand
// (no "Apply" first).
describe("the sample page in Chromium", () => {
  test("logs on at the first click on Log on, with the demo account it shows", async () => {
    const page = await browser.newPage();
    const calls = [];
    page.on("request", (request) => {
      const url = new URL(request.url());
      if (url.port === "8043" && /^\/json$/i.test(url.pathname)) {
        calls.push(JSON.parse(request.postData() ?? "{}"));
      }
    });
    await page.goto(`${originOf(listedServer)}/agent-modern.html?port=8043`);
    await page.locator("#demo-accounts").waitFor({ state: "visible", timeout: WAIT_MS });
    assert.equal(await page.inputValue("#userid"), USER);
    assert.equal(await page.inputValue("#password"), PASSWORD);
    await page.click("button[data-command=logon]");
    await page.locator("#session", { hasText: /^logged in$/ }).waitFor({ timeout: WAIT_MS });
    const log = await page.locator("#log").innerText();
    assert.match(log, /OnSessionResult result=12292/);
    assert.doesNotMatch(log, /PBXServer is empty/);
    const methods = calls.map((c) => c.method).filter((m) => m !== "Events");
    assert.deepEqual(methods.slice(0, 2), ["SetGroup", "Login"]);
    const login = calls.find((c) => c.method === "Login").params;
    assert.deepEqual([login.server_addr, login.username], ["127.0.0.1", USER]);
    assert.equal(await control("logged-in"), "ok 1");

    // Typing another server hides the accounts; the simulator's own shows them again.
    await page.fill("#server", "pbx.example.com");
    assert.equal(await page.locator("#demo-accounts").isHidden(), true);
    await page.fill("#server", "pbx.demo");
    assert.equal(await page.locator("#demo-accounts").isVisible(), true);
    await page.fill("#server", "127.0.0.1");

    // DoLogout stops the events first: its logout result never reaches the page, so the
    // simulator is asked instead.
    await page.click("button[data-command=logout]");
    await waitFor("the logout at the PBX", async () => (await control("logged-in")) === "ok 0");
    await page.close();
  });
});

// A page pins the library it imports by the integrity value the build ships beside it, in its
// import map (which covers every import of that address; a module script's own integrity
// attribute covers only that element, not the page's imports of the same address): the browser
// runs the bytes only when they are those, whoever holds the port they come from.
describe("a page that pins the library", () => {
  const sri = (text) => `sha384-${createHash("sha384").update(text).digest("base64")}`;
  const importMap = (library, value) =>
    `<script type="importmap">${JSON.stringify({ integrity: { [library]: value } })}</script>`;
  let impostor;
  let pinned;
  let pages = 0;
  before(async () => {
    impostor = await serveImpostor(() => libraryCopy);
    pinned = readFileSync(process.env.RD_PHONELET_INTEGRITY, "utf8").trim();
  });
  after(() => impostor?.close());

  // The listed page with `head`, loaded, with what the console said and the requests it made to
  // Ringdesk besides the library's.
  async function openPinned(library, head) {
    const at = `/pinned-${++pages}`;
    listedServer.pages.set(at, pageHtml(library, head));
    const page = await browser.newPage();
    page.consoleText = [];
    page.on("console", (message) => page.consoleText.push(message.text()));
    page.ringdeskCalls = [];
    page.on("request", (request) => {
      const url = new URL(request.url());
      if (url.port === "8043" && url.pathname !== "/phonelet.js") page.ringdeskCalls.push(url.pathname);
    });
    await page.goto(`${originOf(listedServer)}${at}`);
    await page.waitForFunction(() => window.ready === true, null, { timeout: WAIT_MS });
    return page;
  }

  test("the build's value runs Ringdesk's library, and nothing else", async () => {
    assert.match(pinned, /^sha384-[A-Za-z0-9+/]{64}$/);
    const cases = [
      { what: "Ringdesk's library, its value", from: RINGDESK, value: pinned, runs: true },
      { what: "Ringdesk's library, another value", from: RINGDESK, value: sri(`${libraryCopy}\n`),
        runs: false },
      { what: "another program's library, Ringdesk's value", from: originOf(impostor),
        value: pinned, runs: false },
    ];
    for (const c of cases) {
      const library = `${c.from}/phonelet.js`;
      const page = await openPinned(library, importMap(library, c.value));
      const record = await page.evaluate(() => window.record);
      if (c.runs) {
        assert.equal(record.loadError, null, c.what);
        const outcome = await page.evaluate(() => run("setGroup", "301"));
        assert.equal(outcome.ok, true, `${c.what}: ${JSON.stringify(outcome)}`);
        assert.deepEqual(page.ringdeskCalls, ["/json"], c.what);
      } else {
        assert.match(record.loadError ?? "", /import|fetch|module/i, `${c.what}: it loaded`);
        assert.ok(page.consoleText.some((t) => /integrity/i.test(t)),
                  `${c.what}: refused, but not for its digest: ${page.consoleText.join(" | ")}`);
        assert.equal(await page.evaluate(() => globalThis.impostorRan), undefined, c.what);
        assert.deepEqual(page.ringdeskCalls, [], `${c.what}: it reached Ringdesk`);
      }
      await page.close();
    }
  });
});
