// Semantic traps: variants of the examples whose values exercise text handling, number limits,
// float extremes, the order of JSON object keys and a missing input file.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/app_cases.h"

namespace zelvane::app_record {

/// At most this many trap inputs are kept per recording.
inline constexpr std::size_t kMaxTrapInputs = 300;

inline constexpr std::array<std::string_view, 8> kIntegerTraps = {"-7",
                                                                  "0",
                                                                  "-1",
                                                                  "2147483648",
                                                                  "9007199254740993",
                                                                  "9223372036854775807",
                                                                  "-9223372036854775808",
                                                                  "18446744073709551616"};

inline constexpr std::array<std::string_view, 7> kFloatTraps = {
    "-0.0", "0.1", "0.30000000000000004", "1e21", "1e-7", "5e-324", "1.7976931348623157e308"};

inline constexpr std::array<std::string_view, 10> kTextTraps = {
    "h\u00e9llo w\u00f6rld",                              // precomposed accents
    "\U0001F44D\U0001F3FD thumbs",                        // emoji with a skin tone
    "\u65e5\u672c\u8a9e",                                 // CJK
    "",                                                   // the empty text
    "e\u0301",                                            // a combining accent
    "\u0130stanbul",                                      // capital I with dot above
    "stra\u00dfe",                                        // sharp s
    "\u0131l\u0131k \u0131rmak",                          // dotless i
    "\U0001F468\u200D\U0001F469\u200D\U0001F467 family",  // a zero-width-joiner sequence
    "a\u00a0b"};                                          // a no-break space

inline constexpr std::string_view kMissingFileTrap = "missing-input.txt";

inline constexpr std::array<std::string_view, 4> kStdinTextTraps = {
    "na\u00efve caf\u00e9 \U0001F44D\U0001F3FD\nsecond line\n", "",
    "\u65e5\u672c\u8a9e \u30c6\u30ad\u30b9\u30c8\r\nline two\r\n", "  spaced   out  \n\n"};

inline constexpr std::array<std::string_view, 2> kStdinJsonTraps = {
    R"({"zebra":1,"apple":2,"10":3,"2":4,"é":5,"Apple":6})",
    R"({"n":9007199254740993,"f":1e21,"t":0.1,"neg":-7})"};

/// The trap inputs of a recording and how many new ones the cap left out.
struct TrapInputs {
  std::vector<model::Input> inputs;
  std::size_t dropped = 0;
};

/// The trap inputs derived from `examples`: per example, one argument or the standard input
/// replaced by a trap value of the list its kind calls for (a subcommand or option word gets
/// none). Examples contribute round-robin, each its first traps before anyone's later ones; a
/// trap equal to an example or to an earlier trap is left out and not counted. At most
/// kMaxTrapInputs are kept; `dropped` counts the distinct ones beyond.
TrapInputs trap_inputs(std::span<const model::Input> examples);

/// One copy of `base` per value of `values` that differs from its argument at `index`, with
/// that argument replaced by the value, in list order. `index` must be an argument position.
std::vector<model::Input> trap_variants(const model::Input& base, std::size_t index,
                                        std::span<const std::string_view> values);

}  // namespace zelvane::app_record
