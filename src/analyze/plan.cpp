/*
 * Renders a finished analysis report as one Markdown document. The report is only read:
 * `render_plan_markdown` writes the title and counts itself, then has helpers append their
 * sections to the same string, so the order of calls is the order of the document. Names, paths
 * and notes pass through `flat` or `code` first, with `Place::Cell` inside tables. Package
 * sections are the exception to plain appending: they are rendered in parallel into strings of
 * their own and joined afterwards in report order.
 */
#include "analyze/plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "analyze/classify.h"
#include "base/parallel.h"
#include "base/text.h"

namespace zelvane::analyze {
namespace {

// Names and notes come from file names and manifests: a line break in one would end the table
// row, list item or heading that shows it, and a `|` would end a table cell.
enum class Place { Line, Cell };

// `text` on one line, each line break a space (what a code span makes of one anyway), with `|`
// escaped in a table cell.
std::string flat(std::string_view text, Place place = Place::Line) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // A CR LF pair is one line break, so "a\r\nb" becomes "a b" with a single space.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += ' ';
    } else if (c == '|' && place == Place::Cell) {
      out += "\\|";
    } else {
      out += c;
    }
  }
  return out;
}

// `text` as a code span: fenced by more backticks than any run of them inside it.
std::string code(std::string_view text, Place place = Place::Line) {
  // For a text holding two backticks in a row, `longest` is 2 and the fence gets three, so nothing
  // inside can close the span early.
  std::size_t longest = 0;
  for (std::size_t i = 0, run = 0; i < text.size(); ++i) {
    run = text[i] == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  // A backtick at either edge would run together with the fence; Markdown strips one space from
  // each side again when it shows the span.
  const bool pad = text.starts_with('`') || text.ends_with('`');
  return fmt::format("{0}{1}{2}{1}{0}", fence, pad ? " " : "", flat(text, place));
}

// Scans in report order and returns the first match, or null for an unknown id. The pointer goes
// into `report.units`, so it is good only as long as the report stays unchanged.
const model::UnitReport* find_unit(const model::Report& report, std::string_view id) {
  for (const model::UnitReport& unit : report.units) {
    if (unit.id == id) return &unit;
  }
  return nullptr;
}

// The units whose exports `bridge` cannot offer, each with the reason: a plan never rates them
// ready without saying why they are not among the first ports.
void write_nothing_to_bridge(const model::Report& report, std::string& out) {
  std::string items;
  for (const model::UnitReport& unit : report.units) {
    // The first note serves as the reason, so a unit without notes is left out.
    if (unit.nothing_to_bridge && !unit.notes.empty())
      items += fmt::format("- {}: {}\n", code(unit.id), flat(unit.notes.front()));
  }
  // The heading is written only when there is something to list under it.
  if (!items.empty()) out += "Nothing to bridge yet:\n\n" + items + "\n";
}

// Writes the first ports twice over: a table of them all, then details for the first five. With
// none chosen it explains why instead. Both paths end with the units that have nothing to bridge.
void write_start_here(const model::Report& report, std::string& out) {
  const model::Summary& s = report.summary;
  out += "## Start here\n\n";
  if (report.start_here.empty()) {
    // The order of these cases matters: a blocked unit is given as the reason even when others are
    // ready or caution. Next come ready or caution units that still were not chosen, then units
    // that all stay in the source language, and last a report without units.
    if (s.blocked != 0) {
      out += "No unit is a safe first port yet. See the blocked units and dependencies below.\n\n";
    } else if (s.units != 0 && s.ready + s.caution != 0) {
      out +=
          "No unit exports anything a bridge can carry yet: the units below expose constants, "
          "types or nothing a "
          "port could call.\n\n";
    } else if (s.units != 0) {
      out += "No unit to port first: every unit stays in the source language.\n\n";
    } else {
      out += "No unit to port was found.\n\n";
    }
    write_nothing_to_bridge(report, out);
    return;
  }
  out +=
      "Best first ports: safe to port (readiness) and worth porting (loops and string work, tests, "
      "size).\n\n";
  out += "| # | Unit | Lines | Priority | Readiness | Tests | Bridge | Main risks |\n";
  out += "| ---: | --- | ---: | ---: | ---: | ---: | --- | --- |\n";
  for (std::size_t n = 0; n < report.start_here.size(); ++n) {
    const model::UnitReport* unit = find_unit(report, report.start_here[n]);
    // An id without a unit in the report gets no row, and the later rows keep their own rank.
    if (unit == nullptr) continue;
    out += fmt::format("| {} | {} | {} | {} | {} | {} | {} | {} |\n", n + 1,
                       code(unit->id, Place::Cell), unit->loc, unit->priority, unit->readiness,
                       unit->direct_tests, model::bridge_kind_display(unit->bridge),
                       render_plan_cell(unit->risks, 3));
  }
  out += "\n";
  // Only the first five get a section, but here with all their notes and risks, where the table
  // row shows at most three risks.
  for (std::size_t n = 0; n < report.start_here.size() && n < 5; ++n) {
    const model::UnitReport* unit = find_unit(report, report.start_here[n]);
    if (unit == nullptr) continue;
    out += fmt::format("### {}\n\n", code(unit->id));
    out += fmt::format("{} in {}, wave {}, priority {}, readiness {}, bridge **{}**.\n\n",
                       count_noun(unit->loc, "line"), count_noun(unit->files.size(), "file"),
                       unit->wave, unit->priority, unit->readiness,
                       model::bridge_kind_display(unit->bridge));
    for (const std::string& note : unit->notes)
      out += fmt::format("- {}\n", flat(note));
    for (const model::RiskReport& risk : unit->risks) {
      std::vector<std::string> samples;
      for (const std::string& sample : risk.samples)
        samples.push_back(code(sample));
      out += fmt::format("- {} x{}: {}\n", model::risk_title(risk.risk), risk.count,
                         join(samples, ", "));
    }
    out += "\n";
  }
  write_nothing_to_bridge(report, out);
}

// One package's section of the order by package: its heading and its units by wave.
void write_package(const model::Report& report, const model::PackageReport& package,
                   std::string& out) {
  std::vector<const model::UnitReport*> units;
  for (const model::UnitReport& unit : report.units) {
    if (unit.package == package.name) units.push_back(&unit);
  }
  // Lowest wave first, then highest readiness; ties keep report order. Units given as wave 1 with
  // readiness 60, wave 1 with 90 and wave 0 with 10 come out as 10, 90, 60.
  std::stable_sort(units.begin(), units.end(),
                   [](const model::UnitReport* a, const model::UnitReport* b) {
                     if (a->wave != b->wave) return a->wave < b->wave;
                     return a->readiness > b->readiness;
                   });
  // Carries its own leading comma, so a package without workspace dependencies leaves no stray
  // separator in the heading.
  std::string uses =
      package.workspace_deps.empty() ? "" : ", uses " + join(package.workspace_deps, ", ");
  // An empty `dir` is shown as `.`, the repository root.
  out += fmt::format("### {}. {} ({}, {}, {}{})\n\n", package.order, flat(package.name),
                     code(package.dir.empty() ? "." : package.dir), package.runtime,
                     count_noun(package.test_files, "test file"), flat(uses));
  out += "| Wave | Unit | Status | Lines | Readiness | Bridge | Main risks |\n";
  out += "| ---: | --- | --- | ---: | ---: | --- | --- |\n";
  for (const model::UnitReport* unit : units) {
    out += fmt::format("| {} | {} | {} | {} | {} | {} | {} |\n", unit->wave,
                       code(unit->id, Place::Cell), model::unit_status_name(unit->status),
                       unit->loc, unit->readiness, model::bridge_kind_display(unit->bridge),
                       render_plan_cell(unit->risks, 2));
  }
  out += "\n";
}

void write_packages(const model::Report& report, std::string& out) {
  if (report.units.empty()) return;
  out += "## Order by package\n\n";
  out +=
      "Packages come after the workspace packages they use. Inside a package, port by wave: a "
      "unit's imports are in "
      "earlier waves.\n\n";
  // Each package's table is written on its own, side by side with the others: packages of one
  // name each list all its units, so a tree of many copies of one package has many long tables.
  std::vector<std::string> sections(report.packages.size());
  // Each call writes only its own slot of `sections`, which already has its full size, so no lock
  // is needed; adding to `out` from here would race.
  for_each_index(
      sections.size(), {.threads = machine_threads(), .byte_budget = 0},
      [](std::size_t) -> std::uint64_t { return 0; },
      [&](std::size_t p) { write_package(report, report.packages[p], sections[p]); });
  // Joining in package order keeps the document the same however the threads finished.
  for (const std::string& section : sections)
    out += section;
}

void write_whole_app(const model::WholeApp& app, std::string& out) {
  out += "\n## Whole app\n\n";
  out += fmt::format("Shape: **{}**.\n\n", app.shape);
  out += "| Entry point | Kind | Found from |\n| --- | --- | --- |\n";
  for (const model::EntryPoint& entry : app.entry_points) {
    // A named entry point puts its name before the path, as in "web: `src/main.ts`"; an unnamed
    // one shows the path alone.
    out += fmt::format("| {}{} | {} | {} |\n",
                       entry.name ? flat(fmt::format("{}: ", *entry.name), Place::Cell) : "",
                       code(entry.path, Place::Cell), flat(entry.kind, Place::Cell),
                       flat(entry.evidence, Place::Cell));
  }
  out += "\n### Every dependency\n\n";
  if (app.dependencies.empty()) {
    out += "None.\n";
  } else {
    out +=
        "| Dependency | Declared | Used by | Rust | Fit | Note |\n| --- | --- | --- | --- | --- | "
        "--- |\n";
    for (const model::Dependency& dep : app.dependencies) {
      // The names come back as code spans already escaped for a cell, so they are joined without
      // another pass through `flat`, which would escape each `|` again.
      std::vector<std::string> also = backquoted_names(dep.names, dep.name);
      out += fmt::format("| {}{} | {} | {} | {} | {} | {} |\n", code(dep.name, Place::Cell),
                         also.empty() ? "" : fmt::format(" (also {})", join(also, ", ")),
                         dep.declared ? "yes" : "no", dep.used_by,
                         flat(dep.crates.value_or("?"), Place::Cell), flat(dep.fit, Place::Cell),
                         flat(dep.note, Place::Cell));
    }
  }
  out += "\n### Pieces, in port order\n\n";
  // List items, not table cells, so the ids keep any `|` unescaped.
  for (const model::Piece& piece : app.pieces) {
    std::vector<std::string> units;
    for (const std::string& id : piece.units)
      units.push_back(code(id));
    out += fmt::format("- wave {}: {}{} ({})\n", piece.wave, join(units, ", "),
                       piece.tangled ? ", tangled: one piece" : "", count_noun(piece.loc, "line"));
  }
  out += "\n### Decisions for the user\n\n";
  for (const model::Decision& d : app.decisions) {
    out += fmt::format("**{}** ({}): {}\n\n> {}\n\n", flat(d.id), flat(d.topic), flat(d.question),
                       flat(d.recommendation));
  }
}

}  // namespace

