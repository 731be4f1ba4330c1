// The line coverage of a Go unit's recording: the driver built with `go build -cover` leaves its
// counters in a folder of the work folder, and `go tool covdata textfmt` turns them into the line
// report the recording reads.
#pragma once

#include <filesystem>
#include <string_view>

#include "json/value.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// The folder a measured driver's runs write their counters to (GOCOVERDIR):
/// "<work>/go-coverage".
std::filesystem::path go_coverage_counters(const std::filesystem::path& crate_dir);

/// Empties the counters' folder, making it when missing; a failure leaves it as it is.
void reset_go_coverage_counters(const std::filesystem::path& crate_dir);

/// The line report of a `go tool covdata textfmt` text: for each file of the package
/// `import_path`, named by its path in `package_folder`, its code lines (those of its blocks)
/// and the lines of blocks that ran. Blocks of other packages are left out.
json::Object go_line_report(std::string_view textfmt, std::string_view import_path,
                            const std::filesystem::path& package_folder);

/// Turns the counters of the recording's runs of `driver` into the line report "go-<pid>.json"
/// of "<work>/coverage" ("go-<pid>-guided-<n>.json" for the n-th guided run of the process, whose
/// counters are those of the cases it kept). Nothing is written when there are no counters or the
/// tool fails.
void write_go_line_report(const std::filesystem::path& crate_dir, const model::Manifest& manifest,
                          const std::filesystem::path& driver, bool guided = false);

/// The unreached lines of a guided run (`unreached`, files by their whole paths) as the Go driver
/// reads them: the files of the unit's package named as its coverage meta-data names them,
/// "<import path>/<file>.go"; files outside the package are left out. Written beside
/// `unreached` as "<name>.go.json", which the caller removes.
std::filesystem::path go_unreached_file(const std::filesystem::path& unreached,
                                        const model::Manifest& manifest);

}  // namespace zelvane::harness
