// A page module as a page developer writes it against the package.
import { Phonelet, PhoneletError, type PhoneletCodeName } from "phonelet";

const LOGGED_IN: PhoneletCodeName = "SESSION_LOGGED_IN";

export const results: string[] = [];

// Dials `number` through the Ringdesk on `port`; the events as the page's handlers saw them.
export async function dial(port: number, number: string): Promise<string[]> {
  const call = new Phonelet({ EventSource: null, debugLog: () => {} });
  call.Port = port;
  call.OnSessionResult = (result: number, text: string) => {
    results.push(`${result === Phonelet.contract.codes[LOGGED_IN] ? "in" : "out"} ${text}`);
  };
  call.addEventListener("OnCallDialing", (event) => results.push(`dialing ${event.detail.callee}`));
  call.DialNum = number;
  try {
    await call.DoDial();
  } catch (error) {
    if (error instanceof PhoneletError) results.push(`failed ${error.code}`);
    throw error;
  }
  call.close();
  return results;
}

// Logs `user` on through the Ringdesk on `port` to the PBX at `pbx`: the first session result and
// what the control says after it.
export function logOn(port: number, pbx: string, user: string, password: string):
    Promise<{ result: number; text: string; connected: boolean; status: string }> {
  const call = new Phonelet({ debugLog: () => {} });
  call.Port = port;
  call.PBXServer = pbx;
  return new Promise((resolve, reject) => {
    call.addEventListener("OnSessionResult", (event) => {
      resolve({ result: event.detail.result, text: event.detail.result_msg,
                connected: call.IsConnected, status: call.Status });
      call.close();
    }, { once: true });
    call.DoLogon(user, password).catch(reject);
  });
}
