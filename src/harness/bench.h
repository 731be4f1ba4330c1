// Timing a unit's recorded cases on the original and on the port through the language's bench
// driver, turning what the driver wrote into rows, and marking the rows whose function still
// fails some of its recorded cases.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/common/result_records.h"
#include "harness/inputs/function_counts.h"
#include "json/value.h"
#include "model/manifest.h"
#include "process/command.h"

namespace zelvane::harness {

/// The count of recorded cases a bench has timed, "bench: <done>/<total> cases" on standard
/// error while live progress is on (a terminal), cleared when the count goes away. A bench driver
/// told the file ZELVANE_PROGRESS appends a line "<done>/<total>" to it each time it is done with
/// a name, counting every recorded case once. A bench that times its two sides in separate driver
/// runs counts each run as half of every case. While live progress is off nothing is shown and
/// the drivers are not told the file.
class BenchCount {
 public:
  /// `runs`: the driver runs that each go over every case (1 when one run times both sides).
  explicit BenchCount(std::size_t runs = 1);
  BenchCount(const BenchCount&) = delete;
  BenchCount& operator=(const BenchCount&) = delete;
  ~BenchCount();

  /// Calls `run_driver` with `command` told the progress file, and shows the count that the run
  /// writes while `run_driver` runs it to its end. Throws what `run_driver` throws and the error
  /// of making the progress file.
  void run(process::Command command,
           const std::function<void(const process::Command&)>& run_driver);

  /// The cases shown as done when `finished_runs` of `runs` runs went over all `total` cases
  /// and the next one is `done` cases in.
  static std::size_t shown_done(std::size_t runs, std::size_t finished_runs, std::size_t done,
                                std::size_t total);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// The last whole "<done>/<total>" line a bench driver wrote to `text`, if any.
std::optional<std::pair<std::size_t, std::size_t>> last_bench_progress(std::string_view text);

/// What one bench run needs of its caller.
struct BenchRun {
  std::filesystem::path crate_dir;  // absolute
  std::vector<std::string> node_args;
  std::uint64_t min_ms = 200;
  std::optional<std::filesystem::path> resolve_from;  // canonical, TypeScript/JavaScript only
};

/// How long one case may stay the one a bench driver times before it is taken to loop: twice
/// the recording's limit of one call and eight times `min_ms`; no limit when the call's limit is
/// over a day or `min_ms` over an hour.
std::chrono::nanoseconds bench_case_limit(std::uint64_t min_ms);

/// One bench driver's run that leaves out the cases it cannot time. The driver names each case
/// in the file ZELVANE_BENCH_CASES ("<position>\t<name>", the position among the non-blank lines
/// of `cases`) before its first call, and "-\t<name>" before the timed passes of a name, and
/// calls none of the cases at the positions in ZELVANE_BENCH_SKIP (comma-separated).
struct BenchDriverRun {
  process::Command command;
  std::string program;  // what a case's call ends or grows, in a warning: "node", "python"
  std::string failure;  // what failed, in an error: "node", "Go driver (bench)"
  std::filesystem::path announced;  // the file the driver names its cases in
  std::filesystem::path cases;
  std::chrono::nanoseconds case_limit;  // `bench_case_limit`
  /// For a driver that holds its cases (a compiled program): the command of a driver made again
  /// without the cases at the positions given, called before each run in place of `command`.
  std::function<process::Command(std::span<const std::size_t> left_out)> rebuild;
};

/// Runs the driver through `count` until it ends well, with the cases at the positions in
/// `left_out` skipped. A case that stays the one being timed past `case_limit`, whose call ends
/// the driver or takes it `kDriverMemoryLimit` past what it held before its first case is
/// stopped with the driver's tree, added to `left_out` with a warning on standard error naming
/// the call, and the driver runs again. Throws "{failure} failed ({status}):\n{tail}" for a
/// driver that ends badly outside any case or in a case already left out.
void run_bench_leaving_out(const BenchDriverRun& run, BenchCount& count,
                           std::vector<std::size_t>& left_out);

/// One side's timings from a bench that times the two sides in separate driver runs: the
/// original's (`rust` false) or the port's, leaving out the cases at the positions in
/// `left_out` and adding the ones it cannot time (`run_bench_leaving_out`).
using BenchSide = std::function<json::Value(bool rust, std::vector<std::size_t>& left_out)>;

/// The original's and the port's timings, each case left out on either side left out on both:
/// the original is timed again when the port's side leaves out a case it timed.
std::pair<json::Value, json::Value> bench_sides_leaving_out(const BenchSide& side);

/// The rows of a JSON array of row objects: `fn`, `cases`, `original_ns`, `rust_ns`, `speedup`
/// required (null read as not a number), `failing` false when absent, other keys ignored.
/// Throws "missing field `{}`" and the JSON reader's type errors.
std::vector<BenchRow> bench_rows_from_json(const json::Value& value);

/// The rows of the row file at `path`. Throws "reading {}" over the file system's error, and
/// the errors of parsing the JSON and the rows (a repeated key: "duplicate field `{}`").
std::vector<BenchRow> read_bench_rows(const std::filesystem::path& path);

/// One row per exported function, in manifest order, that both per-side objects time with a
/// numeric `ns`; `cases` from the original side when it is a non-negative integer, else 0.
std::vector<BenchRow> bench_rows_from_sides(const model::Manifest& manifest,
                                            const json::Value& original, const json::Value& rust);

/// Marks each row failing whose function (the row's name less a leading "class ") is in
/// `missing` or passed fewer of its recorded cases than were recorded.
void mark_failing_rows(std::vector<BenchRow>& rows,
                       const std::map<std::string, FunctionCount>& counts,
                       std::span<const std::string> missing);

}  // namespace zelvane::harness
