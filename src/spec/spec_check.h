// `zelvane spec check`: the verdict on a spec-first app. Builds it, replays the cases of
// `spec/cases` against the build, weighs every case against its approval, runs the cargo checks
// and a scan for placeholders, reads the open questions of `spec/SPEC.md`, and names the one
// next step while the app is not done.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "gate/report.h"
#include "json/value.h"
#include "model/app_outcomes.h"
#include "model/diff_outcome.h"

namespace zelvane::front_door {

/// A case against its approval.
enum class CaseStanding { Approved, Changed, Draft };

/// "approved", "changed" or "draft".
std::string_view case_standing_text(CaseStanding standing);

/// How many approved cases pass, of those approved or changed since approval.
struct Count {
  std::uint64_t passed = 0;
  std::uint64_t total = 0;
};

/// One selected case of a check.
struct CaseResult {
  std::string name;
  CaseStanding standing = CaseStanding::Draft;
  bool passed = false;
};

/// The result of one check.
struct CheckOutcome {
  std::string schema = "zelvane/spec-check@1";
  std::string at;
  std::string app;
  bool done = false;
  Count approved;
  std::vector<CaseResult> cases;
  std::vector<std::string> removed;
  std::vector<model::Failure> failures;
  std::vector<std::string> open_questions;
  std::vector<gate::Check> checks;
  std::optional<model::Trend> trend;
  std::optional<std::string> next;
};

/// The open questions of `<root>/spec/SPEC.md`: the text after each `- [ ]` that starts a line
/// (after leading white space), trimmed; empty ones skipped. None when the file cannot be read.
std::vector<std::string> read_open_questions(const std::filesystem::path& root);

/// The `placeholders` row: `todo!(` or `unimplemented!(` outside line comments in the `.rs`
/// files under `<root>/src`.
gate::Check scan_placeholders(const std::filesystem::path& root);

/// The 16 hex digits that name the state of `Cargo.toml` and every file under `src`.
std::string source_fingerprint(const std::filesystem::path& root);

/// The one next step of a check whose other fields are filled; none when the app is done.
/// `built` tells whether the build succeeded, `dir_text` is the folder as the user gave it and
/// `case_` the case the check was limited to.
std::optional<std::string> next_step(const CheckOutcome& outcome, bool built,
                                     std::string_view dir_text,
                                     const std::optional<std::string>& case_);

/// Checks the spec app in `dir`, or only the case `case_` when given. Throws the errors of the
/// app folder check, the case selection, the replay and of reading the approvals and the cases
/// configuration; a failed build or check is part of the outcome.
CheckOutcome spec_check(const std::filesystem::path& dir, const std::optional<std::string>& case_);

/// The JSON form of an outcome.
json::Value check_outcome_json(const CheckOutcome& outcome);

/// The short status text for a person at a terminal.
std::string print_spec_status(const CheckOutcome& outcome);

}  // namespace zelvane::front_door
