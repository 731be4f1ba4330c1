// When two inputs are the same input, and the one-change mutation of recorded arguments: the
// keys `fuzz` and the held-out check use to leave out inputs already recorded or drawn, to find
// a case again among the mismatches of a run, and the deterministic draws behind both.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json/value.h"
#include "model/exported_fn.h"
#include "surface/type_mapping.h"

namespace zelvane::harness {

/// The SplitMix64 output function of `x` (all arithmetic wraps at 64 bits).
std::uint64_t splitmix_next(std::uint64_t x);

/// One draw: replaces `state` by `splitmix_next(state)` and returns the new state.
std::uint64_t draw(std::uint64_t& state);

/// The identity of an input: [class, ctor, calls] for a class scenario (any case with a
/// `class` key), else [fn, args, kwargs] with kwargs null unless it is a non-empty object; all
/// in canonical form, written compact. Recorded results take no part.
std::string case_input_key(const json::Value& case_value);

/// The mismatch key of a case (one key): [class, [ctor, calls]] for a class scenario; [fn,
/// args + [kwargs]] when kwargs is a non-empty object and args an array; else [fn, args]. Equal
/// to `args_kwargs_key(fn, args)` of the mismatch records of that case.
std::vector<std::string> case_argument_slots(const json::Value& case_value);

/// The case's `kwargs` when it is an object with at least one entry, else null.
const json::Value* non_empty_kwargs(const json::Value& case_value);

/// The case's `fn` when it is a string.
std::optional<std::string> case_fn_name(const json::Value& case_value);

/// How far one change goes: `Stock` negates a number and puts one of a few characters in place
/// of one; `Wide` also moves a number by a step, doubles, halves or redraws it across its range,
/// and inserts, doubles or drops characters, drawing on digits, separators, escapes and wide and
/// non-ASCII characters.
enum class Mutation { Stock, Wide };

/// `args` with exactly one argument changed, guided by the parameters' types, or none when no
/// argument can be changed. Literal-typed and rest parameters are left alone. Draws from
/// `state`; the draws stay consumed on failure.
std::optional<json::Array> mutate_one_argument(const json::Array& args,
                                               std::span<const model::Param> params,
                                               std::uint64_t& state,
                                               Mutation mutation = Mutation::Stock);

/// One change of `value` for a parameter of Rust type `type`, or none for a null value, a type
/// that is not mutated, or a value whose JSON shape is not the one the type asks for. Under
/// `serde_json::Value` (no declared type) a text, number or boolean changes as its own kind would.
std::optional<json::Value> mutate_value_by_type(const json::Value& value,
                                                const surface::RustType& type, std::uint64_t& state,
                                                Mutation mutation = Mutation::Stock);

}  // namespace zelvane::harness
