/*
 * Keeps approvals of spec cases as content hashes with a time, in one JSON file under the app's
 * root. spec_approve reads the cases and the saved approvals, checks the links of each selected
 * case, hashes its files and replaces the approval where the hash differs; the file is written
 * once, at the end, so an error before that leaves it as it was. approval_files decides what
 * belongs to a case, for the link check and the hash alike. The ApproveOutcome that comes back is
 * turned into console text or JSON by the last two functions.
 */
#include "spec/spec_approvals.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <system_error>
#include <utility>

#include "base/console.h"
#include "base/error.h"
#include "base/hash.h"
#include "base/stamp.h"
#include "base/text.h"
#include "base/utf8.h"
#include "case_files/cases_folder.h"
#include "case_files/trycmd_case.h"
#include "json/field_reader.h"
#include "json/print.h"
#include "json/write.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "toml/document.h"

namespace zelvane::setup {

namespace fs = std::filesystem;

namespace {

// Follows links. An error counts as no, so a file that is missing is left out instead of failing
// the caller.
bool is_regular_file_followed(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// `walking` holds the real paths of the folders from the top down to this one. A link back to one
// of them is not entered again, which ends a cycle; since each folder is taken out when its walk
// is done, two sibling links to the same folder are both listed.
void collect_into(const fs::path& folder, std::vector<fs::path>& list,
                  std::set<fs::path>& walking) {
  std::error_code error;
  fs::path canonical = fs::canonical(folder, error);
  if (error) canonical = folder;
  if (!walking.insert(canonical).second) return;
  std::vector<fs::path> entries;
  fs::directory_iterator it(folder, error);
  if (!error) {
    // The error_code form of increment does not throw. When reading the folder fails midway, the
    // entries gathered so far are kept.
    for (; it != fs::directory_iterator(); it.increment(error)) {
      if (error) break;
      entries.push_back(it->path());
    }
  }
  // The file system gives entries in no particular order, and this list feeds the approval hash,
  // so it is sorted to make the hash repeatable.
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
  });
  for (const fs::path& entry : entries) {
    std::error_code kind_error;
    if (fs::is_directory(entry, kind_error)) {
      // A subfolder's files take the place of its name in the order: `a.txt`, `b/x`, `c.txt`.
      collect_into(entry, list, walking);
    } else {
      // Takes in whatever is not a folder, a link with no target included, which the link check
      // then refuses.
      list.push_back(entry);
    }
  }
  walking.erase(canonical);
}

// A path relative to `base` when it lies under it, else the whole path, with `/` separators.
std::string relative_text(const fs::path& path, const fs::path& base) {
  const fs::path shown = paths::path_starts_with(path, base) ? path.lexically_relative(base) : path;
  std::string text = display_path(shown);
  // This text goes into the approval hash, so it must not depend on the platform's separator.
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// The `fs.base` text of a case file that reads and parses, else nothing.
std::optional<std::string> case_base(const fs::path& case_file) {
  const std::optional<std::string> text = paths::read_utf8_file(case_file);
  if (!text) return std::nullopt;
  // A case file that does not parse still gets a hash over its bytes; only the base folder is left
  // out.
  try {
    const toml::Document document = toml::Document::parse(*text);
    const toml::Value* base = document.value({"fs", "base"});
    if (const std::string* value = base ? base->as_string() : nullptr) return *value;
  } catch (const Error&) {
  }
  return std::nullopt;
}

std::uint64_t seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives a negative count, which would wrap to a huge number when made
  // unsigned.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

Approval read_approval(app_record::FieldReader& reader) {
  static constexpr std::array<app_record::FieldRow<Approval>, 2> kRows = {{
      {"hash", [](app_record::FieldReader& r, Approval& a) { a.hash = r.text(); }, true},
      {"at", [](app_record::FieldReader& r, Approval& a) { a.at = r.text(); }, true},
  }};
  Approval approval;
  app_record::read_fields(reader, "struct Approval", kRows, app_record::UnknownKeys::Skip,
                          approval);
  return approval;
}

Approvals parse_approvals(std::string_view text) {
  return app_record::read_whole(text, [](app_record::FieldReader& reader) {
    static constexpr std::array<app_record::FieldRow<Approvals>, 2> kRows = {{
        {"schema", [](app_record::FieldReader& r, Approvals& a) { a.schema = r.text(); }, true},
        {"cases",
         [](app_record::FieldReader& r, Approvals& a) {
           a.cases.clear();
           // With insert_or_assign, a case name that occurs twice keeps its later approval.
           r.map([&](std::string key) {
             a.cases.insert_or_assign(std::move(key), read_approval(r));
           });
         },
         true},
    }};
    Approvals approvals;
    app_record::read_fields(reader, "struct Approvals", kRows, app_record::UnknownKeys::Skip,
                            approvals);
    return approvals;
  });
}

}  // namespace

fs::path spec_app_root(const fs::path& dir) {
  const fs::path root =
      with_file_context(FileAction::NoFolder, dir, [&] { return paths::canonical_path(dir); });
  if (!app_record::uses_spec_cases(root)) {
    bail("{} has no {}/{}: start the app with `zelvane new`", display_path(root), kSpecCasesFolder,
         app_record::kConfigFileName);
  }
  return root;
}

std::vector<std::string> list_spec_case_names(const fs::path& cases_dir) {
  std::vector<std::string> names;
  for (const fs::path& file : app_record::list_case_files(cases_dir)) {
    names.push_back(display_path(file.stem()));
  }
  return names;
}

std::vector<std::string> select_spec_cases(const std::vector<std::string>& names,
                                           const std::vector<std::string>& requested) {
  // No request means every case. One unknown name refuses the whole request, before anything is
  // hashed or written.
  if (requested.empty()) return names;
  for (const std::string& name : requested) {
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      bail("no case named {}; the cases are: {}", name, fmt::join(names, ", "));
    }
  }
  return requested;
}

