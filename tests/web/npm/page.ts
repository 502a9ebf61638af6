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
