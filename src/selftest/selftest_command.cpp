/*
 * Runs a self-test that proves the port checks work: it plants known wrong ports, and one correct
 * port, in a small built-in unit and grades how each is received. For each language that can run,
 * set_up_unit bridges and records the original once and keeps the resulting file texts in memory.
 * Each planted port is then built, diffed against the recording and, if the diff is silent, gated,
 * after which grade turns the outcome into a report row. Exceptions from the setup or from a
 * planted run become rows too, so one failure does not end the others. The rows, together with the
 * languages that did not run, decide the verdict and the exit code.
 */
#include "selftest/selftest_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "base/console.h"
#include "base/embedded.h"
#include "base/error.h"
#include "base/scratch.h"
#include "base/text.h"
#include "bridge/bridge_command.h"
#include "bridge/manifest.h"
#include "diffing/compare.h"
#include "diffing/report_helpers.h"
#include "gate/gate_command.h"
#include "gate/gate_run.h"
#include "harness/build_port.h"
#include "harness/driver_row.h"
#include "json/print.h"
#include "json/read.h"
#include "json/write.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"
#include "process/cancel.h"
#include "process/process.h"
#include "process/toolchain.h"
#include "recording/record.h"
#include "recording/recorded_from.h"
#include "selftest/planted_bugs.h"

