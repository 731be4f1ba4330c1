// The `cargo test` of a lifted command-line application: `rust/app/tests/app_cases.rs` runs every
// recorded case file through the built binary with trycmd, skipping the cases trycmd cannot check
// as they were recorded. Later recordings keep it in step: new skips are added, skips a person
// added stay, and a file edited beyond its skips is left alone.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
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

/// The names of the header line "// Automatically skipped cases: [...]" and the text after that
/// line; nothing when the text does not begin with the header, the line does not end, or its
/// value is not a JSON array of distinct strings.
std::optional<std::pair<std::set<std::string>, std::string_view>> read_automatic_skips_header(
    std::string_view text);

/// True when `a` and `b` hold the same Rust tokens (line comments, string literals, words and
/// single other characters), a comma right before a closing parenthesis left out: what rustfmt
/// changes in a file makes no difference.
bool same_rust_tokens(std::string_view a, std::string_view b);

/// Each name followed by ".toml", joined by ", "; "none" without names.
std::string case_file_list(const std::set<std::string>& names);

/// Before a recording: the automatic skips the test of `root` has now. None without the test;
/// the header's names when it has one; else, with `previous`, the required skips that are
/// compared in any order or whose case is unchanged since it was recorded. Writes nothing and
/// never fails.
std::set<std::string> ensure_app_cases_test(const std::filesystem::path& root,
                                            const std::optional<model::Config>& previous);

/// After a recording: brings the skips of a lifted application's test up to date with `config`
/// and the cases folder, rewriting the file (then formatting it) only when it is still as
/// generated and its tokens change. Returns the number of skips and the note for the user
/// ("{}: added trycmd skips: {}; kept skips: {}", "{} was edited and left unchanged; {}", "{} is
/// ignored: ..."), or nothing without the test or before the lift. Throws the errors of reading
/// the front door state, `rust/app/Cargo.toml` ("rust/app/Cargo.toml has no package name") and
/// the test, of computing the required skips and of writing the test.
std::optional<std::pair<std::size_t, std::string>> update_app_cases_test(
    const std::filesystem::path& root, const model::Config& config,
    const std::optional<model::Config>& previous, const std::set<std::string>& automatic_before);

}  // namespace zelvane::app_record
