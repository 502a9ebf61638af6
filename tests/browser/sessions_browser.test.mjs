// Browser pages of two simulated Windows sessions in the multi-session mode, in a Wine prefix of
// the test's own: the broker (the real service) holds 127.0.0.1:8043, two Ringdesks of the test
// variant (sessions 1 and 2) serve only their session pipes, each with its simulated PBX. Each
// session's headless Chromium reaches the broker through a SOCKS5 relay that is a Windows
// process of that session (socks_relay.exe), so the broker's owner lookup finds the relay's pid
// and hands the connection to that session's Ringdesk. Session 3 has a relay and no Ringdesk.
//
// Environment (CMake and the prepare scripts set it): RD_RINGDESK_EXE (ringdesk_sessiontest),
// RD_BROKER_EXE, RD_SOCKS_RELAY_EXE, RD_TEST_SESSION_MAP, RD_SIM_CONF, WINEPREFIX, DISPLAY.
// Run with the port's lock held: flock /tmp/rd-port-8043.lock.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createServer } from "node:http";
import net from "node:net";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

import { chromiumOnPath } from "./harness.mjs";

const WAIT_MS = 20000;  // any one wait; only a fault reaches it
const LOGGED_IN = 12292;
const SIM_PORT = { 1: 18181, 2: 18182 };  // the simulators' control ports, by session
const USERS = { 1: ["1001", "s1-1001"], 2: ["1002", "s2-1002"], 3: ["1003", "s3-1003"] };
const windowsPath = (p) => `Z:${p.replaceAll("/", "\\")}`;
const mapFile = process.env.RD_TEST_SESSION_MAP.replace(/^Z:/, "");

// ---- Wine ---------------------------------------------------------------------------------------

const started = [];  // what this test started under Wine, ended in reverse
const began = Date.now();
// Where the run is, on stderr: a run that fails or times out says how far it came.
const note = (what) => console.error(`sessions_browser: ${what} (+${Date.now() - began} ms)`);
function wineProcess(exe, session, env = {}) {
  const child = spawn("wine", [exe], {
    env: { ...process.env, RD_TEST_SESSION: String(session), ...env },
    stdio: ["pipe", "pipe", "inherit"],
  });
  child.exited = new Promise((resolve) => child.once("exit", resolve));
  started.push(child);
  return child;
}
// No pipes: the prefix's services, which the persistent server keeps, would hold them open and
// the call would never return.
const wine = (...args) => execFileSync("wine", args, { stdio: "ignore" });

function hklm(name, type, value) {
  for (const view of ["/reg:32", "/reg:64"]) {
    wine("reg", "add", "HKLM\\Software\\ROREV\\CALL", "/v", name, "/t", type, "/d", value, "/f",
         view);
  }
}

// A relay of `session`, resolved once it listens, with its port.
async function startRelay(session) {
  const relay = wineProcess(process.env.RD_SOCKS_RELAY_EXE, session);
  let out = "";
  relay.port = await new Promise((resolve, reject) => {
    relay.stdout.on("data", (chunk) => {
      out += chunk;
      const m = /^port (\d+)/m.exec(out);
      if (m) resolve(Number(m[1]));
    });
    relay.exited.then(() => reject(new Error(`the relay of session ${session} ended: ${out}`)));
  });
  return relay;
}

// ---- From outside the pages ---------------------------------------------------------------------

// One request to 127.0.0.1:8043 through a relay, as Chromium sends it (SOCKS5, the host by
// name), read until the server closes: { status, text }.
function throughRelay(relay, request) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(relay.port, "127.0.0.1");
    let stage = 0;
    let got = Buffer.alloc(0);
    socket.setTimeout(WAIT_MS, () => socket.destroy(new Error("no answer through the relay")));
    socket.on("connect", () => socket.write(Buffer.from([5, 1, 0])));
    socket.on("data", (chunk) => {
      got = Buffer.concat([got, chunk]);
      if (stage === 0 && got.length >= 2) {
        const host = Buffer.from("127.0.0.1");
        socket.write(Buffer.concat([Buffer.from([5, 1, 0, 3, host.length]), host,
                                    Buffer.from([8043 >> 8, 8043 & 0xff])]));
        got = got.subarray(2);
        stage = 1;
      }
      if (stage === 1 && got.length >= 10) {
        if (got[1] !== 0) socket.destroy(new Error(`the relay refused: ${got[1]}`));
        got = got.subarray(10);
        stage = 2;
        socket.write(request);
      }
    });
    socket.on("error", reject);
    socket.on("close", () => {
      const text = got.toString("utf8");
      resolve({ status: Number(/^HTTP\/1\.1 (\d+)/.exec(text)?.[1] ?? 0), text });
    });
  });
}

