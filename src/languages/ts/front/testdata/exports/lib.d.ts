export function pad(s: string, n?: number): string;
export function twice(v: string): string;
export function twice(v: number): number;
export function spread(a: unknown): string;
