// The browser library against a fake Ringdesk that speaks the browser road's wire: what it does
// on a failed call, the poll when the stream cannot open, resuming a dropped stream, the gap,
// Korean texts, and the item-to-event mapping checked against the contract's own header.
//
//   PHONELET_WEB_DIR=build/native/web node --test tests/web/
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { describe, test, beforeEach, afterEach } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";
import vm from "node:vm";

import { TestEventSource } from "./event_source.mjs";
import { FakeFailure, FakeRingdesk } from "./fake_ringdesk.mjs";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const SOURCE_DIR = path.resolve(HERE, "../..");
const WEB_DIR = process.env.PHONELET_WEB_DIR ?? path.join(SOURCE_DIR, "build/native/web");
const { Phonelet, PhoneletError } =
    await import(pathToFileURL(path.join(WEB_DIR, "dist/phonelet.js")).href);

const LOGIN = 12292;
const LOGOUT = 12293;
const E_UNEXPECTED = -2147418113;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(what, predicate, ms = 3000) {
  const end = Date.now() + ms;
  while (!predicate()) {
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await sleep(5);
  }
}

// A phone on the fake, with every page event it fires recorded as {name, args, detail}: `args`
// from its On... handler, `detail` from its listener.
function makePhone(fake, { stream = true } = {}) {
  const debug = [];
  const phone = new Phonelet({
    EventSource: stream ? TestEventSource : null,
    debugLog: { append: (line) => debug.push(line), clear: () => { debug.length = 0; } },
    dateTimeText: () => "NOW",
  });
  const events = [];
  for (const { name } of [...Phonelet.contract.pageEvents, { name: "OnGap" }]) {
    phone[name] = (...args) => events.push({ name, args });
    phone.addEventListener(name, (event) => {
      const last = events.findLast((e) => e.name === name && !e.detail);
      last.detail = event.detail;
    });
  }
  phone.Port = fake.port;
  phone.PBXServer = "10.0.0.5";
  return { phone, events, debug };
}

// Ringdesk's answer to Login: the PBX's login result, queued.
function loginQueues(fake, ...more) {
  fake.answer("Login", () => {
    fake.queueItem({ ID: 8, value: LOGIN });
    for (const item of more) fake.queueItem(item);
  });
}

async function logon(fake, phone) {
  await phone.DoLogon("1001", "secret");
  await until("the login result", () => phone.IsConnected);
}

const ringing = (call_idx, extra = {}) => ({ ID: 6, call_idx, caller: "5551234", ...extra });
const callIndexes = (events) => events.filter((e) => e.name === "OnCallRinging")
                                      .map((e) => e.args[0]);

let fake;
beforeEach(async () => {
  fake = new FakeRingdesk();
  await fake.start();
});
afterEach(async () => {
  // Ringdesk refuses a notification of an operation with a result (Events among them), and the
  // library waits for every answer: each call it sends carries an id.
  assert.deepEqual(fake.calls.filter((call) => !call.hasId).map((call) => call.method), [],
                   "calls sent without an id");
  for (const source of TestEventSource.made) source.close();
  TestEventSource.made.length = 0;
  await fake.stop();
});

describe("a failed call", () => {
  const cases = [
    {
      name: "Ringdesk answers with an error",
      fail: () => {
        throw new FakeFailure("그룹번호가 없습니다", { errorClass: "EPbxError" });
      },
      check: (error) => {
        assert.equal(error.message, "그룹번호가 없습니다");
        assert.equal(error.code, -32000);
        assert.equal(error.errorClass, "EPbxError");
      },
    },
    {
      name: "the connection breaks",
      fail: (params, request) => { request.socket.destroy(); },
      check: (error) => {
        assert.equal(error.code, null);
        assert.ok(error.message.length > 0);
      },
    },
  ];
  for (const c of cases) {
    test(`${c.name}: ErrMsg, the logout result before the rejection, events stopped`, async () => {
      const { phone, events } = makePhone(fake);
      loginQueues(fake);
      await logon(fake, phone);
      await until("the stream", () => fake.streaming);
      fake.answer("DoNotAct", c.fail);

      let seenAtRejection = null;
      const error = await phone.DoNotAct("INBOUND").then(
          () => assert.fail("DoNotAct should fail"),
          (e) => { seenAtRejection = events.map((x) => x.name); return e; });

      assert.ok(error instanceof PhoneletError);
      assert.equal(error.number, E_UNEXPECTED);
      assert.equal(error.source, "ROREV.CALL");
      c.check(error);
      assert.equal(phone.ErrMsg, error.message);
      assert.equal(phone.IsConnected, false);
      assert.equal(phone.Status, "", "the logout result empties the status DoNotAct set");
      const last = events.at(-1);
      assert.deepEqual(last.args, [LOGOUT, "ROREV 로그아웃"]);
      assert.deepEqual(last.detail, { result: LOGOUT, result_msg: "ROREV 로그아웃" });
      assert.equal(seenAtRejection.at(-1), "OnSessionResult", "the handler ran inside the call");

      // The events are stopped: the stream is closed, nothing more is fetched or fired.
      await until("the stream to close", () => !fake.streaming);
      const fired = events.length;
      fake.queueItem(ringing(7));
      await sleep(700);
      assert.equal(events.length, fired);
      assert.deepEqual(fake.queued.map((item) => item.call_idx), [7]);
      assert.equal(fake.callsOf("Events").length, 0);
      assert.equal(fake.callsOf("DoNotAct").length, 1, "nothing is retried");

      // Only the next failure replaces ErrMsg.
      await logon(fake, phone);
      assert.equal(phone.ErrMsg, error.message);
    });
  }
});

