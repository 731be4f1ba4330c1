export class Counter { constructor(start: number) {} inc(by = 1): number { return by } }
export class B extends A { static of() {} get v() { return 1 } set v(x) {} label = "x"; }
export class P { constructor(public x: number, private y: number) {} }
export class P2 { constructor(private y: number) {} }
export class Q { self(): Q { return this } chain(): this { return this } async load() {} }
export class R { #secret() {} private hidden() {} protected inner() {} }
export class S { [Symbol.iterator]() {} static [k]() {} }
export class T { run(...xs: number[]) {} }
export class E { read(): string { return process.env.HOME } static { init() } accessor w = 1; }
class Hidden {}
export default class {}
type Id = string
type Box<T> = { v: T }
export interface Pt { x: number }
