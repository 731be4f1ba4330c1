// Whole-app cases stored as trycmd case files: `<case>.toml` with its side files (standard
// input, expected outputs, effects, removed paths) and its input and output folders, written
// from a recorded run and read back, hand-written cases included.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/app_cases.h"
#include "toml/document.h"

namespace zelvane::app_record {

/// The status a case expects.
struct CaseStatus {
  enum class Kind { Code, Failed, Interrupted, Skipped };
  Kind kind = Kind::Code;
  std::int32_t code = 0;  // for Code

  static CaseStatus exit_code(std::int32_t code) { return {Kind::Code, code}; }
  bool operator==(const CaseStatus&) const = default;
};

/// One case as read from its files.
struct TrycmdCase {
  std::string name;
  /// Arguments, standard input, environment (additions, inherit flag, removals), the files it
  /// starts with and the paths removed before it runs.
  model::Input input;
  CaseStatus status;
  /// Expected texts by channel ("stdout", "stderr", "effects"), only those the case records.
  std::map<std::string, std::string> expected;
  /// `<case>.out` when that is a folder.
  std::optional<std::filesystem::path> out_dir;
  /// The paths the run is expected to remove, when the case says.
  std::optional<std::vector<std::string>> removed;
  bool binary = false;
};

/// What a recording stores of the original's runs on one case.
struct RecordedResult {
  std::string stdout;
  std::string stderr;
  std::vector<std::string> removed;  // relative paths, in order
  std::optional<std::string> effects;
  bool interrupted = false;
  std::int32_t exit_code = 0;
  std::map<std::string, std::string> files;  // relative path to bytes, left by the run
  bool binary = false;
};

/// The command part of a case file.
struct CaseHead {
  std::vector<std::string> args;
  bool env_inherit = true;
  std::map<std::string, std::string> env_add;
  std::vector<std::string> env_remove;
  CaseStatus status;
};

/// Where a case's standard input comes from: the inline text, or the side file's path.
using StdinSource = std::variant<std::string, std::filesystem::path>;

/// Writes case `name` into `cases_dir` (made when missing), a staged folder that is synced and
/// moved into place whole once the recording is written (`paths::write_staged_file`): writes
/// `<name>.toml`, its side files and its input and output folders, a file that already holds its
/// bytes left as it is, and removes the side files and folders of an earlier recording that this
/// one does not give the case. Throws Error for a case name or file path that would leave the
/// cases folder, and the system's error of the first write that fails (files written before it
/// stay). Returns the case's digest (`case_digest`), read back only when the case has input or
/// output folders or a body file lies beside it. `present`, when given, holds every name that
/// stands directly in `cases_dir` but those this case's writes make: a side file or folder of
/// the case not among them is taken as absent, without a look. `text`, when given, receives the
/// text of `<name>.toml`.
std::string write_trycmd_case(const std::filesystem::path& cases_dir, std::string_view program,
                              std::string_view name, const model::Input& input,
                              const RecordedResult& result,
                              const std::set<std::string>* present = nullptr,
                              std::string* text = nullptr);

/// The TOML text of the case file of case `name`.
std::string trycmd_case_text(std::string_view program, std::string_view name,
                             const model::Input& input, const RecordedResult& result);

/// Reads the case file `case_file` and its side files from `cases_dir`. Throws "reading {}",
/// "parsing {}", "{}: unknown `status`", "{}: `fs.base` `{}` escapes the cases folder", "{}:
/// `fs.base` `{}` must be a relative path inside the cases folder" and "{}: `fs.remove` `{}`
/// must be a relative path inside the case directory" (the case file's path first); a side
/// file or folder that leads out of the cases folder through a link is refused, never read.
TrycmdCase read_trycmd_case(const std::filesystem::path& cases_dir,
                            const std::filesystem::path& case_file);

/// The cases of `case_files`, read in the given order; the first error ends the reading.
std::vector<TrycmdCase> read_case_files(const std::filesystem::path& cases_dir,
                                        const std::vector<std::filesystem::path>& case_files);

/// One case's name, arguments and expected standard output (none when it records none).
struct CaseStdout {
  std::string name;
  std::vector<std::string> args;
  std::optional<std::string> stdout;

  bool operator==(const CaseStdout&) const = default;
};

/// `read_case_files` keeping only each case's name, arguments and expected standard output.
std::vector<CaseStdout> read_case_stdouts(const std::filesystem::path& cases_dir,
                                          const std::vector<std::filesystem::path>& case_files);

/// Every case of `cases_dir`, in path order. Throws "no cases in {}: run `zelvane app record`
/// first" when the folder cannot be listed or holds none, and the first case's read error.
std::vector<TrycmdCase> read_all_cases(const std::filesystem::path& cases_dir);

/// Reads the arguments, environment and status of a parsed case file at `path`.
CaseHead parse_case_head(const toml::Document& document, const std::filesystem::path& path);

/// Parses `text`, the case file `<base>.toml`, into its head and the source of its standard
/// input. Throws "parsing {}" and the errors of `parse_case_head`.
std::pair<CaseHead, StdinSource> read_case_input(const std::filesystem::path& base,
                                                 std::string_view text);

/// The inline text of the string key `key`, or else the side-file name "{base}.{key}".
StdinSource case_file_name(const toml::Document& document, const std::filesystem::path& base,
                           std::string_view key);

/// The bytes of channel `key` of case `name`: the inline string, else the side file when it
/// exists, else nothing. Throws "reading {}" for a side file that cannot be read or that leads
/// out of the cases folder.
std::optional<std::string> read_case_channel(const toml::Document& document, std::string_view name,
                                             const std::filesystem::path& cases_dir,
                                             std::string_view key);

/// The paths of a `removed` text: one per non-empty line, "\r\n" ends accepted.
std::vector<std::string> read_removed_list(std::string_view bytes);

/// True for a non-empty text not starting with "-" whose components are all plain names.
bool is_plain_relative_path(std::string_view text);

}  // namespace zelvane::app_record
