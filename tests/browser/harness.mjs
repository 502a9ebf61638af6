// What the browser tests share: ringdesk.exe started under Wine by wine-session, and the
// machine's Chromium.
import { spawn, execFileSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

const HERE = path.dirname(fileURLToPath(import.meta.url));

// Starts ringdesk.exe (RD_RINGDESK_EXE) with `allowedSites`, and resolves to its session once it
// serves; `exited` resolves with its exit code. Fails when it ends before it is ready.
export async function startRingdesk(allowedSites) {
  const session = spawn(path.join(HERE, "wine-session"),
                        [process.env.RD_RINGDESK_EXE, allowedSites, process.env.RD_SESSION_LOG],
                        { stdio: ["pipe", "pipe", "inherit"] });
  const exited = new Promise((resolve) => session.once("exit", (code) => resolve(code)));
  let out = "";
  const ready = new Promise((resolve) => {
    session.stdout.on("data", (chunk) => {
      out += chunk;
      if (/^ready$/m.test(out)) resolve(true);
    });
  });
  const started = await Promise.race([ready, exited.then(() => false)]);
  if (!started) throw new Error(`Ringdesk did not start under Wine (see ${process.env.RD_SESSION_LOG})`);
  session.exited = exited;
  return session;
}

export function chromiumOnPath() {
  return execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"],
                      { encoding: "utf8" }).trim();
}
