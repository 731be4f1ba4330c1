//! The clock and random numbers the original saw while zelvane recorded it.
//!
//! Written by `zelvane record --pin-clock`. Declare it with `mod pinned;` in `port.rs`,
//! then call `pinned::now_ms()` where the original reads the clock and `pinned::random()` where
//! it draws a random number. While `record`, `diff`, `fuzz` and `gate` run, the clock is fixed at
//! `ZELVANE_NOW_MS` (time zone UTC) and the numbers come from mulberry32 seeded with
//! `ZELVANE_SEED`, restarted at every case (the drivers change `ZELVANE_CASE` between
//! cases). Without those variables (in production) the real clock and a clock seed are used.
//!
//! The generator, as the drivers run it, on wrapping `u32` arithmetic:
//!
//! ```text
//! state = state + 0x6D2B79F5
//! t = (state ^ (state >> 15)) * (state | 1)
//! t = t ^ (t + (t ^ (t >> 7)) * (t | 61))
//! next_u32 = t ^ (t >> 14)
//! ```
//!
//! JS `Math.random()` and Python `random.random()` are `next_u32() / 2^32`. Python's
//! `getrandbits(k)` is `next_u32() >> (32 - k)` up to 32 bits and fills wider values 32 bits at a
//! time from the low end; `randint`, `choice`, `shuffle` and the other `random` functions are
//! CPython's own on top of those two, drawing indexes with `randbelow`. `random.seed()` does
//! nothing while pinned. `Date.now()`, `new Date()` and `Date()` read `now_ms()`; `time.time()`,
//! `datetime.now()`, `datetime.utcnow()` and `date.today()` read `now_secs()`.

#![allow(dead_code)]

use std::cell::Cell;
use std::time::{SystemTime, UNIX_EPOCH};

thread_local! {
    static STATE: Cell<(Option<u64>, u32, bool)> = const { Cell::new((None, 0, false)) };
}

fn var<T: std::str::FromStr>(name: &str) -> Option<T> {
    std::env::var(name).ok()?.parse().ok()
}

fn real_ms() -> f64 {
    match SystemTime::now().duration_since(UNIX_EPOCH) {
        Ok(elapsed) => elapsed.as_secs() as f64 * 1000.0 + f64::from(elapsed.subsec_nanos()) / 1e6,
        Err(_) => 0.0,
    }
}

/// Milliseconds since the Unix epoch, like JS `Date.now()`.
pub fn now_ms() -> f64 {
    match var::<i64>("ZELVANE_NOW_MS") {
        Some(ms) => ms as f64,
        None => real_ms().floor(),
    }
}

/// Seconds since the Unix epoch, like Python `time.time()`.
pub fn now_secs() -> f64 {
    match var::<i64>("ZELVANE_NOW_MS") {
        Some(ms) => ms as f64 / 1000.0,
        None => real_ms() / 1000.0,
    }
}

/// The next 32 random bits.
pub fn next_u32() -> u32 {
    let seed = var::<u32>("ZELVANE_SEED");
    let case = var::<u64>("ZELVANE_CASE");
    STATE.with(|cell| {
        let (last_case, mut state, started) = cell.get();
        if !started || (seed.is_some() && case != last_case) {
            state = match seed {
                Some(seed) => seed,
                None => real_ms().to_bits() as u32,
            };
        }
        state = state.wrapping_add(0x6D2B79F5);
        let mut t = (state ^ (state >> 15)).wrapping_mul(state | 1);
        t ^= t.wrapping_add((t ^ (t >> 7)).wrapping_mul(t | 61));
        cell.set((case, state, true));
        t ^ (t >> 14)
    })
}

/// A float in `[0, 1)`, like JS `Math.random()` and Python `random.random()`.
pub fn random() -> f64 {
    f64::from(next_u32()) / 4294967296.0
}

/// Python's `random.getrandbits(k)`, for `k` up to 64.
pub fn getrandbits(k: u32) -> u64 {
    assert!(k <= 64, "getrandbits takes at most 64 bits here");
    if k == 0 {
        return 0;
    }
    if k <= 32 {
        return u64::from(next_u32() >> (32 - k));
    }
    let low = u64::from(next_u32());
    let high = u64::from(next_u32()) >> (64 - k);
    (high << 32) | low
}

/// CPython's `Random._randbelow(n)`: an integer in `[0, n)`, as `randint`, `randrange`,
/// `choice` and `shuffle` draw them.
pub fn randbelow(n: u64) -> u64 {
    if n == 0 {
        return 0;
    }
    let k = 64 - n.leading_zeros();
    loop {
        let r = getrandbits(k);
        if r < n {
            return r;
        }
    }
}
