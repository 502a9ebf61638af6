// The classic build's one global, Phonelet (dist/phonelet.classic.js), for a page's scripts
// without modules:
//
//   /// <reference types="phonelet/classic" />
import type { Phonelet as PhoneletControl } from "./phonelet.js";

declare global {
  const Phonelet: typeof PhoneletControl;
  type Phonelet = PhoneletControl;
}
export {};