Approvals read_approvals(const fs::path& root) {
  const fs::path file = root / kApprovalsFile;
  const std::optional<std::string> text = paths::read_utf8_file(file);
  // No text counts as no approvals, which is how the first approval of an app starts out.
  if (!text) return {};
  return with_file_context(FileAction::Parsing, file, [&] { return parse_approvals(*text); });
}

std::string approvals_text(const Approvals& approvals) {
  json::Object cases;
  for (const auto& [name, approval] : approvals.cases) {
    cases.insert_or_assign(name, json::Object{{"hash", approval.hash}, {"at", approval.at}});
  }
  const json::Value value = json::Object{{"schema", approvals.schema}, {"cases", std::move(cases)}};
  return json::to_pretty_string(value) + "\n";
}

void collect_files_under(const fs::path& folder, std::vector<fs::path>& list) {
  std::set<fs::path> walking;
  collect_into(folder, list, walking);
}

namespace {

// Every file of case `name` that its approval covers, in hashing order.
std::vector<fs::path> approval_files(const fs::path& cases_dir, std::string_view name) {
  // The order of the steps below is part of the hash: moving an extension or a folder would change
  // the hash of cases that have such files, and their approvals would no longer match.
  std::vector<fs::path> files;
  for (std::string_view ext : {"toml", "stdin", "stdout", "stderr", "removed", "effects"}) {
    const fs::path path = cases_dir / fmt::format("{}.{}", name, ext);
    if (is_regular_file_followed(path)) files.push_back(path);
  }
  collect_files_under(cases_dir / fmt::format("{}.{}", name, "in"), files);
  collect_files_under(cases_dir / fmt::format("{}.{}", name, "out"), files);
  // The base may be a folder already listed. With `fs.base` set to `greet.in`, the case `greet`
  // has those files from the step above, and they must not be hashed twice.
  if (const auto base = case_base(cases_dir / fmt::format("{}.toml", name))) {
    std::vector<fs::path> under_base;
    // A base such as `../data` brings in files outside the cases folder; refuse_links_out_of_cases
    // stops the approval over them.
    collect_files_under(cases_dir / *base, under_base);
    for (fs::path& path : under_base) {
      if (std::find(files.begin(), files.end(), path) == files.end()) {
        files.push_back(std::move(path));
      }
    }
  }
  return files;
}

// Refuses a case whose files, or the configuration, a link leads out of the cases folder: what
// is approved is what the folder holds.
void refuse_links_out_of_cases(const fs::path& cases_dir, std::string_view name) {
  std::error_code error;
  const fs::path folder = fs::canonical(cases_dir, error);
  if (error) return;
  std::vector<fs::path> files = approval_files(cases_dir, name);
  // The configuration is checked with every case because its bytes go into every case's hash.
  files.push_back(cases_dir / app_record::kConfigFileName);
  for (const fs::path& file : files) {
    // symlink_status looks at the link itself. A missing file is skipped here, while a link with
    // no target counts as existing, fails in canonical and is refused.
    if (!fs::exists(fs::symlink_status(file, error))) continue;
    const fs::path real = fs::canonical(file, error);
    if (error || !paths::path_starts_with(real, folder))
      bail("{} is a link that leaves the cases folder: nothing is approved", display_path(file));
  }
}

}  // namespace

std::string approval_hash_of_case(const fs::path& cases_dir, std::string_view name) {
  Sha256 hash;
  // The configuration comes first in each hash, so a change to it makes the saved approvals of all
  // cases out of date.
  if (auto config = paths::try_read_file(cases_dir / app_record::kConfigFileName)) {
    hash.update(*config);
  }
  for (const fs::path& file : approval_files(cases_dir, name)) {
    // The NUL bytes keep a file's name apart from its content: name `ab` with content `c` and name
    // `a` with content `bc` hash differently. The length 1 is needed, since a view made from the
    // literal alone would stop at the NUL and be empty.
    hash.update(std::string_view("\0", 1));
    hash.update(relative_text(file, cases_dir));
    hash.update(std::string_view("\0", 1));
    if (auto bytes = paths::try_read_file(file)) hash.update(*bytes);
  }
  return hash.finish_hex();
}

