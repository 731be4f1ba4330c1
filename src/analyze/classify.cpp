/*
 * Turns the totals gathered for one unit into its report record. The dependencies and risks give a
 * raw score, and that score, the risk kinds and the read problems settle the status; bridge,
 * density and priority follow. The steps share one report and its growing list of notes, so their
 * order matters: the reasons are copied before the further notes are added, and the bridge is
 * chosen before the notes that mention it. The rows for outside dependencies use the same crate
 * lookup as the rating.
 */
#include "analyze/classify.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/path_text.h"
#include "base/text.h"
#include "front_end/front_end.h"

namespace zelvane::analyze {
namespace {

using model::RiskKind;
using model::RiskSeverity;
using model::Runtime;

constexpr std::string_view kDynamicCodeNote =
    "Uses dynamic code (eval, code built at runtime or computed imports).";

// The weight multiplies the logarithm of a risk's count in the load, so one high place costs as
// much as six low ones of different kinds. The return after the switch covers a value outside the
// three enumerators.
double severity_weight(RiskSeverity severity) {
  switch (severity) {
    case RiskSeverity::High:
      return 6;
    case RiskSeverity::Medium:
      return 3;
    case RiskSeverity::Low:
      return 1;
  }
  return 1;
}

// TS is the one language whose bridge depends on the unit: code free of Node goes to wasm-bindgen,
// and the rest takes the bridge from the language's facts, as other languages do.
model::BridgeKind language_bridge(Language language, bool node) {
  if (language == Language::Ts && !node) return model::BridgeKind::WasmBindgen;
  return facts_of(language).bridge;
}

}  // namespace

// std::round ignores the current rounding mode: 2.5 gives 3 and -2.5 gives -3.
double round_half_away(double value) {
  return std::round(value);
}

std::string_view ecosystem_word(Language language) {
  return facts_of(language).ecosystem;
}

namespace {

// The notes after the status: partial results, unknown dependencies, the unit's own notes,
// unfollowed imports, cycles, what to port first, tests and the bridge's needs.
void add_further_notes(model::UnitReport& report, std::size_t index, const ClassifyView& view,
                       std::uint64_t unknown, bool ui_code) {
  const UnitDraft& unit = (*view.drafts)[index];
  const std::uint64_t package_tests = (*view.package_tests)[unit.package];
  std::vector<std::string>& notes = report.notes;
  // The position is written into the report first because the note below is worded by whether that
  // text is empty.
  if (unit.first_parse_error) {
    const auto& [file, line, column] = *unit.first_parse_error;
    report.first_parse_error =
        fmt::format("{}:{}:{}", escape_path_text((*view.sources).files[file].path), line, column);
  }
  if (unit.parse_errors > 0 && !report.first_parse_error.empty()) {
    notes.push_back(fmt::format("{} (the first at {}): results for this unit are partial.",
                                count_noun(unit.parse_errors, "parse error"),
                                report.first_parse_error));
  } else if (unit.parse_errors > 0) {
    notes.push_back(fmt::format("{}: results for this unit are partial.",
                                count_noun(unit.parse_errors, "parse error")));
  }
  if (unit.unreadable_files > 0) {
    notes.push_back(fmt::format("{} could not be read: results for this unit are partial.",
                                count_noun(unit.unreadable_files, "file")));
  }
  if (unknown == 1) {
    notes.push_back(fmt::format("1 {} dependency not in the crate table: check it by hand.",
                                ecosystem_word(view.language)));
  } else if (unknown > 1) {
    notes.push_back(fmt::format("{} {} dependencies not in the crate table: check them by hand.",
                                unknown, ecosystem_word(view.language)));
  }
  notes.insert(notes.end(), unit.notes.begin(), unit.notes.end());
  if (unit.unresolved_imports == 1) {
    notes.emplace_back("1 import uses aliases or virtual modules and was not followed.");
  } else if (unit.unresolved_imports > 1) {
    notes.push_back(fmt::format("{} imports use aliases or virtual modules and were not followed.",
                                unit.unresolved_imports));
  }
  // The group may hold the unit itself, so a cycle needs at least two members and the unit is left
  // out of the names.
  const std::vector<std::size_t>& group = view.waves->group(index);
  if (group.size() >= 2) {
    std::vector<std::string> others;
    for (std::size_t member : group) {
      if (member != index) others.push_back((*view.drafts)[member].id);
    }
    notes.push_back(fmt::format("Import cycle with {}: port them together.", join(others, ", ")));
  }
  // UI code stays where it is, so it gets no advice on port order. Imports within the package win
  // over workspace ones: a unit with both names only the former, and the leaf note needs both sets
  // to be empty.
  if (!ui_code) {
    if (!unit.internal_deps.empty()) {
      std::vector<std::string> ids;
      for (std::size_t dep : unit.internal_deps)
        ids.push_back(fmt::format("`{}`", (*view.drafts)[dep].id));
      notes.push_back(fmt::format("Imports {}: port {} first, or port them together.",
                                  join(ids, ", "), ids.size() == 1 ? "it" : "them"));
    } else if (!unit.workspace_deps.empty()) {
      std::vector<std::string> names;
      for (const std::string& name : unit.workspace_deps)
        names.push_back(fmt::format("`{}`", name));
      notes.push_back(fmt::format("Imports {} from another workspace package: port {} first.",
                                  join(names, ", "),
                                  names.size() == 1 ? "that package" : "those packages"));
    } else {
      notes.emplace_back("Leaf: imports no other unit.");
    }
  }
  // A unit without direct tests whose package has some gets no note here; the advice to write
  // tests is for a package with none at all.
  if (unit.direct_tests == 1) {
    notes.emplace_back("1 test file imports it directly.");
  } else if (unit.direct_tests > 1) {
    notes.push_back(fmt::format("{} test files import it directly.", unit.direct_tests));
  } else if (package_tests == 0 && !ui_code) {
    notes.emplace_back(
        "No tests found: write characterization tests against the original code first.");
  }
  // Reads the bridge already stored in the report, so the caller must set it before calling this
  // function.
  if (report.bridge == model::BridgeKind::WasmBindgen) {
    notes.emplace_back(
        "Portable code: wasm-bindgen keeps it running in browsers and Node. It needs the "
        "wasm32-unknown-unknown "
        "target and wasm-bindgen; `bridge --kind napi` runs with what Node already has.");
  }
}

// The unit's identity, files, place in the waves, runtimes, risks and dependencies.
void fill_unit_record(model::UnitReport& report, std::size_t index, const ClassifyView& view) {
  // The lists are appended to, so this must run once on a report whose lists are still empty.
  const UnitDraft& unit = (*view.drafts)[index];
  const model::ProjectSources& sources = *view.sources;
  report.id = unit.id;
  report.package = sources.packages[unit.package].name;
  // The paths are stored escaped and sorted in that form. Code that looks a file up by its real
  // path has to unescape them first, as the export count in the driver does.
  for (std::size_t file : unit.files)
    report.files.push_back(escape_path_text(sources.files[file].path));
  std::sort(report.files.begin(), report.files.end());
  report.loc = unit.loc;
  report.wave = view.waves->wave[index];
  for (Runtime runtime : unit.platforms)
    report.platforms.push_back(runtime);
  for (const auto& [kind, tally] : unit.risks) {
    report.risks.push_back({kind, model::risk_severity(kind), tally.count, tally.samples});
  }
  // The risks come from a map ordered by kind, and the stable sort keeps that order between two
  // kinds of equal severity and count, so the output does not vary between runs.
  std::stable_sort(report.risks.begin(), report.risks.end(),
                   [](const model::RiskReport& a, const model::RiskReport& b) {
                     if (a.severity != b.severity) return a.severity > b.severity;
                     return a.count > b.count;
                   });
  for (std::size_t dep : unit.internal_deps)
    report.internal_deps.push_back((*view.drafts)[dep].id);
  report.workspace_deps.assign(unit.workspace_deps.begin(), unit.workspace_deps.end());
  report.external_deps.assign(unit.external_deps.begin(), unit.external_deps.end());
  report.direct_tests = unit.direct_tests;
  report.fan_in = unit.fan_in;
  report.parse_errors = unit.parse_errors;
  for (std::size_t file : unit.parse_error_files)
    report.parse_error_files.push_back(escape_path_text(sources.files[file].path));
  std::sort(report.parse_error_files.begin(), report.parse_error_files.end());
}

}  // namespace

// Every pointer in `view` must be set, and `index` must be valid in the drafts, the waves and
// `reaches_node`. The step numbers do not follow the running order: step 8 runs before step 6.
model::UnitReport classify_unit(std::size_t index, const ClassifyView& view) {
  const UnitDraft& unit = (*view.drafts)[index];
  const std::uint64_t package_tests = (*view.package_tests)[unit.package];
  model::UnitReport report;

  // 1. UI code.
  bool editor = unit.platforms.contains(Runtime::Editor);
  bool ui_code = unit.has_ui || unit.platforms.contains(Runtime::Ui) || editor;

  // 2. Dependency fit.
  std::uint64_t unknown = 0;
  // A name missing from the crate table only lowers the score, while one known to have no
  // equivalent also blocks the unit further down.
  std::vector<std::string> no_equivalent;
  for (const std::string& name : unit.external_deps) {
    auto entry = front_end::dependency_crate_entry(view.language, name);
    if (!entry) {
      ++unknown;
    } else if (entry->fit == crates::CrateFit::None) {
      no_equivalent.push_back(name);
    }
  }

  // 3. Risk load.
  double load = 0;
  // Counts single places, not kinds: two high kinds with 13 places each make 26 and pass the limit
  // of 25.
  std::uint64_t high_places = 0;
  for (const auto& [kind, tally] : unit.risks) {
    // The logarithm flattens repeats: one high place costs ln(2) * 6, about 4.2 points, and a
    // hundred of the same kind about 27.7. Adding 1 makes a count of zero cost nothing instead of
    // minus infinity.
    load += std::log(static_cast<double>(tally.count) + 1) *
            severity_weight(model::risk_severity(kind));
    if (model::risk_severity(kind) == RiskSeverity::High) high_places += tally.count;
  }

  // 4. Raw readiness.
  double bonus = unit.direct_tests > 0 ? 10 : package_tests > 0 ? 4 : 0;
  // For example, 400 lines cost 10, four importers 6, one unknown dependency 4 and one high place
  // about 4.2; with the bonus of 10 for direct tests the score is about 85.8, reported as 86. The
  // cost of importers stops growing at ten of them.
  double raw = 100 - load - static_cast<double>(unit.loc) / 40 -
               std::min(1.5 * static_cast<double>(unit.fan_in), 15.0) -
               (4 * static_cast<double>(unknown) + 12 * static_cast<double>(no_equivalent.size())) +
               bonus;
  // Later steps use this unrounded value, so 49.6 is reported as a readiness of 50 and still falls
  // under the limit of 50 for caution.
  raw = std::clamp(raw, 0.0, 100.0);
  report.readiness = static_cast<std::uint32_t>(round_half_away(raw));

  // 5. Status.
  std::vector<std::string>& notes = report.notes;
  bool dynamic_code = unit.risks.contains(RiskKind::DynamicCode);
  // The first branch that matches decides, so the order ranks the causes: a unit that is both UI
  // code and full of dynamic code is kept, not blocked.
  if (unit.risks.contains(RiskKind::PlatformSpecific)) {
    report.status = model::UnitStatus::Keep;
    notes.emplace_back(
        "Depends on the target (hardware registers, memory layout, inline assembly): keep in C, "
        "since a recording "
        "on this machine cannot vouch for the target.");
  } else if (ui_code) {
    report.status = model::UnitStatus::Keep;
    notes.emplace_back(editor ? "Runs in the editor's extension host: keep in TS."
                              : "UI code: keep in the original language.");
  } else if (!no_equivalent.empty()) {
    report.status = model::UnitStatus::Blocked;
    for (const std::string& name : no_equivalent)
      notes.push_back(fmt::format("`{}` has no Rust equivalent.", name));
    // The branch for dynamic code is not reached from here, so its note is added here as well.
    if (dynamic_code) notes.emplace_back(kDynamicCodeNote);
  } else if (dynamic_code) {
    report.status = model::UnitStatus::Blocked;
    notes.emplace_back(kDynamicCodeNote);
  } else if (raw < 50 || unit.parse_errors > 0 || unit.unreadable_files > 0 || high_places > 25) {
    report.status = model::UnitStatus::Caution;
    // The note appears only when the number of high places is the sole cause. Parse errors and
    // unreadable files get their own notes later, and a low score shows in the readiness alone.
    if (high_places > 25 && raw >= 50 && unit.parse_errors == 0 && unit.unreadable_files == 0) {
      notes.push_back(
          fmt::format("{} places use constructs of high risk (string offsets, regex features, hash "
                      "order, ...): port it with "
                      "care, or in smaller pieces.",
                      high_places));
    }
  } else {
    report.status = model::UnitStatus::Ready;
  }
  // Copied now so that the reasons hold only what the status step wrote; the notes added below
  // stay out of them.
  report.reasons = notes;

  // 8. Bridge (before the notes, which mention it).
  bool node_bound = view.node_bound_packages->contains(unit.package);
  // One entry for the package in the node-bound set keeps all its units off wasm-bindgen, even
  // those that do not reach Node themselves.
  report.bridge = ui_code
                      ? model::BridgeKind::KeepInJs
                      : language_bridge(view.language, (*view.reaches_node)[index] || node_bound);

  // 6. Further notes.
  add_further_notes(report, index, view, unknown, ui_code);

  // 7. Density.
  double loop_term = 0;
  // A unit with no counted lines would divide by zero, so its density keeps its default and its
  // loop term stays 0.
  if (unit.loc > 0) {
    double loc = static_cast<double>(unit.loc);
    std::uint64_t offsets = 0;
    if (auto found = unit.risks.find(RiskKind::StringOffsets); found != unit.risks.end())
      offsets = found->second.count;
    // Places per 100 lines, kept to one decimal by rounding ten times the value: 3 string offsets
    // and 2 loops in 120 lines give 41.67, then 42, then 4.2.
    report.density =
        round_half_away(static_cast<double>(offsets + unit.loops) * 100 / loc * 10) / 10;
    // Only loops count here, at four points for each loop per 100 lines: 2 loops in 120 lines
    // round to 1.7 and give 6.8. The cap of 50 is reached at 12.5 loops per 100 lines.
    loop_term =
        std::min(round_half_away(static_cast<double>(unit.loops) * 100 / loc * 10) / 10 * 4, 50.0);
  }

  // 9. Priority.
  double size_term = unit.loc < 80    ? static_cast<double>(unit.loc) * 0.25
                     : unit.loc < 600 ? 20
                                      : 10;
  double tests_term = unit.direct_tests > 0 ? 30 : package_tests > 0 ? 15 : 0;
  // The three terms reach at most 50, 30 and 20, so each half gives up to 50 points. With a loop
  // term of 6.8, direct tests, 120 lines and a raw score of 80, the sum is 28.4 + 40, which rounds
  // to 68.
  double priority = round_half_away(0.5 * (loop_term + tests_term + size_term) + 0.5 * raw);
  report.priority = static_cast<std::uint32_t>(std::clamp(priority, 0.0, 100.0));

  // The rest of the record.
  fill_unit_record(report, index, view);
  return report;
}

model::DependencyReport dependency_row(Language language, const std::string& name,
                                       std::uint64_t used_by) {
  // The row starts as "unknown" and keeps that, with no crates or note, when the table has no
  // entry; these are the names the rating counts as unknown.
  model::DependencyReport row{.name = name, .used_by = used_by, .fit = "unknown"};
  if (auto entry = front_end::dependency_crate_entry(language, name)) {
    row.crates = std::string(entry->crates);
    row.fit = std::string(crates::fit_name(entry->fit));
    row.note = std::string(entry->note);
  }
  return row;
}

}  // namespace zelvane::analyze
