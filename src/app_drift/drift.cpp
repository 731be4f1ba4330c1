/*
 * Replays the recorded cases against the original and, when there is one, against the build, then
 * explains each failure by looking at whether the other side fails the same case. `app_drift`
 * drives it all: it resolves the root and the configuration, finds or builds the port, runs the
 * two replays in order, classifies their failures and writes the report. The replay and the build
 * of the crate come in as functions in `DriftSteps`, while the classifying and formatting
 * functions work only on the results passed to them. Both sides are matched by case name, so the
 * names have to agree between the runs.
 */
#include "app_drift/drift.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <system_error>
#include <utility>

#include "app_cases/case_views.h"
#include "app_cases/http_case_queries.h"
#include "app_replay/replay_report.h"
#include "base/error.h"
#include "case_files/cases_folder.h"
#include "case_files/front_door_state.h"
#include "diffing/mismatch_texts.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "process/shell_words.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> problem_fields(const model::Failure& failure) {
  std::vector<std::string> fields;
  fields.reserve(failure.problems.size());
  for (const model::Problem& problem : failure.problems)
    fields.push_back(problem.field);
  return fields;
}

model::Drifted drifted_from(const model::Failure& failure, std::string_view verdict) {
  return {.case_ = failure.case_,
          .args = failure.args,
          .fields = problem_fields(failure),
          .verdict = std::string(verdict)};
}

std::set<std::string> failure_names(const model::ReplayOutcome& run) {
  std::set<std::string> names;
  for (const model::Failure& failure : run.failures)
    names.insert(failure.case_);
  return names;
}

// The name of the front door when its state file reads and says it is a library. A state that is
// missing or does not read gives none: the caller's "no recording" message covers that case.
std::optional<std::string> library_front_door_name(const fs::path& root) {
  // Only `Error` is swallowed; other exceptions still reach the caller.
  try {
    const State state = read_front_door_manifest(root);
    if (state.kind == FrontDoorKind::Library) return state.name;
  } catch (const Error&) {
  }
  return std::nullopt;
}

bool is_file(const fs::path& path) {
  // The overload with an error code gives false for a path that is missing or cannot be examined,
  // where the other one could throw.
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

std::string shell_words_line(std::span<const std::string> words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += process::posix_single_quote(word);
  }
  return line;
}

std::string fence_escape(std::string_view text) {
  static constexpr std::string_view kFence = "```";
  static constexpr std::string_view kEscaped = "`\u200B``";
  std::string out;
  // A lower bound only: each replaced fence adds the three UTF-8 bytes of U+200B.
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at = text.find(kFence); at != std::string_view::npos;
       at = text.find(kFence, start)) {
    out.append(text.substr(start, at - start));
    out.append(kEscaped);
    // The search goes on in the source text after the fence, so the inserted text is never scanned
    // again.
    start = at + kFence.size();
  }
  out.append(text.substr(start));
  return out;
}

std::vector<model::Drifted> classify_changed_cases(std::span<const model::Failure> original,
                                                   const model::ReplayOutcome* build_run,
                                                   const std::set<std::string>& build_failures) {
  std::vector<model::Drifted> changed;
  changed.reserve(original.size());
  for (const model::Failure& failure : original) {
    // Without a build run nothing can be said about the port, so this verdict stays. With one, a
    // case missing from `build_failures` still matches the recording on the build, which means the
    // port has the old behaviour.
    std::string_view verdict = kOriginalChanged;
    if (build_run != nullptr)
      verdict = build_failures.contains(failure.case_) ? kBothDiffer : kPortStillOld;
    changed.push_back(drifted_from(failure, verdict));
  }
  return changed;
}

// A case that fails on both sides is listed here and in `classify_changed_cases`, with the same
// verdict in both. If the original still passes it, the recording is current and the port is what
// moved.
std::vector<model::Drifted> classify_failing_cases(const model::ReplayOutcome* build_run,
                                                   const std::set<std::string>& original_failures) {
  std::vector<model::Drifted> failing;
  if (build_run == nullptr) return failing;
  failing.reserve(build_run->failures.size());
  for (const model::Failure& failure : build_run->failures) {
    failing.push_back(drifted_from(
        failure, original_failures.contains(failure.case_) ? kBothDiffer : kPortRegression));
  }
  return failing;
}

void write_drift_sections(std::string& report, std::span<const model::Drifted> drifted,
                          std::span<const model::Failure> failures) {
  for (const model::Drifted& d : drifted) {
    report += fmt::format("\n### {} ({})\n\nArguments: `{}`\n", d.case_, d.verdict,
                          shell_words_line(d.args));
    const model::Failure* failure = nullptr;
    for (const model::Failure& f : failures) {
      if (f.case_ == d.case_) {
        failure = &f;
        break;
      }
    }
    // An entry without a matching failure keeps its heading and arguments and shows no problems.
    if (failure == nullptr) continue;
    for (const model::Problem& problem : failure->problems) {
      if (problem.at) {
        report += fmt::format("\n{}\n", fence_escape(diffing::format_at_location(*problem.at)));
      }
      // The closing fence comes straight after the detail, so it starts a line of its own only
      // when the detail ends in a newline.
      report +=
          fmt::format("\n{}:\n\n```diff\n{}```\n", problem.field, fence_escape(problem.detail));
    }
  }
}

