export function f(a: number, b?: string): boolean { return a > 0 }
export function g(x = 1, y = "s", z = true, w = -1, { k }) {}
export async function* it() { yield 1 }
/**
 * Counts.
 * @param {string} s the text
 * @returns {number}
 */
export function h(s) { return s.length }
/**
 * @param {string} s
 * @returns {number}
 */
function hidden(s) { return s.length }
export { hidden as size, hidden as length2 };
export const k = (a) => a * 2
export const k2 = (a) => { console.log(a) }
export const n = 5
export const m = (() => 1)
export function over(a: string): string;
export function over(a: any) { return a }
export function rest(...nums: number[]) { return nums.length }
export function restPattern(...[a, b]) { return a }
export function generic<T extends object, U = string>(x: T): U { return x as any }
export function withThis(this: Window, n: number) { return n }
export function sorts(items: string[], label: string) { items.sort(); return label }
export function check(x: unknown) { return x instanceof Date }
export function apply(fn, xs: number[]) { return xs.map(fn) }
/**
 * @param {string} s
 * @returns {number}
 */
export function typedParams(s: boolean) { return 1 }
/**
 * @param {string} s
 * @returns {number}
 */
export function typedReturn(s, t: number): string { return "" }
/**
 * @param {string} s
 * @returns {number}
 */
export function allTyped(s: boolean): string { return "" }
