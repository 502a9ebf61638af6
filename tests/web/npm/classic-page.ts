// A page script without modules, on the classic build's global.
/// <reference types="phonelet/classic" />
const call: Phonelet = new Phonelet();
call.Port = 8043;
call.OnCallStatus = (status: string, value: boolean) => console.log(status, value);
const loggedOut: number = Phonelet.contract.codes.SESSION_LOGGED_OUT;
console.log(loggedOut, Phonelet.sessionResultText(loggedOut));
