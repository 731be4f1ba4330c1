#include "app_record/app_record.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "app_cases/app_cases_trycmd.h"
#include "app_cases/case_inputs.h"
#include "app_cases/doc_examples.h"
#include "app_cases/traps.h"
#include "app_compare/case_filters.h"
#include "app_compare/command_names.h"
#include "app_compare/float_files.h"
#include "app_compare/noise.h"
#include "app_compare/normalizers.h"
#include "app_record/finish_recording.h"
#include "app_record/http_recording.h"
#include "app_record/record_lock.h"
#include "app_record/record_steps.h"
#include "app_record/versions.h"
#include "app_run/case_workers.h"
#include "app_run/repository_stamp.h"
#include "app_run/run_original.h"
#include "base/error.h"
#include "base/hash.h"
#include "base/text.h"
#include "base/utf8.h"
#include "case_files/case_secrets.h"
#include "case_files/cases_folder.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "process/live_children.h"
#include "sinks/shell_command.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoArgsCase = "no-args";

// Fills the folder `to` with the contents of the folder `from`, as fs::copy does with
// `recursive | copy_symlinks`, except that regular files are linked, not copied: the staged
// folder is written only by replacing names (`paths::write_staged_file`, the atomic writer,
// removals), never through them, so the linked files of the folder in place keep their bytes. A
// file that cannot be linked (a file system without hard links, a file with too many) is copied.
void fill_staged_copy(const fs::path& from, const fs::path& to) {
  std::vector<std::pair<fs::path, fs::path>> folders{{from, to}};
  while (!folders.empty()) {
    const auto [source_folder, target_folder] = std::move(folders.back());
    folders.pop_back();
    for (const fs::directory_entry& entry : fs::directory_iterator(source_folder)) {
      const fs::path target = target_folder / entry.path().filename();
      const fs::file_status status = entry.symlink_status();
      if (fs::is_symlink(status)) {
        fs::copy_symlink(entry.path(), target);
      } else if (fs::is_directory(status)) {
        fs::create_directory(target, entry.path());
        folders.emplace_back(entry.path(), target);
      } else if (!fs::is_regular_file(status)) {
        fs::copy(entry.path(), target, fs::copy_options::copy_symlinks);
      } else if (::link(entry.path().c_str(), target.c_str()) != 0) {
        if (errno != EPERM && errno != EMLINK && errno != EXDEV && errno != EOPNOTSUPP)
          throw Error::last_os_error();
        fs::copy_file(entry.path(), target);
      }
    }
  }
}

// A copy of the cases folder that the recording writes into and that replaces the folder once
// everything is written, so that a recording failing midway leaves the folder as it was. Its
// files are written without a sync each: nothing reads the copy before it is in place, a
// recording killed midway leaves the folder in place as it was (and the copy, which the next
// recording removes), and the copy is synced, its own files only, before it takes the folder's
// place.
class StagedCasesFolder {
 public:
  explicit StagedCasesFolder(const fs::path& target)
      : target_(target), staged_(fs::path(target.native() + ".recording")) {
    std::error_code ignored;
    fs::remove_all(staged_, ignored);
    // Listed, so that an interrupted recording leaves no half-made copy behind.
    listed_.emplace(staged_, [&] {
      with_file_context(FileAction::Creating, staged_, [&] { fs::create_directories(staged_); });
    });
    try {
      with_file_context(FileAction::Copying, target_, [&] {
        if (fs::is_directory(target_)) fill_staged_copy(target_, staged_);
      });
      for (const fs::directory_entry& entry : fs::directory_iterator(staged_))
        names_.insert(entry.path().filename().native());
    } catch (...) {
      fs::remove_all(staged_, ignored);
      throw;
    }
  }
  StagedCasesFolder(const StagedCasesFolder&) = delete;
  StagedCasesFolder& operator=(const StagedCasesFolder&) = delete;
  ~StagedCasesFolder() {
    std::error_code ignored;
    if (!committed_) fs::remove_all(staged_, ignored);
  }

  const fs::path& path() const { return staged_; }
  // The names that stood in the staged folder once it was made.
  const std::set<std::string>& names() const { return names_; }

