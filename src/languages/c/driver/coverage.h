// The line coverage of a C unit's recording: the record program is built with gcc's
// `--coverage`, each case's process saves its counters before it ends, and gcov's JSON output
// becomes the line report the recording reads.
#pragma once

#include <filesystem>
#include <set>
#include <string_view>
#include <vector>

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

/// The folder a guided run's record program saves each case's counters in, one folder per case
/// named by its index: "<work>/guided-counters".
std::filesystem::path c_guided_counters(const std::filesystem::path& work_dir);

/// Reads the counters of a guided run's cases (`c_guided_counters`) against the lines no case had
/// reached (`unreached`, the file a guided run is given) and says for each case index, in order,
/// whether it reached one of them; a case that did takes its lines off. The lines of the cases
/// that did go into the line report "c-<pid>-guided-<n>.json" of "<work>/coverage" (the n-th of
/// the process). The counters' folder is removed.
std::vector<bool> read_c_guided_counters(const std::filesystem::path& crate_dir,
                                         const model::Manifest& manifest,
                                         const std::filesystem::path& unreached, std::size_t cases);

}  // namespace zelvane::harness