// Shows the first `limit` risks in the order given and drops the rest without a mark. With a limit
// of 2, three risks counted 4, 2 and 1 give two entries, "title (4); title (2)". A dash keeps the
// cell from being empty when there are no risks.
std::string render_plan_cell(const std::vector<model::RiskReport>& risks, std::size_t limit) {
  if (risks.empty()) return "-";
  std::vector<std::string> cells;
  for (std::size_t i = 0; i < risks.size() && i < limit; ++i) {
    cells.push_back(fmt::format("{} ({})", model::risk_title(risks[i].risk), risks[i].count));
  }
  return join(cells, "; ");
}

// Leaves out `except`, so a dependency's own name is not repeated among its other names. The spans
// are escaped for table cells.
std::vector<std::string> backquoted_names(const std::vector<std::string>& names,
                                          std::string_view except) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    if (name != except) out.push_back(code(name, Place::Cell));
  }
  return out;
}

std::string render_plan_markdown(const model::Report& report, std::string_view repo_name) {
  std::string out;
  const model::Summary& s = report.summary;
  // The case is recognised by the opening words of a warning, so this text must stay in step with
  // the one that writes it. The title then leaves out the language.
  bool unsupported =
      std::any_of(report.warnings.begin(), report.warnings.end(), [](const std::string& w) {
        return w.starts_with("no source files of a supported language");
      });
  out += unsupported ? fmt::format("# Rust migration plan: {}\n\n", flat(repo_name))
                     : fmt::format("# Rust migration plan: {} ({})\n\n", flat(repo_name),
                                   display_name(report.language));
  out += fmt::format("{}, {} ({}), {}, {}, grouped into {}.\n\n", count_noun(s.packages, "package"),
                     count_noun(s.source_files, "source file"), count_noun(s.loc, "line"),
                     count_noun(s.test_files, "test file"), count_noun(s.ui_files, "UI file"),
                     count_noun(s.units, "unit"));
  for (const std::string& warning : report.warnings)
    out += fmt::format("> **Warning:** {}\n\n", flat(warning));
  out += "| Ready | Caution | Blocked | Keep in source language |\n";
  out += "| ---: | ---: | ---: | ---: |\n";
  out += fmt::format("| {} | {} | {} | {} |\n\n", s.ready, s.caution, s.blocked, s.keep);
  if (s.parse_errors != 0) {
    out += fmt::format("> {} had parse errors; their units are marked caution.\n\n",
                       count_noun(s.parse_errors, "file"));
  }
  write_start_here(report, out);
  write_packages(report, out);
  if (!report.dependencies.empty()) {
    out += fmt::format("## {} dependencies\n\n", ecosystem_word(report.language));
    out += "| Package | Units | Rust | Fit | Note |\n| --- | ---: | --- | --- | --- |\n";
    for (const model::DependencyReport& dep : report.dependencies) {
      out += fmt::format("| {} | {} | {} | {} | {} |\n", code(dep.name, Place::Cell), dep.used_by,
                         flat(dep.crates.value_or("?"), Place::Cell), flat(dep.fit, Place::Cell),
                         flat(dep.note, Place::Cell));
    }
    out += "\n";
  }
  // Looks ahead so that the heading appears only if at least one unit is blocked.
  bool any_blocked = std::any_of(
      report.units.begin(), report.units.end(),
      [](const model::UnitReport& u) { return u.status == model::UnitStatus::Blocked; });
  if (any_blocked) {
    out += "## Blocked\n\n";
    for (const model::UnitReport& unit : report.units) {
      if (unit.status != model::UnitStatus::Blocked) continue;
      // Only the first note is shown as the reason; a blocked unit without notes is still listed.
      out += fmt::format("- {}: {}\n", code(unit.id),
                         unit.notes.empty() ? std::string() : flat(unit.notes.front()));
    }
    out += "\n";
  }
  // The set keeps one entry per kind however many units share it, and its ordering, not the order
  // of the units, decides the order of the guide.
  std::set<model::RiskKind> kinds;
  for (const model::UnitReport& unit : report.units) {
    for (const model::RiskReport& risk : unit.risks)
      kinds.insert(risk.risk);
  }
  if (!kinds.empty()) {
    out += "## Risk guide\n\n";
    for (model::RiskKind kind : kinds) {
      out +=
          fmt::format("- **{}** ({}): {}\n", model::risk_title(kind),
                      model::severity_label(model::risk_severity(kind)), model::risk_advice(kind));
    }
  }
  // `analyze_repository` returns reports without this section, so it is written only once
  // something else has filled it in.
  if (report.whole_app) write_whole_app(*report.whole_app, out);
  return out;
}

}  // namespace zelvane::analyze
