// The browser library under the address a page loads it from (the integrator's guide's
// `import { Phonelet } from "http://127.0.0.1:8043/phonelet.js"`): the same declarations as the
// package's. A page's TypeScript takes it in with
//
//   /// <reference types="phonelet/url" />
//
// (or "types": ["phonelet/url"] in its tsconfig.json). A Ringdesk on another port needs a
// declaration of its own address, written the same way.
declare module "http://127.0.0.1:8043/phonelet.js" {
  export * from "phonelet";
  export { default } from "phonelet";
}