describe("without the stream the control's poll delivers the events", () => {
  const cases = [
    { name: "the page has no EventSource", stream: false, setUp: () => {} },
    { name: "the stream is refused", stream: true, setUp: () => { fake.eventsStatus = 404; } },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      c.setUp();
      const { phone, events } = makePhone(fake, { stream: c.stream });
      loginQueues(fake, { ID: 4, call_idx: 1, caller: "5551234", status: 1 });
      await logon(fake, phone);
      await until("the incoming call", () => events.some((e) => e.name === "OnCallIncoming"));
      assert.ok(fake.callsOf("Events").length >= 1);
      assert.equal(fake.streaming, false);
      if (c.stream) assert.ok(fake.streams.length >= 1, "the stream was tried first");

      // A logout result in the middle of a list: the list is delivered whole, then no more.
      fake.queueItem(ringing(2));
      fake.queueItem({ ID: 8, value: LOGOUT });
      fake.queueItem({ ID: 1, call_idx: 2 });
      await until("the answer", () => events.some((e) => e.name === "OnCallAnswer"));
      assert.deepEqual(events.slice(-3).map((e) => e.name),
                       ["OnCallRinging", "OnSessionResult", "OnCallAnswer"]);
      assert.equal(phone.IsConnected, false);
      const polls = fake.callsOf("Events").length;
      fake.queueItem(ringing(3));
      await sleep(700);
      assert.equal(fake.callsOf("Events").length, polls, "the poll has stopped");
      assert.deepEqual(callIndexes(events), [2]);
    });
  }
});