ApproveOutcome spec_approve(const fs::path& dir, const std::vector<std::string>& requested) {
  const fs::path root = spec_app_root(dir);
  paths::refuse_links_leaving_repo(root, kSpecCasesFolder);
  paths::refuse_links_leaving_repo(root, kApprovalsFile);
  const fs::path cases_dir = root / kSpecCasesFolder;
  const std::vector<fs::path> case_files = app_record::list_case_files(cases_dir);
  const std::vector<app_record::CaseStdout> cases =
      app_record::read_case_stdouts(cases_dir, case_files);
  if (cases.empty()) bail("no cases in {} to approve", kSpecCasesFolder);
  std::vector<std::string> names;
  for (const app_record::CaseStdout& c : cases)
    names.push_back(c.name);
  const std::vector<std::string> selected = select_spec_cases(names, requested);

  Approvals approvals = read_approvals(root);
  // Set on every run, so a file read with another schema value is saved with the current one.
  approvals.schema = kApprovalsSchema;

  ApproveOutcome outcome;
  outcome.file = root / kApprovalsFile;
  // Only a run over all cases drops approvals whose case is gone. Naming single cases leaves the
  // other entries alone.
  if (requested.empty()) {
    for (auto it = approvals.cases.begin(); it != approvals.cases.end();) {
      if (std::find(names.begin(), names.end(), it->first) == names.end()) {
        outcome.forgotten.push_back(it->first);
        // erase returns the next position, so the loop advances by itself only when it keeps an
        // entry.
        it = approvals.cases.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Taken once, so that all approvals of one run carry the same time.
  const std::string at = utc_timestamp(seconds_now());
  // Walks the cases in their listed order, not in the order requested, so a name requested twice
  // is approved once.
  for (const app_record::CaseStdout& c : cases) {
    if (std::find(selected.begin(), selected.end(), c.name) == selected.end()) continue;
    // Comes before the hash is taken. A refusal throws out of the whole run, and cases already
    // handled in this loop are not saved either.
    refuse_links_out_of_cases(cases_dir, c.name);
    std::string digest = approval_hash_of_case(cases_dir, c.name);
    const auto found = approvals.cases.find(c.name);
    // An unchanged case keeps its old approval, with the time it was first given for this content.
    if (found != approvals.cases.end() && found->second.hash == digest) {
      outcome.unchanged.push_back(c.name);
      continue;
    }
    approvals.cases.insert_or_assign(c.name, Approval{.hash = std::move(digest), .at = at});
    std::optional<std::string> stdout;
    // The output may hold any bytes, while the text and JSON made from it need valid UTF-8.
    if (c.stdout) stdout = utf8_lossy(*c.stdout);
    outcome.approved.push_back(
        ApprovedCase{.name = c.name, .args = c.args, .stdout = std::move(stdout)});
  }

  // Written even when every case was unchanged, since entries may have been dropped or the schema
  // value replaced.
  with_file_context(FileAction::Writing, outcome.file,
                    [&] { paths::write_file_atomically(outcome.file, approvals_text(approvals)); });
  return outcome;
}

std::string print_approve_outcome(const ApproveOutcome& outcome) {
  std::string out;
  for (const ApprovedCase& c : outcome.approved) {
    out += fmt::format("Approved {}: {}\n", c.name, fmt::join(c.args, " "));
    if (!c.stdout) continue;
    std::string_view rest = *c.stdout;
    // Shows at most the first three lines. `a\r\nb` prints as `a` and `b`, each indented by four
    // blanks, and an LF at the very end adds no empty line, because `rest` is then empty.
    for (int shown = 0; shown < 3 && !rest.empty(); ++shown) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      // A CR is dropped only as part of CR LF; on a last line without LF it belongs to the output.
      if (line.ends_with('\r') && end != std::string_view::npos) line.remove_suffix(1);
      out += fmt::format("    {}\n", line);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  if (!outcome.unchanged.empty()) {
    out += fmt::format("Already approved: {}\n", fmt::join(outcome.unchanged, ", "));
  }
  if (!outcome.forgotten.empty()) {
    out += fmt::format("No longer in the spec: {}\n", fmt::join(outcome.forgotten, ", "));
  }
  out += fmt::format("Saved in {}\n", display_path(outcome.file));
  return out;
}

json::Value approve_outcome_json(const ApproveOutcome& outcome) {
  const auto texts = [](const std::vector<std::string>& list) {
    json::Array out;
    for (const std::string& text : list)
      out.emplace_back(text);
    return out;
  };
  json::Array approved;
  for (const ApprovedCase& c : outcome.approved) {
    json::Object entry{{"name", c.name}, {"args", texts(c.args)}};
    // The key is left out when the case has no stdout, which keeps that apart from a stdout that
    // is empty.
    if (c.stdout) entry.insert_or_assign("stdout", *c.stdout);
    approved.emplace_back(std::move(entry));
  }
  return json::Object{{"file", display_path(outcome.file)},
                      {"approved", std::move(approved)},
                      {"unchanged", texts(outcome.unchanged)},
                      {"forgotten", texts(outcome.forgotten)}};
}

}  // namespace zelvane::setup
