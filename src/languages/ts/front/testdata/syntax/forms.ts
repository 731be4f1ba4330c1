import type { A } from "./a";
export { b as c } from "./b";
export * from "./all";
let n = 0; n += 1; n++;
for (const k in o) {} for (const v of xs) {}
a?.b?.(c);
export async function* f<T extends object>(this: W, x: number, y?: string, z = 1, ...r: T[]) {}
export const g = async (p) => await p;
class C extends D { #p = 1; static s() {} get v() { return 1 } accessor w = 2; constructor(public q: number) {} }
namespace N.M { export enum E { X } }
export import Al = N.M;
declare function h(): void;
let t: (x: number) => void = null as any;
/re+/gi;
