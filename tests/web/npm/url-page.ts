// The integrator's guide's form: the module from Ringdesk's own address.
/// <reference types="phonelet/url" />
import Phonelet, { type PhoneletEventMap } from "http://127.0.0.1:8043/phonelet.js";

const call = new Phonelet();
call.Port = Phonelet.contract.codes.RINGDESK_PORT;
const onResult = (event: PhoneletEventMap["OnSessionResult"]) => console.log(event.detail.result_msg);
call.addEventListener("OnSessionResult", onResult);
await call.DoLogon("1001", "secret");
