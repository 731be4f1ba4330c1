import { describe, expect, it } from "vitest";
import { total } from "../src/pricing/total";

describe("total", () => {
  it("adds lines", () => {
    expect(total([{ price: 2, quantity: 3 }])).toBe(6);
  });
});
