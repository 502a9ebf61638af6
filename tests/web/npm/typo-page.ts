// A misspelt code name: must not compile.
import { Phonelet } from "phonelet";

export const loggedIn = Phonelet.contract.codes.SESSION_LOGED_IN;
