/*
 * Turns a workload run into a report: the folder argument is checked, the row of the workload's
 * language runs it under a profiler, and the resulting function table becomes hot rows, child
 * processes and compiled functions. The command-line entry goes through profile_entry to the
 * four-argument profile_command, which fixes the order: arguments, temporary folder, run, removal,
 * report. Language-specific work sits behind the members of a ProfileRow, looked up with
 * profile_row; the last three functions have the shapes of those members. Data passes between the
 * steps by argument and return value, with no shared mutable state.
 */
#include "profile/profile_command.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "analyze/detect.h"
#include "analyze/driver.h"
#include "base/console.h"
#include "base/error.h"
#include "base/scratch.h"
#include "base/utf8.h"
#include "front_end/front_end.h"
#include "json/read.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"
#include "process/live_children.h"
#include "process/process.h"
#include "process/spawn_error.h"
#include "profile/child_processes.h"
#include "profile/compiled.h"
#include "profile/profile_markdown.h"
#include "profile/profile_row.h"
#include "profile/report_json.h"
#include "profile/verdicts.h"
#include "surface/export_notes.h"

namespace zelvane::profile {
namespace {

namespace fs = std::filesystem;

// The run's temporary folder: removed, failures ignored, when the run is over however it ends,
// SIGINT and SIGTERM included.
class ProfileTempDir {
 public:
  ProfileTempDir() : listed_(std::in_place, [] { return make_app_temp_dir("profile"); }) {}
  ProfileTempDir(const ProfileTempDir&) = delete;
  ProfileTempDir& operator=(const ProfileTempDir&) = delete;
  ~ProfileTempDir() { remove(); }

  const fs::path& path() const { return listed_->path(); }

  void remove() {
    // An early remove() leaves listed_ empty, so the destructor's second call stops here. For the
    // same reason path() must not be called after remove(): it dereferences the optional.
    if (!listed_) return;
    std::error_code ignored;
    fs::remove_all(listed_->path(), ignored);
    listed_.reset();
  }

