// Edge variants of a function's first generated argument list: one copy per boundary value of
// each parameter with only that parameter changed, and the boundary values of C scalar types.
#pragma once

#include <span>
#include <string_view>
#include <utility>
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

/// The places `literals` (a function's compared literals, `front_end::compared_literals`) fit in an
/// argument list of `args_size` values for `params` (C length parameters left out, rest
/// parameters skipped): a string for a string parameter, an integer for an integer one, either
/// (as a float) for a float one, any for an untyped one, an option taking what its inner type
/// takes. Parameters in order, literals in order within each, at most 64 places.
std::vector<std::pair<std::size_t, json::Value>> literal_places(
    std::span<const model::Param> params, std::size_t args_size,
    std::span<const json::Value> literals);

}  // namespace zelvane::harness
