import fs from "node:fs";
import { readFile } from "fs/promises";
import type { Uri } from "vscode";
import x from "react/jsx-runtime";
export * from "./all";
export type { T } from "./types";
const m = require("zlib");
const dyn = require(name);
const lazy = import("./x.js");
const lazy2 = import(`./${n}.js`);
let counter = 0;
const fixed = 1;
export var exported = 2;
function bump(window: number) { counter++; counter += 1; counter <<= 1; obj.n++; return window; }
throw new Error("x");
try { a(); } catch (e) {}
for (const k in o) {}
for (const v of xs) {}
for (;;) { while (a) { do {} while (b) } }
class A extends B {}
async function* g() { yield 1; }
const f2 = async (x) => await f(x);
JSON.parse(JSON.stringify(x));
Promise.all(xs.map(async (x) => await f(x)));
new Date(); new Date(0); new Date(-1); new Date(ms); new Date(2024, 0, 1);
s.split(""); s.split(","); xs.sort(); xs.sort((a, b) => a - b);
n.toString(16); n.toString(-2); n.toString(); n.toString(radix);
s.normalize(); s.normalize("NFD"); s.normalize("nfd"); s.normalize(form);
JSON.toFixed(); Math.floor(x); Math.round(x); Math.random(); Date.now(); performance.now();
window.alert(x); process.env.HOME; process["env"];
re.lastIndex = 0; m.indices[0];
a == b; a === b; "k" in o; a instanceof B; ~a; a >>> 1; a |= 1;
let cb: (x: number) => void;
interface I { m(): void; p: number }
let anyv: any = y as any;
/(?<=\$)\d+/; /a+/y; /a+/g; /(a)\1/; /[\1]/; /\\d/; /ask/i; /ask/iu; /ABC/i; /x/d; /\w+/dg;
new RegExp("\\s+", "g"); new RegExp("a", flags); new RegExp(src); RegExp("(?=a)");
new Map(); new Set(); new URL(u); new Proxy(a, b); new Promise(r); new Function("x"); new Intl.Collator();
eval("1"); Date(); atob(x); btoa(x); parseInt(x); parseFloat(x); Number.parseInt(x);
Reflect.ownKeys(o); Object.keys(o); Object.freeze(o); crypto.randomUUID(); Intl.DateTimeFormat();
Date.parse(s); d.getDay(); d.getUTCDay(); d.toISOString(); v.toFixed(2); s.localeCompare(t);
s.indexOf("a"); s.replace(a, b); Symbol("s"); document.title; const h: HTMLElement = el;
