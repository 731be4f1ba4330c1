// The wrong ports the self-test plants in a unit of its built-in original, the tampering with
// the recording that goes with some of them, and putting each in place and taking it away.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/language.h"

namespace zelvane::gate {

/// One language's built-in original during a self-test run, with the crate's files as bridged
/// and recorded.
struct UnitUnderTest {
  std::filesystem::path unit_dir;
  std::filesystem::path crate_dir;  // <unit_dir>/rust/unit
  Language language = Language::Python;
  std::string score_type;    // "i64" or "f64"
  std::string error_prefix;  // "ValueError: " or "RangeError: "
  std::string source_file;   // "selftest_unit.py" or "src/unit.mjs"
  std::string saved_port;
  std::string saved_cases;
  std::string saved_recorded_from;
  std::string saved_manifest;
};

/// One way a port can be wrong, with the checks that must refuse it.
struct PlantedBug {
  std::string_view id;
  std::string_view description;
  /// Gate row names, or "diff" for the comparison; none for the correct port and the
  /// documented gap.
  std::array<std::string_view, 2> refusers;
  bool known_gap = false;

  /// The refusers that are set.
  std::vector<std::string_view> expected() const;
};

/// The planted bugs in table order: the correct port first.
const std::vector<PlantedBug>& planted_bugs();

/// The ids in the order the self-test runs them: every wrong port, then the correct one.
std::vector<std::string_view> planted_bug_run_order();

/// The bug with this id, or nullptr.
const PlantedBug* find_planted_bug(std::string_view id);

/// Why the prints-extra-output bug is not refused.
extern const std::string_view kKnownGapText;

/// The number as a literal of the score type: "90" for i64, "90.0" for f64.
std::string score_literal(std::string_view score_type, int n);

/// The correct body of `grade`, answering `top` for scores of 90 and more.
std::string grade_body(std::string_view score_type, std::string_view top, std::string_view prefix);

/// The port file with every body correct.
std::string good_port_text(const UnitUnderTest& unit);

/// The port that answers `shout` from a table of its recorded results. Throws "no recorded
/// `shout` case to build a table from" when the recording holds none.
std::string hard_coded_table_port(const UnitUnderTest& unit);

/// The whole port file of `bug` (the correct port for the tampering bugs but their grade).
/// `interpreter` is the Python program the shell-out ports start.
std::string planted_port_text(const UnitUnderTest& unit, const PlantedBug& bug,
                              std::string_view interpreter);

/// True for a recorded line of `grade` that answered "excellent result".
bool is_excellent_grade_case(std::string_view line);

/// The lines of `cases` that are not excellent grade cases, in order.
std::vector<std::string_view> kept_case_lines(std::string_view cases);

/// The known-diffs.jsonl line that excuses one excellent grade case.
std::string known_diff_line(std::string_view case_line);

/// Writes `<crate_dir>/src/port.rs` and formats it with cargo fmt (whose outcome is ignored).
void write_port(const std::filesystem::path& crate_dir, std::string_view text);

/// Puts the saved crate files back and removes what a planted bug or a gate left behind.
void restore_unit(const UnitUnderTest& unit);

/// Puts `bug` in place: restores the unit (but for add-known-diffs), writes its port and applies
/// its tampering.
void plant_bug(const UnitUnderTest& unit, const PlantedBug& bug);

}  // namespace zelvane::gate
