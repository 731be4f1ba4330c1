// The user's approvals of the cases of a spec-first app: the app folder check, the case
// selection, the approvals file `spec/approved.json`, the digest of everything one case consists
// of, and `zelvane spec approve`, which stores that digest for the cases the user approves.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "json/value.h"

namespace zelvane::setup {

/// One approved case in the approvals file.
struct Approval {
  std::string hash;  // 64 lower-case hex digits
  std::string at;    // UTC time of the approval

  bool operator==(const Approval&) const = default;
};

/// The content of `spec/approved.json`.
struct Approvals {
  std::string schema;
  std::map<std::string, Approval> cases;  // by case name, in byte order

  bool operator==(const Approvals&) const = default;
};

/// A case approved by one run.
struct ApprovedCase {
  std::string name;
  std::vector<std::string> args;
  std::optional<std::string> stdout;  // the expected standard output, lossy UTF-8
};

/// The report of one `spec approve` run.
struct ApproveOutcome {
  std::filesystem::path file;
  std::vector<ApprovedCase> approved;
  std::vector<std::string> unchanged;
  std::vector<std::string> forgotten;
};

/// The schema written into the approvals file.
inline constexpr std::string_view kApprovalsSchema = "zelvane/spec-approved@1";
/// The cases folder and the approvals file, relative to the app's root.
inline constexpr std::string_view kSpecCasesFolder = "spec/cases";
inline constexpr std::string_view kApprovalsFile = "spec/approved.json";

/// The canonical root of the spec app in `dir`. Throws "no folder {}" and "{} has no
/// spec/cases/zelvane.json: start the app with `zelvane new`".
std::filesystem::path spec_app_root(const std::filesystem::path& dir);

/// The case names of the cases folder, in path order. Throws a case reader's error.
std::vector<std::string> list_spec_case_names(const std::filesystem::path& cases_dir);

/// All `names` when nothing is requested, else the requested names in the order given, each of
/// which must be a case. Throws "no case named {}; the cases are: {}".
std::vector<std::string> select_spec_cases(const std::vector<std::string>& names,
                                           const std::vector<std::string>& requested);

/// The approvals file of `root`; empty when it cannot be read. Throws "parsing {}" over the
/// JSON reader's message.
Approvals read_approvals(const std::filesystem::path& root);

/// The text of the approvals file: pretty JSON and one line end.
std::string approvals_text(const Approvals& approvals);

/// Appends the files under `folder`, depth first in byte order of the names, folders followed
/// through links (a link back into a folder being walked is not entered again). What cannot be
/// listed adds nothing.
void collect_files_under(const std::filesystem::path& folder,
                         std::vector<std::filesystem::path>& list);

/// The SHA-256 digest, as 64 lower-case hex digits, of the cases configuration and every file
/// of case `name`: its case file, side files, input and output folders and `fs.base` folder.
/// Never fails: what cannot be read adds nothing.
std::string approval_hash_of_case(const std::filesystem::path& cases_dir, std::string_view name);

/// Approves the `requested` cases (all when empty) of the spec app in `dir`.
ApproveOutcome spec_approve(const std::filesystem::path& dir,
                            const std::vector<std::string>& requested);

/// The text report of `spec_approve`.
std::string print_approve_outcome(const ApproveOutcome& outcome);

/// The JSON report: `file`, `approved`, `unchanged`, `forgotten`.
json::Value approve_outcome_json(const ApproveOutcome& outcome);

}  // namespace zelvane::setup
