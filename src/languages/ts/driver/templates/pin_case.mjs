// A pinned clock and random numbers, so every case sees the same time and draws the same values.
const pinCase = (() => {
  if (process.env.ZELVANE_NOW_MS === undefined) return () => {};
  const nowMs = Number(process.env.ZELVANE_NOW_MS);
  const seed = Number(process.env.ZELVANE_SEED ?? 0) >>> 0;
  let state = seed;
  const RealDate = Date;
  class PinnedDate extends RealDate {
    constructor(...args) {
      if (args.length === 0) super(nowMs);
      else super(...args);
    }
    static now() {
      return nowMs;
    }
  }
  globalThis.Date = new Proxy(PinnedDate, {
    apply() {
      return new RealDate(nowMs).toString();
    },
    get(target, key, receiver) {
      if (key === Symbol.hasInstance) return (x) => x instanceof RealDate;
      return Reflect.get(target, key, receiver);
    },
  });
  Math.random = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return (index) => {
    state = seed;
    process.env.ZELVANE_CASE = String(index);
  };
})();
