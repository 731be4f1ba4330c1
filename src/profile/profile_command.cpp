#include "profile/profile_command.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <span>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "analyze/detect.h"
#include "analyze/driver.h"
#include "base/console.h"
#include "base/error.h"
#include "base/scratch.h"
#include "base/utf8.h"
#include "json/read.h"
#include "lang/lang.h"
#include "lang/ts/unit_exports.h"
#include "lang/ts/unit_walk.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"
#include "process/live_children.h"
#include "process/process.h"
#include "process/spawn_error.h"
#include "profile/child_processes.h"
#include "profile/compiled.h"
#include "profile/go_profile.h"
#include "profile/java_profile.h"
#include "profile/node_profile.h"
#include "profile/profile_markdown.h"
#include "profile/python_rows.h"
#include "profile/report_json.h"
#include "profile/ruby_tracer.h"
#include "profile/verdicts.h"
#include "surface/export_notes.h"

namespace zelvane::profile {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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
    if (!listed_) return;
    std::error_code ignored;
    fs::remove_all(listed_->path(), ignored);
    listed_.reset();
  }

 private:
  std::optional<process::ListedTemporaryFile> listed_;
};

std::string_view file_name_of(std::string_view word) {
  size_t slash = word.find_last_of("/\\");
  return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

// The refusal of a language without a profiler here; none for the five that have one.
std::optional<std::string> unsupported_message(Language language, std::string_view name) {
  switch (language) {
    case Language::C:
      return fmt::format(
          "`{}` runs TS/JS, Python, Go, Java and Ruby workloads; for C, use `perf record -g` and "
          "port the hot loops it shows",
          name);
    case Language::Kotlin:
      return fmt::format(
          "`{}` does not run Kotlin workloads yet; use JFR (`jfr print --stack-depth 256`) and "
          "port the hot loops it shows",
          name);
    case Language::Php:
      return fmt::format(
          "`{}` does not run PHP workloads yet; use SPX or Xdebug's profiler and port the hot "
          "loops it shows",
          name);
    case Language::CSharp:
      return fmt::format(
          "`{}` does not run C# workloads yet; use `dotnet-trace` or your IDE's profiler and port "
          "the hot loops it shows",
          name);
    case Language::PowerShell:
      return fmt::format(
          "`{}` does not run PowerShell workloads yet. Time one `pwsh` start first "
          "(`Measure-Command {{ pwsh -NoProfile -c 1 }}`): when a tool starts a shell per "
          "command, start-up is the slow part and no port fixes it; keep one shell open. For a "
          "script whose own logic is slow, time its functions with `Measure-Command` and port "
          "those",
          name);
    case Language::Swift:
      return fmt::format(
          "`{}` does not run Swift workloads yet; use Instruments' Time Profiler (or `perf record "
          "-g` on Linux) and port the hot functions it shows",
          name);
    case Language::Ts:
    case Language::Python:
    case Language::Go:
    case Language::Java:
    case Language::Ruby:
      return std::nullopt;
  }
  return std::nullopt;
}

// The workload as a command run in the root, its standard output sent to standard error.
process::Command workload_command(const fs::path& root, std::string program,
                                  std::span<const std::string> args) {
  process::Command command(std::move(program));
  command.args_from(args);
  command.current_dir(root);
  command.set_stdout(process::Stdio::parent_stderr());
  return command;
}

// Runs the workload and returns its wall time in milliseconds; a non-zero exit is an error.
double run_workload(const process::Command& command) {
  Clock::time_point start = Clock::now();
  process::ExitStatus status = process::ExitStatus::exited(0);
  try {
    status = process::run_inherit(command, process::kLongRunTimeout);
  } catch (process::SpawnError& error) {
    error.add_context(fmt::format("running {}", command.program));
    throw;
  }
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!status.success()) bail("the workload failed ({})", status);
  return ms;
}

// The value of an environment variable as the workload's own options start from it: "" when
// unset or not valid UTF-8.
std::string inherited_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return "";
  return value;
}

// The rows a profiler wrote to `path`, as a non-empty array of row objects. A text that is cut
// short, empty or holds anything else is an error naming the file.
json::Array parse_rows(const fs::path& path, std::string_view text) {
  json::Value value =
      with_file_context(FileAction::Parsing, path, [&] { return json::parse(text); });
  bool rows = value.is_array() && !value.as_array().empty();
  for (const json::Value& row : rows ? value.as_array() : json::Array{})
    rows &= row.is_object();
  if (!rows) bail("{} holds no profile rows: expected a JSON array of objects", display_path(path));
  return std::move(value.as_array());
}