function control(session, line) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(SIM_PORT[session], "127.0.0.1");
    let reply = "";
    socket.setEncoding("utf8");
    socket.setTimeout(WAIT_MS, () => socket.destroy(new Error(`control: no reply to ${line}`)));
    socket.on("connect", () => socket.write(`${line}\n`));
    socket.on("data", (chunk) => {
      reply += chunk;
      if (reply.includes("\n")) {
        socket.end();
        resolve(reply.slice(0, reply.indexOf("\n")).replace(/\r$/, ""));
      }
    });
    socket.on("error", reject);
  });
}
// "ok 1" / "ok 0"; a simulator no Login reached has no control port yet.
const loggedIn = (session) => control(session, "logged-in").catch((e) => e.code);

async function waitFor(what, check) {
  const deadline = Date.now() + WAIT_MS;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// ---- The pages ----------------------------------------------------------------------------------

// The library from Ringdesk, and the page's record of its events and of its stream: openings,
// errors, replaced, the items' numbers. ?stream=N opens a stream of its own that resumes after N
// instead.
const PAGE = `<!doctype html><meta charset="utf-8"><title>agent</title>
<script type="module">
window.record = { events: [], opens: 0, errors: 0, replaced: 0, itemIds: [], loadError: null };
class RecordingEventSource extends EventSource {
  constructor(url) {
    super(url);
    this.addEventListener("open", () => { record.opens += 1; });
    this.addEventListener("error", () => { record.errors += 1; });
    this.addEventListener("replaced", () => { record.replaced += 1; });
    this.addEventListener("item", (e) => {
      record.itemIds.push(Number(e.lastEventId));
      record.events.push({ id: Number(e.lastEventId), ...JSON.parse(e.data) });
    });
  }
}
const after = new URLSearchParams(location.search).get("stream");
try {
  if (after !== null) {
    new RecordingEventSource("http://127.0.0.1:8043/events?after=" + after);
  } else {
    const { Phonelet } = await import("http://127.0.0.1:8043/phonelet.js");
    window.phonelet = new Phonelet({ EventSource: RecordingEventSource, debugLog: () => {} });
    for (const e of Phonelet.contract.pageEvents) {
      phonelet.addEventListener(e.name, (ev) => record.events.push({ name: e.name, ...ev.detail }));
    }
    phonelet.Port = 8043;
    phonelet.PBXServer = "127.0.0.1";
  }
} catch (error) {
  record.loadError = String(error);
}
window.ready = true;
</script>`;

let pages;  // the pages' own origin, which AllowedSites lists
const browsers = [];
const profiles = [];

// A Chromium of its own profile whose every request to 127.0.0.1:8043 goes through `relay`; the
// pages' origin alone bypasses it.
async function launchBrowser(relay) {
  const profile = mkdtempSync(path.join(tmpdir(), "rd-session-profile-"));
  profiles.push(profile);
  const args = ["--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--no-first-run", `--proxy-server=socks5://127.0.0.1:${relay.port}`,
                `--proxy-bypass-list=<-loopback>;127.0.0.1:${pages.address().port}`];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumOnPath(), headless: true, args,
  });
  browsers.push(browser);
  return browser;
}

