/*
 * Answers two questions from a crate's Cargo.toml: which package and library names it has, and
 * which kinds of library it builds. Both functions parse the file afresh on each call. No value
 * means that the manifest does not tell, while an empty list is an answer of its own, so callers
 * must keep the two apart.
 */
#include "cache/cargo_manifest.h"

#include <algorithm>
#include <system_error>

#include "base/error.h"
#include "paths/canonical.h"
#include "paths/guarded_read.h"
#include "toml/document.h"

namespace zelvane::cache {

namespace fs = std::filesystem;

namespace {

// A crate's Cargo.toml, parsed; nothing when it cannot be read or is not TOML.
std::optional<toml::Document> read_manifest(const fs::path& crate_dir) {
  const std::optional<std::string> text =
      paths::read_regular_file(crate_dir / "Cargo.toml", paths::FinalLink::Follow);
  if (!text) return std::nullopt;
  try {
    return toml::Document::parse(*text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Null both when the path is absent and when its value is not a string.
const std::string* string_at(const toml::Document& manifest, const toml::Path& path) {
  const toml::Value* value = manifest.value(path);
  return value != nullptr ? value->as_string() : nullptr;
}

// True when a dependency table of the manifest names a path inside the crate folder.
bool has_inner_path_dependency(const toml::Document& manifest, const fs::path& crate_dir) {
  const auto inner = [&](const toml::Item& table) {
    for (const char* kind : {"dependencies", "dev-dependencies", "build-dependencies"}) {
      const std::optional<toml::Item> dependencies = table.get(kind);
      if (!dependencies || !dependencies->is_table_like()) continue;
      for (const auto& [name, dependency] : dependencies->entries()) {
        if (!dependency.is_table_like()) continue;
        const std::optional<toml::Item> path = dependency.get("path");
        const std::string* text = path && path->value() ? path->value()->as_string() : nullptr;
        if (text == nullptr) continue;
        // An absolute dependency path replaces `crate_dir` in this join, so it is judged by
        // itself.
        const fs::path joined = crate_dir / *text;
        std::error_code ec;
        const fs::path resolved = fs::canonical(joined, ec);
        // Resolving removes links and `..`, so `../sibling` counts as outside. A path that cannot
        // be resolved, for example because it does not exist, is compared as joined.
        if (paths::path_starts_with(ec ? joined : resolved, crate_dir)) return true;
      }
    }
    return false;
  };
  if (inner(manifest.root())) return true;
  // Tables such as `[target.'cfg(unix)'.dependencies]` sit one level deeper, under a platform key,
  // and hold the same three kinds of table.
  if (const std::optional<toml::Item> targets = manifest.get({"target"});
      targets && targets->is_table_like()) {
    for (const auto& [platform, table] : targets->entries()) {
      if (table.is_table_like() && inner(table)) return true;
    }
  }
  return false;
}

}  // namespace

// Gives an empty list as soon as a dependency lies inside the crate folder, whatever the names
// are. Otherwise the package name comes first and the library name follows only if it differs:
// `my-unit` gives `my-unit` and `my_unit`, `unit` gives just `unit`.
std::optional<std::vector<std::string>> read_cargo_package_name(const fs::path& crate_dir) {
  const std::optional<toml::Document> manifest = read_manifest(crate_dir);
  if (!manifest) return std::nullopt;
  const std::string* package = string_at(*manifest, {"package", "name"});
  if (package == nullptr) return std::nullopt;
  if (has_inner_path_dependency(*manifest, crate_dir)) return std::vector<std::string>{};
  std::string library;
  if (const std::string* named = string_at(*manifest, {"lib", "name"})) {
    library = *named;
  } else {
    // Cargo's own default: without a `[lib]` name, the library takes the package name with hyphens
    // turned into underscores.
    library = *package;
    std::replace(library.begin(), library.end(), '-', '_');
  }
  if (library == *package) return std::vector<std::string>{*package};
  return std::vector<std::string>{*package, library};
}

std::optional<std::vector<std::string>> read_library_kinds(const fs::path& crate_dir) {
  const std::optional<toml::Document> manifest = read_manifest(crate_dir);
  if (!manifest) return std::nullopt;
  const toml::Value* kinds = manifest->value({"lib", "crate-type"});
  // Cargo builds a plain `lib` when no crate type is named, so this case is known, not unknown.
  if (kinds == nullptr) return std::vector<std::string>{"lib"};
  if (!kinds->is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const toml::Value& kind : kinds->items()) {
    // Array items that are not strings are left out without failing the read.
    if (const std::string* text = kind.as_string()) texts.push_back(*text);
  }
  return texts;
}

}  // namespace zelvane::cache