 private:
  std::optional<process::ListedTemporaryFile> listed_;
};

// The rows in value order; a language whose folder defines no row fails the link.
constexpr const ProfileRow* kProfileRows[] = {
#define ZELVANE_PROFILE_ROW(value, folder) &languages::folder::kProfileRow,
    ZELVANE_LANGUAGES(ZELVANE_PROFILE_ROW)
#undef ZELVANE_PROFILE_ROW
};
// profile_row indexes the table with the enum value, so a row must exist for each language. This
// checks the count only; the order comes from ZELVANE_LANGUAGES.
static_assert(std::size(kProfileRows) == std::size(kLanguages));

ProfileData run_profiler(Language language, std::string_view command_name, const fs::path& root,
                         const std::vector<std::string>& workload, const fs::path& temp) {
  const ProfileRow& row = profile_row(language);
  // The refusal is asked for first, so a workload the row turns down is never started.
  if (std::optional<std::string> refusal = row.refusal(command_name)) throw Error(*refusal);
  return row.run(root, workload, temp);
}

}  // namespace

fs::path repo_folder_arg(const fs::path& root, std::string_view command_name) {
  std::error_code error;
  bool exists = fs::exists(root, error);
  // A missing path is no error for fs::exists, which then just returns false; an error here means
  // the path could not be examined, such as a parent folder without search permission.
  if (error)
    throw Error::from_code(error).add_context(file_action_message(FileAction::Reading, root));
  if (!exists) throw Error(file_action_message(FileAction::NoFolder, root));
  fs::path canonical =
      with_file_context(FileAction::Resolving, root, [&] { return paths::canonical_path(root); });
  if (!fs::is_directory(canonical, error)) {
    bail("{} is a file; `{}` takes the folder of the repository", display_path(root), command_name);
  }
  return canonical;
}

Report assemble_report(const fs::path& root, Language language,
                       const std::vector<std::string>& workload, const ProfileData& data) {
  // A zero, negative or NaN total becomes 0, and the divisions below run only when total is above
  // 0.
  double total = data.total_ms > 0 ? data.total_ms : 0;
  std::optional<model::Report> analysis;
  try {
    analysis = analyze::analyze_repository(root, language);
  } catch (const std::exception&) {
    // A repository the analysis cannot read gives a report without units.
  }

  ExportsMap exports;
  double repo_ms = 0;
  double child_ms = data.unattributed_child_ms;
  for (const auto& [key, stats] : data.functions) {
    // Child time counts for library functions too, so it is added before the repository check
    // skips them.
    child_ms += stats.child_ms;
    if (!is_repository_path(root, key.path)) continue;
    repo_ms += stats.self_ms;
    // Only files with a function at 1 % of the run or more are parsed, and once per file: in a
    // 1000 ms run a function needs 10 ms.
    if (!(total > 0) || !(stats.total_ms / total >= 0.01) || exports.contains(key.path)) continue;
    // The entry is made before the read, so a file that cannot be read keeps an empty list and is
    // not tried again for its other functions.
    std::vector<ExportedWithNote>& listed = exports[key.path];
    paths::RepoTextRead read = paths::read_repo_text_file(root, key.path);
    if (read.kind != paths::RepoTextRead::Kind::Text) continue;
    try {
      listed = profile_row(language).exported_functions(root, language, key.path, read.text);
    } catch (const std::exception&) {
      listed.clear();
    }
  }

  Report report;
  report.language = language;
  report.command = workload;
  report.total_ms = total;
  // Self times are summed because total times include callees and would count nested calls twice.
  if (total > 0 && repo_ms > 0) report.repo_pct = std::min(100.0, repo_ms * 100 / total);
  report.hot = hot_rows(data.functions, total, root, analysis, exports, language);
  std::stable_sort(report.hot.begin(), report.hot.end(), [](const Hot& a, const Hot& b) {
    // strong_order also ranks NaN, for which a plain `>` would not be a valid sort order; the
    // stable sort keeps equal rows as hot_rows gave them.
    return std::strong_order(a.total_ms, b.total_ms) == std::strong_ordering::greater;
  });
  report.compiled = compiled_functions(root, language);
  // Needs both lists finished, as it changes the advice of hot rows that are compiled already.
  apply_compiled_advice(root, report.compiled, report.hot);
  report.child_processes = child_process_rows(data.functions, total, root, language);
  std::stable_sort(report.child_processes.begin(), report.child_processes.end(),
                   [](const ChildProcess& a, const ChildProcess& b) {
                     return std::strong_order(a.ms, b.ms) == std::strong_ordering::greater;
                   });
  double child_pct = total > 0 ? std::min(100.0, child_ms * 100 / total) : 0;
  // A share below 1 % is reported as 0: 4 ms of 1000 ms is 0.4 % and is dropped, while 104 ms
  // gives 10.4.
  report.child_pct = child_pct >= 1 ? child_pct : 0;
  return report;
}

Report profile_command(std::string_view command_name, const fs::path& root,
                       const std::vector<std::string>& workload, std::optional<Language> language) {
  if (workload.empty()) {
    bail("give the workload to run after `--`, e.g. `zelvane {} . -- node bench.mjs`",
         command_name);
  }
  fs::path folder = repo_folder_arg(root, command_name);
  Language lang =
      language ? *language : analyze::detect_project_language(folder).value_or(Language::Ts);
  ProfileTempDir temp;
  ProfileData data = run_profiler(lang, command_name, folder, workload, temp.path());
  // The data is in memory by now, so the folder goes before the analysis starts. If the run
  // throws, the destructor removes it instead.
  temp.remove();
  return assemble_report(folder, lang, workload, data);
}

Report profile_entry(const fs::path& root, const std::vector<std::string>& workload,
                     std::optional<Language> language) {
  return profile_command("profile", root, workload, language);
}

int profile_command(const cli::Profile& options) {
  Report report = profile_entry(options.root, options.command, options.lang);
  std::string json = report_to_json_text(report);
  // The JSON text is built in both modes, because it is offered even when Markdown is printed.
  offer_report(json);
  if (options.json) {
    print_out(json + "\n");
  } else {
    print_out(render_profile_markdown(report) + "\n");
  }
  return 0;
}

const ProfileRow& profile_row(Language language) {
  return *kProfileRows[static_cast<std::size_t>(language)];
}

std::vector<ExportedWithNote> listed_exported_functions(const fs::path&, Language language,
                                                        const std::string& path,
                                                        const std::string& text) {
  std::vector<ExportedWithNote> out;
  std::vector<model::ExportedFn> functions =
      front_end::list_unit_functions(language, path, text, front_end::ProjectTypes{}).first;
  // Worked out for the whole list before the loop starts moving functions out of it; entry i
  // belongs to function i.
  std::vector<std::optional<std::string>> blocked = surface::explain_blocked_calls(functions, {});
  for (size_t i = 0; i < functions.size(); ++i) {
    std::optional<std::string> note = surface::export_stay_reason(functions[i], {});
    // A function's own reason to stay wins; the blocked-call reason only fills the gap, and with
    // neither the note stays empty.
    if (!note && i < blocked.size()) note = blocked[i];
    out.push_back({std::move(functions[i]), std::move(note)});
  }
  return out;
}

// The refusal of a language that can be profiled: an empty result lets run_profiler go on,
// whatever the command name.
std::optional<std::string> has_profiler(std::string_view) {
  return std::nullopt;
}

ProfileData no_profiler(const fs::path&, const std::vector<std::string>&, const fs::path&) {
  // run_profiler throws the refusal before it calls run, so getting here means a row lacks its
  // refusal: a programming error, hence logic_error and not Error.
  throw std::logic_error("a language without a profiler is refused before its run");
}

}  // namespace zelvane::profile