  // Puts the staged folder in place of the target, then runs `then`, which reads the folder in
  // place; the earlier folder goes aside and away. When `then` fails, the earlier folder is put
  // back and the failure is thrown, with "restoring {} also failed: {}" when that fails too.
  void commit(const std::function<void()>& then) {
    with_file_context(FileAction::Writing, staged_, [&] { paths::sync_folder_tree(staged_); });
    const fs::path old(target_.native() + ".old");
    std::error_code error;
    fs::remove_all(old, error);
    const bool had_target = fs::exists(fs::symlink_status(target_, error));
    if (had_target) with_replacing_context(target_, staged_, [&] { fs::rename(target_, old); });
    try {
      with_replacing_context(target_, staged_, [&] { fs::rename(staged_, target_); });
    } catch (const Error&) {
      if (had_target) fs::rename(old, target_, error);
      throw;
    }
    try {
      then();
    } catch (Error& e) {
      std::error_code restore;
      fs::rename(target_, staged_, restore);
      if (!restore && had_target) fs::rename(old, target_, restore);
      if (restore)
        e.add_context(fmt::format("restoring {} also failed: {}", display_path(target_),
                                  Error::from_code(restore).render()));
      throw;
    }
    committed_ = true;
    fs::remove_all(old, error);
    paths::sync_folder_entries(target_.parent_path());
  }

 private:
  fs::path target_;
  fs::path staged_;
  std::set<std::string> names_;
  std::optional<process::ListedTemporaryFile> listed_;
  bool committed_ = false;
};

// What the recording keeps of one case once its two runs are merged and its files are written
// into the staged folder: only what the checks across cases and the index need, so a recording
// holds no case's output in memory past the case's own worker.
struct CaseSummary {
  bool timed_out = false;
  // The field that took a run past the case output limit; the case is not written.
  std::optional<std::string> too_large;
  // Fields whose noise would be read as the original's own wildcard text; the case is not
  // written.
  std::vector<std::string> clashes;
  // Secret-named environment variables whose values the case holds; the case is not written.
  std::vector<std::string> secrets;
  FailureShape failure;
  model::CaseEntry entry;
  // The text of the case file written.
  std::string case_text;
  std::vector<std::pair<std::string, model::NoiseKind>> noise;
  // Noisy fields whose two runs differ in a date or time.
  std::vector<std::string> dated;
  // Fields whose dates or times of the moment of recording became "[..]".
  std::vector<std::string> current_times;
  std::vector<std::string> across_lines;
  bool unstable = false;
};

std::string duplicate_label(const model::Input& input) {
  if (input.name && !input.name->empty()) return *input.name;
  if (!input.args.empty()) return join(input.args, " ");
  return "(no arguments)";
}

// Adds `input`; returns whether it was new.
bool add_new_case(CollectedCases& collected, std::string_view prefix, std::size_t number,
                  const std::optional<std::string>& name, model::Input input,
                  std::optional<std::string>* existing = nullptr) {
  const std::size_t before = collected.cases.size();
  std::optional<std::string> added = add_case(collected, prefix, number, name, std::move(input));
  if (collected.cases.size() > before) return true;
  if (existing != nullptr) *existing = std::move(added);
  return false;
}

// The name the recording keeps, per the saved configuration and the options.
std::optional<std::string> chosen_name(const AppRecordOptions& options, const fs::path& root,
                                       const std::optional<model::Config>& previous) {
  if (options.name) return options.name;
  if (!previous) return std::nullopt;
  if (!options.run.empty() && options.run != previous->run) {
    const std::vector<std::string> derived = app_command_names(root, previous->run, std::nullopt);
    const std::string derived_name = derived.empty() ? "app" : derived.front();
    if (previous->name == derived_name) return std::nullopt;
  }
  return previous->name;
}

std::uint64_t chosen_timeout(const AppRecordOptions& options,
                             const std::optional<model::Config>& previous) {
  if (options.timeout) return *options.timeout;
  if (!previous) return model::kDefaultCaseTimeoutSecs;
  if (previous->timeout_secs == 0)
    bail(
        "--timeout must be at least 1 second (saved timeout_secs in zelvane.json is 0; pass "
        "--timeout 1 or higher)");
  return previous->timeout_secs;
}

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return fmt::format("{}", value);
}