// `parse_rows` of the file at `path`; a file that cannot be read is an error naming it.
json::Array read_rows_file(const fs::path& path) {
  std::string text =
      with_file_context(FileAction::Reading, path, [&] { return paths::read_file_bytes(path); });
  return parse_rows(path, text);
}

ProfileData profile_python(const fs::path& root, const std::vector<std::string>& workload,
                           const fs::path& temp) {
  if (!file_name_of(workload[0]).starts_with("python")) {
    bail("for Python, give the interpreter and script: `zelvane profile . -- python3 bench.py`");
  }
  fs::path stats = temp / "profile.pstats";
  std::vector<std::string> args{"-m", "cProfile", "-o", stats.string()};
  args.insert(args.end(), workload.begin() + 1, workload.end());
  double wall_ms = run_workload(workload_command(root, workload[0], args));

  fs::path script = temp / "pstats_json.py";
  with_file_context(FileAction::Writing, script,
                    [&] { paths::write_file_bytes(script, pstats_json_script()); });
  fs::path rows = temp / "profile.json";
  process::Command convert(workload[0]);
  convert.arg(script).arg(stats).arg(rows);
  convert.set_stdout(process::Stdio::parent_stderr());
  if (!process::run_inherit(convert, process::kLongRunTimeout).success()) {
    bail("reading the cProfile output failed");
  }

  ProfileData data = read_profile_rows(root, read_rows_file(rows));
  data.total_ms = wall_ms;
  return data;
}

ProfileData profile_ruby(const fs::path& root, const std::vector<std::string>& workload,
                         const fs::path& temp) {
  fs::path tracer = temp / "zelvane_profile.rb";
  with_file_context(FileAction::Writing, tracer,
                    [&] { paths::write_file_bytes(tracer, ruby_tracer_module()); });
  fs::path rows = temp / "profile.json";
  process::Command command =
      workload_command(root, workload[0], std::span<const std::string>(workload).subspan(1));
  command.set_env("RUBYOPT", inherited_env("RUBYOPT") + " -r" + tracer.string());
  command.set_env(std::string(kProfileOutVariable), rows);
  double wall_ms = run_workload(command);

  std::string text = with_context(
      [&] { return paths::read_file_bytes(rows); },
      [] { return std::string("the Ruby tracer wrote nothing: is the workload a Ruby process?"); });
  ProfileData data = read_profile_rows(root, parse_rows(rows, text));
  data.unattributed_child_ms = 0;
  data.total_ms = wall_ms;
  return data;
}

ProfileData profile_go(const fs::path& root, const std::vector<std::string>& workload,
                       const fs::path& temp) {
  if (file_name_of(workload[0]) != "go" || workload.size() < 2 || workload[1] != "test") {
    bail(
        "for Go, profile a benchmark or test: `zelvane profile . -- go test -run XXX -bench . "
        "./pkg` (Go profiles only from inside the process; `go test` adds -cpuprofile)");
  }
  fs::path pprof = temp / "cpu.pprof";
  std::vector<std::string> args{"test", "-cpuprofile=" + pprof.string()};
  args.insert(args.end(), workload.begin() + 2, workload.end());
  run_workload(workload_command(root, workload[0], args));

  process::Command print("go");
  print.args_from({"tool", "pprof", "-raw"}).arg(pprof).current_dir(root);
  process::CapturedOutput out = process::run_with_capture(print, process::kLongRunTimeout);
  if (!out.status.success()) bail("go tool pprof failed: {}", utf8_lossy(out.stderr));

  ProfileData data;
  std::vector<Sample> samples = read_go_samples(root, utf8_lossy(out.stdout), pprof.string());
  aggregate_samples(samples, data.functions);
  for (const Sample& sample : samples)
    data.total_ms += sample.ms;
  return data;
}

ProfileData profile_java(const fs::path& root, const std::vector<std::string>& workload,
                         const fs::path& temp) {
  fs::path folder = temp / "jfr";
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  with_file_context(FileAction::Creating, folder, [&] { fs::create_directory(folder); });
  // The recording is named by a folder: each JVM the workload starts then writes a file of its
  // own in it, named with its process id (a "%p" in a file name is left as it is by JDK 17, so
  // every JVM would write over one file).
  std::string options = inherited_env("JAVA_TOOL_OPTIONS") +
                        fmt::format(
                            " -XX:StartFlightRecording=filename={},settings=profile "
                            "-XX:FlightRecorderOptions=stackdepth=256 -Xlog:jfr+startup=error",
                            folder.string());
  process::Command command =
      workload_command(root, workload[0], std::span<const std::string>(workload).subspan(1));
  command.set_env("JAVA_TOOL_OPTIONS", options);
  run_workload(command);

  std::vector<Sample> samples = read_java_recordings(root, temp);
  ProfileData data;
  aggregate_samples(samples, data.functions);
  data.total_ms = static_cast<double>(samples.size()) * kJavaSampleMs;
  return data;
}

