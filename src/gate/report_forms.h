// The forms in which a gate's report leaves the program: the text `zelvane gate` prints, the JSON
// of `--json`, the event lines of `--json-events` and the file `.zelvane/last-gate.json`.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "gate/report.h"
#include "json/value.h"

namespace zelvane::gate {

/// The JSON objects of the records, keys in report order; an absent `behavior` or `fix` leaves
/// its key out.
json::Value check_to_json(const Check& check);
json::Value gate_report_to_json(const GateReport& report);

/// The text form: the comparison line, the messages note, the notes, one line per row (a failing
/// row with its further detail lines and its fix) and "Gate passed." or "Gate failed.".
std::string print_gate_report(const GateReport& report);

/// What one gate run prints while its rows complete, besides its report. Only the `gate`
/// command turns these on; every other caller of the gate runs without them.
struct GateProgress {
  /// The event lines of `--json-events` on standard output.
  bool json_events = false;
  /// The rows on standard error, when the program shows live progress.
  bool live_rows = false;
};

/// With event lines on, prints one `{"event":"check",...}` line per row from `next_index` on,
/// the repository root removed from each detail, and sets `next_index` to the number of rows.
/// Does nothing when they are off.
void emit_gate_events(const GateProgress& progress, const std::filesystem::path& crate_dir,
                      std::span<const Check> checks, std::size_t& next_index);

/// With live rows on, prints "gate: {pass|FAIL} {name}: {first detail line}" on standard error
/// for every row from `next_index` on, the repository root removed from the detail, and sets
/// `next_index` to the number of rows. Does nothing when they are off.
void show_gate_rows(const GateProgress& progress, const std::filesystem::path& crate_dir,
                    std::span<const Check> checks, std::size_t& next_index);

/// The `result` line: the compact report with `"event": "result"` as its last key.
std::string gate_result_line(const GateReport& report);

/// Writes the report as pretty JSON and a line end to `<crate>/<relative_path>`, replacing the
/// file atomically and creating its folders. A failure prints "warning: {} was not written: {}"
/// on standard error and is otherwise ignored.
void write_gate_record(const std::filesystem::path& crate_dir,
                       const std::filesystem::path& relative_path, const GateReport& report);

/// The repository a crate was bridged from: the `root` of `<path>/zelvane.json` when it reads as
/// a unit manifest, else `path` itself. Never fails.
std::filesystem::path repo_root_of(const std::filesystem::path& path);

}  // namespace zelvane::gate