model::Config assemble_config(const AppRecordOptions& options, const fs::path& root,
                              const std::optional<model::Config>& previous,
                              std::vector<std::string> run, std::vector<std::string>& names) {
  model::Config config;
  if (previous) {
    config.normalize = previous->normalize;
    config.normalizers = previous->normalizers;
    config.float_tolerance = previous->float_tolerance;
    config.float_files = previous->float_files;
    config.fresh = previous->fresh;
  }
  for (const std::string& value : options.normalize) {
    const std::size_t eq = value.find('=');
    if (eq != std::string::npos)
      config.normalizers[value.substr(0, eq)] = value.substr(eq + 1);
    else if (std::ranges::find(config.normalize, value) == config.normalize.end())
      config.normalize.push_back(value);
  }
  const std::optional<std::string> name = chosen_name(options, root, previous);
  names = app_command_names(root, run, name);
  config.name = name ? *name : (names.empty() ? std::string("app") : names.front());
  config.timeout_secs = chosen_timeout(options, previous);
  if (options.float_tolerance) {
    const double t = *options.float_tolerance;
    if (!std::isfinite(t) || t < 0 || t >= 1)
      bail("--float-tolerance must be at least 0 and below 1 (e.g. 1e-9), not {}", float_text(t));
    config.float_tolerance = t > 0 ? std::optional<double>(t) : std::nullopt;
  }
  if (!options.float_files.empty()) {
    config.float_files.clear();
    for (auto& [path, format] : parse_float_file_options(options.float_files))
      config.float_files[path] = format;
  }
  config.effects =
      model::EffectsConfig::merge(previous ? previous->effects : std::nullopt, options.effects);
  if (options.fresh) config.fresh = *options.fresh;
  config.run = std::move(run);
  return config;
}

CollectedCases collect_cases(const AppRecordOptions& options, const fs::path& root,
                             const std::vector<std::string>& names, model::RecordOutcome& outcome,
                             std::optional<std::string>& no_args_case) {
  CollectedCases collected;
  for (model::Input& example : docs_examples(root, names))
    if (add_new_case(collected, kExamplePrefix, outcome.examples + 1, std::nullopt,
                     std::move(example)))
      ++outcome.examples;
  if (options.inputs) {
    for (model::Input& input : read_inputs_file(*options.inputs)) {
      const std::string label = duplicate_label(input);
      const std::optional<std::string> name = input.name;
      std::optional<std::string> existing;
      if (add_new_case(collected, kInputPrefix, outcome.inputs + 1, name, std::move(input),
                       &existing))
        ++outcome.inputs;
      else
        outcome.duplicate_inputs.push_back(fmt::format("{} ({})", label, existing.value_or("")));
    }
  }
  if (collected.cases.empty()) {
    add_new_case(collected, kExamplePrefix, 1, std::string(kNoArgsCase), model::Input{});
    no_args_case = collected.cases.front().first;
  }
  if (options.traps) {
    std::vector<model::Input> sources;
    for (const auto& [name, input] : collected.cases)
      sources.push_back(input);
    TrapInputs traps = trap_inputs(sources);
    outcome.traps_dropped = traps.dropped;
    for (model::Input& trap : traps.inputs)
      if (add_new_case(collected, kTrapPrefix, outcome.traps + 1, std::nullopt, std::move(trap)))
        ++outcome.traps;
  }
  return collected;
}

// Fails the recording when a run's effects hold a failed database dump.
void refuse_failed_dump(const std::string& name, const OriginalRun& run) {
  if (!run.effects) return;
  const std::optional<std::string> line = sinks::db_dump_failure_line(*run.effects);
  if (!line) return;
  std::string_view reason = *line;
  constexpr std::string_view kPrefix = "(db dump failed: ";
  if (reason.starts_with(kPrefix)) reason.remove_prefix(kPrefix.size());
  while (reason.ends_with(')'))
    reason.remove_suffix(1);
  bail(
      "case {}: --db-dump failed while recording ({}): fix the command, since a failed dump "
      "would be recorded as the database state to match",
      name, reason);
}

std::string last_line(std::string_view text) {
  std::string found;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!trim(line).empty()) found = std::string(trim(line));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return found;
}

// The recording writes rust/ (its lock) and replaces the cases folder whole: nothing of it may
// go through a link out of the repository, and the cases folder must be a folder of its own.
void refuse_cases_folder_links(const fs::path& root) {
  paths::refuse_links_leaving_repo(root, "rust/.app-record");
  const fs::path cases_dir = app_cases_dir(root);
  paths::refuse_links_leaving_repo(root, cases_dir.lexically_relative(root));
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(cases_dir, ec)))
    bail(
        "{} is a link: the recording replaces the cases folder whole, so it must be a folder "
        "itself; nothing is written",
        display_path(cases_dir));
}

}  // namespace

