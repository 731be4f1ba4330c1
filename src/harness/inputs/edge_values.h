// The stock generated inputs are drawn from: a seeded xorshift64* draw state and one edge value
// per port type or parsed TypeScript type, plus the fixed lists of every edge value of a type.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "front_end/common/type_text.h"
#include "json/value.h"
#include "model/exported_fn.h"
#include "surface/type_mapping.h"

namespace zelvane::harness {

/// The generator state of the input draws: one 64-bit word, never 0, owned by the caller and
/// advanced in place by every draw, so the same seed always gives the same values.
struct DrawState {
  std::uint64_t state = 1;

  /// One xorshift64* step; returns a number below 2^31.
  std::uint32_t next();
  /// `next() mod n` (n > 0).
  std::uint64_t pick(std::uint64_t n) { return next() % n; }
  /// True one time in `k` (`next() mod k == 0`).
  bool one_in(std::uint64_t k) { return next() % k == 0; }
  /// True when one draw is even.
  bool even() { return next() % 2 == 0; }
};

/// The state for a name: (seed XOR FNV-1a of the name from `start`) with its lowest bit set.
DrawState seeded_state(std::uint64_t seed, std::string_view name, std::uint64_t start);

/// The marker object of an absent argument: {"$undefined": true}.
json::Value undefined_marker();
/// Whether `value` is an object with a "$undefined" key.
bool is_undefined_marker(const json::Value& value);

/// The 32 edge strings, 10 edge paths, 18 edge floats (the last four as "$num" markers), 12
/// edge integers and 10 index-signature keys, in their fixed order.
std::span<const std::string_view> edge_strings();
std::span<const std::string_view> edge_paths();
std::vector<json::Value> edge_floats();
std::span<const std::int64_t> edge_ints();
std::span<const std::string_view> index_keys();

/// The nine JSON samples drawn for an untyped value, freshly parsed.
const std::vector<json::Value>& json_samples();

/// One edge value of `type`, drawn with `state`. Never fails.
json::Value edge_values_for_type(const surface::RustType& type, DrawState& state);

/// One value of a parsed TypeScript type, following unions, tuples, object members, index
/// signatures and references (resolved against `declarations`) until depth 6, where null
/// stands. Outside callers pass depth 0. Never fails.
json::Value ts_type_value(const ts::TsType& type, std::span<const model::TypeDecl> declarations,
                          DrawState& state, int depth = 0);

/// Each text as the marker object {"$path": text}, in order.
std::vector<json::Value> path_edge_markers(std::span<const std::string_view> texts);

/// Every edge value of `type` in case coding (markers for what JSON cannot hold), in a fixed
/// order; options add the absent marker, lists the empty list and one list per element value.
/// Never fails.
std::vector<json::Value> encode_case_value(const surface::RustType& type);

}  // namespace zelvane::harness
