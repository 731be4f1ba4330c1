/*
 * Reads one folder under rust/ into a manifest and its numbered cases. The folder's place in the
 * repository is checked first, then the schema marker, then the full manifest and its root, and
 * the cases are read last. Whatever the repository guard refuses leaves a warning, while a folder
 * that is simply something else gives nothing and stays silent.
 */
#include "obligations/evidence/unit_crates.h"

#include <fmt/format.h>

#include <system_error>

#include "base/error.h"
#include "base/text.h"
#include "bridge/manifest.h"
#include "json/read.h"
#include "paths/canonical.h"
#include "paths/guarded_read.h"

namespace zelvane::obligations::evidence {
namespace fs = std::filesystem;

namespace {

std::vector<NumberedCase> numbered_cases(std::string_view text) {
  std::vector<NumberedCase> cases;
  std::size_t number = 0;
  for (std::string_view line : split_on(text, '\n')) {
    // Counted before blank or unparsable lines are skipped, so the number stays the line's place
    // in the file.
    ++number;
    if (trim(line).empty()) continue;
    try {
      json::Value value = json::parse(line);
      if (value.is_object()) cases.push_back({number, std::move(value)});
    } catch (const Error&) {
      // A line that does not parse is no case.
    }
  }
  return cases;
}

}  // namespace

std::optional<BridgeCrate> read_bridge_manifest(const fs::path& root, const std::string& name,
                                                std::vector<std::string>& warnings) {
  const std::string folder = "rust/" + name;
  std::error_code ec;
  // The overload with an error code does not throw; a missing folder or a plain file just ends the
  // read.
  if (!fs::is_directory(root / folder, ec)) return std::nullopt;
  if (!paths::stays_inside_repo(root, folder)) {
    warnings.push_back(fmt::format("{}: a link that leaves the repository", folder));
    return std::nullopt;
  }
  const std::string manifest_path = folder + "/zelvane.json";
  const paths::RepoTextRead manifest_text = paths::read_repo_text_file(root, manifest_path);
  if (manifest_text.kind == paths::RepoTextRead::Kind::Absent) return std::nullopt;
  if (manifest_text.kind == paths::RepoTextRead::Kind::Refused) {
    warnings.push_back(fmt::format("{}: {}", manifest_path, manifest_text.reason));
    return std::nullopt;
  }
  try {
    const json::Value value = json::parse(manifest_text.text);
    const json::Value* schema = value.find("schema");
    if (schema == nullptr || !schema->is_string() || schema->as_string() != "zelvane/bridge@1") {
      return std::nullopt;
    }
  } catch (const Error&) {
    return std::nullopt;
  }

  BridgeCrate crate;
  crate.folder = folder;
  try {
    crate.manifest = bridge::parse_unit_manifest(manifest_text.text, root / folder);
    crate.manifest.root = paths::canonical_path(crate.manifest.root);
    // Both sides are in canonical form, so a root written as `../..` can equal the repository
    // path. A manifest that belongs to another repository is dropped.
    if (crate.manifest.root != paths::canonical_path(root)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }

  const std::string cases_path = folder + "/cases.jsonl";
  const paths::RepoTextRead cases = paths::read_repo_text_file(root, cases_path);
  // A refused cases file costs only the cases: the crate is still returned, with a warning.
  if (cases.kind == paths::RepoTextRead::Kind::Refused) {
    warnings.push_back(fmt::format("{}: {}", cases_path, cases.reason));
  } else if (cases.kind == paths::RepoTextRead::Kind::Text) {
    crate.cases = numbered_cases(cases.text);
  }
  return crate;
}

}  // namespace zelvane::obligations::evidence
