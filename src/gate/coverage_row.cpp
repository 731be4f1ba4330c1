#include "gate/coverage_row.h"

#include <fmt/format.h>

#include <optional>

#include "base/error.h"
#include "base/text.h"
#include "json/read.h"
#include "obligations/standing/decisions.h"
#include "obligations/standing/standing.h"
#include "paths/canonical.h"
#include "paths/guarded_read.h"
#include "recording/coverage.h"

namespace zelvane::gate {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kListedIds = 20;

std::string export_id(std::string_view file, std::string_view name) {
  std::string path(file);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return fmt::format("export:{}#{}", path, name);
}

const std::string* string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

// The methods a class case calls: the `method` of each object in its `calls` list.
void add_called_methods(const json::Value& c, const std::string& cls,
                        std::set<std::string>& methods) {
  const json::Value* calls = c.find("calls");
  if (calls == nullptr || !calls->is_array()) return;
  for (const json::Value& call : calls->as_array()) {
    if (!call.is_object()) continue;
    if (const std::string* method = string_member(call, "method")) {
      methods.insert(cls + "." + *method);
    }
  }
}

}  // namespace

namespace {

std::optional<json::Value> case_line(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (trim(line).empty()) return std::nullopt;
  try {
    json::Value value = json::parse(line);
    if (value.is_object()) return value;
  } catch (const Error&) {
    // A line that does not parse is no case.
  }
  return std::nullopt;
}

}  // namespace

std::vector<json::Value> read_case_lines(std::string_view text) {
  std::vector<json::Value> cases;
  for (std::string_view line : split_on(text, '\n')) {
    if (std::optional<json::Value> value = case_line(line)) cases.push_back(std::move(*value));
  }
  return cases;
}

void CaseEvidence::add(const json::Value& c) {
  if (const std::string* cls = string_member(c, "class")) {
    classes.insert(*cls);
    add_called_methods(c, *cls, methods);
  } else if (const std::string* fn = string_member(c, "fn")) {
    functions.insert(*fn);
  }
}

void CaseEvidence::add_line(std::string_view line) {
  if (const std::optional<json::Value> value = case_line(line)) add(*value);
}

std::vector<std::pair<std::string, std::string>> unit_evidence_for_gate(
    const model::Manifest& manifest, const std::vector<json::Value>& cases) {
  CaseEvidence evidence;
  for (const json::Value& c : cases)
    evidence.add(c);
  return unit_evidence_for_gate(manifest, evidence);
}

std::vector<std::pair<std::string, std::string>> unit_evidence_for_gate(
    const model::Manifest& manifest, const CaseEvidence& evidence) {
  const std::set<std::string>& functions = evidence.functions;
  const std::set<std::string>& classes = evidence.classes;
  const std::set<std::string>& methods = evidence.methods;
  std::vector<std::pair<std::string, std::string>> without;
  for (const model::ExportedFn& fn : manifest.exports) {
    if (!functions.contains(fn.name)) without.emplace_back(export_id(fn.file, fn.name), fn.name);
  }
  for (const model::ExportedClass& cls : manifest.classes) {
    if (!classes.contains(cls.name)) without.emplace_back(export_id(cls.file, cls.name), cls.name);
    for (const model::ExportedFn& method : cls.methods) {
      const std::string name = cls.name + "." + method.name;
      if (!methods.contains(name)) without.emplace_back(export_id(cls.file, name), name);
    }
  }
  return without;
}

std::set<std::string> waived_obligation_ids(const fs::path& root) {
  const obligations::standing::ObligationDecisions decisions =
      obligations::standing::read_obligation_decisions(root);
  std::set<std::string> ids;
  for (const auto& [id, waiver] : obligations::standing::index_records_by_name(decisions.waivers))
    ids.insert(id);
  return ids;
}

Check check_coverage(const fs::path& crate_dir, const model::Manifest& manifest) {
  std::optional<std::string> note;
  // Set when the unit's language has its coverage measured and the recording holds none.
  std::optional<std::string> unmeasured;
  if (std::optional<json::Value> coverage = recording::read_recorded_coverage(crate_dir)) {
    note = recording::check_recorded_coverage(*coverage);
  } else {
    unmeasured = recording::unmeasured_coverage_text(manifest);
    note = unmeasured;
  }
  const auto with_note = [&](std::string detail) {
    if (note) detail += "; " + *note;
    return detail;
  };
  const auto failed = [&](std::string detail) {
    return Check{.name = "coverage", .passed = false, .detail = with_note(std::move(detail))};
  };

  std::set<std::string> excused;
  try {
    const fs::path root = with_file_context(FileAction::NoFolder, manifest.root,
                                            [&] { return paths::canonical_path(manifest.root); });
    excused = waived_obligation_ids(root);
  } catch (const Error& e) {
    return failed(fmt::format("the waived obligations could not be read: {}", e.render()));
  }
  // The obligations bound by hand (rust/obligations-bindings.toml) excuse exports too once the
  // obligations standing can be loaded; until then only waivers excuse.

  fs::path canonical_crate = crate_dir;
  try {
    canonical_crate = paths::canonical_path(crate_dir);
  } catch (const Error&) {
    // The folder as given.
  }
  CaseEvidence evidence;
  const paths::RepoTextRead read = paths::read_repo_text_lines(
      canonical_crate, "cases.jsonl", [&](std::string_view line) { evidence.add_line(line); });
  if (read.kind == paths::RepoTextRead::Kind::Refused) {
    return failed(fmt::format("cases.jsonl is not opened: {}", read.reason));
  }
  std::vector<std::string> ids;
  for (auto& [id, name] : unit_evidence_for_gate(manifest, evidence)) {
    if (!excused.contains(id)) ids.push_back(std::move(id));
  }
  if (ids.empty() && unmeasured) {
    // Cases for every export say little when nothing shows that they ran the original's code.
    return Check{.name = "coverage", .passed = false, .detail = *unmeasured};
  }
  if (ids.empty()) {
    return Check{.name = "coverage",
                 .passed = true,
                 .detail = note.value_or("every export has a recorded case")};
  }
  const std::size_t n = ids.size();
  if (n > kListedIds) {
    ids.resize(kListedIds);
    ids.push_back(fmt::format("and {} more", n - kListedIds));
  }
  return failed(
      fmt::format("{} of the unit's exports have no recorded case: {}", n, fmt::join(ids, ", ")));
}

}  // namespace zelvane::gate
