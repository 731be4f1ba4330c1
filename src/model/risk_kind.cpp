/*
 * Holds the fixed facts about each kind of porting risk and turns risk, severity and runtime
 * values into text. The four risk lookups go through one helper, which uses the enum value as an
 * index into a constant table, so the table's row order is part of the contract with RiskKind.
 * Severity and runtime names come from switches instead and do not depend on the numbers behind
 * their enumerators. Nothing here changes at run time, and the returned views point at string
 * literals, so callers may keep them for the life of the program.
 */
#include "model/risk_kind.h"

#include <array>

namespace zelvane::model {
namespace {

// One row of the table. A row does not store its RiskKind; its position is its key, so inserting,
// removing or moving one shifts the texts and severity of the kinds behind it. The array has
// kRiskKindCount elements: a surplus row fails to compile, but a missing one does not, and leaves
// the last element with empty texts and a zero severity value. Rows are filled by position too,
// and because name and title have the same type, swapping those two still compiles.
struct RiskFacts {
  // The identifier form, in lower case with hyphens between words, such as "regex-syntax". No code
  // here checks that names are unique, so a new row has to be compared with the others by hand.
  std::string_view name;
  // The heading form for people. It is free text that may hold backticks, commas and parentheses,
  // as in the "regex-syntax" and "swift-traps" rows, so it does not suit use as a key.
  std::string_view title;
  // Belongs to the kind, not to a finding: the lookup sees no count or sample, so one hit and a
  // hundred hits of "json" both give Low.
  RiskSeverity severity;
  // Prose with code in backticks, written as raw literals so that backslashes stay as typed: `\w`
  // in the "regex-syntax" row is a backslash and a letter, not an escape. A line break typed
  // inside such a literal would become part of the text. The zv delimiter lets the prose contain a
  // closing parenthesis followed by a quote without ending the literal. Some rows hold non-ASCII
  // characters, so the size of the view counts code units, not visible characters.
  std::string_view advice;
};

// clang-format off
constexpr std::array<RiskFacts, kRiskKindCount> kFacts = {{
    {"string-offsets", R"zv(String offsets and slicing)zv", RiskSeverity::High,
     R"zv(Rust slices strings at UTF-8 byte offsets that fall on character boundaries. Convert offsets from the source's indexing units as needed and test with non-ASCII text.)zv"},
    {"regex-syntax", R"zv(Regex features the `regex` crate lacks)zv", RiskSeverity::High,
     R"zv(Lookaround, backreferences and the `y` flag are not in the `regex` crate. Use `fancy-regex` for those patterns, or rewrite them, and test them on non-ASCII text: `\w`, `\b` and case-insensitive matching differ between engines even where a pattern compiles. JS `/i` without `u` never matches a non-ASCII letter to an ASCII one, Rust `(?i)` does (`ſ` matches `s`, the Kelvin sign `K` matches `k`): write `(?i-u)` or compare with `eq_ignore_ascii_case`.)zv"},
    {"dynamic-regex", R"zv(Regexes built at runtime)zv", RiskSeverity::High,
     R"zv(Patterns come from data or config, in the original language's regex syntax. Rust regex syntax differs, so user-visible behavior can change. Pin it with tests on real patterns.)zv"},
    {"dynamic-code", R"zv(Dynamic code (eval, code built at runtime, computed import))zv", RiskSeverity::High,
     R"zv(eval, code built and run at runtime, and computed imports have no Rust equivalent. Keep this part in the original language or replace it with an explicit registry.)zv"},
    {"dynamic-typing", R"zv(Dynamic typing)zv", RiskSeverity::Medium,
     R"zv(Values whose shape is checked at runtime need an explicit Rust enum or `serde_json::Value`.)zv"},
    {"ordered-collections", R"zv(Insertion-ordered maps and object keys)zv", RiskSeverity::Medium,
     R"zv(JS Map, Set and object keys keep insertion order. `HashMap` does not: use `indexmap` wherever order reaches output. With serde_json's `preserve_order`, `Map::remove` swaps the last key into the hole: use `shift_remove` for JS `delete`. Sort with `js::sort` when a comparator can return NaN: the order then depends on V8's algorithm.)zv"},
    {"exceptions", R"zv(Exceptions)zv", RiskSeverity::Low,
     R"zv(Represent source exceptions with `Result`. Preserve the original exception type and message when errors cross the bridge.)zv"},
    {"async", R"zv(Async and promises)zv", RiskSeverity::Medium,
     R"zv(Promises become futures. Bridge with napi-rs `async fn` or `wasm-bindgen-futures`, or keep the async shell in JS and port the sync core.)zv"},
    {"generators", R"zv(Generators)zv", RiskSeverity::Medium,
     R"zv(Lazy generators become iterators, or return a collected Vec across the bridge.)zv"},
    {"class-inheritance", R"zv(Class inheritance)zv", RiskSeverity::Medium,
     R"zv(Class hierarchies become traits plus composition; `instanceof` checks become enums.)zv"},
    {"reflection", R"zv(Reflection and prototypes)zv", RiskSeverity::Medium,
     R"zv(Proxy, Reflect, Symbol and prototype tricks need a redesign, not a translation.)zv"},
    {"callbacks", R"zv(Callback-shaped APIs)zv", RiskSeverity::Medium,
     R"zv(Function-typed parameters and methods cross the bridge on every call. Keep boundaries coarse: pass data in, get data out.)zv"},
    {"number-semantics", R"zv(Number semantics)zv", RiskSeverity::Low,
     R"zv(JS numbers are f64; bitwise ops truncate to i32; parseInt is lenient. Pick Rust integer types deliberately. Printing differs: `${n}` gives `1e+21`, `1e-7` and `0` for -0 where Rust's `{}` does not, so use `js::number_to_string`. `Math.round` rounds halves up (-2.5 gives -2), Rust's `round` away from zero: use `js::math_round`. `toFixed` rounds exact halves up ((2.5).toFixed(0) is "3"), Rust's `{:.0}` to even.)zv"},
    {"json", R"zv(JSON round-trips)zv", RiskSeverity::Low,
     R"zv(JSON.stringify key order and number formatting must match `serde_json` output if the result is user-visible.)zv"},
    {"integer-semantics", R"zv(Integer width and overflow)zv", RiskSeverity::Medium,
     R"zv(Python ints never overflow; C, Go and Java ints wrap or are undefined on overflow. Pick i64, i128 or a bignum crate deliberately, and use wrapping_* where the source wraps.)zv"},
    {"division-semantics", R"zv(Division and modulo)zv", RiskSeverity::Medium,
     R"zv(Python `//` and `%` floor toward negative infinity (the remainder takes the sign of the divisor); Rust `/` and `%` truncate. `div_euclid` and `rem_euclid` equal the floor forms only for a positive divisor (`7.div_euclid(-2)` is -3, Python's `7 // -2` is -4): write `q = a / b; if a % b != 0 && (a < 0) != (b < 0) { q - 1 }` and `r = a % b; if r != 0 && (r < 0) != (b < 0) { r + b }`, and record negative divisors. C division by zero is undefined.)zv"},
    {"unordered-iteration", R"zv(Hash iteration order)zv", RiskSeverity::High,
     R"zv(Set and map iteration order comes from the source language's hash function. A port cannot reproduce it: sort before output, or make the order part of the contract.)zv"},
    {"pointers", R"zv(Pointers and manual memory)zv", RiskSeverity::High,
     R"zv(Pointer arithmetic and manual memory become slices, indices and owned types. Code that exposes pointers across the boundary needs `unsafe`, isolated and explained.)zv"},
    {"concurrency", R"zv(Concurrency)zv", RiskSeverity::Medium,
     R"zv(Threads, goroutines and locks need a design in Rust (channels, Send/Sync), not a line-by-line translation; keep concurrency in the caller where possible.)zv"},
    {"null-references", R"zv(Null references)zv", RiskSeverity::Medium,
     R"zv(Any reference may be null in the source: decide per parameter whether it is `Option` and what null means, instead of mapping every value to `Option`.)zv"},
    {"monkeypatching", R"zv(Runtime changes to code)zv", RiskSeverity::High,
     R"zv(Code that rewrites classes or modules at runtime has no Rust equivalent: keep it in the source language and port the stable parts.)zv"},
    {"already-compiled", R"zv(Already compiled (numba, Cython, JAX))zv", RiskSeverity::Medium,
     R"zv(numba, Cython and JAX already compile this code to machine code (numba through LLVM, like Rust): a Rust port is unlikely to run much faster. Port it for a pure Rust app, not for speed, and profile first. Its floats may not match Rust's bit for bit (fastmath, operation order): record with `--float-tolerance`.)zv"},
    {"array-parameters", R"zv(numpy array parameters)zv", RiskSeverity::High,
     R"zv(`record` passes JSON values, never numpy arrays, so a function that takes `np.ndarray` gets no valid cases on the unit path. Record the app instead (`app record`, `app replay`), or port the function together with a caller that takes and returns plain lists.)zv"},
    {"platform-specific", R"zv(Platform-specific C (asm, volatile, bitfields, packing))zv", RiskSeverity::High,
     R"zv(This C depends on its target: register access, memory layout, the compiler's type sizes or its assembly. A recording on this machine says nothing about the target, and battle-tested driver or firmware code gains little from a rewrite: keep it in C and port the portable logic around it.)zv"},
    {"clock-and-random", R"zv(Clock and random numbers)zv", RiskSeverity::Low,
     R"zv(Results that depend on the time or on random numbers differ on every run, so a plain recording cannot pin them down. Record with `record --pin-clock` (TS/JS with the napi bridge, Python): `Date.now()`, `new Date()` and `Math.random` (`time.time`, `datetime.now` and `random`) then return fixed values during record, diff and gate, and the port reads the same ones from `src/port/pinned.rs` (`now_ms()`, `random()`, a documented mulberry32). Or pass the time and the seed in as parameters.)zv"},
    {"pipeline-output", R"zv(Implicit output and the pipeline)zv", RiskSeverity::Medium,
     R"zv(Every value a PowerShell function does not assign or discard is output, not only what `return` names, and arrays unroll on the way out: no output reads as `$null`, one item as that item, `,@(x)` keeps the array. `$r = f ...` is what callers see, so the bridge records and compares that value; the port returns it whole (a `Vec` for several items). `Write-Host` text and non-terminating `Write-Error` records go to other streams: recorded as `output`, which a port cannot produce, so such cases fail until the function stops writing them.)zv"},
    {"case-insensitive", R"zv(Case-insensitive comparison)zv", RiskSeverity::Medium,
     R"zv(`-eq`, `-ne`, `-like`, `-match`, `-replace`, `-split`, `-contains`, `-in`, `switch` and `@{}` keys ignore case unless written `-ceq`, `-cmatch`, `switch -CaseSensitive`. Rust's `==`, `contains` and `HashMap` do not: compare with `eq_ignore_ascii_case` or `to_lowercase()` on both sides, write regexes with `(?i)`, and key maps by a folded string. Test with non-ASCII letters: .NET folds with invariant culture rules.)zv"},
    {"loose-conversion", R"zv(Implicit type conversion)zv", RiskSeverity::Medium,
     R"zv(PowerShell converts the right operand to the left one's type (`'10' -eq 10` is true, `10 -eq '10.0'` is true, `'a' + 1` is `a1`), `/` on two integers gives a double (`5 / 2` is 2.5), an `[int]` that overflows becomes a `[double]`, and `[int]` casts round halves to even (`[int]2.5` is 2). `$null -eq $x` and `$x -eq $null` differ when `$x` is an array (the second filters it). Write each conversion out in Rust and record cases at the edges.)zv"},
    {"intl", R"zv(Intl and locale-aware strings)zv", RiskSeverity::High,
     R"zv(`Intl.Segmenter`, `Intl.Collator`, `normalize` and the `toLocale*` methods run on the engine's ICU data. ICU4X (`icu_segmenter`, `icu_collator`, `icu_normalizer`) covers them, but engines still differ at the edges: V8 splits a katakana compound such as "ドラゴンクエスト" with its CJK dictionary where ICU4X keeps it whole. Record CJK, Thai and accented inputs, and list a difference you accept in `known-diffs.jsonl`.)zv"},
    {"date-parsing", R"zv(Date parsing)zv", RiskSeverity::High,
     R"zv(`Date.parse` and `new Date(string)` accept implementation-defined formats: V8 takes `Wed, 25 Nov 2026 10:00:00 GMT`, `May 1, 21` and `Wed Sep 1 2021 08:43:51 (Coordinated Universal Time)`, rolls `2026-02-30` over to 2 March, and reads a date-time without a zone in local time. No crate parses the same set. Port the formats the data really holds, and test them with a generator of date strings, not only the recorded cases: dates inside other encodings rarely come out of `record` or `fuzz`.)zv"},
    {"web-apis", R"zv(URL and encoding APIs)zv", RiskSeverity::Medium,
     R"zv(`new URL` and `URLSearchParams` follow the WHATWG URL standard: the `url` crate does too (`host` with a default port dropped, IDNA to Punycode, `query_pairs` for `searchParams`). `atob` validates its input before decoding, `TextDecoder` replaces bad UTF-8 and drops a leading BOM, `btoa` takes Latin-1: port each exactly, and record malformed inputs.)zv"},
    {"swift-traps", R"zv(Runtime traps (overflow, `!`, index out of range))zv", RiskSeverity::Medium,
     R"zv(Swift stops the program where Rust's release build would go on: `Int` arithmetic that overflows, `!` on `nil`, an array index out of range, `Int(x)` of a `Double` out of range, division by zero. `record` keeps such a case as a trap. A Swift crate builds with `overflow-checks = true` in release, so `+`, `-` and `*` panic on overflow as Swift traps; the wrapper turns a Rust panic into `fatalError`, and `diff` compares a trap with a trap. `&+`, `&-` and `&*` wrap: write `wrapping_add`. Swift's `<<` past the width gives 0, where Rust's panics: write `checked_shl(n).unwrap_or(0)`.)zv"},
    {"grapheme-strings", R"zv(Strings counted in grapheme clusters)zv", RiskSeverity::Medium,
     R"zv(A Swift `String`'s `count`, indices, `prefix`, `reversed` and `first` work on grapheme clusters ("👍🏽" is 1, "e\u{301}" is 1), and `==` compares canonical equivalence ("é" equals "e\u{301}"). Rust's `chars()` counts scalars and `==` compares bytes: use `unicode-segmentation`'s `graphemes(true)` to count and slice, and compare NFC forms (`unicode-normalization`). Record emoji, flags and combining marks.)zv"},
    {"double-formatting", R"zv(Double to text)zv", RiskSeverity::Low,
     R"zv(`\(x)`, `String(x)` and `description` of a `Double` print the shortest digits that read back the same, with `.0` on whole numbers (`1.0`), exponents from 1e16 and below 1e-4 (`1e+16`, `1e-05`), and `inf`, `-inf`, `nan`. Rust's `{}` prints `1`, `10000000000000000` and `0.00001`. Write Swift's rules out in the port and record whole numbers, tiny and huge values.)zv"},
    {"shared-state", R"zv(State outside the arguments (globals, environment))zv", RiskSeverity::Medium,
     R"zv(A function that reads or changes a module, package or global variable, or reads the environment, does not depend on its arguments alone: a port owns a second copy of the variable (other code of the source module no longer sees its changes) and a recording holds this machine's value. `bridge` keeps such an export in the source language; port it together with the state, or pass the state in as a parameter.)zv"},
    {"app-state", R"zv(Global and app state)zv", RiskSeverity::Medium,
     R"zv(The result depends on state the running app owns: a singleton reached through a static accessor (`LocaleManager.instance()`, `getInstance()`) or a static field that changes. A port has no such state to read, so `bridge` keeps a function that reads it, directly or through the unit's other functions, in the original. Port the pure part with that state as parameters (the locale, the visitor id) and leave the read in the caller.)zv"},
}};
// clang-format on

const RiskFacts& facts(RiskKind kind) {
  // The enum value is the row number, counted from 0: value 0 reaches "string-offsets" and value 3
  // reaches "dynamic-code". The index is not checked, so the kind must be a real enumerator below
  // kRiskKindCount; a number cast to RiskKind has to be range-checked by the caller first. The
  // result refers into the constant table, so no row is copied and the reference does not expire.
  return kFacts[static_cast<std::size_t>(kind)];
}

}  // namespace

// Goes from kind to name; value 2, for example, gives "dynamic-regex". Changing a name in the
// table changes the text for each caller that writes or compares it.
std::string_view risk_kind_name(RiskKind kind) {
  return facts(kind).name;
}

// Reads the same row as risk_kind_name, so the heading and the identifier of a kind stay paired
// even if the table is reordered by mistake; both would then be wrong together.
std::string_view risk_title(RiskKind kind) {
  return facts(kind).title;
}

// Returns the enum, not a text, so callers can compare it. For words, pass the result on to
// severity_name or severity_label: the "json" row gives Low, which becomes "low" or "Low".
RiskSeverity risk_severity(RiskKind kind) {
  return facts(kind).severity;
}

// The advice is the same for each unit with this risk, because it depends on the kind alone. It
// may be several sentences long and is returned whole, without wrapping or shortening.
std::string_view risk_advice(RiskKind kind) {
  return facts(kind).advice;
}

// The lower-case form of a severity; severity_label gives the capitalised one. The two switches
// are separate, so a new severity needs a case in both.
std::string_view severity_name(RiskSeverity severity) {
  // There is no default case on purpose of the type check: compilers that warn about unhandled
  // enumerators can then point here when RiskSeverity grows.
  switch (severity) {
    case RiskSeverity::Low:
      return "low";
    case RiskSeverity::Medium:
      return "medium";
    case RiskSeverity::High:
      return "high";
  }
  // Reached when the value matches no case, such as a number cast to the enum. Without this
  // return, control would run off the end of a function that must return a value, which is
  // undefined behaviour.
  return "low";
}

// Differs from severity_name in the first letter alone: High is "High" here and "high" there. Text
// comparison is case-sensitive, so the two forms cannot stand in for each other.
std::string_view severity_label(RiskSeverity severity) {
  switch (severity) {
    case RiskSeverity::Low:
      return "Low";
    case RiskSeverity::Medium:
      return "Medium";
    case RiskSeverity::High:
      return "High";
  }
  // Uses the same fallback level as severity_name, so an unmatched value reads as low in both
  // forms.
  return "Low";
}

// Gives the lower-case text of one Runtime value. A unit's platforms are a list of these, so a
// caller converts them one by one. The "portable" that a package's runtime text may hold is not
// among the results.
std::string_view runtime_name(Runtime runtime) {
  // Each text is tied to its enumerator by name, so reordering Runtime would not change the
  // output, unlike reordering RiskKind.
  switch (runtime) {
    case Runtime::Node:
      return "node";
    case Runtime::Browser:
      return "browser";
    case Runtime::Editor:
      return "editor";
    case Runtime::Ui:
      return "ui";
  }
  // A value without a case reads as "node", the same text as Runtime::Node. An enumerator added
  // without its own case would therefore be reported as Node instead of failing visibly.
  return "node";
}

}  // namespace zelvane::model
