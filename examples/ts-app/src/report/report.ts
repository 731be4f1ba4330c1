// Reporting: reads the clock and the environment and prints, so it stays in TypeScript.
import { readFileSync } from "node:fs";
import { total, type Line } from "../pricing/total.js";

export function stamp(): string {
  return new Date().toISOString();
}

export function printTotal(path: string): void {
  const lines: Line[] = JSON.parse(readFileSync(path, "utf8"));
  const owner = process.env.USER ?? "someone";
  console.log(`${owner}: ${total(lines)}`);
}
