/*
 * Turns a report into JSON by two routes that have to agree: report_to_json builds one value, and
 * report_to_pretty_json writes text. Both go through unit_json, package_json and report_object, so
 * a key added in one of those reaches both. The text route renders packages and units side by side
 * into strings of their own, then builds the report's object with these two arrays empty and puts
 * the strings in when it comes to their keys. Keys come out in the order they were inserted, so
 * moving a line in a helper changes the output.
 */
#include "analyze/report_json.h"

#include <cmath>
#include <span>

#include "analyze/index_runs.h"
#include "base/parallel.h"
#include "json/write.h"

namespace zelvane::analyze {
namespace {

// An empty list gives an empty array, not null, so readers can loop over it without a test.
json::Value strings(const std::vector<std::string>& items) {
  json::Array array;
  array.reserve(items.size());
  for (const std::string& item : items)
    array.emplace_back(item);
  return array;
}

// Absent text becomes null and its key stays, unlike the keys that are left out altogether. Text
// that is present but empty remains a string.
json::Value optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

// Reads only `unit` and builds a new value, which lets report_to_pretty_json call it from several
// threads at once. A density that is infinite or not a number is written as null, because JSON has
// no form for either.
json::Value unit_json(const model::UnitReport& unit) {
  json::Array platforms;
  for (model::Runtime runtime : unit.platforms)
    platforms.emplace_back(model::runtime_name(runtime));
  json::Array unit_risks;
  for (const model::RiskReport& risk : unit.risks) {
    unit_risks.emplace_back(json::Object{{"risk", model::risk_kind_name(risk.risk)},
                                         {"severity", model::severity_name(risk.severity)},
                                         {"count", risk.count},
                                         {"samples", strings(risk.samples)}});
  }
  json::Object object{
      {"id", unit.id},
      {"package", unit.package},
      {"files", strings(unit.files)},
      {"loc", unit.loc},
      {"wave", unit.wave},
      {"readiness", unit.readiness},
      {"status", model::unit_status_name(unit.status)},
      {"bridge", model::bridge_kind_name(unit.bridge)},
      {"platforms", std::move(platforms)},
      {"risks", std::move(unit_risks)},
      {"internal_deps", strings(unit.internal_deps)},
      {"workspace_deps", strings(unit.workspace_deps)},
      {"external_deps", strings(unit.external_deps)},
      {"direct_tests", unit.direct_tests},
      {"fan_in", unit.fan_in},
      {"density", std::isfinite(unit.density) ? json::Value(unit.density) : json::Value(nullptr)},
      {"priority", unit.priority},
      {"exports", unit.exports},
      {"bridgeable", unit.bridgeable},
      {"parse_errors", unit.parse_errors},
  };
  // Inserted between "parse_errors" and "notes" to hold that place in the key order, which is why
  // "notes" is added after it and not in the list above.
  if (!unit.parse_error_files.empty())
    object.insert_or_assign("parse_error_files", strings(unit.parse_error_files));
  object.insert_or_assign("notes", strings(unit.notes));
  return object;
}

json::Value whole_app_json(const model::WholeApp& app) {
  json::Array entry_points;
  for (const model::EntryPoint& entry : app.entry_points) {
    json::Object object{{"kind", entry.kind}, {"path", entry.path}};
    // Tests whether there is a name, not whether it has text: an empty name would still be
    // written.
    if (entry.name) object.insert_or_assign("name", *entry.name);
    object.insert_or_assign("evidence", entry.evidence);
    entry_points.emplace_back(std::move(object));
  }
  json::Array dependencies;
  for (const model::Dependency& dep : app.dependencies) {
    dependencies.emplace_back(json::Object{{"name", dep.name},
                                           {"names", strings(dep.names)},
                                           {"declared", dep.declared},
                                           {"used_by", dep.used_by},
                                           {"crates", optional_text(dep.crates)},
                                           {"fit", dep.fit},
                                           {"note", dep.note}});
  }
  json::Array pieces;
  for (const model::Piece& piece : app.pieces) {
    pieces.emplace_back(json::Object{{"wave", piece.wave},
                                     {"units", strings(piece.units)},
                                     {"loc", piece.loc},
                                     {"tangled", piece.tangled}});
  }
  json::Array decisions;
  for (const model::Decision& d : app.decisions) {
    decisions.emplace_back(json::Object{{"id", d.id},
                                        {"topic", d.topic},
                                        {"question", d.question},
                                        {"recommendation", d.recommendation}});
  }
  return json::Object{{"shape", app.shape},
                      {"entry_points", std::move(entry_points)},
                      {"dependencies", std::move(dependencies)},
                      {"pieces", std::move(pieces)},
                      {"decisions", std::move(decisions)}};
}

json::Value package_json(const model::PackageReport& p) {
  return json::Object{{"name", p.name},
                      {"dir", p.dir},
                      {"order", p.order},
                      {"runtime", p.runtime},
                      {"workspace_deps", strings(p.workspace_deps)},
                      {"test_files", p.test_files},
                      {"units", strings(p.units)}};
}

// The report's object with `packages` and `units` as its packages and units.
json::Object report_object(const model::Report& report, json::Array packages, json::Array units) {
  const model::Summary& s = report.summary;
  json::Array dependencies;
  for (const model::DependencyReport& dep : report.dependencies) {
    dependencies.emplace_back(json::Object{{"name", dep.name},
                                           {"used_by", dep.used_by},
                                           {"crates", optional_text(dep.crates)},
                                           {"fit", dep.fit},
                                           {"note", dep.note}});
  }
  // The two arrays are taken by value and moved in. A caller can therefore hand over full ones or
  // pass empty ones just to keep the keys in their places.
  json::Object object{
      {"schema", report.schema},
      {"language", language_name(report.language)},
      {"summary", json::Object{{"packages", s.packages},
                               {"source_files", s.source_files},
                               {"test_files", s.test_files},
                               {"ui_files", s.ui_files},
                               {"loc", s.loc},
                               {"units", s.units},
                               {"ready", s.ready},
                               {"caution", s.caution},
                               {"blocked", s.blocked},
                               {"keep", s.keep},
                               {"parse_errors", s.parse_errors}}},
      {"packages", std::move(packages)},
      {"units", std::move(units)},
      {"start_here", strings(report.start_here)},
      {"dependencies", std::move(dependencies)},
  };
  // These two keys come last and only when they hold something; without them the object has the
  // seven keys above.
  if (report.whole_app) object.insert_or_assign("whole_app", whole_app_json(*report.whole_app));
  if (!report.warnings.empty()) object.insert_or_assign("warnings", strings(report.warnings));
  return object;
}

}  // namespace

json::Value report_to_json(const model::Report& report) {
  json::Array packages;
  packages.reserve(report.packages.size());
  for (const model::PackageReport& package : report.packages)
    packages.push_back(package_json(package));
  json::Array units;
  units.reserve(report.units.size());
  for (const model::UnitReport& unit : report.units)
    units.push_back(unit_json(unit));
  return report_object(report, std::move(packages), std::move(units));
}

// Has to match json::to_pretty_string on report_to_json, plus a final newline, byte for byte. The
// separators and indents written by hand below repeat that layout, so a change to the layout must
// be made here too.
std::string report_to_pretty_json(const model::Report& report) {
  // The packages and the units, most of the text (packages of one name each list all its
  // units), are written side by side, each as it stands in its array two levels deep; the rest
  // of the report is written around them.
  const std::size_t package_count = report.packages.size();
  // One slot for each package, then one for each unit: with 2 packages, unit 1 goes to texts[3].
  // The vector has its full size before any thread starts and each task writes its own slot, so no
  // lock is needed.
  std::vector<std::string> texts(package_count + report.units.size());
  // A package's text is long where many units are short, so the packages are taken one at a
  // time and the units in runs.
  for_each_index(
      package_count, {.threads = machine_threads(), .byte_budget = 0},
      [](std::size_t) { return 0; },
      [&](std::size_t p) {
        // The 2 is the depth of an array element inside the top object, so that the inner lines
        // are indented to suit the place where the text is put in.
        json::append_json(texts[p], package_json(report.packages[p]), json::Layout::Pretty, 2);
      });
  for_each_in_runs(report.units.size(), machine_threads(), [&](std::size_t u) {
    json::append_json(texts[package_count + u], unit_json(report.units[u]), json::Layout::Pretty,
                      2);
  });
  const json::Object object = report_object(report, {}, {});
  // Six bytes cover the longest separator before an item: a comma, a line break and four spaces.
  // The 64 KiB added below is room for the rest; it is only a reserve, so a longer report still
  // fits.
  std::size_t written_bytes = 0;
  for (const std::string& text : texts)
    written_bytes += text.size() + 6;
  std::string out = "{";
  out.reserve(written_bytes + (std::size_t{64} << 10));
  bool first = true;
  for (const auto& [key, value] : object) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    json::append_quoted(out, key);
    out += ": ";
    std::span<const std::string> items;
    if (key == "packages") items = std::span(texts).first(package_count);
    // With no units this starts at the end of `texts`, which gives a valid empty span.
    if (key == "units") items = std::span(texts).subspan(package_count);
    // Holds for the other keys, and also for packages or units when there are none. The value is
    // then written as usual, which gives an empty array the layout that to_pretty_string uses for
    // it.
    if (items.empty()) {
      json::append_json(out, value, json::Layout::Pretty, 1);
      continue;
    }
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      out += i == 0 ? "\n    " : ",\n    ";
      out += items[i];
    }
    out += "\n  ]";
  }
  // The object holds at least seven keys, so the closing brace belongs on a line of its own.
  out += "\n}\n";
  return out;
}

}  // namespace zelvane::analyze
