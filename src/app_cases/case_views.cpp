/*
 * Answers questions about cases already on disk: their stdouts, the calls they make, documentation
 * examples not yet recorded, and cases whose expected output is affected by normalizers. The
 * functions share no state and read the files again on each call. They differ on failure:
 * `list_spec_cases` throws when its folder cannot be opened, while `app_cases_listing` and
 * `recheck_app_cases` then return an empty list.
 */
#include "app_cases/case_views.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "app_cases/case_inputs.h"
#include "app_cases/doc_examples.h"
#include "app_compare/command_names.h"
#include "app_compare/normalizers.h"
#include "base/error.h"
#include "base/utf8.h"
#include "case_files/cases_folder.h"
#include "case_files/trycmd_case.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "patterns/pattern_syntax.h"
#include "process/shell_words.h"

namespace zelvane::app_record {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWildcardText = "[..]";

// Decoded with replacement, so output that is not UTF-8 can still be searched.
bool holds_wildcard(std::string_view bytes) {
  return utf8_lossy(bytes).find(kWildcardText) != std::string::npos;
}

bool expected_holds_wildcard(const TrycmdCase& tc) {
  for (const char* channel : {"stdout", "stderr"}) {
    const auto it = tc.expected.find(channel);
    if (it != tc.expected.end() && holds_wildcard(it->second)) return true;
  }
  if (!tc.out_dir) return false;
  // A file that cannot be read counts as empty, and so as holding no wildcard.
  return std::ranges::any_of(list_files_sorted(*tc.out_dir), [](const fs::path& file) {
    return holds_wildcard(paths::try_read_file(file).value_or(""));
  });
}

}  // namespace

std::vector<SpecCase> list_spec_cases(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) throw Error::from_code(ec).add_context(file_action_message(FileAction::Reading, folder));
  std::vector<fs::path> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // Separate from `ec`, so an entry whose type cannot be read is passed over without touching
    // the state of the walk.
    std::error_code entry_ec;
    if (it->path().extension() == ".toml" && it->is_regular_file(entry_ec))
      files.push_back(it->path());
  }
  // A directory is walked in no set order; sorting makes the result repeatable.
  std::ranges::sort(files);
  return read_case_stdouts(folder, files);
}

std::vector<RecordedCall> front_door_case_args(const fs::path& root) {
  std::vector<RecordedCall> calls;
  // Taken by non-const reference so that the arguments can be moved out of the temporary list.
  for (TrycmdCase& tc : read_all_cases(app_cases_dir(root)))
    calls.push_back(
        {.args = std::move(tc.input.args), .success = tc.status == CaseStatus::exit_code(0)});
  return calls;
}

std::vector<std::string> new_doc_examples(const fs::path& root, const model::Config& config) {
  std::set<std::string> seen;
  for (const TrycmdCase& tc : read_all_cases(app_cases_dir(root)))
    seen.insert(input_key(tc.input));
  const std::vector<std::string> names = app_command_names(root, config.run, config.name);
  std::vector<std::string> lines;
  for (const model::Input& example : docs_examples(root, names)) {
    // The set starts with the recorded inputs and grows here, so this one test drops recorded
    // examples and repeated ones alike.
    if (!seen.insert(input_key(example)).second) continue;
    std::string line = config.name;
    for (const std::string& arg : example.args) {
      line += ' ';
      line += process::posix_single_quote(arg);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> app_cases_listing(const fs::path& root, const model::Config& config) {
  const bool spans = std::ranges::any_of(config.normalizers, [](const auto& entry) {
    return pattern_matches_line_break(entry.second);
  });
  // Without a normalizer that can match a line break nothing is listed, and the cases are not
  // read.
  if (!spans) return {};
  const std::set<std::string> recorded(config.recorded.begin(), config.recorded.end());
  std::vector<TrycmdCase> cases;
  try {
    cases = read_all_cases(app_cases_dir(root));
  } catch (const Error&) {
    return {};
  }
  std::vector<std::string> listed;
  for (const TrycmdCase& tc : cases) {
    // The stored set is trusted only for cases this configuration recorded. For others, or when
    // there is no set, a `[..]` in the expected output decides.
    const bool list = config.across_lines && recorded.contains(tc.name)
                          ? config.across_lines->contains(tc.name)
                          : expected_holds_wildcard(tc);
    if (list) listed.push_back(tc.name);
  }
  return listed;
}

std::vector<std::string> recheck_app_cases(const fs::path& root, const model::Config& config) {
  // Compiled before the folder is opened, so a bad pattern is an error even when there are no
  // cases.
  const CompareRules rules = compile_normalizers(config);
  const fs::path cases_dir = app_cases_dir(root);
  std::vector<std::string> listed;
  std::error_code ec;
  fs::directory_iterator it(cases_dir, ec);
  if (ec) return listed;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (!entry.ends_with(".out") || !paths::stays_inside_repo(cases_dir, entry)) continue;
    for (const fs::path& file : list_files_sorted(it->path())) {
      const std::string text = utf8_lossy(paths::try_read_file(file).value_or(""));
      // Expected text that the normalizers would still change is not in its normalized form. One
      // such file is enough, and the break keeps the case from being listed twice.
      if (apply_normalizers(rules.normalizers, text).text != text) {
        // Drops the four characters of ".out": "copy.out" gives the case name "copy".
        listed.push_back(entry.substr(0, entry.size() - 4));
        break;
      }
    }
  }
  std::ranges::sort(listed);
  return listed;
}

}  // namespace zelvane::app_record
