// Runs the bundled page module against a fake Ringdesk: the bundle holds a working library.
//
//   node run-page.mjs BUNDLE.js
import assert from "node:assert/strict";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { FakeRingdesk } from "../fake_ringdesk.mjs";

const fake = new FakeRingdesk();
await fake.start();
try {
  const page = await import(pathToFileURL(path.resolve(process.argv[2])).href);
  await page.dial(fake.port, "3006");
  assert.deepEqual(fake.callsOf("Dial").map((c) => c.params), [{ Value: "3006" }]);
  console.log("run-page: the bundled page dialled through the library");
} finally {
  await fake.stop();
}
