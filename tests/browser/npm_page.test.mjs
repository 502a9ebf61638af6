// The npm package's page in a real headless Chromium against ringdesk.exe under Wine: the page
// module a developer wrote in TypeScript against the package and bundled with esbuild (made by
// tests/web/npm_package_test) logs an agent on to the simulated PBX from a listed origin.
//
// Environment (run-npm-page-test sets it): RD_NPM_BUNDLE, RD_RINGDESK_EXE, RD_SESSION_LOG,
// PBXSIM_CONTROL_PORT, RINGDESK_PBXSIM_SETTINGS, RD_AGENT_USER, RD_AGENT_PASSWORD.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

import { chromiumOnPath, startRingdesk } from "./harness.mjs";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const WAIT_MS = 15000;
const LOGGED_IN = 12292;

// The page: the bundle as its one module, the outcome of logOn (or its failure) in window.outcome.
const PAGE = `<!doctype html><meta charset="utf-8"><title>agent</title>
<script type="module">
import { logOn } from "/page.js";
const query = new URLSearchParams(location.search);
try {
  window.outcome = await logOn(8043, "127.0.0.1", query.get("user"), query.get("password"));
} catch (error) {
  window.outcome = { error: String(error) };
}
</script>`;

function servePage(bundle) {
  const server = createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    if (url.pathname === "/") {
      response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      response.end(PAGE);
    } else if (url.pathname === "/page.js") {
      response.writeHead(200, { "Content-Type": "text/javascript; charset=utf-8" });
      response.end(bundle);
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

let server;
let session;
let browser;
let profile;


before(async () => {
  server = await servePage(readFileSync(process.env.RD_NPM_BUNDLE, "utf8"));
  session = await startRingdesk(`http://127.0.0.1:${server.address().port}`);
  profile = mkdtempSync(path.join(tmpdir(), "rd-browser-profile-"));
  const args = ["--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--no-first-run"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const executablePath = chromiumOnPath();
  browser = await chromium.launchPersistentContext(profile, { executablePath, headless: true, args });
});

after(async () => {
  await browser?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
  server?.close();
  if (session) {
    session.stdin.end();
    await session.exited;
  }
});

test("the bundled page of the npm package logs on through ringdesk.exe", async () => {
  const page = await browser.newPage();
  const query = new URLSearchParams({ user: process.env.RD_AGENT_USER,
                                      password: process.env.RD_AGENT_PASSWORD });
  await page.goto(`http://127.0.0.1:${server.address().port}/?${query}`);
  await page.waitForFunction(() => window.outcome !== undefined, null, { timeout: WAIT_MS });
  const outcome = await page.evaluate(() => window.outcome);
  assert.equal(outcome.error, undefined, `the page failed: ${outcome.error}`);
  assert.equal(outcome.result, LOGGED_IN);
  assert.equal(outcome.connected, true);
  await page.close();
});
