// The `cargo test` of a lifted command-line application: `rust/app/tests/app_cases.rs` runs every
// recorded case file through the built binary with trycmd, skipping the cases trycmd cannot check
// as they were recorded.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "model/app_cases.h"

namespace zelvane::app_record {

/// The `.skip(...)` calls of the test, one per name in order, each on its own line; a name in
/// `hand_added` is preceded by the line "// Hand-added skip.".
std::string skip_calls_text(const std::vector<std::string>& skips,
                            const std::set<std::string>& hand_added);

/// The test function (with its attributes), without the header line. With `db_reset` the test
/// is ignored, and empty when nothing is skipped.
std::string recorded_cases_test_fn(const std::string& app_name, const std::string& package,
                                   const std::vector<std::string>& skips,
                                   const std::set<std::string>& hand_added, bool db_reset);

/// The whole file: the header naming the skips that are not hand-added, then the test function.
std::string app_cases_test_source(const std::string& app_name, const std::string& package,
                                  const std::vector<std::string>& skips,
                                  const std::set<std::string>& hand_added, bool db_reset);

/// The names of `first`, then of `second`, then of `third`, each kept at its first occurrence.
std::vector<std::string> union_names(const std::vector<std::string>& first,
                                     const std::vector<std::string>& second,
                                     const std::vector<std::string>& third);

/// The cases trycmd cannot check as recorded: compared in any order, rewritten by the current
/// normalizers, or widened by a normalizer spanning lines. Throws the errors of compiling the
/// normalizers.
std::set<std::string> required_trycmd_skips(const std::filesystem::path& root,
                                            const model::Config& config);

}  // namespace zelvane::app_record