async function openPage(browser, query = "") {
  const page = await browser.newPage();
  page.jsonCalls = [];
  page.on("request", (request) => {
    if (/:8043\/json$/.test(request.url())) page.jsonCalls.push(JSON.parse(request.postData()));
  });
  await page.goto(`http://127.0.0.1:${pages.address().port}/agent${query}`);
  await page.waitForFunction(() => window.ready === true, null, { timeout: WAIT_MS });
  assert.equal(await page.evaluate(() => record.loadError), null);
  return page;
}
const recordOf = (page) => page.evaluate(() => window.record);
const logon = (page, [user, password]) => page.evaluate(async ([u, p]) => {
  try {
    return { ok: true, value: await phonelet.DoLogon(u, p) };
  } catch (error) {
    return { ok: false, message: String(error.message) };
  }
}, [user, password]);
const waitForEvent = (page, what, match) =>
  waitFor(what, async () => (await recordOf(page)).events.find(match));

// ---- The run ------------------------------------------------------------------------------------

let relays;

before(async () => {
  pages = createServer((request, response) => {
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    response.end(PAGE);
  });
  await new Promise((resolve) => pages.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${pages.address().port}`;

  // A persistent server for the test's own prefix: without it the service ends with the last
  // program of the prefix (sc itself), before the Ringdesks start.
  execFileSync("wineserver", ["-p"], { stdio: "ignore" });
  writeFileSync(mapFile, "");
  hklm("MultiSession", "REG_DWORD", "1");
  hklm("RingdeskPath", "REG_SZ", windowsPath(process.env.RD_RINGDESK_EXE));
  hklm("BrokerPath", "REG_SZ", windowsPath(process.env.RD_BROKER_EXE));
  wine("reg", "add", "HKCU\\Software\\ROREV\\CALL", "/v", "AllowedSites", "/t", "REG_SZ", "/d",
       origin, "/f");

  // The broker as the service manager runs it (one of a run that did not end goes first).
  try { wine("sc", "stop", "RingdeskBroker"); } catch {}
  try { wine("sc", "delete", "RingdeskBroker"); } catch {}
  wine("sc", "create", "RingdeskBroker", "binpath=", windowsPath(process.env.RD_BROKER_EXE));
  wine("sc", "start", "RingdeskBroker");
  note("the broker service started");

  for (const session of [1, 2]) {
    wineProcess(process.env.RD_RINGDESK_EXE, session, {
      PBXSIM_CONTROL_PORT: String(SIM_PORT[session]),
      RINGDESK_PBXSIM_SETTINGS: windowsPath(process.env.RD_SIM_CONF),
    });
  }
  relays = { 1: await startRelay(1), 2: await startRelay(2), 3: await startRelay(3) };
  note("two Ringdesks and three relays started");
  // Ready once each session's Ringdesk serves its library through the broker.
  const library = "GET /phonelet.js HTTP/1.1\r\nHost: 127.0.0.1:8043\r\n" +
                  `Origin: ${origin}\r\nConnection: close\r\n\r\n`;
  for (const session of [1, 2]) {
    let last;
    await waitFor(`session ${session}'s Ringdesk behind the broker`, async () => {
      last = await throughRelay(relays[session], library).catch((e) => ({ text: String(e) }));
      return last.status === 200;
    }).catch((e) => { throw new Error(`${e.message}; last: ${last.text.slice(0, 300)}`); });
    note(`session ${session}'s Ringdesk serves through the broker`);
  }
});

after(async () => {
  for (const browser of browsers) await browser.close().catch(() => {});
  for (const profile of profiles) rmSync(profile, { recursive: true, force: true });
  pages?.close();
  for (const child of started.reverse()) {
    child.kill();
    await child.exited;
  }
  try { wine("sc", "stop", "RingdeskBroker"); } catch {}
  try { wine("sc", "delete", "RingdeskBroker"); } catch {}
  execFileSync("wineserver", ["-k"]);  // the test's own prefix: its Ringdesks and relays end
});

