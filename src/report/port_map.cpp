/*
 * Builds the picture of a repository's porting state and turns it into JSON. `collect_port_map`
 * finds crate folders by their manifest, keeps those whose manifest points back at this
 * repository, and reads the saved results of each into a `Port`. It then analyzes the repository
 * and lists the units that no port covers, so the ports and the broken manifests must be gathered
 * first. Faults in one crate, the audit log or the analysis are recorded or passed over, while an
 * unusable root or `--crates` folder ends the run.
 */
#include "report/port_map.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "analyze/driver.h"
#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "bridge/manifest.h"
#include "cache/fingerprint.h"
#include "gate/tests_baseline.h"
#include "json/read.h"
#include "ledgers/audit_entries.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"
#include "paths/relative_path.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"
#include "recording/recorded_from.h"
#include "recording/verification.h"
#include "switching/marker_blocks.h"
#include "switching/switch_on.h"

namespace zelvane::report {
namespace fs = std::filesystem;

namespace {

// The `error_code` overload makes a missing or unreachable path answer false where the other
// overload could throw; `regular_file_at` does the same.
bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool regular_file_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The path without "." and ".." parts and without a trailing separator.
fs::path normal(const fs::path& path) {
  fs::path out = path.lexically_normal();
  // Normalizing can leave a trailing separator, which would make equal folders compare unequal:
  // "/r/rust/.." becomes "/r/" and then "/r". The second condition leaves a bare root such as "/"
  // alone. Links are not resolved, as the work is done on the text of the path.
  if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
  return out;
}

// Paths compared component by component.
bool same_path(const fs::path& a, const fs::path& b) {
  return normal(a) == normal(b);
}

fs::path absolute_or_throw(const fs::path& path) {
  return with_context(
      [&] {
        if (path.empty()) bail("cannot make an empty path absolute");
        return normal(fs::absolute(path));
      },
      [&] { return fmt::format("mapping {}", display_path(path)); });
}

// Names a crate by its path below the root, or by its full path when it lies elsewhere. With root
// "/r", "/r/rust/a" gives "rust/a", while "/x/a" has a relative form starting with ".." and stays
// "/x/a".
std::string crate_text(const fs::path& root, const fs::path& crate_dir) {
  const fs::path relative = crate_dir.lexically_relative(root);
  const bool under = !relative.empty() && *relative.begin() != "..";
  std::string text = utf8_lossy((under ? relative : crate_dir).string());
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Text that cannot be had, does not parse or is not an object gives the same empty answer, so
// callers treat a damaged file like an absent one.
std::optional<json::Object> read_json_object(const fs::path& path) {
  const std::optional<std::string> text = paths::try_read_file(path);
  if (!text) return std::nullopt;
  try {
    json::Value value = json::parse(*text);
    if (value.is_object()) return std::move(value.as_object());
  } catch (const Error&) {
  }
  return std::nullopt;
}

// A missing key and a value of another type both give no value.
std::optional<std::string> text_field(const json::Object& object, std::string_view key) {
  const json::Value* value = object.find(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->as_string();
}

std::optional<Saved> read_saved(const fs::path& path) {
  const std::optional<json::Object> object = read_json_object(path);
  if (!object) return std::nullopt;
  std::optional<std::string> at = text_field(*object, "at");
  std::optional<std::string> port = text_field(*object, "port");
  // A saved result counts only when it says both when it was made and for which port.
  if (!at || !port) return std::nullopt;
  return Saved{*at, *port};
}

std::uint64_t nonblank_lines(const fs::path& path) {
  const std::optional<std::string> text = paths::try_read_file(path);
  // Text that is not valid UTF-8 counts as 0 lines as a whole, not up to the bad byte.
  if (!text || !is_valid_utf8(*text)) return 0;
  std::uint64_t count = 0;
  for (std::string_view line : split_on(*text, '\n')) {
    if (!trim(line).empty()) ++count;
  }
  return count;
}

// Gathers what is known of one crate whose manifest was read. An `Error` from the switch check is
// handled here; one that escapes from another step reaches `collect_port_map`, which then lists
// the crate as an error and adds no port for it.
Port port_of(const fs::path& root, const fs::path& crate_dir, const model::Manifest& manifest,
             const std::vector<ledgers::Entry>& entries) {
  Port port;
  port.unit = manifest.unit;
  port.crate = crate_text(root, crate_dir);
  port.language = manifest.language;
  port.kind = manifest.kind;
  port.port = cache::crate_source_fingerprint(crate_dir);
  // `enabled` is set only where enabling is supported, which keeps "cannot be switched" apart from
  // "switched off". If the state cannot be worked out, it counts as off.
  if (switching::enable_supported(manifest)) {
    try {
      port.enabled = switching::unit_is_switched_on(crate_dir);
    } catch (const Error&) {
      port.enabled = false;
    }
  }
  for (const model::ExportedFn& fn : manifest.exports)
    port.in_rust.push_back(fn.name);
  for (const model::ExportedClass& cls : manifest.classes)
    port.in_rust.push_back(cls.name);
  for (const model::JsOnly& kept : manifest.js_only)
    port.kept_in_original.push_back(kept.name);
  // The case count is the number of nonblank lines in the crate's cases file.
  port.cases = nonblank_lines(paths::CrateLayout(crate_dir).cases());
  port.recorded = regular_file_at(paths::CrateLayout(crate_dir).recorded_from());
  if (const std::optional<ledgers::Count> last = ledgers::last_diff_counts(crate_dir)) {
    port.last_diff = std::pair{last->matched, last->total};
  }
  port.last_diff_at = read_saved(paths::CrateLayout(crate_dir).last_diff());
  port.last_gate = read_last_gate(paths::CrateLayout(crate_dir).last_gate());
  port.changed_upstream = recording::check_recording_fingerprint(crate_dir, manifest);

  recording::VerifyOptions options;
  // The accepted number of dropped cases is passed on, so that the verification can take it into
  // account.
  if (const std::optional<gate::TestCounts> baseline = gate::read_tests_baseline(crate_dir)) {
    options.accept_dropped = baseline->dropped_accepted;
  }
  for (std::string& problem : recording::verify_recording(crate_dir, manifest, options).problems) {
    // A changed original has its own field, `changed_upstream`, so problems with this wording are
    // left out of the list. The match is on the message text: if `verify_recording` words it
    // differently, the change would be listed here too.
    if (problem.find("changed since it was recorded") == std::string::npos) {
      port.recording_problems.push_back(std::move(problem));
    }
  }

  const fs::path relative = crate_dir.lexically_relative(root);
  const bool under = !relative.empty() && *relative.begin() != "..";
  // The audit log is searched by path. A crate outside the root is shown with its full path, so
  // its key has to be worked out separately.
  const std::string key = under ? port.crate : paths::relative_module_path(root, crate_dir);
  // Walks from the end of the log, so the entry nearest the end wins. Gate runs are passed over,
  // as they are not taken for a change to the port. An entry can name the crate by its folder or
  // by its crate name among `units`.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (entry->change == "gate") continue;
    const bool names_crate = entry->crate_dir && *entry->crate_dir == key;
    const bool names_unit = std::find(entry->units.begin(), entry->units.end(),
                                      manifest.crate_name) != entry->units.end();
    if (names_crate || names_unit) {
      port.last_change = *entry;
      break;
    }
  }
  return port;
}

// Where a crate folder whose manifest did not read belongs: nowhere (skip it), or here with the
// unit it still names.
struct Broken {
  bool skip = false;
  std::optional<std::string> unit;
};

Broken inspect_broken(const fs::path& root, const fs::path& crate_dir) {
  const std::optional<std::string> text =
      paths::try_read_file(paths::CrateLayout(crate_dir).manifest());
  // With no readable JSON object there is no sign that the crate belongs elsewhere, so the empty
  // answer keeps it in the list of errors, without a unit.
  if (!text) return {};
  json::Value value;
  try {
    value = json::parse(*text);
  } catch (const Error&) {
    return {};
  }
  if (!value.is_object()) return {};
  const json::Object& object = value.as_object();
  bool other_repo = false;
  if (const std::optional<std::string> given = text_field(object, "root")) {
    try {
      // The given root is read relative to the crate folder: "../.." in "/r/rust/a" leads to "/r".
      // An absolute one replaces the crate folder in the join.
      other_repo = !same_path(fs::absolute(crate_dir / *given).lexically_normal(), root);
    } catch (const std::exception&) {
    }
  }
  const std::optional<std::string> schema = text_field(object, "schema");
  // A missing schema does not cause a skip; only a different one does, or a root that leads to
  // another repository.
  if ((schema && *schema != "zelvane/bridge@1") || other_repo) return {.skip = true};
  return {.unit = text_field(object, "unit")};
}

// A unit can be named by its id or by one of its files, so a unit of several files counts as named
// when a single file matches.
bool names_any(const model::UnitReport& unit, const std::set<std::string>& names) {
  if (names.contains(unit.id)) return true;
  return std::any_of(unit.files.begin(), unit.files.end(),
                     [&](const std::string& file) { return names.contains(file); });
}

}  // namespace

std::optional<LastGate> read_last_gate(const fs::path& path) {
  const std::optional<json::Object> object = read_json_object(path);
  if (!object) return std::nullopt;
  const json::Value* passed = object->find("passed");
  std::optional<std::string> at = text_field(*object, "at");
  std::optional<std::string> port = text_field(*object, "port");
  // Without these three fields the record says too little, so the whole file counts as no gate.
  if (passed == nullptr || !passed->is_bool() || !at || !port) return std::nullopt;
  LastGate gate{.passed = passed->as_bool(), .at = *at, .port = *port};
  if (const json::Value* failed = object->find("failed")) {
    // A missing `failed` is accepted as an empty list, but a malformed one rejects the record, so
    // that a partial list of failures is not shown as complete.
    if (!failed->is_array()) return std::nullopt;
    for (const json::Value& name : failed->as_array()) {
      if (!name.is_string()) return std::nullopt;
      gate.failed.push_back(name.as_string());
    }
  }
  // Null means the same as absent here. Once present, both counts must be unsigned integers or the
  // whole record is dropped.
  if (const json::Value* behavior = object->find("behavior");
      behavior != nullptr && !behavior->is_null()) {
    const json::Value* matched = behavior->find("matched");
    const json::Value* total = behavior->find("total");
    if (matched == nullptr || total == nullptr || !matched->is_u64() || !total->is_u64()) {
      return std::nullopt;
    }
    gate.behavior = ledgers::Count{matched->as_u64(), total->as_u64()};
  }
  // Written by gates since they say what a pass leaves unchecked; read when whole.
  if (const json::Value* unchecked = object->find("unchecked");
      unchecked != nullptr && unchecked->is_object()) {
    const json::Value* lines = unchecked->find("lines");
    const json::Value* files = unchecked->find("files");
    // Unlike the fields above, a malformed `unchecked` does not reject the record: the defaults
    // stay, and a file entry that is not text is passed over.
    if (lines != nullptr && lines->is_u64() && files != nullptr && files->is_array()) {
      gate.unchecked = lines->as_u64();
      for (const json::Value& file : files->as_array())
        if (file.is_string()) gate.unchecked_files.push_back(file.as_string());
    }
  }
  return gate;
}

// Finds crates by their `zelvane.json`. The settings open the walk to hidden folders and to unit
// crates, while the named folders stay closed to it.
std::vector<fs::path> list_unit_crates(const fs::path& folder) {
  paths::WalkBuilder builder = paths::repo_walk_default(folder);
  builder.skip_hidden = false;
  builder.skip_unit_crates = false;
  builder.skip =
      paths::skip_entries_named({".git", "venv", ".venv", "target", "vendor", "node_modules"});
  std::vector<fs::path> crates;
  paths::Walker walker(std::move(builder));
  while (std::optional<paths::WalkItem> item = walker.next()) {
    // An entry that cannot be walked is passed over, so one bad folder does not stop the search.
    if (item->error) continue;
    const paths::WalkEntry& entry = item->entry;
    if (entry.type == paths::EntryType::File && entry.name() == "zelvane.json") {
      crates.push_back(entry.path.parent_path());
    }
  }
  return crates;
}

std::vector<Glue> collect_glue_files(const fs::path& root) {
  std::vector<Glue> glue;
  std::error_code ec;
  fs::directory_iterator it(root / "rust" / "app" / "src" / "units", ec);
  // A repository without this folder has no glue, so the answer is an empty list and not an error.
  if (ec) return glue;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A read error midway ends the listing but keeps the files found so far.
    if (ec) break;
    const fs::path path = it->path();
    if (path.extension() != ".rs" || path.filename() == "mod.rs") continue;
    const std::optional<std::string> text = paths::try_read_file(path);
    glue.push_back({.file = "rust/app/src/units/" + utf8_lossy(path.filename().string()),
                    .falls_back = text && is_valid_utf8(*text) &&
                                  text->find("original::") != std::string::npos});
  }
  // Directory order is unspecified, so sorting keeps the result the same from run to run.
  std::sort(glue.begin(), glue.end(), [](const Glue& a, const Glue& b) { return a.file < b.file; });
  return glue;
}

PortMap collect_port_map(const fs::path& repo, const std::vector<fs::path>& crates) {
  PortMap map;
  // The root is made absolute and normal first, because the later path comparisons and crate names
  // rest on that form.
  map.root = absolute_or_throw(repo);
  if (!is_folder(map.root)) {
    bail("{} is a file; `map` takes the folder of a project's source code", display_path(map.root));
  }
  std::vector<fs::path> folders = list_unit_crates(map.root);
  for (const fs::path& given : crates) {
    const fs::path folder = absolute_or_throw(given);
    if (!is_folder(folder)) bail("{} is a file; `--crates` takes folders", display_path(folder));
    for (fs::path& crate_dir : list_unit_crates(folder))
      folders.push_back(std::move(crate_dir));
  }
  // A folder given with `--crates` can lie inside the repository, so its crates turn up twice.
  // Sorting puts equal paths side by side, which `std::unique` needs to drop them.
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());

