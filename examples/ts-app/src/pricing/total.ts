// Price arithmetic: pure functions worth porting.
import { slugify } from "~/text/slug";

export interface Line {
  price: number;
  quantity: number;
}

export function total(lines: Line[]): number {
  let result = 0;
  for (const line of lines) {
    result += line.price * line.quantity;
  }
  return Math.round(result * 100) / 100;
}

export function applyDiscount(amount: number, percent: number): number {
  if (percent < 0 || percent > 100) {
    throw new RangeError("percent out of range");
  }
  return amount - (amount * percent) / 100;
}

export function splitEvenly(cents: number, people: number): number[] {
  const share = Math.floor(cents / people);
  const rest = cents % people;
  const parts: number[] = [];
  for (let i = 0; i < people; i++) parts.push(i < rest ? share + 1 : share);
  return parts;
}

export function sku<T extends { name: string }>(item: T, size: number): string {
  return `${slugify(item.name)}-${size}`;
}
