// The seeded pseudo-random draws of input generation: xorshift64* over one 64-bit state that
// the caller owns, so that a seed replays a whole run draw for draw.
#pragma once

#include <cstdint>

namespace zelvane::harness {

/// One xorshift64* draw: advances `state` in place (x ^= x >> 12; x ^= x << 25; x ^= x >> 27)
/// and returns (x * 0x2545F4914F6CDD1D) >> 33, a number below 2^31. A state of 0 stays 0, so
/// callers seed with the lowest bit set.
uint32_t xorshift_draw(uint64_t& state);

/// A fresh draw reduced to 0..n-1; `n` must not be 0.
inline uint32_t draw_below(uint64_t& state, uint32_t n) {
  return xorshift_draw(state) % n;
}

/// The lowest bit of a fresh draw.
inline uint32_t draw_bit(uint64_t& state) {
  return xorshift_draw(state) & 1U;
}

}  // namespace zelvane::harness