  std::vector<ledgers::Entry> entries;
  try {
    entries = ledgers::read_audit_log(map.root).entries;
  } catch (const Error&) {
    // An unreadable audit log leaves every port without its last change.
  }

  std::set<std::string> broken_units;
  for (const fs::path& crate_dir : folders) {
    try {
      const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
      // A readable crate that belongs to another repository is left out without an error.
      if (!same_path(fs::absolute(manifest.root).lexically_normal(), map.root)) continue;
      map.ports.push_back(port_of(map.root, crate_dir, manifest, entries));
    } catch (const Error& error) {
      // The manifest could not be used or the port could not be built. A second, looser look
      // decides whether the crate concerns this repository and which unit it still names.
      const Broken broken = inspect_broken(map.root, crate_dir);
      if (broken.skip) continue;
      if (broken.unit) broken_units.insert(*broken.unit);
      map.crate_errors.push_back(
          fmt::format("`{}`: {}", crate_text(map.root, crate_dir), error.render()));
    }
  }
  std::sort(map.ports.begin(), map.ports.end(), [](const Port& a, const Port& b) {
    return std::tie(a.unit, a.crate) < std::tie(b.unit, b.crate);
  });

  // The analysis has its own `try`, so when it fails the ports found above are kept and the reason
  // is stored beside them.
  try {
    model::Report report = analyze::analyze_repository(map.root, std::nullopt);
    std::set<std::string> ported;
    for (const Port& port : map.ports)
      ported.insert(port.unit);
    std::vector<const model::UnitReport*> left;
    for (const model::UnitReport& unit : report.units) {
      // Ported units are dropped before the broken ones are counted, so a unit with both a working
      // and a broken crate is not counted as covered by the broken one.
      if (names_any(unit, ported)) continue;
      if (names_any(unit, broken_units)) {
        ++map.covered_by_broken;
        continue;
      }
      // The pointers lead into `report.units`, so `report` must stay alive and unchanged until the
      // last loop has copied the fields.
      left.push_back(&unit);
    }
    // A unit's rank is its place in `start_here`, and units not listed there get the list's
    // length, which puts them last. With "b" and "a" listed, they rank 0 and 1 and the others 2.
    // Equal ranks are settled by higher priority, then by id.
    const auto rank = [&](const model::UnitReport* unit) {
      const auto at = std::find(report.start_here.begin(), report.start_here.end(), unit->id);
      return static_cast<size_t>(at - report.start_here.begin());
    };
    std::stable_sort(left.begin(), left.end(), [&](const auto* a, const auto* b) {
      const size_t ra = rank(a);
      const size_t rb = rank(b);
      if (ra != rb) return ra < rb;
      if (a->priority != b->priority) return a->priority > b->priority;
      return a->id < b->id;
    });
    for (const model::UnitReport* unit : left) {
      map.not_ported.push_back({.unit = unit->id,
                                .loc = unit->loc,
                                .readiness = unit->readiness,
                                .exports = unit->exports,
                                .status = std::string(model::unit_status_name(unit->status)),
                                .reasons = unit->reasons});
    }
  } catch (const Error& error) {
    map.analyze_error = error.render();
  }
  map.glue = collect_glue_files(map.root);
  return map;
}

