/*
 * Turns cases into texts that identify them, and makes new cases by changing one argument of an
 * existing one. A change starts in `mutate_one_argument`, which picks the argument;
 * `mutate_value_by_type` follows the declared type to a text, integer, float, boolean or array
 * change, and an array change calls back into it for a single element. Random choices come from
 * `draw`, which moves on one 64-bit state passed by reference, so the same state and input give
 * the same change. An empty optional means that no change was made, though the state may have
 * moved on.
 */
#include "harness/inputs/case_keys.h"

#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/utf8.h"
#include "harness/inputs/function_counts.h"
#include "json/write.h"

namespace zelvane::harness {
namespace {

using surface::RustType;

// Limits the retries in `mutate_array`. A drawn change that does not apply uses up an attempt, so
// an array can come back unchanged although another draw would have worked.
constexpr int kArrayAttempts = 8;

// A missing member and a value that is no object both give null, so the parts of a key keep their
// places.
json::Value member_or_null(const json::Value& object, std::string_view key) {
  const json::Value* v = object.is_object() ? object.find(key) : nullptr;
  return v != nullptr ? canonical_case_value(*v) : json::Value();
}

// An `Error` from the writer becomes an empty text and does not reach the caller.
std::string compact(json::Array items) {
  try {
    return json::to_string(json::Value(std::move(items)));
  } catch (const Error&) {
    return {};
  }
}

// The type below every `Vec` and `Option` layer.
const RustType& innermost(const RustType& type) {
  // The result refers into `type` and lives only as long as it does. A `Vec` of `Option` of I64
  // gives I64; a layer without an inner type ends the walk and is itself the result.
  const RustType* t = &type;
  while ((t->kind == RustType::Kind::Vec || t->kind == RustType::Kind::Option) && t->inner)
    t = t->inner.get();
  return *t;
}

// The characters a wide change puts into a text.
constexpr std::string_view kWideChars[] = {
    "%",      "+",      "~",          "_",      "\t",     "\n",     "\\",     "\"",
    "'",      "&",      "=",          "?",      "#",      ".",      ",",      ":",
    "0",      "9",      "12345",      "\u0663", "\uff11", "\uff71", "\uff9e", "\u65e5",
    "\u00e9", "\u0130", "\U0001F600", "\u00a0", "  "};

// A wide change of `text`: a character inserted, doubled, dropped or replaced, or the text
// doubled.
std::string widen_string(const std::string& text, std::uint64_t& state) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < text.size();) {
    starts.push_back(at);
    at += decode_utf8(text, at).length;
  }
  starts.push_back(text.size());
  const std::string_view pick = kWideChars[draw(state) % std::size(kWideChars)];
  const std::size_t k = draw(state) % starts.size();
  const std::size_t at = starts[k];
  // When `k` picks the end of the text, `at` and `next` are equal and there is no character to
  // drop, double or replace. Dropping and replacing then append `pick`, and doubling a character
  // returns the text unchanged, which `mutate_text` checks for.
  const std::size_t next = k + 1 < starts.size() ? starts[k + 1] : text.size();
  switch (draw(state) % 5) {
    case 0:
      return text.substr(0, at) + std::string(pick) + text.substr(at);
    case 1:
      return text.substr(0, next) + text.substr(at);
    // The character from `at` to `next` is in both halves: "abc" with `k` 1 gives "ab" and "bc",
    // so "abbc".
    case 2:
      if (next > at) return text.substr(0, at) + text.substr(next);
      return text + std::string(pick);
    case 3:
      return text + text;
    default:
      return text.substr(0, at) + std::string(pick) + text.substr(next);
  }
}