ProfileData run_profiler(Language language, std::string_view command_name, const fs::path& root,
                         const std::vector<std::string>& workload, const fs::path& temp) {
  switch (language) {
    case Language::Go:
      return profile_go(root, workload, temp);
    case Language::Java:
      return profile_java(root, workload, temp);
    case Language::Python:
      return profile_python(root, workload, temp);
    case Language::Ts:
      return profile_node(root, workload, temp);
    case Language::Ruby:
      return profile_ruby(root, workload, temp);
    case Language::C:
    case Language::Kotlin:
    case Language::Php:
    case Language::CSharp:
    case Language::PowerShell:
    case Language::Swift:
      break;
  }
  throw Error(unsupported_message(language, command_name).value_or(""));
}

// The exported functions of one hot file with the reason each stays in the source language.
std::vector<ExportedWithNote> file_exported_functions(const fs::path& root, Language language,
                                                      const std::string& path,
                                                      const std::string& text) {
  std::vector<ExportedWithNote> out;
  if (language == Language::Ts) {
    std::vector<model::TypeDecl> declarations = ts::collect_unit_types(root, path, text);
    for (model::ExportedFn& function : ts::ts_unit_exports(root, path, text, declarations)) {
      std::optional<std::string> note = surface::export_stay_reason(function, declarations);
      out.push_back({std::move(function), std::move(note)});
    }
    return out;
  }
  std::vector<model::ExportedFn> functions =
      lang::list_unit_functions(language, path, text, lang::ProjectTypes{}).first;
  std::vector<std::optional<std::string>> blocked = surface::explain_blocked_calls(functions, {});
  for (size_t i = 0; i < functions.size(); ++i) {
    std::optional<std::string> note = surface::export_stay_reason(functions[i], {});
    if (!note && i < blocked.size()) note = blocked[i];
    out.push_back({std::move(functions[i]), std::move(note)});
  }
  return out;
}

}  // namespace

fs::path repo_folder_arg(const fs::path& root, std::string_view command_name) {
  std::error_code error;
  bool exists = fs::exists(root, error);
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
    child_ms += stats.child_ms;
    if (!is_repository_path(root, key.path)) continue;
    repo_ms += stats.self_ms;
    if (!(total > 0) || !(stats.total_ms / total >= 0.01) || exports.contains(key.path)) continue;
    std::vector<ExportedWithNote>& listed = exports[key.path];
    paths::RepoTextRead read = paths::read_repo_text_file(root, key.path);
    if (read.kind != paths::RepoTextRead::Kind::Text) continue;
    try {
      listed = file_exported_functions(root, language, key.path, read.text);
    } catch (const std::exception&) {
      listed.clear();
    }
  }

  Report report;
  report.language = language;
  report.command = workload;
  report.total_ms = total;
  if (total > 0 && repo_ms > 0) report.repo_pct = std::min(100.0, repo_ms * 100 / total);
  report.hot = hot_rows(data.functions, total, root, analysis, exports, language);
  std::stable_sort(report.hot.begin(), report.hot.end(), [](const Hot& a, const Hot& b) {
    return std::strong_order(a.total_ms, b.total_ms) == std::strong_ordering::greater;
  });
  report.compiled = compiled_functions(root, language);
  apply_compiled_advice(root, report.compiled, report.hot);
  report.child_processes = child_process_rows(data.functions, total, root, language);
  std::stable_sort(report.child_processes.begin(), report.child_processes.end(),
                   [](const ChildProcess& a, const ChildProcess& b) {
                     return std::strong_order(a.ms, b.ms) == std::strong_ordering::greater;
                   });
  double child_pct = total > 0 ? std::min(100.0, child_ms * 100 / total) : 0;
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
  offer_report(json);
  if (options.json) {
    print_out(json + "\n");
  } else {
    print_out(render_profile_markdown(report) + "\n");
  }
  return 0;
}

}  // namespace zelvane::profile