test("each session's page reaches only its own Ringdesk, through the broker", async () => {
  const origin = `http://127.0.0.1:${pages.address().port}`;

  // 1. Session 3 has no Ringdesk: the broker answers 503 for the library and for a call, and no
  //    simulator saw a Login.
  const refused = [
    `GET /phonelet.js HTTP/1.1\r\nHost: 127.0.0.1:8043\r\nOrigin: ${origin}\r\n\r\n`,
    (() => {
      const body = JSON.stringify({ jsonrpc: "2.0", id: 1, method: "Login",
                                    params: { User: USERS[3][0], Password: USERS[3][1] } });
      return `POST /json HTTP/1.1\r\nHost: 127.0.0.1:8043\r\nOrigin: ${origin}\r\n` +
             `Content-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n` +
             body;
    })(),
  ];
  for (const request of refused) {
    const reply = await throughRelay(relays[3], request);
    assert.equal(reply.status, 503, `${request.split(" ", 2).join(" ")}: ${reply.text}`);
  }
  assert.equal(await loggedIn(1), "ECONNREFUSED", "a Login reached session 1's simulator");
  assert.equal(await loggedIn(2), "ECONNREFUSED", "a Login reached session 2's simulator");

  note("1. session 3 refused");
  // 2. Each session's page logs on as its own agent; only its own simulator holds it.
  const agents = {};
  for (const session of [1, 2]) {
    agents[session] = await openPage(await launchBrowser(relays[session]));
    note(`2. session ${session}'s page loaded`);
    const result = await logon(agents[session], USERS[session]);
    assert.equal(result.ok, true, JSON.stringify(result));
    const logged = await waitForEvent(agents[session], `session ${session}'s logon`,
                                      (e) => e.name === "OnSessionResult");
    assert.equal(logged.result, LOGGED_IN);
    assert.equal(await loggedIn(session), "ok 1");
    if (session === 1) {
      assert.equal(await loggedIn(2), "ECONNREFUSED", "session 1's Login reached session 2's");
    }
  }

  note("2. both pages logged on");
  // 3. A call to session 1's agent reaches session 1's page only.
  const called = await control(1, "call-agent 0211110001");
  assert.match(called, /^ok [1-9][0-9]*$/);
  const incoming = await waitForEvent(agents[1], "session 1's incoming call",
                                      (e) => e.name === "OnCallIncoming");
  assert.equal(incoming.caller, "0211110001");
  assert.equal(await control(1, `hangup ${called.slice(3)}`), "ok");
  await waitForEvent(agents[1], "its end", (e) => e.name === "OnCallDisconnect");
  await new Promise((resolve) => setTimeout(resolve, 500));
  const second = await recordOf(agents[2]);
  assert.deepEqual(second.events.filter((e) => e.caller === "0211110001"), [],
                   "session 1's call reached session 2's page");

  note("3. session 1's call seen by its page alone");
  // 4. A second page of session 1 takes session 1's stream, resuming after the item before the
  //    call: it is replayed session 1's own items, and session 1's first page is told it was
  //    replaced. Session 2's stream goes on untouched.
  const first = await recordOf(agents[1]);
  const callIds = first.itemIds.slice(-3);  // the call's incoming, ringing and disconnect
  const takeover = await openPage(browsers[0], `?stream=${callIds[0] - 1}`);
  const replayed = await waitFor("the replay in session 1's second page", async () => {
    const r = await recordOf(takeover);
    return r.itemIds.length >= callIds.length && r;
  });
  assert.deepEqual(replayed.itemIds.slice(0, callIds.length), callIds);
  assert.equal(replayed.events[0].caller, "0211110001");
  await waitFor("session 1's first page to be replaced",
                async () => (await recordOf(agents[1])).replaced === 1);

  const called2 = await control(2, "call-agent 0222220002");
  assert.match(called2, /^ok [1-9][0-9]*$/);
  const incoming2 = await waitForEvent(agents[2], "session 2's incoming call",
                                       (e) => e.name === "OnCallIncoming");
  assert.equal(incoming2.caller, "0222220002");
  const untouched = await recordOf(agents[2]);
  assert.equal(untouched.replaced, 0);
  assert.equal(untouched.opens, 1);
  assert.equal(untouched.errors, 0);
  assert.deepEqual(agents[2].jsonCalls.filter((c) => c.method === "Events"), [],
                   "session 2's page fell back to the poll");
  const taker = await recordOf(takeover);
  assert.deepEqual(taker.events.filter((e) => e.caller === "0222220002"), [],
                   "session 2's call reached session 1's stream");
  assert.equal(await loggedIn(1), "ok 1");
  assert.equal(await loggedIn(2), "ok 1");
});
