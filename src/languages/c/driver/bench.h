// The bench of a C unit: one generated C program that holds every recorded case as constant
// data, linked with the original sources (each exported function renamed `<name>__original`)
// and with the port's library (its `zelvane_<name>` entries), timing both sides in one process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "harness/common/result_records.h"
#include "json/value.h"
#include "model/manifest.h"
#include "process/command.h"

namespace zelvane::harness {

/// The C literal of a plain value `value` for a parameter of C type `type`: "(int)2LL",
/// "(double)zelvane_f(4602678819172646912ULL)"; none when the value has no literal of that
/// type (a fraction for an integer type, a text, ...).
std::optional<std::string> c_literal(const json::Value& value, std::string_view type);

/// `text` as a C string literal: quotes, backslashes, control bytes, bytes from 0x7F up and
/// `?` written as escapes.
std::string c_string_literal(std::string_view text);

/// The call of one recorded case in a generated program: the statements that reset its
/// arguments, the argument expressions and their text joined for the call, the byte length of
/// each `bytes` or `buffer` argument (0 for the others), and the static storage they need.
struct CCaseCall {
  std::string statics;
  std::string resets;
  std::string args;
  std::vector<std::string> exprs;
  std::vector<std::size_t> lengths;
};

/// The arguments of `fn` one per parameter: `args` itself when it has at least one per
/// parameter, else, when it leaves out exactly the length parameters (which generated inputs
/// do: a length follows from the argument it measures), `args` with null in their places; none
/// otherwise.
std::optional<json::Array> c_full_args(const model::ExportedFn& fn, const json::Array& args);

/// The call of `fn` on the recorded arguments `args`, its generated names tagged with `tag`;
/// none when an argument has no C form for its parameter or arguments are missing.
std::optional<CCaseCall> c_case_call(const model::ExportedFn& fn, const json::Array& args,
                                     const std::string& tag);

/// `cc` when it can be started, else `gcc`.
std::string c_compiler();

/// The command compiling the generated program `source` into `binary`: with the unit's own
/// sources (every export renamed `<name>__original`, the include folders, CFLAGS) when
/// `with_original`, and linked with the port's `library` when given.
process::Command c_compile_command(const model::Manifest& manifest,
                                   const std::filesystem::path& binary,
                                   const std::filesystem::path& source, bool with_original,
                                   const std::optional<std::filesystem::path>& library);

/// The text of `bench.c` for the recorded cases `cases` (one JSON object each), each side timed
/// for at least `min_ms` milliseconds. A case the program cannot hold is left out; a case with
/// fewer arguments than its function has parameters is left out with a warning on stderr; the
/// cases at the positions in `left_out` are left out. The untimed first pass of each side names
/// each case in ZELVANE_BENCH_CASES before its call (`run_bench_leaving_out`).
std::string c_driver_source(const model::Manifest& manifest, std::span<const json::Value> cases,
                            std::uint64_t min_ms, std::span<const std::size_t> left_out = {});

/// The rows of the `bench.json` object the program wrote, in manifest order.
std::vector<BenchRow> c_bench_rows(const model::Manifest& manifest, const json::Value& timings);

/// The recorded cases in `cases_path`: each line not blank after trimming, parsed as JSON.
/// Throws the read error ("reading {}") or the first parse error.
std::vector<json::Value> read_recorded_cases(const std::filesystem::path& cases_path);

/// Generates, compiles and runs the bench program of the C unit in `crate_dir` and returns its
/// rows. Throws "no cases.jsonl in {} (run `zelvane record` first)", the missing built library,
/// "cc (bench) failed ({}):\n{}", "bench failed ({}):\n{}" and the errors of reading its output.
std::vector<BenchRow> bench_c_unit(const std::filesystem::path& crate_dir,
                                   const model::Manifest& manifest, std::uint64_t min_ms);

}  // namespace zelvane::harness
