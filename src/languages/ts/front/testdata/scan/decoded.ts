export function f(s) { return JSON.parse(s) }
export const g = (b64) => Buffer.from(b64, "base64").toString()
export const g2 = (b64) => Buffer.from(b64, "utf8").toString()
export function h(q) { const t = q.trim(); return new URLSearchParams(t) }
export function k(a, b) { return JSON.parse(a + b) }
export function m(x) { JSON.parse(x); atob(x) }
export function n({ s }) { return JSON.parse(s) }
function p(s) { return atob(s) }
export { p as decode }
export default function (s) { return JSON.parse(s) }
export function r(s) { return [1].map((s) => atob(s)) }
export function long(payload) {
  return JSON.parse(
    payload + "................................................................................"
  )
}
