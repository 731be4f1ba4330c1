/*
 * Turns the analysis of an app into an ordered list of questions for the user, each with a topic
 * and a recommended answer. whole_app_decisions appends them group by group, from the shape down
 * to the tangled pieces, and numbers them only once the list is complete. The helpers above it
 * word single parts and share no state; of these, only the Electron check reads from disk.
 * Everything else comes from the report and from the fields of the app that were filled
 * beforehand.
 */
#include "whole_app/decisions.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>

#include "base/error.h"
#include "json/read.h"
#include "whole_app/entry_points.h"

namespace zelvane::whole_app {
namespace {

using model::Decision;
using model::UnitReport;
using model::UnitStatus;

constexpr std::string_view kElectronQuestion =
    "This is an Electron app. Its main process is Node code that can move to Rust; its windows "
    "are web pages. Port the main-process logic and keep the web UI?";
constexpr std::string_view kElectronRecommendation =
    "Yes: port the main process piece by piece and keep the renderer as it is. Whether the UI "
    "later moves to Tauri (the same web UI on a Rust backend) is a separate choice, made once "
    "the logic is Rust";
constexpr std::string_view kKeepRecommendation =
    "Keep it outside the Rust app, behind the front door, and decide its replacement once the "
    "rest is Rust";
constexpr std::string_view kBlockedRecommendation =
    "Research the blocker first; then port it with the piece that uses it";
constexpr std::string_view kNoCrateRecommendation =
    "Reimplement only the part the app uses, proved by its recorded cases";

// Any shape other than "cli" and "server" gets the library wording, so a new shape would need its
// own branch here.
std::string_view shape_recommendation(std::string_view shape) {
  if (shape == "cli")
    return "Yes: a clap front door (`app front-door`) takes every command over first";
  if (shape == "server")
    return "Yes: an axum front door (`app front-door`) takes the server over first";
  return "Yes: the Rust crate's public API becomes the library's front door";
}

// Strips every final period, so "Too dynamic..." becomes "Too dynamic", because the question
// templates add their own punctuation. Text made only of periods becomes empty, and a trailing
// space stops the loop. The result views the caller's characters and must not outlive them.
std::string_view without_trailing_periods(std::string_view text) {
  while (text.ends_with('.'))
    text.remove_suffix(1);
  return text;
}

// The unit's first note without its final periods, or `fallback` when it has none.
std::string_view reason(const UnitReport& unit, std::string_view fallback) {
  // The fallback replaces only a missing note; notes after the first are not used.
  return unit.notes.empty() ? fallback : without_trailing_periods(unit.notes.front());
}

std::string entry_point_list(const std::vector<model::EntryPoint>& entries) {
  std::vector<std::string> parts;
  // A named entry reads as "tool (bin/cli.js)", an unnamed one as its bare path.
  for (const model::EntryPoint& entry : entries)
    parts.push_back(entry.name ? fmt::format("{} ({})", *entry.name, entry.path) : entry.path);
  return fmt::format("{}", fmt::join(parts, ", "));
}

// Whether the root package.json lists "electron" among its dependencies or dev dependencies.
bool uses_electron(const std::filesystem::path& root) {
  // Declared outside the try block so that the parsed document is still there for the search
  // below.
  std::optional<json::Value> doc;
  try {
    doc = json::parse(read_repo_text_or_empty(root, "package.json"));
  } catch (const Error&) {
    // A manifest that fails to parse counts as no Electron, so the remaining decisions are still
    // produced.
    return false;
  }
  for (std::string_view member : {"dependencies", "devDependencies"}) {
    const json::Value* deps = doc->find(member);
    // The key alone decides; the version it maps to is not looked at.
    if (deps != nullptr && deps->find("electron") != nullptr) return true;
  }
  return false;
}

// Gives a decision only for the fits "none", "unknown" and "partial"; any other fit leaves nothing
// to ask, and the caller skips the empty result.
std::optional<Decision> dependency_decision(const model::Dependency& dep) {
  // Tooling that no unit imports raises no question, whatever its fit; tooling that a unit does
  // import goes on to the fit checks.
  if (dep.tooling && dep.used_by == 0) return std::nullopt;
  std::string usage = dep.used_by == 0   ? "declared, no unit imports it"
                      : dep.used_by == 1 ? "used by 1 unit"
                                         : fmt::format("used by {} units", dep.used_by);
  std::string_view note = without_trailing_periods(dep.note);
  // The separator belongs to the note, so the parentheses read "(used by 2 units; some note)" with
  // a note and "(used by 2 units)" without one.
  std::string note_text = note.empty() ? "" : fmt::format("; {}", note);
  Decision d{.topic = fmt::format("dependency {}", dep.name)};
  if (dep.fit == "none") {
    d.question = fmt::format(
        "No crate does what {} does ({}{}). Reimplement what the app uses, or drop the feature?",
        dep.name, usage, note_text);
    d.recommendation = std::string(kNoCrateRecommendation);
  } else if (dep.fit == "unknown") {
    std::string research = dep.name;
    // The name becomes a file name: a slash would otherwise add a folder level. With both
    // replacements "group:lib/core" turns into "group-lib-core".
    std::replace(research.begin(), research.end(), '/', '-');
    std::replace(research.begin(), research.end(), ':', '-');
    d.question = fmt::format("Which crate replaces {} ({})?", dep.name, usage);
    d.recommendation = fmt::format(
        "Research it against primary sources into rust/research/{}.md before porting what uses "
        "it",
        research);
  } else if (dep.fit == "partial") {
    d.question = fmt::format("{} maps to {} only in part ({}{}). Use it?", dep.name,
                             dep.crates.value_or("?"), usage, note_text);
    d.recommendation = fmt::format("Use {}, and record cases for the behavior it does not cover",
                                   dep.crates.value_or("it"));
  } else {
    return std::nullopt;
  }
  return d;
}

}  // namespace

std::vector<Decision> whole_app_decisions(const std::filesystem::path& root,
                                          const model::Report& report, const model::WholeApp& app) {
  std::vector<Decision> decisions;
  decisions.push_back(
      {.topic = "shape",
       .question = fmt::format("The app is a {}, entered through {}. Port every entry point, in "
                               "that shape?",
                               app.shape, entry_point_list(app.entry_points)),
       .recommendation = std::string(shape_recommendation(app.shape))});
  // The language is tested first, so package.json is read here only for TypeScript projects.
  if (report.language == Language::Ts && uses_electron(root)) {
    decisions.push_back({.topic = "desktop shell",
                         .question = std::string(kElectronQuestion),
                         .recommendation = std::string(kElectronRecommendation)});
  }
  // Kept and blocked units are gathered in two passes, so all questions about kept units come
  // before those about blocked ones, each group in report order.
  for (const UnitReport& unit : report.units) {
    if (unit.status != UnitStatus::Keep) continue;
    decisions.push_back(
        {.topic = fmt::format("keep {}", unit.id),
         .question = fmt::format("{} stays in the source language ({}). What replaces it in the "
                                 "Rust app, or does it stay outside?",
                                 unit.id, reason(unit, "no Rust equivalent")),
         .recommendation = std::string(kKeepRecommendation)});
  }
  for (const UnitReport& unit : report.units) {
    if (unit.status != UnitStatus::Blocked) continue;
    decisions.push_back(
        {.topic = fmt::format("blocked {}", unit.id),
         .question = fmt::format("{} is blocked: {}. Rework that part in Rust, or keep the unit "
                                 "outside?",
                                 unit.id, reason(unit, "see its risks")),
         .recommendation = std::string(kBlockedRecommendation)});
  }
  for (const model::Dependency& dep : app.dependencies) {
    if (std::optional<Decision> d = dependency_decision(dep)) decisions.push_back(std::move(*d));
  }
  for (const model::Piece& piece : app.pieces) {
    // A piece that is not tangled needs no question.
    if (!piece.tangled) continue;
    decisions.push_back(
        {.topic = "tangled units",
         .question = fmt::format("{} import each other ({} lines). Port them as one piece?",
                                 fmt::join(piece.units, ", "), piece.loc),
         .recommendation =
             fmt::format("Yes: one piece in wave {}, no glue between its parts", piece.wave)});
  }
  // Ids follow the final positions, so groups that add nothing leave no gaps: without Electron,
  // the first kept unit is D2, right after the shape.
  for (std::size_t i = 0; i < decisions.size(); ++i)
    decisions[i].id = fmt::format("D{}", i + 1);
  return decisions;
}

}  // namespace zelvane::whole_app