std::vector<std::string> wildcard_noise_fields(
    const std::vector<std::pair<std::string, model::NoiseKind>>& noise, const OriginalRun& first,
    const OriginalRun& second) {
  std::vector<std::string> fields;
  for (const auto& [field, kind] : noise)
    if (kind != model::NoiseKind::Order && field_has_wildcards(field, first, second))
      fields.push_back(field);
  return fields;
}

FailureShape failure_shape(const MergedRuns& merged) {
  return {merged.status, merged.stderr_text.size(), fnv1a64(merged.stderr_text),
          last_line(utf8_lossy(merged.stderr_text))};
}

std::optional<std::string> same_failure_line(std::span<const FailureShape> cases) {
  if (cases.size() < 2) return std::nullopt;
  const FailureShape& first = cases.front();
  for (const FailureShape& c : cases)
    if (c != first) return std::nullopt;
  if (!first.status || first.status->success() || first.last_line.empty()) return std::nullopt;
  return first.last_line;
}

RecordedResult recorded_result(const MergedRuns& merged) {
  RecordedResult result;
  result.stdout = merged.stdout_text;
  result.stderr = merged.stderr_text;
  for (const fs::path& path : merged.removed)
    result.removed.push_back(path.generic_string());
  result.effects = merged.effects;
  if (merged.status) {
    result.interrupted = !merged.status->code().has_value();
    result.exit_code = merged.status->code().value_or(0);
  }
  for (const auto& [path, bytes] : merged.files)
    result.files.emplace(path.generic_string(), bytes);
  result.binary = merged.binary;
  return result;
}