std::string drift_report_text(const model::ReplayOutcome& original,
                              const model::ReplayOutcome* build_run,
                              const model::DriftOutcome& outcome) {
  std::string text = "# App drift\n\n";
  text += fmt::format("Original: {}/{} cases match\n\n", original.passed, original.total);
  if (build_run == nullptr) {
    text += "Build: none (pass --build, or create rust/app with `app front-door`)\n\n";
  } else {
    text += fmt::format("Build: `{}`: {}/{} cases match\n\n", shell_words_line(build_run->build),
                        build_run->passed, build_run->total);
  }
  // Written before the early return below, so that order noise is reported even when there is no
  // drift.
  if (!outcome.order_noise.empty()) {
    text +=
        "## Order noise\n\nThe original printed the recorded lines in another order, and the "
        "order changed again when it ran once more: it is not fixed, so these passed in any "
        "order.\n\n";
    for (const auto& [name, fields] : outcome.order_noise)
      text += fmt::format("- {}: {}\n", name, fmt::join(fields, ", "));
    text += "\n";
  }
  if (!outcome.drifted) {
    text +=
        "No drift: the recording still describes the original, and every documented example is "
        "recorded.\n";
    return text;
  }
  if (!outcome.changed.empty()) {
    text +=
        "## Changed upstream\n\nThe original no longer gives what was recorded. If the change is "
        "intended, record again (`zelvane app record`) and port it.\n";
    // Each list is paired with the failures of its own run. A case that fails on both sides can
    // have different problems in each, and the other run's list would show the wrong ones.
    write_drift_sections(text, outcome.changed, original.failures);
  }
  if (build_run != nullptr && !outcome.failing.empty()) {
    text += "\n## Port failures\n\nThe build no longer matches the recording.\n";
    write_drift_sections(text, outcome.failing, build_run->failures);
  }
  if (!outcome.new_.empty()) {
    text += "\n## New examples\n\nDocumented but not recorded; `zelvane app record` adds them.\n\n";
    for (const std::string& example : outcome.new_)
      text += fmt::format("- `{}`\n", example);
  }
  return text;
}

model::DriftOutcome app_drift(const DriftOptions& options, const DriftSteps& steps) {
  // An unset time-out does not equal zero and passes; it stands for the one saved with the
  // recording.
  if (options.timeout == std::uint64_t{0}) bail("--timeout must be at least 1 second");
  // The replay step expects a canonical root, and all paths below are built from this one.
  const fs::path root = with_file_context(FileAction::NoFolder, options.root,
                                          [&] { return paths::canonical_path(options.root); });
  const fs::path cases_dir = app_cases_dir(root);

  const std::optional<model::Config> config = read_app_config(root);
  if (!config) {
    // A library is looked for before the general message, since telling its user to record the
    // application would lead nowhere.
    if (const std::optional<std::string> library = library_front_door_name(root)) {
      bail(
          "{} is a library: `app drift` checks CLIs and servers; use `zelvane map --check` to "
          "find units whose original changed",
          *library);
    }
    bail("no zelvane.json in {}: run `zelvane app record` first", display_path(cases_dir));
  }

  std::optional<std::string> build = options.build;
  // A build given in the options wins, and the crate is then not built at all.
  if (!build && is_file(root / "rust" / "app" / "Cargo.toml")) {
    const fs::path binary = steps.build_app(root);
    // `build` is a command line and not a path: quoting keeps an executable in a folder such as
    // `my repo` a single word.
    build = process::posix_single_quote(display_path(binary));
  }

  // No build is passed, so this runs the original's own recorded command. It has to come first
  // because its order noise is an input to the replay of the build.
  const model::ReplayOutcome original = steps.replay(options.timeout, root, std::nullopt, {});
  // What the original's own runs showed to be order noise is compared in any order on the build
  // too: the original does not fix that order, so the port need not either.
  std::optional<model::ReplayOutcome> build_run;
  if (build) build_run = steps.replay(options.timeout, root, build, original.order_noise);
  // Points into `build_run`, which must not be reset or assigned again while this pointer is in
  // use.
  const model::ReplayOutcome* build_ptr = build_run ? &*build_run : nullptr;

  model::DriftOutcome outcome;
  outcome.new_ =
      config->http ? unrecorded_http_doc_examples(root) : new_doc_examples(root, *config);
  // The sets are used crosswise: the original's failures are looked up among the build's, and the
  // build's among the original's.
  const std::set<std::string> original_failures = failure_names(original);
  const std::set<std::string> build_failures =
      build_run ? failure_names(*build_run) : std::set<std::string>{};
  outcome.changed = classify_changed_cases(original.failures, build_ptr, build_failures);
  outcome.failing = classify_failing_cases(build_ptr, original_failures);
  // Order noise alone does not count as drift, but a documented example that was never recorded
  // does, even when every case matches.
  outcome.drifted = !outcome.changed.empty() || !outcome.failing.empty() || !outcome.new_.empty();
  outcome.cases = original.total;
  outcome.order_noise = original.order_noise;
  if (build_run) outcome.build = build_run->build;
  outcome.report = cases_dir / kDriftReportName;

  // Temporary paths are replaced in the finished text, so those inside problem details and the
  // build's command line are covered as well.
  const std::string text = normalize_temp_paths(drift_report_text(original, build_ptr, outcome));
  // Writing comes last, so an error in any earlier step leaves the previous report in place.
  with_file_context(FileAction::Writing, outcome.report,
                    [&] { paths::write_file_atomically(outcome.report, text); });
  return outcome;
}

}  // namespace zelvane::app_record
