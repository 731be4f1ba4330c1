export type Id = string | number;
export type Name = string;
export interface Node { walk(): void }
export function byId(id: Id, name: Name): Name { return name }
export function f<T extends { a: string }>(x: T): T { return x }
export function g<T extends (x: number) => void>(cb: T) { return 1 }
export function h<T extends Node>(n: T) { return 1 }
export function nothing(): void {}