// A wide change of an integer: a step of one or two, doubled, halved, negated, moved by up to a
// thousand, or redrawn at a random bit length.
std::int64_t widen_integer(std::int64_t v, std::uint64_t& state) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Clamps to a range that is symmetric around zero. The smallest 64-bit integer is never a
  // result, so a result can be negated later without overflow.
  const auto saturate = [](__int128 n) {
    if (n > kMax) return kMax;
    if (n < -kMax) return -kMax;
    return static_cast<std::int64_t>(n);
  };
  // In 128 bits, doubling, negating or stepping past a 64-bit limit cannot overflow before
  // `saturate` clamps it.
  const __int128 x = v;
  switch (draw(state) % 8) {
    case 0:
      return saturate(x + 1);
    case 1:
      return saturate(x - 1);
    case 2:
      return saturate(x + (draw(state) % 2 == 0 ? 2 : -2));
    case 3:
      return saturate(x * 2);
    case 4:
      return v / 2;
    case 5:
      return saturate(-x);
    case 6:
      // The remainder is 0 to 2000, so the shift is -1000 to 1000; a shift of 0 leaves the value
      // as it was.
      return saturate(x + static_cast<std::int64_t>(draw(state) % 2001) - 1000);
    default: {
      const std::uint64_t bits = draw(state) % 63;
      // Keeps the top `bits` bits of a draw: 3 bits shift by 61 and give 0 to 7. Zero bits are
      // handled apart because shifting a 64-bit value by 64 is undefined. Drawing the length first
      // makes small numbers as likely as huge ones.
      const std::int64_t n = static_cast<std::int64_t>(bits == 0 ? 0 : draw(state) >> (64 - bits));
      return draw(state) % 2 == 0 ? n : -n;
    }
  }
}

// The result may equal `x`, as when 1 is added to 1e300, or be infinite after the multiplication;
// `mutate_float` tests for both.
double widen_float(double x, std::uint64_t& state) {
  switch (draw(state) % 6) {
    case 0:
      return x + 1;
    case 1:
      return x - 1;
    case 2:
      return x * 10;
    case 3:
      return x / 10;
    case 4:
      return x + 0.5;
    default:
      return x == 0 ? 1.0 : -x;
  }
}

// Replaces one character, and the result always differs from `text`. An empty text has no
// character to replace and becomes "a".
std::optional<json::Value> mutate_string(const std::string& text, std::uint64_t& state) {
  if (text.empty()) return json::Value("a");
  std::vector<std::pair<std::size_t, std::size_t>> chars;  // byte offset and length
  for (std::size_t at = 0; at < text.size();) {
    const DecodedChar c = decode_utf8(text, at);
    chars.emplace_back(at, c.length);
    at += c.length;
  }
  const auto [offset, length] = chars[draw(state) % chars.size()];
  const std::string current = text.substr(offset, length);
  std::string swapped = current;
  // Only a one-byte character can be an ASCII letter. For anything else `swapped` stays equal to
  // `current` and is filtered out below.
  if (current.size() == 1) {
    const char c = current[0];
    if (c >= 'a' && c <= 'z') swapped[0] = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') swapped[0] = static_cast<char>(c - 'A' + 'a');
  }
  const std::array<std::string, 8> all = {swapped, "a", "Z", "0", " ", "-", "/", "\u00e9"};
  std::vector<std::string_view> candidates;
  for (const std::string& candidate : all) {
    if (candidate != current) candidates.push_back(candidate);
  }
  const std::string_view pick = candidates[draw(state) % candidates.size()];
  std::string out = text.substr(0, offset);
  out += pick;
  out += text.substr(offset + length);
  return json::Value(std::move(out));
}

