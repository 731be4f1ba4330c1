// Inputs built around what a function is written with: the numbers beside each constant of its
// body and of the helpers it calls, its strings, characters and regex pieces spliced into
// generated strings (and in the other case), a pool of characters that parsers and escapers treat
// apart, and argument lists that tie the parameters together (all strings empty, all arguments
// equal, the lowest integer divided by -1). Values drawn by type alone seldom reach a bound the
// code tests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "front_end/common/compared_literals.h"
#include "harness/inputs/edge_values.h"
#include "json/value.h"
#include "model/exported_fn.h"

namespace zelvane::harness {

/// The most argument lists `probe_lists` makes for one function.
inline constexpr std::size_t kMostProbeLists = 192;

/// The strings the probes draw on besides a function's own: characters that escapes, URL and
/// path codecs treat apart, digit runs, non-ASCII digits, halfwidth katakana, a tab after a wide
/// character, line ends after `_`, and a long text. In their fixed order.
std::span<const std::string_view> probe_pool_strings();

/// The argument lists built around `body` for `params`, each a copy of `base` (the function's
/// first generated list) with one or more values changed, in a fixed order: the combinations
/// first, then the values beside the numbers, the spliced texts, the pool strings and a sweep of
/// integers across the range, taken in turn, at most `kMostProbeLists`. None when `base` is
/// shorter than the required parameters. Repeats are left to the caller.
std::vector<json::Array> probe_lists(std::span<const model::Param> params, const json::Array& base,
                                     const front_end::BodyLiterals& body);

/// The argument lists, each a copy of `base` with one text parameter of `params` changed, in
/// which the text is the digits of an integer of `body` or of one beside it (and a constant not
/// below zero with a plus sign), or two of the body's one-character texts, one after the other,
/// before the text of `base` (and with the first again after it), or, where the body maps case,
/// a letter whose simple mapping is ASCII (`ı`, `ſ`, the Kelvin sign) before one of those
/// characters: what a parser or a prefix test reads a character at a time. The three
/// kinds taken in turn, at most `kMostProbeLists`. None when `base` is shorter than the
/// required parameters. Repeats are left to the caller.
std::vector<json::Array> digit_and_pair_lists(std::span<const model::Param> params,
                                              const json::Array& base,
                                              const front_end::BodyLiterals& body);

/// The integer `tame_base` gives each integer parameter: in range for a radix, a width, a count.
inline constexpr std::int64_t kTameInt = 10;

/// `base` with each integer parameter of `params` at `kTameInt`, for probes of the other
/// parameters: a first list whose integer is at the edge of its type (a radix of -2^31) makes
/// the original throw on every text put beside it. None when that changes nothing or `base` is
/// shorter than the required parameters.
std::optional<json::Array> tame_base(std::span<const model::Param> params, const json::Array& base,
                                     const front_end::BodyLiterals& body);

/// The most argument lists `shared_prefix_lists` makes for one function.
inline constexpr std::size_t kMostSharedPrefixLists = 48;

/// The argument lists in which every string parameter of `params` (two or more) starts with the
/// same text of `body`, each after its text in `base`, and beside each such list those with one
/// of the parameters holding the text alone or repeated past the body's length limit: a
/// comparison of two strings that tests what they start with (a leading `.`, a shared prefix)
/// answers otherwise only when both do. For each text in turn, at most
/// `kMostSharedPrefixLists`. None for fewer than two string parameters or when `base` is shorter
/// than the required parameters. Repeats are left to the caller.
std::vector<json::Array> shared_prefix_lists(std::span<const model::Param> params,
                                             const json::Array& base,
                                             const front_end::BodyLiterals& body);

/// The most argument lists `between_lists` makes for one function.
inline constexpr std::size_t kMostBetweenLists = 64;

/// The argument lists in which a string parameter of `params` holds a short text of `body` (one
/// or two characters) between two characters of another of its texts: the first of them twice,
/// and the first with the one after it. A body that steps over such a character and compares what
/// stands on either side of it (a separator that does not split two letters of one code) answers
/// otherwise only there. For each short text in turn, at most `kMostBetweenLists`. None when
/// `base` is shorter than the required parameters. Repeats are left to the caller.
std::vector<json::Array> between_lists(std::span<const model::Param> params,
                                       const json::Array& base,
                                       const front_end::BodyLiterals& body);

/// `count` of `between_lists`, drawn with `state`: the same lists, each around one of `bases`.
std::vector<json::Array> between_draws(std::span<const model::Param> params,
                                       std::span<const json::Array> bases,
                                       const front_end::BodyLiterals& body, DrawState& state,
                                       std::uint64_t count);

/// `count` argument lists drawn with `state` around `body`: each a copy of one of `bases` with
/// one value replaced by a draw of its kind (an integer beside a constant or anywhere in its
/// type's range, a float likewise, a string pieced together from the function's texts, the pool
/// and digit runs, sometimes repeated past a limit the body holds) or, now and then, one of the
/// combinations. None when `bases` is empty. Repeats are left to the caller.
std::vector<json::Array> probe_draws(std::span<const model::Param> params,
                                     std::span<const json::Array> bases,
                                     const front_end::BodyLiterals& body, DrawState& state,
                                     std::uint64_t count);

/// The values the package's own tests passed each parameter of a function, by its place in the
/// argument list (`record --from-tests` keeps the calls it captured).
using TestedValues = std::vector<std::vector<json::Value>>;

/// `count` argument lists drawn with `state` in which each untyped parameter (one the port takes
/// as any JSON value) that the tests passed values gets a value of the kind and form of one of
/// them: a string changed, cut, doubled or pieced with the function's texts; an integer or a float
/// beside it or of its magnitude; a list of such items, shorter or longer; an object with the
/// same members, each drawn alike, one now and then left out. Each a copy of one of `bases`.
/// None when `bases` is empty or no untyped parameter was tested. Repeats are left to the caller.
std::vector<json::Array> tested_kind_draws(std::span<const model::Param> params,
                                           std::span<const json::Array> bases,
                                           const TestedValues& tested,
                                           const front_end::BodyLiterals& body, DrawState& state,
                                           std::uint64_t count);

/// `count` argument lists drawn with `state`, each a copy of one of `bases` with one text
/// parameter of `params` holding two of the body's one-character texts (as
/// `digit_and_pair_lists` takes them) before a text drawn as `probe_draws` draws one, and now and
/// then the first of them again after it. None when `bases` is empty or the body has no such
/// texts. Repeats are left to the caller.
std::vector<json::Array> paired_draws(std::span<const model::Param> params,
                                      std::span<const json::Array> bases,
                                      const front_end::BodyLiterals& body, DrawState& state,
                                      std::uint64_t count);

}  // namespace zelvane::harness
