// Edge variants of a function's first generated argument list: one copy per boundary value of
// each parameter with only that parameter changed, and the boundary values of C scalar types.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "model/exported_fn.h"

namespace zelvane::harness {

/// The twelve strings that trip Unicode-unaware regular expressions (case folding, \w, \b,
/// line ends), in their fixed order.
std::span<const std::string_view> regex_trap_strings();

/// The boundary values of the C scalar type `c_type` (trimmed): eight floats for float and
/// double, false and true for booleans, else five integers by signedness and width.
std::vector<json::Value> c_scalar_edge_values(std::string_view c_type);

/// The variants of `base` for `params`: per parameter (C length parameters left out, rest
/// parameters skipped), one copy of `base` per candidate value that differs from the base's
/// value. Regex trap strings are added for plain string parameters when `uses_regex`. Empty
/// when `base` is shorter than the required parameters. Repeats are left to the caller.
std::vector<json::Array> edge_variants(std::span<const model::Param> params,
                                       const json::Array& base, bool uses_regex);

}  // namespace zelvane::harness