// Values that may be missing get a key only when they are set, so a reader must take an absent key
// as unknown or none. Ports and unported units keep the order that `collect_port_map` gave them.
json::Value port_map_json(const PortMap& map) {
  const auto strings = [](const std::vector<std::string>& items) {
    json::Array out;
    for (const std::string& item : items)
      out.emplace_back(item);
    return json::Value(std::move(out));
  };
  json::Array ports;
  for (const Port& port : map.ports) {
    json::Object out{
        {"unit", port.unit},
        {"crate", port.crate},
        {"language", std::string(language_name(port.language))},
        {"language_name", std::string(display_name(port.language))},
        {"kind", std::string(model::binding_kind_name(port.kind))},
        {"port", port.port},
        {"enabled", port.enabled},
        {"in_rust", strings(port.in_rust)},
        {"kept_in_original", strings(port.kept_in_original)},
        {"cases", port.cases},
        {"recorded", port.recorded},
    };
    if (port.last_diff) {
      out.insert_or_assign("last_diff",
                           json::Value(json::Array{json::Value(port.last_diff->first),
                                                   json::Value(port.last_diff->second)}));
    }
    if (port.last_diff_at) {
      out.insert_or_assign("last_diff_at",
                           json::Value(json::Object{{"at", port.last_diff_at->at},
                                                    {"port", port.last_diff_at->port}}));
    }
    if (port.last_gate) {
      json::Object gate{{"passed", port.last_gate->passed},
                        {"failed", strings(port.last_gate->failed)}};
      if (port.last_gate->behavior) {
        gate.insert_or_assign(
            "behavior", json::Value(json::Object{{"matched", port.last_gate->behavior->matched},
                                                 {"total", port.last_gate->behavior->total}}));
      }
      gate.insert_or_assign("at", json::Value(port.last_gate->at));
      gate.insert_or_assign("port", json::Value(port.last_gate->port));
      out.insert_or_assign("last_gate", json::Value(std::move(gate)));
    }
    if (port.changed_upstream)
      out.insert_or_assign("changed_upstream", json::Value(*port.changed_upstream));
    if (!port.recording_problems.empty()) {
      out.insert_or_assign("recording_problems", strings(port.recording_problems));
    }
    if (port.last_change)
      out.insert_or_assign("last_change", ledgers::entry_json(*port.last_change));
    ports.emplace_back(std::move(out));
  }
  json::Array not_ported;
  for (const Unported& unit : map.not_ported) {
    not_ported.push_back(json::Object{{"unit", unit.unit},
                                      {"loc", unit.loc},
                                      {"readiness", static_cast<std::uint64_t>(unit.readiness)},
                                      {"exports", unit.exports},
                                      {"status", unit.status},
                                      {"reasons", strings(unit.reasons)}});
  }
  json::Array glue;
  for (const Glue& file : map.glue) {
    glue.push_back(json::Object{{"file", file.file}, {"falls_back", file.falls_back}});
  }
  json::Object out{
      {"schema", map.schema},      {"root", utf8_lossy(map.root.string())},
      {"ports", std::move(ports)}, {"not_ported", std::move(not_ported)},
      {"glue", std::move(glue)},
  };
  // These keys appear only when something went wrong, so a map without such trouble has none of
  // them.
  if (!map.crate_errors.empty()) out.insert_or_assign("crate_errors", strings(map.crate_errors));
  if (map.covered_by_broken != 0) {
    out.insert_or_assign("covered_by_broken", json::Value(map.covered_by_broken));
  }
  if (map.analyze_error) out.insert_or_assign("analyze_error", json::Value(*map.analyze_error));
  return json::Value(std::move(out));
}

}  // namespace zelvane::report
