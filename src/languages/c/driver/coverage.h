// The line coverage of a C unit's recording: the record program is built with gcc's
// `--coverage`, each case's process saves its counters before it ends, and gcov's JSON output
// becomes the line report the recording reads.
#pragma once

#include <filesystem>
#include <set>
#include <string_view>

#include "json/value.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// Whether gcov answers, so that a record program built with `--coverage` can be read back.
bool c_coverage_measured();

/// Removes the counters ("record-*.gcda") a previous record left in the work folder.
void remove_c_coverage_counters(const std::filesystem::path& work_dir);

/// Adds to `report` the lines of gcov's JSON output `gcov_json` (one document a line) for the
/// files of `watched` (real paths): per file its code lines and the lines that ran.
void add_gcov_lines(json::Object& report, std::string_view gcov_json,
                    const std::set<std::filesystem::path>& watched);

/// Turns the counters the record program left in the work folder into the line report
/// "c-<pid>.json" of "<work>/coverage", for the unit's own files. Nothing is written when there
/// are no counters or gcov fails.
void write_c_line_report(const std::filesystem::path& crate_dir, const model::Manifest& manifest);

}  // namespace zelvane::harness
