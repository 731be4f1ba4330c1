/*
 * Collects the ways into an application from the manifests at its root and from the conventions of
 * its language. Three collectors append to one shared vector, so the order of the calls is the
 * order of the result. The two manifest readers run for every language, and a manifest that does
 * not parse adds nothing.
 */
#include "whole_app/entry_points.h"

#include "base/error.h"
#include "front_end/entry_points.h"
#include "front_end/front_row.h"
#include "toml/document.h"

namespace zelvane::whole_app {
namespace {

namespace fs = std::filesystem;
using model::EntryPoint;

using front_end::after_last_slash;
using front_end::read_repo_text_or_empty;
using front_end::without_dot_slash;

constexpr std::string_view kPackageBinEvidence = "package.json `bin`";
constexpr std::string_view kPyprojectEvidence = "pyproject.toml scripts";

void package_json_bins(const fs::path& root, std::vector<EntryPoint>& out) {
  std::optional<json::Value> doc =
      front_end::parse_json_or_none(read_repo_text_or_empty(root, "package.json"));
  if (!doc) return;
  const json::Value* bin = doc->find("bin");
  if (bin == nullptr) return;
  // A string `bin` carries no command name, so the package name supplies it: "acme/tool" gives
  // "tool", and a missing or non-string name gives "app".
  if (bin->is_string()) {
    const json::Value* name = doc->find("name");
    std::string package = name != nullptr && name->is_string() ? name->as_string() : "app";
    out.push_back(front_end::entry_point(front_end::kCliEntry, without_dot_slash(bin->as_string()),
                                         std::string(after_last_slash(package)),
                                         std::string(kPackageBinEvidence)));
  } else if (bin->is_object()) {
    // Each key is a command name. A value that is not a string still yields an entry, with an
    // empty path.
    for (const auto& [key, value] : bin->as_object()) {
      out.push_back(front_end::entry_point(
          front_end::kCliEntry, value.is_string() ? without_dot_slash(value.as_string()) : "", key,
          std::string(kPackageBinEvidence)));
    }
  }
}

void pyproject_scripts(const fs::path& root, std::vector<EntryPoint>& out) {
  toml::Document doc;
  try {
    doc = toml::Document::parse(read_repo_text_or_empty(root, "pyproject.toml"));
  } catch (const Error&) {
    return;
  }
  // This list fixes the order: project scripts precede Poetry scripts even where the file has them
  // the other way round.
  for (const toml::Path& table :
       {toml::Path{"project", "scripts"}, toml::Path{"tool", "poetry", "scripts"}}) {
    std::optional<toml::Item> scripts = doc.get(table);
    if (!scripts || !scripts->is_table_like()) continue;
    for (const auto& [key, item] : scripts->entries()) {
      const toml::Value* value = item.value();
      // A script whose target is not a string keeps its name and gets an empty path.
      const std::string* target = value != nullptr ? value->as_string() : nullptr;
      out.push_back(front_end::entry_point(front_end::kCliEntry, target != nullptr ? *target : "",
                                           std::string(key), std::string(kPyprojectEvidence)));
    }
  }
}

}  // namespace

std::vector<EntryPoint> find_entry_points(const fs::path& root, Language language) {
  std::vector<EntryPoint> out;
  package_json_bins(root, out);
  pyproject_scripts(root, out);
  front_end::front_row(language).entry_points(root, out);
  return out;
}

}  // namespace zelvane::whole_app
