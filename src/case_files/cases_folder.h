// The cases folder of a whole-app recording: where it is, its configuration and cases index,
// the digest of one case's files, the sorted listing of the files under a folder, the
// replacement of the `files` snapshot, the `.gitignore` of the record lock folder, and the
// small listings that keep the index in step with the case files.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/hash.h"
#include "model/app_cases.h"

namespace zelvane::app_record {

inline constexpr std::string_view kConfigFileName = "zelvane.json";
inline constexpr std::string_view kIndexFileName = "zelvane.cases.json";

/// True when the cases folder of `root` is `spec/cases`: `spec/cases/zelvane.json` is a regular
/// file and `rust/app-cases` is not a folder.
bool uses_spec_cases(const std::filesystem::path& root);

/// `<root>/spec/cases` when `uses_spec_cases(root)`, else `<root>/rust/app-cases`.
std::filesystem::path app_cases_dir(const std::filesystem::path& root);

/// The configuration of the cases folder of `root`; nothing when its file's metadata cannot be
/// read. Throws "reading {}" or "parsing {}" (the file's path) over the cause.
std::optional<model::Config> read_app_config(const std::filesystem::path& root);

/// Writes `config` as the configuration of `cases_dir` (creating the folder), replacing the
/// file in one step. Throws "writing {}" over the cause.
void write_app_config(const std::filesystem::path& cases_dir, const model::Config& config);

/// The cases index of `cases_dir`; nothing when its file's metadata cannot be read. Throws
/// "reading {}", or "parsing {}: record again with `zelvane app record`", over the cause.
std::optional<model::CaseMeta> read_cases_index(const std::filesystem::path& cases_dir);

/// Writes `index` with its schema set to "zelvane-cases/1", replacing the file in one step.
/// Throws "writing {}" over the cause.
void write_cases_index(model::CaseMeta index, const std::filesystem::path& cases_dir);

/// The SHA-256 digest, as 64 lower-case hex digits, of the files of case `name` in `cases_dir`:
/// its TOML file, side files and input and output folders, each labelled by its part name.
/// Unreadable files count as empty; never fails.
std::string case_digest(const std::filesystem::path& cases_dir, std::string_view name);

/// The digest of a case built part by part, in the order of its parts, as `case_digest` builds
/// it from the files: for a case whose bytes are at hand, so that they are not read back.
class CaseDigest {
 public:
  /// Adds one part: `label` is the part's name, or "<part>/<path>" for a file of a folder part.
  void add(std::string_view label, std::string_view content);
  /// The digest, as 64 lower-case hex digits.
  std::string finish();

 private:
  Sha256 hash_;
};

/// The regular files (and other non-folders) under `folder`, links skipped, sorted component
/// by component. What cannot be listed is left out; never fails.
std::vector<std::filesystem::path> list_files_sorted(const std::filesystem::path& folder);

/// A staged snapshot of the `fresh` paths: the pending folder beside the target, which
/// `commit_fresh_files` moves into place and which is removed when the stage is dropped
/// uncommitted.
class FreshFilesStage {
 public:
  FreshFilesStage(std::filesystem::path target, std::optional<std::filesystem::path> pending)
      : target_(std::move(target)), pending_(std::move(pending)) {}
  FreshFilesStage(FreshFilesStage&& other) noexcept;
  FreshFilesStage& operator=(FreshFilesStage&&) = delete;
  FreshFilesStage(const FreshFilesStage&) = delete;
  ~FreshFilesStage();

  const std::filesystem::path& target() const { return target_; }
  const std::optional<std::filesystem::path>& pending() const { return pending_; }

 private:
  friend void commit_fresh_files(FreshFilesStage& stage);
  std::filesystem::path target_;
  std::optional<std::filesystem::path> pending_;
};

/// Copies the `fresh` paths of `root` into `<target>.pending`; with no paths nothing is staged
/// and nothing changes on disk. Throws the errors of the copy.
FreshFilesStage stage_fresh_files(const std::filesystem::path& root,
                                  const std::vector<std::string>& fresh,
                                  const std::filesystem::path& target);

/// Moves a staged snapshot into place, the earlier one going aside to `<target>.old` and then
/// away. Throws "replacing {}" (the target) when the move fails, after putting the earlier
/// snapshot back.
void commit_fresh_files(FreshFilesStage& stage);

/// Makes sure the `.gitignore` at `path` holds the three lines of the record lock folder,
/// creating it or appending the missing lines. Throws "creating {}", "writing {}" or
/// "{} must be a regular file".
void ensure_record_gitignore(const std::filesystem::path& path);

/// Makes sure the cases folder `cases_dir` has a `.gitignore` that keeps its snapshots of the
/// `--fresh` paths (`files/`, `http/files/`) in the repository even where the repository's own
/// `.gitignore` leaves such paths out (a `db.json` line), creating it or appending the missing
/// lines. Throws as `ensure_record_gitignore`.
void ensure_snapshot_gitignore(const std::filesystem::path& cases_dir);

/// The snapshot folder `files` of the `--fresh` paths `fresh`, checked before a replay runs on
/// it. Throws "no {files}: record again to snapshot the fresh files" when it is missing, and
/// "no {files}/{path}: the snapshot of the `--fresh` path `{path}` is missing, …" for a path
/// (not one written with a final "/") the snapshot lacks, as a clone has when an ignore rule
/// kept it out of the repository.
std::filesystem::path checked_fresh_snapshot(const std::filesystem::path& files,
                                             const std::vector<std::string>& fresh);

/// True when the cases folder of `root` holds an entry with the extension `extension` (without
/// the dot). Never fails.
bool cases_dir_has_extension(const std::filesystem::path& root, std::string_view extension);

/// The case files directly in `cases_dir` (regular files, links to files included, with the
/// extension "toml" exactly), sorted by path; none when the folder cannot be listed.
std::vector<std::filesystem::path> list_case_files(const std::filesystem::path& cases_dir);

/// The input folders that the `fs.base` of the case files of `cases_dir` name, leaving out the
/// cases named in `skip`: each as joined to the cases folder and, when it exists, in its
/// canonical form too; sorted and without repeats. Unreadable files are skipped; never fails.
std::set<std::filesystem::path> other_case_bases(const std::filesystem::path& cases_dir,
                                                 const std::set<std::string>& skip);

/// Removes from `cases` every case whose `<cases_dir>/<name>.toml` is not a regular file.
void drop_missing_index_entries(std::map<std::string, model::CaseEntry>& cases,
                                const std::filesystem::path& cases_dir);

}  // namespace zelvane::app_record