namespace {

// Brings a lifted application's test of the recorded cases in step with the recording now in
// place; its note goes to the outcome.
void keep_test_in_step(const fs::path& root, const model::Config& config,
                       const std::optional<model::Config>& previous,
                       const std::set<std::string>& automatic_skips,
                       model::RecordOutcome& outcome) {
  if (auto updated = update_app_cases_test(root, config, previous, automatic_skips))
    outcome.trycmd_test = std::move(updated->second);
}

// The server branch of `app record`: the HTTP cases are recorded into a staged copy of the cases
// folder, which replaces the folder in one step once the cases and the configuration are written.
model::RecordOutcome record_server(const AppRecordOptions& options, const fs::path& root,
                                   model::Config& config,
                                   const std::optional<model::Config>& previous,
                                   const std::set<std::string>& automatic_skips,
                                   const CompareRules& rules) {
  const fs::path cases_dir = app_cases_dir(root);
  StagedCasesFolder staged(cases_dir);
  const fs::path http_dir = staged.path() / "http";
  FreshFilesStage fresh = stage_fresh_files(root, config.http->fresh, http_dir / "files");
  const HttpRecordRequest request{options.inputs, options.traps, options.sandbox};
  model::RecordOutcome outcome =
      record_http_cases(root, config, rules, request, fresh.pending(), http_dir);
  outcome.dir = http_dir;
  const std::optional<std::string> deferred = finish_recording(config, previous, outcome);
  outcome.dir = cases_dir / "http";
  write_app_config(staged.path(), config);
  commit_fresh_files(fresh);
  if (config.http->fresh.empty()) {
    std::error_code ignored;
    fs::remove_all(http_dir / "files", ignored);
  } else {
    ensure_snapshot_gitignore(staged.path());
  }
  staged.commit([&] { keep_test_in_step(root, config, previous, automatic_skips, outcome); });
  deferred_failure(deferred, outcome.trycmd_test);
  return outcome;
}

// Runs every case twice, merges the runs and writes the case into `staged` unless a check
// across cases will refuse it; returns what the rest of the recording needs, in case order.
std::vector<CaseSlot<CaseSummary>> record_cases(const CollectedCases& collected,
                                                const RunSettings& settings,
                                                const CompareRules& rules,
                                                const StagedCasesFolder& staged,
                                                std::string_view program) {
  RunFolderPool folders;
  // What the runs inherit that the secret check can name, read once: the recording does not
  // change it.
  const std::vector<EnvVar> environment = secret_candidates(process_environment());
  // The cases' files go into one folder, whose entries the system changes one at a time: the
  // workers take turns here rather than spin on the folder's lock in the kernel.
  std::mutex case_writes;
  auto run = [&](std::size_t i) {
    const auto& [name, input] = collected.cases[i];
    CaseSummary summary;
    // Two folders, so that what the runs print of their folders' paths differs as before.
    RunFolderLease first_folder = folders.lease();
    RunFolderLease second_folder = folders.lease();
    OriginalRun first = record_run_original(settings, input, &first_folder);
    if (first.too_large) {
      summary.too_large = std::move(first.too_large);
      return summary;
    }
    OriginalRun second = record_run_original(settings, input, &second_folder);
    if (second.too_large) {
      summary.too_large = std::move(second.too_large);
      return summary;
    }
    refuse_failed_dump(name, first);
    refuse_failed_dump(name, second);
    if (!first.status || !second.status) {
      summary.timed_out = true;
      return summary;
    }
    MergedRuns merged = merge_original_runs(rules, input, first, second);
    // Two runs may share an id or a key by chance: a third tells whether it stays.
    if (merged_runs_look_random(merged)) {
      RunFolderLease third_folder = folders.lease();
      OriginalRun third = record_run_original(settings, input, &third_folder);
      if (third.too_large) {
        summary.too_large = std::move(third.too_large);
        return summary;
      }
      refuse_failed_dump(name, third);
      if (!third.status) {
        summary.timed_out = true;
        return summary;
      }
      merge_third_run(rules, input, merged, third);
    }
    summary.current_times = wildcard_current_times_in_runs(merged, run_clock_now());
    summary.clashes = wildcard_noise_fields(merged.noise, first, second);
    summary.secrets = secret_values_in_case(input, merged, environment);
    summary.failure = failure_shape(merged);
    summary.noise = merged.noise;
    for (const auto& [field, kind] : merged.noise) {
      const std::optional<std::string_view> one = run_field_bytes(field, first);
      const std::optional<std::string_view> two = run_field_bytes(field, second);
      if (kind != model::NoiseKind::Order && one && two && dates_differ(rules, *one, *two))
        summary.dated.push_back(field);
    }
    summary.across_lines = merged.across_lines;
    summary.unstable = merged.unstable;
    if (!summary.clashes.empty() || !summary.secrets.empty()) return summary;
    const RecordedResult recorded = recorded_result(merged);
    const std::lock_guard writing(case_writes);
    summary.entry.digest = write_trycmd_case(staged.path(), program, name, input, recorded,
                                             &staged.names(), &summary.case_text);
    for (const auto& [field, kind] : merged.noise)
      if (kind != model::NoiseKind::Order) summary.entry.wild.push_back(field);
    return summary;
  };
  // Cases that reset or dump the one database run one at a time.
  if (settings.effects && (settings.effects->db_reset || settings.effects->db_dump))
    return run_cases_in_order<CaseSummary>(collected.cases.size(), run);
  return run_case_workers<CaseSummary>(collected.cases.size(), case_worker_count(), run);
}

// The folder of the recording's lock, made when missing; refused when it is not a folder.
fs::path record_lock_folder(const fs::path& root) {
  const fs::path lock_dir = root / "rust" / ".app-record";
  std::error_code no_entry;
  if (!fs::exists(fs::symlink_status(lock_dir, no_entry)))
    with_file_context(FileAction::Creating, lock_dir, [&] { fs::create_directories(lock_dir); });
  if (!fs::is_directory(fs::symlink_status(lock_dir)))
    bail("{} must be a directory", display_path(lock_dir));
  return lock_dir;
}

// The command that runs the original: the one given, else the one recorded before.
std::vector<std::string> original_command(const AppRecordOptions& options,
                                          const std::optional<model::Config>& previous) {
  std::vector<std::string> run = options.run;
  if (run.empty() && previous) run = previous->run;
  if (run.empty())
    bail(
        "give the command that runs the original after `--`, e.g. `zelvane app record . -- "
        "python3 cli.py`");
  return run;
}

// Sets the server settings of `config` from the options and the earlier ones.
void set_http_config(const AppRecordOptions& options, const std::optional<model::Config>& previous,
                     model::Config& config) {
  HttpRecordOptions http_options = options.http;
  if (options.no_http) http_options.http = false;
  http_options.fresh = options.fresh;
  config.http = check_app_http_options(previous ? previous->http : std::nullopt, http_options);
  // A server's fresh paths are kept with its settings; the command-line list stays as it was.
  if (config.http) config.fresh = previous ? previous->fresh : std::vector<std::string>{};
}

// How each case's original runs, its command's words resolved once for all of them.
RunSettings original_run_settings(const AppRecordOptions& options, const fs::path& root,
                                  const model::Config& config, const std::vector<std::string>& run,
                                  const FreshFilesStage& fresh) {
  RunSettings settings;
  settings.words = run;
  settings.root = root;
  settings.timeout = std::chrono::seconds(config.timeout_secs);
  settings.effects = config.effects;
  settings.fresh = fresh.pending();
  settings.sandbox = options.sandbox;
  resolve_words_once(settings);
  return settings;
}

// The cases to keep, in case order: those neither too large nor out of time, which go into
// `outcome`. Refuses the recording when a kept case's noise clashes with a wildcard of the
// original's own or its runs hold a secret.
std::vector<std::size_t> cases_to_keep(const CollectedCases& collected,
                                       std::vector<CaseSlot<CaseSummary>>& results,
                                       model::RecordOutcome& outcome) {
  std::vector<std::size_t> kept;
  std::vector<std::string> clashes;
  std::vector<std::string> secrets;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::string& name = collected.cases[i].first;
    const CaseSummary& c = results[i].get();
    if (c.too_large) {
      outcome.too_large.push_back(fmt::format("{} ({})", name, *c.too_large));
      continue;
    }
    if (c.timed_out) {
      outcome.timed_out.push_back(name);
      continue;
    }
    for (const std::string& field : c.clashes)
      clashes.push_back(fmt::format("{} ({})", name, field));
    for (const std::string& variable : c.secrets)
      secrets.push_back(fmt::format("{} (${})", name, variable));
    kept.push_back(i);
  }
  if (!clashes.empty())
    bail(
        "the original prints `[..]` or a `...` line itself in {}, and its two runs also differ "
        "there: the recording would read that text as a wildcard. Make the runs agree "
        "(`--normalize name=regex` for the part that changes) and record again",
        join(clashes, ", "));
  if (!secrets.empty())
    bail(
        "the recording holds the value of an environment variable whose name says it is a "
        "secret, in {}: it would be committed with the cases. Record with `env -u NAME` for each "
        "variable named, or change the inputs. Nothing was written",
        join(secrets, ", "));
  return kept;
}