std::optional<json::Value> mutate_integer(const json::Value& value) {
  if (!value.is_integer()) return std::nullopt;
  if (!value.is_i64()) return std::nullopt;  // above the largest signed 64-bit integer
  const std::int64_t v = value.as_i64();
  // The smallest 64-bit integer has no positive counterpart, so negating it would overflow.
  if (v == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return json::Value(v == 0 ? std::int64_t{1} : -v);
}

// A parameter of no declared type (an untyped JS or Python one, a union) keeps the kind of
// value it was given: a text, integer, float or boolean changes as one of that type would, and
// anything else is left alone.
std::optional<json::Value> mutate_text(const json::Value& value, std::uint64_t& state,
                                       Mutation mutation) {
  if (!value.is_string()) return std::nullopt;
  if (mutation == Mutation::Wide) {
    std::string changed = widen_string(value.as_string(), state);
    // A wide change can end where it began, for instance when a character is replaced by itself.
    // The narrow change below then takes over, and it always alters the text.
    if (changed != value.as_string()) return json::Value(std::move(changed));
  }
  return mutate_string(value.as_string(), state);
}

std::optional<json::Value> mutate_whole(const json::Value& value, std::uint64_t& state,
                                        Mutation mutation) {
  if (mutation == Mutation::Wide && value.is_i64()) {
    const std::int64_t changed = widen_integer(value.as_i64(), state);
    // Halving 0 gives 0 again, for example; `mutate_integer` then turns it into 1.
    if (changed != value.as_i64()) return json::Value(changed);
  }
  return mutate_integer(value);
}

std::optional<json::Value> mutate_float(const json::Value& value, std::uint64_t& state,
                                        Mutation mutation) {
  if (!value.is_number()) return std::nullopt;
  const double x = value.as_f64();
  if (mutation == Mutation::Wide) {
    const double changed = widen_float(x, state);
    // JSON has no infinity, so a change that overflows is discarded, as is one lost to rounding.
    // The negation below is used instead.
    if (std::isfinite(changed) && changed != x) return json::Value(changed);
  }
  return json::Value(x == 0 ? 1.0 : -x);
}

std::optional<json::Value> mutate_scalar_by_shape(const json::Value& value, std::uint64_t& state,
                                                  Mutation mutation) {
  if (value.is_string()) return mutate_text(value, state, mutation);
  if (value.is_bool()) return json::Value(!value.as_bool());
  // Asked before the general number test so that a whole number stays whole and does not become a
  // float.
  if (value.is_integer()) return mutate_whole(value, state, mutation);
  if (value.is_number()) return mutate_float(value, state, mutation);
  return std::nullopt;
}

// Swaps two elements, removes one, repeats one or changes one. A `continue` leaves the switch for
// the next attempt, which draws anew. An empty array fails each attempt and gives no result.
std::optional<json::Value> mutate_array(const json::Array& items, const RustType& element,
                                        std::uint64_t& state, Mutation mutation) {
  for (int attempt = 0; attempt < kArrayAttempts; ++attempt) {
    json::Array copy = items;
    const std::uint64_t n = copy.size();
    switch (draw(state) % 4) {
      case 0: {
        if (n < 2) continue;
        const std::uint64_t i = draw(state) % n;
        const std::uint64_t j = draw(state) % n;
        // Swapping elements that are equal in canonical form would leave the array the same in
        // that form, so it does not count as a change.
        if (i == j || canonical_case_value(copy[i]) == canonical_case_value(copy[j])) continue;
        std::swap(copy[i], copy[j]);
        return json::Value(std::move(copy));
      }
      case 1:
        if (n < 1) continue;
        copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(draw(state) % n));
        return json::Value(std::move(copy));
      case 2: {
        if (n < 1) continue;
        json::Value duplicate = copy[draw(state) % n];
        // The remainder by n + 1 allows position n, which puts the copy behind the last element.
        const std::uint64_t at = draw(state) % (n + 1);
        copy.insert(copy.begin() + static_cast<std::ptrdiff_t>(at), std::move(duplicate));
        return json::Value(std::move(copy));
      }
      default: {
        if (n < 1) continue;
        const std::uint64_t k = draw(state) % n;
        std::optional<json::Value> changed =
            mutate_value_by_type(copy[k], element, state, mutation);
        // A null element, or one that does not fit the element type, cannot be changed; the next
        // attempt may pick another.
        if (!changed) continue;
        copy[k] = std::move(*changed);
        return json::Value(std::move(copy));
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// The SplitMix64 step as a pure function. The arithmetic is unsigned, so overflow wraps around by
// definition.
std::uint64_t splitmix_next(std::uint64_t x) {
  std::uint64_t z = x + 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// The mixed output is both the result and the next state, so a caller can continue the sequence
// from the last number drawn.
std::uint64_t draw(std::uint64_t& state) {
  state = splitmix_next(state);
  return state;
}

// Other members, such as "module", do not enter the key. Having a "class" member at all selects
// the scenario form. In a plain call an absent, null or empty "kwargs" gives the same null in
// third place.
std::string case_input_key(const json::Value& case_value) {
  if (case_value.is_object() && case_value.find("class") != nullptr) {
    return compact({member_or_null(case_value, "class"), member_or_null(case_value, "ctor"),
                    member_or_null(case_value, "calls")});
  }
  const json::Value* kwargs = non_empty_kwargs(case_value);
  return compact({member_or_null(case_value, "fn"), member_or_null(case_value, "args"),
                  kwargs != nullptr ? canonical_case_value(*kwargs) : json::Value()});
}

std::vector<std::string> case_argument_slots(const json::Value& case_value) {
  const auto member = [&](std::string_view key) -> const json::Value* {
    return case_value.is_object() ? case_value.find(key) : nullptr;
  };
  if (const json::Value* cls = member("class")) {
    const json::Value* ctor = member("ctor");
    const json::Value* calls = member("calls");
    // Packs constructor arguments and calls into one array, so a scenario fits the
    // name-and-arguments form of a plain call.
    const json::Value pair(json::Array{ctor != nullptr ? *ctor : json::Value(),
                                       calls != nullptr ? *calls : json::Value()});
    return {args_kwargs_key(cls, &pair)};
  }
  const json::Value* args = member("args");
  const json::Value* kwargs = non_empty_kwargs(case_value);
  if (args != nullptr && args->is_array() && kwargs != nullptr) {
    // Named arguments go in as one more element at the end: args [1] with kwargs {"a": 2} become
    // [1, {"a": 2}]. This works on a copy, so the case keeps its own list.
    json::Array with_kwargs = args->as_array();
    with_kwargs.push_back(*kwargs);
    const json::Value joined(std::move(with_kwargs));
    return {args_kwargs_key(member("fn"), &joined)};
  }
  return {args_kwargs_key(member("fn"), args)};
}

// The pointer refers into `case_value` and must not outlive it. Null stands for absent, empty and
// non-object "kwargs" alike.
const json::Value* non_empty_kwargs(const json::Value& case_value) {
  const json::Value* kwargs = case_value.is_object() ? case_value.find("kwargs") : nullptr;
  return kwargs != nullptr && kwargs->is_object() && !kwargs->as_object().empty() ? kwargs
                                                                                  : nullptr;
}

std::optional<std::string> case_fn_name(const json::Value& case_value) {
  const json::Value* fn = case_value.is_object() ? case_value.find("fn") : nullptr;
  if (fn == nullptr || !fn->is_string()) return std::nullopt;
  return fn->as_string();
}

std::optional<json::Array> mutate_one_argument(const json::Array& args,
                                               std::span<const model::Param> params,
                                               std::uint64_t& state, Mutation mutation) {
  const std::uint64_t n = args.size();
  // Taking the remainder by 1 for an empty list avoids a division by zero. The loop below goes
  // once round from here, so with three arguments and start 2 it tries 2, 0, 1 and stops at the
  // first that changes.
  const std::uint64_t start = draw(state) % (n == 0 ? 1 : n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t e = (start + i) % n;
    // An argument beyond the declared parameters has no type to guide a change.
    if (e >= params.size()) continue;
    const model::Param& param = params[e];
    if (param.rest) continue;
    // A quote in the type marks a text literal, as in 'asc' | 'desc', where a changed text would
    // seldom still be an allowed value.
    if (param.ts_type.find_first_of("\"'`") != std::string::npos) continue;
    std::optional<json::Value> changed =
        mutate_value_by_type(args[e], surface::param_rust_type(param), state, mutation);
    if (!changed) continue;
    json::Array out = args;
    out[e] = std::move(*changed);
    return out;
  }
  return std::nullopt;
}

std::optional<json::Value> mutate_value_by_type(const json::Value& value, const RustType& type,
                                                std::uint64_t& state, Mutation mutation) {
  // Null is left alone even under an `Option`, since it holds nothing to change. Elsewhere the
  // value must also match the declared kind: a number given for a String parameter yields no
  // result.
  if (value.is_null()) return std::nullopt;
  const RustType* t = &type;
  while (t->kind == RustType::Kind::Option && t->inner)
    t = t->inner.get();
  switch (t->kind) {
    case RustType::Kind::String:
      return mutate_text(value, state, mutation);
    case RustType::Kind::F64:
      return mutate_float(value, state, mutation);
    case RustType::Kind::I64:
      return mutate_whole(value, state, mutation);
    case RustType::Kind::Bool:
      if (!value.is_bool()) return std::nullopt;
      return json::Value(!value.as_bool());
    case RustType::Kind::Vec: {
      if (!value.is_array() || !t->inner) return std::nullopt;
      // The array is changed only when its innermost elements are texts, numbers or booleans. A
      // `Vec` of Json is left whole, although a single Json value can change.
      switch (innermost(*t).kind) {
        case RustType::Kind::String:
        case RustType::Kind::F64:
        case RustType::Kind::I64:
        case RustType::Kind::Bool:
          // Only one layer is taken off, so for nested arrays the outer list is reordered or an
          // inner one is changed through the same path.
          return mutate_array(value.as_array(), *t->inner, state, mutation);
        default:
          return std::nullopt;
      }
    }
    case RustType::Kind::Json:
      return mutate_scalar_by_shape(value, state, mutation);
    case RustType::Kind::Bytes:
    case RustType::Kind::Path:
    case RustType::Kind::Unit:
    case RustType::Kind::Option:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace zelvane::harness