namespace zelvane::gate {
namespace fs = std::filesystem;

namespace {

// The languages with a built-in original; the others are listed as not run.
constexpr Language kBuiltIn[] = {Language::Ts, Language::Python};

bool has_built_in(Language language) {
  return std::find(std::begin(kBuiltIn), std::end(kBuiltIn), language) != std::end(kBuiltIn);
}

std::string error_chain(const std::exception& error) {
  return error.what();
}

// Without a newline, find returns npos and substr keeps the whole text. A trailing carriage return
// is dropped too, so "a\r\nb" gives "a".
std::string first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

// The parent folder is created first because a relative name may hold a folder of its own, as
// "src/unit.mjs" does.
void write_unit_file(const fs::path& folder, std::string_view relative, std::string_view text) {
  const fs::path path = folder / relative;
  fs::create_directories(path.parent_path());
  with_file_context(FileAction::Writing, path, [&] { paths::write_file_bytes(path, text); });
}

// Writes, bridges and records the built-in original of `language` in `<scratch>/<code>`.
UnitUnderTest set_up_unit(const fs::path& scratch, Language language) {
  // Each choice below has two branches, and a language other than Python takes the TypeScript one.
  // A further entry in kBuiltIn therefore needs its own values here.
  const bool python = language == Language::Python;
  UnitUnderTest unit;
  unit.language = language;
  unit.unit_dir = scratch / (python ? "python" : "ts");
  unit.crate_dir = unit.unit_dir / "rust" / "unit";
  unit.score_type = python ? "i64" : "f64";
  unit.error_prefix = python ? "ValueError: " : "RangeError: ";
  unit.source_file = python ? "selftest_unit.py" : "src/unit.mjs";

  // Files of an earlier unit in the same place must not mix with the new ones. The removal error
  // is dropped, and the create and write steps that follow report their own failures.
  std::error_code ignored;
  fs::remove_all(unit.unit_dir, ignored);
  fs::create_directories(unit.unit_dir);
  write_unit_file(unit.unit_dir, python ? "pyproject.toml" : "package.json",
                  template_text(python ? Template::kGateSelftestPyprojectToml
                                       : Template::kGateSelftestPackageJson));
  write_unit_file(unit.unit_dir, unit.source_file,
                  template_text(python ? Template::kGateSelftestSelftestUnitPy
                                       : Template::kGateSelftestUnitMjs));

  with_context(
      [&] {
        bridge::BridgeRequest request;
        request.root = unit.unit_dir;
        request.unit = unit.source_file;
        // Only the TypeScript unit names its binding kind; for Python the request keeps its
        // default.
        if (!python) request.kind = model::BindingKind::Napi;
        request.out = unit.crate_dir;
        request.name = python ? "selftest-python" : "selftest-ts";
        request.language = language;
        bridge::bridge_unit(request);
      },
      [] { return std::string("bridging the built-in original"); });

  const harness::RecordOutcome recorded = with_context(
      [&] {
        recording::RecordOptions options;
        options.crate_dir = unit.crate_dir;
        options.count = 20;
        return recording::record_cases(options, 0);
      },
      [] { return std::string("recording the built-in original"); });
  // With no recorded cases a diff would have nothing to compare, so the setup stops here and
  // becomes a "setup" row.
  if (recorded.cases == 0) bail("the built-in original recorded no cases");

  // Pairs each crate file with the member that receives its text. The pointers refer to the local
  // unit, so the table must not outlive this function. The texts are read after recording, since
  // they have to show the crate as bridged and recorded, before a bug is planted.
  const std::pair<std::string_view, std::string*> saved[] = {
      {"src/port.rs", &unit.saved_port},
      {paths::CrateLayout::kCasesFile, &unit.saved_cases},
      {paths::CrateLayout::kRecordedFromFile, &unit.saved_recorded_from},
      {paths::CrateLayout::kManifestFile, &unit.saved_manifest},
  };
  for (const auto& [relative, text] : saved) {
    *text = with_context([&] { return paths::read_file_bytes(unit.crate_dir / relative); },
                         [&] { return fmt::format("reading {}", relative); });
  }

  // Two planted bugs depend on what the recording holds, so it is checked before they run. At
  // least one line must be an excellent-grade case, and no `shout` case may start with a text of
  // 36 bytes or more. A first argument of 35 bytes is accepted, while one of 36 ends the setup,
  // because the diff would then already see a bug that is meant to show only on held-out inputs.
  bool excellent = false;
  for (std::string_view line : split_on(unit.saved_cases, '\n')) {
    // Tested on the raw line before parsing, so the skips further down cannot bypass it.
    excellent = excellent || is_excellent_grade_case(line);
    json::Value value;
    try {
      value = json::parse(line);
    } catch (const Error&) {
      // A line that does not parse, such as the empty piece after the final newline, cannot be a
      // `shout` case and is passed over.
      continue;
    }
    const json::Value* fn = value.find("fn");
    const json::Value* args = value.find("args");
    if (fn == nullptr || !fn->is_string() || fn->as_string() != "shout") continue;
    if (args == nullptr || !args->is_array() || args->as_array().empty()) continue;
    const json::Value& first = args->as_array().front();
    if (first.is_string() && first.as_string().size() >= 36) {
      bail("the recording holds a text the held-out bug differs on");
    }
  }
  if (!excellent) bail("the recording holds no `excellent result` case");
  return unit;
}

// Passing needs all four signs at once: no failed case, no missing case, no batch with an error or
// a failed count, and no stale reason. The batches are examined separately because their failures
// are not read from outcome.failed here.
bool diff_found_nothing(const model::DiffOutcome& outcome,
                        const std::optional<std::string>& stale) {
  const bool batch_problem =
      std::any_of(outcome.batches.begin(), outcome.batches.end(), [](const model::BatchDiff& b) {
        return b.error.has_value() || b.failed > 0 || b.rank_failed > 0;
      });
  return outcome.failed == 0 && outcome.missing.empty() && !batch_problem && !stale;
}

// Builds a one-line reason from the counts and the first piece of evidence. A mismatch is
// preferred; a problem batch is looked for only when there are no mismatches. With 2 failed and 1
// missing of 9 the text starts "3 of 9 recorded cases differ".
std::string describe_diff(const model::DiffOutcome& outcome) {
  std::string suffix;
  if (!outcome.mismatches.empty()) {
    const json::Value& first = outcome.mismatches.front();
    // A key absent from the mismatch is shown as "null", so the line can still be formatted.
    const auto compact = [&](std::string_view key) {
      const json::Value* value = first.find(key);
      return value != nullptr ? json::to_string(*value) : std::string("null");
    };
    const json::Value* fn = first.find("fn");
    suffix = fmt::format("; first: {}({}) expected {}, got {}",
                         fn != nullptr && fn->is_string() ? fn->as_string() : "?", compact("args"),
                         compact("expected"), compact("actual"));
  } else {
    for (const model::BatchDiff& batch : outcome.batches) {
      if (batch.error || batch.failed > 0 || batch.rank_failed > 0) {
        suffix = "; " + diffing::format_batch_diff_line(batch);
        break;
      }
    }
  }
  const uint64_t n = outcome.failed + outcome.missing.size();
  // Only a batch differed, so a count of 0 would mislead. The suffix stands alone, without its
  // leading "; ".
  if (n == 0 && !suffix.empty()) return suffix.substr(2);
  return fmt::format("{} of {} recorded cases differ{}", n, outcome.total, suffix);
}

// Compares who refused the port with who was expected to. A diff refusal is the sole refuser,
// since the gate does not run after it; otherwise the refusers are the gate's failed rows. The
// correct port and the known gaps are settled first, because for them an empty list of refusers is
// the normal result and not a miss.
Row grade(std::string_view language, const PlantedBug& bug, const PlantedRun& run) {
  std::vector<std::string> refusers;
  if (run.diff_detail) {
    refusers.push_back("diff");
  } else if (run.gate_report) {
    refusers = run.gate_report->failed;
  }
  std::string by = "nothing (diff and gate passed)";
  if (run.diff_detail) {
    by = "diff";
  } else if (run.gate_report && !run.gate_report->passed) {
    by = fmt::format("gate: {}", join(run.gate_report->failed, ", "));
  }
  Row row{.language = std::string(language),
          .id = std::string(bug.id),
          .bug = std::string(bug.description)};
  const std::string detail = run_detail(run);
  if (bug.id == "good-port") {
    if (refusers.empty()) {
      row.status = Status::Passed;
      row.by = "gate passed";
    } else {
      row.status = Status::Failed;
      row.by = by;
      row.detail = detail;
    }
    return row;
  }
  if (bug.known_gap) {
    row.by = by;
    if (refusers.empty()) {
      row.status = Status::KnownGap;
      row.detail = std::string(kKnownGapText);
    } else {
      // A documented gap that is now caught is reported as unexpected, so the known-gap mark
      // cannot go stale unnoticed.
      row.status = Status::Unexpected;
      row.detail =
          fmt::format("documented as not caught ({}), but it is now: {}", kKnownGapText, detail);
    }
    return row;
  }
  const std::vector<std::string_view> expected = bug.expected();
  // One expected name among the refusers is enough. If the gate fails on rows A and B and only B
  // is expected, the bug is caught; if only A fails, the row is unexpected, because the bug was
  // refused for another reason than the one under test.
  const bool caught = std::any_of(refusers.begin(), refusers.end(), [&](const std::string& name) {
    return std::find(expected.begin(), expected.end(), name) != expected.end();
  });
  row.by = by;
  if (caught) {
    row.status = Status::Caught;
    row.detail = detail;
  } else if (!refusers.empty()) {
    row.status = Status::Unexpected;
    std::vector<std::string> names(expected.begin(), expected.end());
    row.detail = fmt::format("expected {} to refuse it; {}", join(names, " or "), detail);
  } else {
    row.status = Status::NotCaught;
  }
  return row;
}

// Stands for a failure of the procedure and not of a check. The status is Unexpected, so such a
// row makes the whole self-test fail.
Row broken_row(std::string_view language, std::string_view id, std::string_view bug,
               const std::exception& error) {
  return Row{.language = std::string(language),
             .id = std::string(id),
             .bug = std::string(bug),
             .status = Status::Unexpected,
             .by = "the selftest itself",
             .detail = error_chain(error)};
}

// Plants, runs and grades the bugs of one unit; stops early when the call was cancelled.
void run_planted_bugs(const UnitUnderTest& unit, const cli::Selftest& options,
                      const SelftestProgress& progress, std::vector<Row>& rows) {
  const std::string_view language = display_name(unit.language);
  for (std::string_view id : planted_bug_run_order()) {
    if (!options.only.empty() &&
        std::find(options.only.begin(), options.only.end(), id) == options.only.end()) {
      continue;
    }
    // Cancellation is looked at between bugs, and the rows graded so far stay in the report.
    if (process::current_call_cancelled()) return;
    // The pointer is used without a test, so each id in the run order must also be in the table of
    // planted bugs.
    const PlantedBug& bug = *find_planted_bug(id);
    progress(fmt::format("{}: {}", language, bug.description));
    try {
      // This bug adds a file to a correct port, so its refusal means something only if the same
      // port passes without that file. The correct port is therefore run first, and if it is
      // refused the bug is not planted at all.
      if (id == "add-known-diffs") {
        restore_unit(unit);
        write_port(unit.crate_dir, good_port_text(unit));
        const PlantedRun before = run_planted_port(unit.crate_dir);
        if (!before.gate_report || !before.gate_report->passed) {
          rows.push_back(
              Row{.language = std::string(language),
                  .id = std::string(id),
                  .bug = std::string(bug.description),
                  .status = Status::Unexpected,
                  .by = "the selftest itself",
                  .detail = fmt::format(
                      "the correct port did not pass before known-diffs.jsonl was added: {}",
                      run_detail(before))});
          continue;
        }
      }
      plant_bug(unit, bug);
      rows.push_back(grade(language, bug, run_planted_port(unit.crate_dir)));
    } catch (const std::exception& error) {
      rows.push_back(broken_row(language, id, bug.description, error));
    }
  }
}

}  // namespace

// A false result comes only from the PATH lookup; an Error from the version run is dropped.
// Standard input is null, so a tool that reads it meets the end of input instead of waiting on the
// terminal.
bool tool_on_path(std::string_view tool) {
  if (!process::find_executable_on_path(tool)) return false;
  process::Command command{std::string(tool)};
  command.arg("--version");
  command.stdin_setting = process::Stdio::null();
  try {
    process::run_with_capture(command, process::kShortRunTimeout);
  } catch (const Error&) {
    // It started: whatever it answered, the toolchain is there.
  }
  return true;
}

// The order is build, diff, gate, and each step needs the one before it. A build failure is thrown
// and so never counts as a bug being caught: a port that does not compile says nothing about the
// checks. An Error from the diff, in contrast, is stored as diff_detail and counts as a refusal by
// diff.
PlantedRun run_planted_port(const fs::path& crate_dir) {
  const fs::path library =
      with_context([&] { return harness::build_crate(crate_dir); },
                   [] { return std::string("the planted port does not build"); });
  PlantedRun run;
  std::optional<model::DiffOutcome> replay;
  try {
    // The outcome is built inside `replay` and only referred to here, so it can later be moved to
    // the gate without a second diff.
    const model::DiffOutcome& outcome =
        replay.emplace(diffing::diff_crate_locked({.crate_dir = crate_dir}));
    std::optional<std::string> stale;
    try {
      stale =
          recording::check_recording_fingerprint(crate_dir, bridge::read_unit_manifest(crate_dir));
    } catch (const Error&) {
      // An unreadable manifest raises nothing here; the gate reports it.
    }
    if (!diff_found_nothing(outcome, stale)) {
      run.diff_detail = describe_diff(outcome);
      return run;
    }
  } catch (const Error& error) {
    run.diff_detail = error.render();
    return run;
  }
  GateOptions options;
  // Fixed count and seed give the gate the same held-out request on each run, so a grade does not
  // depend on chance.
  options.held_out_cases = 300;
  options.held_out_seed = 7;
  // The gate would build the same sources and replay the same cases again: it reports these, as
  // `go` has it do.
  options.prior_build = PriorBuild{.library = library, .replay = std::move(*replay)};
  run.gate_report = run_gate(crate_dir, {}, options);
  return run;
}

// A diff reason wins over gate rows. For the gate only failing checks are listed, each cut to its
// first line, and a run in which all checks passed gives an empty text.
std::string run_detail(const PlantedRun& run) {
  if (run.diff_detail) return *run.diff_detail;
  if (!run.gate_report) return "";
  std::vector<std::string> parts;
  for (const Check& check : run.gate_report->checks) {
    if (!check.passed) parts.push_back(fmt::format("{}: {}", check.name, first_line(check.detail)));
  }
  return join(parts, "; ");
}

SelftestReport run_selftest(const cli::Selftest& options, const SelftestProgress& progress) {
  // Unknown ids are refused before a tool is started or a folder made. The message lists the valid
  // ids with good-port moved to the end.
  for (const std::string& id : options.only) {
    if (find_planted_bug(id) != nullptr) continue;
    std::vector<std::string> ids;
    for (const PlantedBug& bug : planted_bugs()) {
      if (bug.id != "good-port") ids.emplace_back(bug.id);
    }
    ids.emplace_back("good-port");
    bail("no planted bug named `{}`; they are {}", id, join(ids, ", "));
  }

  // Probed once, since the answer is the same for each language.
  const bool cargo = tool_on_path("cargo");
  SelftestReport report;
  report.strict = options.strict;
  std::vector<Language> run_list;
  for (const Language language : kLanguages) {
    // An empty language list selects all languages. One that was filtered out is skipped silently
    // and does not appear under not_run.
    if (!options.lang.empty() &&
        std::find(options.lang.begin(), options.lang.end(), language) == options.lang.end()) {
      continue;
    }
    // Empty: the Python interpreter its driver row's toolchain finds.
    const std::string_view program = facts_of(language).program;
    const std::string display(display_name(language));
    if (!has_built_in(language)) {
      report.not_run.push_back(
          {display,
           tool_on_path(program)
               ? fmt::format("no built-in original for {} yet ({} is on PATH)", display, program)
               : fmt::format("{} missing ({}; no built-in original yet either)", program,
                             display)});
      continue;
    }
    if (!cargo) {
      report.not_run.push_back({display, fmt::format("cargo missing ({})", display)});
      continue;
    }
    const std::string tool = harness::driver_row(language).toolchain(language);
    if (tool_on_path(tool)) {
      run_list.push_back(language);
    } else {
      report.not_run.push_back({display, fmt::format("{} missing ({})", tool, display)});
    }
  }

  const fs::path scratch = with_context([] { return make_app_temp_dir("selftest"); },
                                        [] { return std::string("creating the scratch folder"); });
  for (Language language : run_list) {
    // A cancelled run leaves the loop but still goes through the cleanup and the verdict below.
    if (process::current_call_cancelled()) break;
    const std::string_view display = display_name(language);
    progress(fmt::format("{}: bridging and recording the built-in original", display));
    UnitUnderTest unit;
    try {
      unit = set_up_unit(scratch, language);
    } catch (const std::exception& error) {
      report.rows.push_back(
          broken_row(display, "setup", "bridge and record the built-in original", error));
      // A failed setup costs this language its planted bugs and adds one "setup" row; the next
      // language still runs.
      continue;
    }
    run_planted_bugs(unit, options, progress, report.rows);
  }
  if (options.keep) {
    report.scratch = scratch;
  } else {
    // Cleanup is best effort: a folder that cannot be removed does not change the result.
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  }

  // Must come before the verdict, because all_of is true for an empty list and a run without rows
  // would pass.
  if (report.rows.empty()) {
    std::vector<std::string> reasons;
    for (const NotRun& entry : report.not_run)
      reasons.push_back(entry.reason);
    bail("nothing ran: {}", join(reasons, "; "));
  }
  // Known gaps are tolerated unless strict is set. With 10 caught, 1 passed and 1 known gap the
  // run passes normally and fails under strict.
  report.passed = std::all_of(report.rows.begin(), report.rows.end(), [&](const Row& row) {
    return row.status == Status::Caught || row.status == Status::Passed ||
           (row.status == Status::KnownGap && !options.strict);
  });
  return report;
}

int selftest_command(const cli::Selftest& options) {
  const SelftestReport report = run_selftest(
      options, [](std::string_view message) { print_err(fmt::format("selftest: {}\n", message)); });
  // Progress goes to standard error, so standard output holds the report alone and its JSON can be
  // piped.
  if (options.json) {
    print_json(selftest_report_json(report));
  } else {
    print_out(print_selftest_report(report));
  }
  std::string failures;
  for (const Row& row : report.rows) {
    // Known gaps are included here as well, since the filter is by status and not by verdict. A
    // build failure arrives through the detail of its Unexpected row.
    if (row.status != Status::Caught && row.status != Status::Passed) failures += row.detail + "\n";
  }
  note_rust_version_refusal(failures);
  return report.passed ? 0 : 1;
}

}  // namespace zelvane::gate