describe("the stream", () => {
  // Which number Ringdesk resumes from when a request carries both (a stream the library made
  // with ?after that EventSource then resumed with Last-Event-ID) is not fixed by the doc.
  for (const queryFirst of [false, true]) {
    test(`resumes after a dropped connection: nothing lost, nothing twice ` +
         `(${queryFirst ? "?after" : "Last-Event-ID"} first)`, async () => {
      await fake.stop();
      fake = await restartedFake({ queryFirst });
      const { phone, events } = makePhone(fake);
      loginQueues(fake);
      await logon(fake, phone);
      fake.queueItem(ringing(1));
      const second = fake.queueItem(ringing(2));
      await until("two items", () => callIndexes(events).length === 2);

      fake.loseInFlight(ringing(3));  // sent, but the connection broke under it
      fake.dropStream();
      fake.queueItem(ringing(4));     // queued while no stream listens
      await until("the stream again", () => fake.streams.length === 2 && fake.streaming);
      assert.equal(fake.streams[1].lastEventId, String(second));
      const fifth = fake.queueItem(ringing(5));
      await until("five items", () => callIndexes(events).length >= 5);
      await sleep(100);
      assert.deepEqual(callIndexes(events), [1, 2, 3, 4, 5]);
      assert.equal(fake.callsOf("Events").length, 0, "no poll while the stream works");

      // A logout result with an item right behind it: the stream closes at the result; the
      // next DoLogon's stream asks for what came after, so the item arrives once, whether or not
      // it had already been seen.
      fake.queueItem({ ID: 8, value: LOGOUT });
      fake.queueItem(ringing(6));
      await until("the logout", () => !phone.IsConnected);
      await logon(fake, phone);
      await until("the sixth item", () => callIndexes(events).includes(6));
      const resumed = fake.streams.length;
      assert.ok(Number(fake.streams.at(-1).after) > fifth, "the new stream resumes");

      // That stream drops too after more items: EventSource resumes it with Last-Event-ID
      // beside the older ?after of its address.
      fake.queueItem(ringing(7));
      await until("the seventh item", () => callIndexes(events).includes(7));
      fake.loseInFlight(ringing(8));
      fake.dropStream();
      await until("the stream again", () => fake.streams.length === resumed + 1 && fake.streaming);
      fake.queueItem(ringing(9));
      await until("the ninth item", () => callIndexes(events).includes(9));
      await sleep(100);
      assert.deepEqual(callIndexes(events), [1, 2, 3, 4, 5, 6, 7, 8, 9]);
    });
  }

  test("Ringdesk gone under the stream: the poll's failed Events logs the page off", async () => {
    const { phone, events } = makePhone(fake);
    loginQueues(fake);
    await logon(fake, phone);
    await until("the stream", () => fake.streaming);
    await fake.stop();
    await until("the logout result", () => !phone.IsConnected);
    assert.deepEqual(events.at(-1).args, [LOGOUT, "ROREV 로그아웃"]);
    assert.notEqual(phone.ErrMsg, "");
    const fired = events.length;
    await sleep(700);
    assert.equal(events.length, fired, "nothing more: the events have stopped");
  });

  test("a page whose stream another page took over polls instead of taking it back", async () => {
    const first = makePhone(fake);
    loginQueues(fake);
    await logon(fake, first.phone);
    await until("the first page's stream", () => fake.streaming);
    const second = makePhone(fake);
    loginQueues(fake);
    await logon(fake, second.phone);
    await until("the first page's poll", () => fake.callsOf("Events").length > 0);
    const streams = fake.streams.length;
    fake.queueItem(ringing(1));
    await until("the item on the second page", () => callIndexes(second.events).includes(1));
    await sleep(700);
    assert.equal(fake.streams.length, streams, "the first page did not connect again");
    assert.deepEqual(callIndexes(first.events), []);
    second.phone.close();
    first.phone.close();
  });

  test("a gap tells the page which items were lost, then goes on", async () => {
    await fake.stop();
    fake = await restartedFake({ keep: 2 });
    const { phone, events, debug } = makePhone(fake);
    phone.IsDebug = true;
    loginQueues(fake);
    await logon(fake, phone);
    fake.queueItem(ringing(1));
    await until("the first item", () => callIndexes(events).length === 1);
    const lostFrom = fake.loseInFlight(ringing(2));
    const lostTo = fake.loseInFlight(ringing(3));
    fake.loseInFlight(ringing(4));   // the two kept
    fake.loseInFlight(ringing(5));
    fake.dropStream();
    await until("the kept items", () => callIndexes(events).length === 3);
    await sleep(100);

    const gap = events.find((e) => e.name === "OnGap");
    assert.deepEqual(gap.args, [lostFrom, lostTo]);
    assert.deepEqual(gap.detail, { from: lostFrom, to: lostTo });
    assert.deepEqual(callIndexes(events), [1, 4, 5]);
    assert.ok(events.indexOf(gap) < events.findLastIndex((e) => e.name === "OnCallRinging"));
    assert.ok(debug.includes(`OnGap : from:${lostFrom}, to:${lostTo}`));
  });
});

