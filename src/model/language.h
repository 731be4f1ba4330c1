// The languages a repository can be analysed as, and one table of the facts each carries: its
// names, its source file extensions, its toolchain program, its bridge and the texts about it
// that the stages show. A stage that only needs such a fact reads it here rather than switching
// on the language; a new language adds its row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

#include "model/bridge_kind.h"
#include "model/language_list.h"

namespace zelvane {

/// One byte naming a repository's language, numbered in the order of `ZELVANE_LANGUAGES` from 0;
/// the order matters (dispatch and census ties).
enum class Language : std::uint8_t {
#define ZELVANE_LANGUAGE_VALUE(value, folder) value,
  ZELVANE_LANGUAGES(ZELVANE_LANGUAGE_VALUE)
#undef ZELVANE_LANGUAGE_VALUE
};

/// Every language, in value order.
inline constexpr Language kLanguages[] = {
#define ZELVANE_LANGUAGE_VALUE(value, folder) Language::value,
    ZELVANE_LANGUAGES(ZELVANE_LANGUAGE_VALUE)
#undef ZELVANE_LANGUAGE_VALUE
};

/// Which of a language's units `record --pin-clock` can pin.
enum class ClockPinning : std::uint8_t { None, NapiUnits, EveryUnit };

/// How the body of a function ends, as the error-path scan reads it.
enum class BodyExtent : std::uint8_t { Indented, EndKeyword, Braces };

/// What marks a line of a function body as one that fails, as the error-path scan reads it.
enum class ErrorMarks : std::uint8_t { None, Raise, Throw, ErrorReturns };

/// What must come right before a string's opening quote for an interpolation to open in it.
enum class StringPrefix : std::uint8_t { None, FormatLetter, Dollar };

/// Which comments the scan of an interpolated expression steps over.
enum class InterpolationComments : std::uint8_t { None, Flat, Nesting };

/// Where an interpolated expression opens inside a string literal.
struct InterpolationOpener {
  std::string_view opener;  // the text that opens it: "${", "{", "#{", "$(", ...
  std::size_t skip;         // bytes of it passed before the expression is read
  std::string_view quotes;  // the quotes of the strings it opens in
  bool other_quotes;        // it opens in strings of every quote but `quotes` instead
  StringPrefix prefix;      // what must come before the string's opening quote
  bool parentheses;         // the expression ends at the matching ')' rather than '}'
  InterpolationComments comments;
};

/// Which parameters of an exported function its body may change in place, as the export notes
/// judge them: by the native type when `by_native_type` holds, by the TS type otherwise.
struct ParamMutability {
  bool by_native_type;
  std::span<const std::string_view> native_prefixes;     // native types that start so may change
  bool native_arrays;                                    // a native type ending in "[]" may change
  std::span<const std::string_view> native_collections;  // and so may these, by the name before '<'
  std::span<const std::string_view> fixed_ts_types;      // the TS types that cannot change
};

/// A native number or character type whose bounds generated inputs reach (`record`'s edge
/// variants): a number parameter gets its lowest and highest values, an array of them those with
/// -1 and 0 and, for a signed type, its top two bytes in both orders ([-2, -1], [-1, -2]); a
/// character gets those at the edges of ASCII and Latin-1 (U+007F, U+0080, U+00FF, U+0100) and its
/// highest, each as a one-character text.
struct NativeRange {
  std::string_view type;  // the native type, as a parameter declares it: "byte", "byte[]"
  bool array;             // `type` is an array of the numbers
  bool character;         // the values are characters (given as one-character texts)
  std::int64_t lowest;
  std::int64_t highest;
};

/// What a file of the language exports, as the obligations scan reads it.
enum class ExportSurface : std::uint8_t { ModuleExports, PublicNames, ListedFunctions };

/// What the stages know of one language without running anything.
struct LanguageFacts {
  Language language;              // the row's own language (the table is indexed by it)
  std::string_view name;          // in JSON and on the command line: "ts", "python", ...
  std::string_view display_name;  // shown to people: "TypeScript/JavaScript", "C#", ...
  std::string_view short_name;    // in a unit README's loop comments: "TS", "C#", ...
  std::span<const std::string_view> extensions;  // source file extensions, without the dot
  std::string_view program;        // the toolchain program; empty: the Python interpreter
  std::string_view ecosystem;      // where its packages come from: "npm", "PyPI", ...
  model::BridgeKind bridge;        // the bridge of its units (TS/JS: the Node one)
  std::string_view bridge_name;    // the bridge as the `--kind` refusal names it
  std::string_view entry_pattern;  // what marks a command-line entry (matched line by line)
  std::span<const std::string_view> comment_starts;  // what starts a comment line
  bool hash_comments;                                // a `#` starts a comment
  bool slash_comments;                               // a `//` starts a comment
  bool binary_wire;       // its glue reaches the port through the binary wire module
  bool defaults_fill_in;  // a written default fills in an optional parameter
  bool named_arguments;   // an inputs line may pass arguments by name ("kwargs")
  bool null_references;   // a parameter of a reference type takes null whatever its type says
  bool batches;           // `bridge --batch` can batch its units' calls (unless bound by `c-abi`)
  bool fuzzed;            // `fuzz` runs and is tested here for its units (wasm-bindgen ones aside)
  bool captures_tests;    // `record --from-tests` captures the calls of its test suites
  bool crate_key_before_colon;  // the crates table keys a dependency by its name up to the first
                                // ':' (a Maven group)
  ClockPinning clock_pinning;   // the units `record --pin-clock` covers
  BodyExtent body_extent;       // how a function body ends
  ErrorMarks error_marks;       // what marks a failing line of a function body
  std::span<const InterpolationOpener> interpolations;  // how expressions open inside strings
  std::span<const std::string_view> regex_markers;  // texts of a source that show it uses regexes
  bool regex_markers_any_case;        // the markers are looked for in the lower-cased source
  std::string_view surface_detector;  // the detector an obligations report names for its exports
  std::string_view export_caveat;  // what its export scan does not list; empty: it lists them all
  std::span<const std::string_view> skipped_folders;  // folders the obligations walk skips
  ExportSurface export_surface;                       // what a file of it exports
  bool error_messages_always_compared;  // a diff compares error messages without `messages`
  std::string_view batch_error_key;     // the language key of the batch checks' error matchers
  ParamMutability param_mutability;     // which parameters a function may change in place
  std::span<const std::string_view> mutating_calls;  // calls that change their first argument
  std::string_view big_integer_hint;  // how an inputs line writes an integer past a JSON number,
                                      // a format of the token; empty: it cannot
  std::span<const NativeRange> native_ranges;  // native types whose bounds inputs reach
};

/// The facts of every language, indexed by its value.
extern const std::array<LanguageFacts, std::size(kLanguages)> kLanguageFacts;

/// The row of `language` in `kLanguageFacts`.
const LanguageFacts& facts_of(Language language);

/// The name used in JSON and on the command line ("ts", "python", ... "swift").
std::string_view language_name(Language language);

/// The name shown to people ("TypeScript/JavaScript", "Python", "C#", ...).
std::string_view display_name(Language language);

/// The source file extensions, without the dot, in table order.
std::span<const std::string_view> extensions(Language language);

/// The first language whose extensions hold `extension` exactly (case-sensitive); none for any
/// other text, the empty text included.
std::optional<Language> language_of_extension(std::string_view extension);

/// The language named exactly `name` (case-sensitive, no aliases); none otherwise.
std::optional<Language> parse_language_name(std::string_view name);

/// The extension of a file name as the language tables compare it: the text after the last dot,
/// none when there is no dot or the only dot is the first character.
std::optional<std::string_view> file_extension(std::string_view file_name);

/// Whether the extension of `file_name` (as `file_extension` takes it) is one of `language`'s.
bool has_extension_of(Language language, std::string_view file_name);

}  // namespace zelvane