// The staged cases' index as it was (empty when it cannot be read), with the original's
// versions of now.
model::CaseMeta staged_cases_index(const StagedCasesFolder& staged, const fs::path& root,
                                   const std::vector<std::string>& run) {
  model::CaseMeta index;
  try {
    index = read_cases_index(staged.path()).value_or(model::CaseMeta{});
  } catch (const Error&) {
    index = model::CaseMeta{};
  }
  index.original = original_versions(root, run);
  return index;
}

// Takes the kept cases into the index, `case_texts` (when given) and `outcome`; returns the
// across-lines entries of those that have any, by case name.
std::map<std::string, std::vector<std::string>> take_kept_cases(
    const CollectedCases& collected, const std::vector<std::size_t>& kept,
    std::vector<CaseSlot<CaseSummary>>& results, const std::optional<std::string>& no_args_case,
    model::CaseMeta& index, std::map<std::string, std::string>* case_texts,
    model::RecordOutcome& outcome) {
  std::map<std::string, std::vector<std::string>> across;
  for (const std::size_t i : kept) {
    const std::string& name = collected.cases[i].first;
    CaseSummary& c = results[i].get();
    if (!c.across_lines.empty()) across[name] = std::move(c.across_lines);
    index.cases[name] = std::move(c.entry);
    if (case_texts != nullptr) (*case_texts)[name] = std::move(c.case_text);
    ++outcome.cases;
    if (no_args_case && name == *no_args_case) ++outcome.no_args;
    outcome.recorded.push_back(name);
    if (!c.noise.empty()) {
      outcome.noisy.push_back(name);
      for (const auto& [field, kind] : c.noise)
        outcome.noise.push_back({name, field, kind});
    }
    for (const std::string& field : c.dated)
      outcome.dated.push_back(fmt::format("{} ({})", name, field));
    for (const std::string& field : c.current_times)
      outcome.current_times.push_back(fmt::format("{} ({})", name, field));
    if (c.unstable) outcome.unstable.push_back(name);
  }
  return across;
}