// The events of contract/lib.def that the control fires with their items' fields (those with a
// PAGE_ITEM_EVENT row), in the order of their EVENT rows, each with its fields in order.
async function contractSchemaTable() {
  const schema = (await readFile(path.join(SOURCE_DIR, "contract/lib.def"), "utf8"))
                     .replace(/\/\/[^\n]*/g, "");
  const pageItemEvents = new Set(
      [...schema.matchAll(/^PAGE_ITEM_EVENT\((\w+)\)/gm)].map(([, pageEvent]) => pageEvent));
  const rows = [];
  for (const [, kind, pageEvent, body] of schema.matchAll(
           /^EVENT\((\d+),\s*\w+,\s*\d+,\s*(\w+),\s*\d+\)([\s\S]*?)^END_EVENT\(\)/gm)) {
    if (!pageItemEvents.has(pageEvent)) continue;
    const fields = [...body.matchAll(/EVENT_FIELD(?:_AS)?\((\w+)/g)].map(([, field]) => field);
    rows.push({ kind: Number(kind), pageEvent, fields });
  }
  return rows;
}

// An item whose every field has a value of its own.
function distinctItem(ID) {
  const item = { ID };
  Phonelet.contract.itemFields.forEach(({ name, type }, index) => {
    if (name !== "ID") item[name] = type === "Integer" ? 100 + index : `${name}-값`;
  });
  return item;
}

test("items become the control's page events and debug lines, as the contract's table says",
     async () => {
  const rows = await contractSchemaTable();
  assert.equal(rows.length, 7);
  const { phone, events, debug } = makePhone(fake);
  loginQueues(fake);
  await logon(fake, phone);
  phone.IsDebug = true;
  const fired = events.length;

  const items = [...rows.map((row) => distinctItem(row.kind)),
                 { ...distinctItem(9), status: 1 }, { ...distinctItem(9), status: 2 },
                 distinctItem(10), distinctItem(0), distinctItem(11)];
  for (const item of items) fake.queueItem(item);
  await until("the items", () => debug.filter((l) => l === "[NOW]").length === items.length);
  const got = events.slice(fired);

  rows.forEach((row, index) => {
    const item = items[index];
    assert.equal(got[index].name, row.pageEvent);
    assert.deepEqual(got[index].args, row.fields.map((f) => item[f]), row.pageEvent);
  });
  // The listener's detail carries the type library's names.
  const detail = (name) => got.find((e) => e.name === name).detail;
  assert.equal(detail("OnCallRinging").callee_session, items[5].callee_session_id);
  assert.equal(detail("OnRequestResult").result, items[6].value);
  assert.equal(detail("OnCallDialing").Status, items[1].status);
  assert.deepEqual(got.slice(7).map((e) => [e.name, ...e.args]), [
    ["OnCallStatus", items[7].caller_session_id, true],
    ["OnCallStatus", items[8].caller_session_id, false],
    ["OnNoti", items[9].caller_session_id, items[9].callee_session_id, items[9].param],
  ]);

  const answer = items[0];
  assert.deepEqual(debug.slice(0, 3), [
    "[NOW]", "[OnCallAnswer]",
    `call_idx:${answer.call_idx}, caller_session_id:${answer.caller_session_id}, ` +
        `callee_session_id:${answer.callee_session_id}, caller:${answer.caller}, ` +
        `callee:${answer.callee}, caller_channel:${answer.caller_channel}, ` +
        `callee_channel:${answer.callee_channel}, answer_time:${answer.answer_time}`,
  ]);
  const request = items[6];
  assert.ok(debug.includes(`OnRequestResult : value:${request.value}, ` +
                           `method:${request.method}, param:${request.param}`));
  assert.ok(debug.includes(`OnCallStatus : status:${items[7].caller_session_id}, value:1)`));
  // Kinds 10, 0 and 11 write only their date line: the last three lines.
  assert.deepEqual(debug.slice(-3), ["[NOW]", "[NOW]", "[NOW]"]);

  fake.queueItem({ ID: 8, value: 12295 });
  await until("the unknown result", () => !phone.IsConnected);
  assert.deepEqual(events.at(-1).args, [12295, ""]);
  assert.equal(debug.at(-1), "OnSessionResult : value:12295");
});

test("Korean texts arrive intact both ways", async () => {
  const { phone, events } = makePhone(fake);
  const texts = {
    12288: "ROREV연결중 네트웍에러가 발생했습니다.",
    12289: "ROREV연결중 ROREV로부터 응답을 받지 못했습니다.",
    12290: "오류",
    12291: "잘못된 아이디 또는 비밀번호 입니다.",
    12292: "ROREV 로그인",
    12293: "ROREV 로그아웃",
    12294: "PBX의 버전이 낮아서 연결할 수가 없습니다.",
    12295: "",
  };
  for (const code of Object.keys(texts)) phone.SessionResult(Number(code));
  assert.deepEqual(Object.fromEntries(events.map((e) => [e.args[0], e.args[1]])), texts);

  loginQueues(fake, ringing(9, { caller: "홍길동 😀", service: "상담 ①" }));
  await logon(fake, phone);
  await until("the ringing", () => callIndexes(events).includes(9));
  const got = events.findLast((e) => e.name === "OnCallRinging");
  assert.equal(got.args[3], "홍길동 😀");
  assert.equal(got.detail.service, "상담 ①");

  await phone.DoTransfer("내선 삼공공육 😀");
  const sent = fake.callsOf("Transfer")[0];
  assert.deepEqual(sent.params, { Value: "내선 삼공공육 😀" });
  assert.match(sent.contentType, /^application\/json/);
});

test("members do their local work first, then one call each, in the page's order", async () => {
  const { phone } = makePhone(fake, { stream: false });
  fake.answer("SetGroup", () => sleep(100));  // a slow answer: the next call must wait

  phone.DialNum = "   ";
  await phone.DoDial();                       // blank: nothing sent
  phone.DialNum = " 3006 ";
  assert.equal(phone.DialNum, "3006");
  phone.PBXServer = "";
  await phone.DoLogon("1001", "secret");      // no PBX server: nothing sent, no poll
  phone.PBXServer = "10.0.0.5";
  await assert.rejects(phone.DoLogon("1001"), TypeError);  // no password: nothing done at all
  await assert.rejects(phone.DoNotAct(), TypeError);
  assert.equal(phone.Status, "");
  phone.Group = "301";
  const dial = phone.DoDial();
  await phone.DoPickup("3007");
  await dial;
  phone.AppServer = "crm";
  await sleep(400);
  assert.deepEqual(fake.calls.map((c) => [c.method, c.params]), [
    ["SetGroup", { Value: "301" }],
    ["Dial", { Value: " 3006 " }],
    ["Pickup", { Extension: "3007" }],
  ]);
  assert.equal(fake.mostAtOnce, 1, "one call at a time");

  assert.throws(() => { phone.Port = 70000; }, RangeError);
  assert.equal(phone.Port, 70000, "the number is kept");
  await phone.DoHold();                       // still reaches the fake: the target is unchanged
  assert.equal(fake.callsOf("Hold").length, 1);

  await fake.stop();
  fake = await restartedFake();               // nothing on the old port any more
  await assert.rejects(phone.setGroup("302"), PhoneletError);
  assert.equal(phone.Group, "302", "the value stays stored when the call fails");
  assert.notEqual(phone.ErrMsg, "");
});

test("the classic script leaves the one global Phonelet, which works as the module does",
     async () => {
  const code = await readFile(path.join(WEB_DIR, "dist/phonelet.classic.js"), "utf8");
  const sandbox = { fetch, EventTarget, Event, CustomEvent, AbortController, console,
                    setTimeout, clearTimeout, setInterval, clearInterval };
  const context = vm.createContext({ ...sandbox });
  vm.runInContext(code, context);
  const added = Object.keys(context).filter((name) => !(name in sandbox));
  assert.deepEqual(added, ["Phonelet"]);
  const phone = new context.Phonelet({ EventSource: null });
  phone.Port = fake.port;
  phone.DialNum = "3006";
  await phone.DoDial();
  assert.deepEqual(fake.callsOf("Dial")[0].params, { Value: "3006" });
  assert.deepEqual(Array.from(context.Phonelet.contract.pageEvents, (e) => e.name),
                   Phonelet.contract.pageEvents.map((e) => e.name));
});

test("the type declarations name every event's arguments as the contract does", async () => {
  const declarations = await readFile(path.join(SOURCE_DIR, "web/phonelet.d.ts"), "utf8");
  const events = [...Phonelet.contract.pageEvents,
                  { name: "OnGap", arguments: [{ name: "from", type: "number" },
                                                { name: "to", type: "number" }] }];
  assert.equal(Phonelet.contract.pageEvents.length, 19);
  for (const event of events) {
    const args = event.arguments.map((a) => `${a.name}: ${a.type}`);
    const detail = args.length ? `{ ${args.join("; ")} }` : "{}";
    assert.ok(declarations.includes(`  ${event.name}: ${detail};`), `${event.name}'s detail`);
    assert.ok(declarations.includes(`  ${event.name}: ((${args.join(", ")}) => void) | null;`),
              `${event.name}'s handler`);
  }
});

// A page pins the library by this value: it must be the digest of the very bytes shipped.
test("the integrity value beside the module is the module's own SHA-384", async () => {
  const module = await readFile(path.join(WEB_DIR, "dist/phonelet.js"));
  const value = await readFile(path.join(WEB_DIR, "dist/phonelet.js.sha384"), "utf8");
  assert.equal(value, `sha384-${createHash("sha384").update(module).digest("base64")}\n`);
});

async function restartedFake(options) {
  const next = new FakeRingdesk(options);
  await next.start();
  return next;
}