// A folder of fresh files no longer asked for goes, unless a case takes its input from it;
// without such a folder the cases are not read for it.
void drop_unasked_fresh_folder(const StagedCasesFolder& staged, const model::Config& config) {
  std::error_code absent;
  if (const fs::path files = staged.path() / "files";
      config.fresh.empty() && fs::exists(fs::symlink_status(files, absent))) {
    std::error_code error;
    const fs::path canonical = fs::canonical(files, error);
    if (!paths_overlap(other_case_bases(staged.path(), {}), files,
                       error ? std::nullopt : std::optional<fs::path>(canonical)))
      fs::remove_all(files, error);
  }
}

}  // namespace

model::RecordOutcome app_record(const AppRecordOptions& options,
                                std::map<std::string, std::string>* case_texts) {
  if (options.timeout && *options.timeout == 0) bail("--timeout must be at least 1 second");
  const fs::path root = with_file_context(FileAction::NoFolder, options.repo,
                                          [&] { return paths::canonical_path(options.repo); });
  refuse_cases_folder_links(root);
  const fs::path lock_dir = record_lock_folder(root);
  const RecordLock lock(lock_dir / "app-record.lock", lock_dir / ".gitignore");

  const std::optional<model::Config> previous = read_app_config(root);
  const std::set<std::string> automatic_skips = ensure_app_cases_test(root, previous);
  const std::vector<std::string> run = original_command(options, previous);

  std::vector<std::string> names;
  model::Config config = assemble_config(options, root, previous, run, names);
  set_http_config(options, previous, config);
  CompareRules rules = compile_normalizers(config);
  set_repository_roots(rules, options.repo, root);
  const bool timestamps =
      std::ranges::find(config.normalize, "timestamps") != config.normalize.end();
  if (config.http) {
    model::RecordOutcome served =
        record_server(options, root, config, previous, automatic_skips, rules);
    served.timestamps_normalized = timestamps;
    return served;
  }

  model::RecordOutcome outcome;
  outcome.timestamps_normalized = timestamps;
  std::optional<std::string> no_args_case;
  const CollectedCases collected = collect_cases(options, root, names, outcome, no_args_case);

  const fs::path cases_dir = app_cases_dir(root);
  StagedCasesFolder staged(cases_dir);
  FreshFilesStage fresh = stage_fresh_files(root, config.fresh, staged.path() / "files");

  const RunSettings settings = original_run_settings(options, root, config, run, fresh);
  const RepositorySnapshot untouched = snapshot_repository(root);
  std::vector<CaseSlot<CaseSummary>> results =
      record_cases(collected, settings, rules, staged, config.name);
  refuse_repository_changes(
      untouched, "the original, while its cases were recorded,",
      change_advice({.replay = false, .root = root, .fresh = config.fresh, .run = run}));

  outcome.dir = cases_dir;
  outcome.run = run;
  const std::vector<std::size_t> kept = cases_to_keep(collected, results, outcome);

  std::vector<FailureShape> failures;
  failures.reserve(kept.size());
  for (const std::size_t i : kept)
    failures.push_back(results[i].get().failure);
  outcome.same_failure = same_failure_line(failures);

  model::CaseMeta index = staged_cases_index(staged, root, run);
  std::map<std::string, std::vector<std::string>> across =
      take_kept_cases(collected, kept, results, no_args_case, index, case_texts, outcome);

  outcome.dir = staged.path();
  const std::optional<std::string> deferred = finish_recording(config, previous, outcome);
  outcome.dir = cases_dir;
  update_across_lines(config, previous, outcome.recorded, across);
  for (const std::string& name : outcome.stale)
    index.cases.erase(name);
  drop_missing_index_entries(index.cases, staged.path());

  write_app_config(staged.path(), config);
  commit_fresh_files(fresh);
  if (!config.fresh.empty()) ensure_snapshot_gitignore(staged.path());
  write_cases_index(index, staged.path());
  drop_unasked_fresh_folder(staged, config);
  staged.commit([&] { keep_test_in_step(root, config, previous, automatic_skips, outcome); });

  deferred_failure(deferred, outcome.trycmd_test);
  return outcome;
}

}  // namespace zelvane::app_record
