/*
 * Strips a crate down to a plain Rust library, in place. The manifest is cleaned for any crate:
 * binding dependencies, the crate type and the build script entry go. A crate that also carries a
 * `zelvane.json` gets a new `lib.rs` declaring just the modules its port uses, and then loses its
 * binding files, folders and modules. Which modules are used is worked out from the sources before
 * anything is deleted, and the deleted paths are returned.
 */
#include "lift/lift_unit_crate.h"

#include <array>
#include <string_view>
#include <system_error>

#include "base/error.h"
#include "base/regex.h"
#include "base/text.h"
#include "lift/lift_blockers.h"
#include "paths/file_io.h"
#include "toml/document.h"

namespace zelvane::front_door {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 9> kBindingDependencies{
    "napi",   "napi-derive", "napi-build", "wasm-bindgen", "pyo3", "pyo3-build-config",
    "magnus", "rb-sys",      "jni"};
constexpr std::array<std::string_view, 3> kBindingFiles{"build.rs", "index.cjs", "index.d.ts"};
constexpr std::array<std::string_view, 7> kBindingFolders{"python",  "go",     "ruby", "java",
                                                          "include", "shadow", "pkg"};
constexpr std::array<std::string_view, 6> kBindingModules{"js",     "wire",  "pyconv",
                                                          "rbconv", "utf16", "pynum"};

// Looks at the entry itself, so a symbolic link is not regular even when it leads to a file. Links
// are therefore neither followed as modules nor deleted.
bool is_regular(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

void throw_if(const std::error_code& ec) {
  if (ec) throw Error::from_code(ec);
}

bool table_like(const toml::Document& document, const toml::Path& path) {
  const std::optional<toml::Item> item = document.get(path);
  return item && item->is_table_like();
}

}  // namespace

// Walks the sources from `port.rs`, collecting names that follow `crate::` or `super::`, alone or
// in braces, and visiting the file of each new one. This is a text search and not a parse, so a
// name in a comment counts too; names without a module file are dropped.
std::set<std::string> reachable_modules(const fs::path& src) {
  static const Regex single(R"((?:crate|super)::([A-Za-z_][A-Za-z0-9_]*))");
  static const Regex braced(R"((?:crate|super)::\{([^}]*)\})");
  std::set<std::string> reached;
  std::vector<fs::path> stack{src / "port.rs"};
  while (!stack.empty()) {
    const fs::path file = stack.back();
    stack.pop_back();
    const std::string text = paths::try_read_file(file).value_or("");
    std::vector<std::string> names;
    for (const Captures& match : single.captures_all(text))
      names.emplace_back(match.text(1));
    for (const Captures& match : braced.captures_all(text)) {
      for (std::string_view piece : split_on(match.text(1), ',')) {
        // Only the first segment names a module: ` model::Item` gives `model`. Without `::` the
        // position is npos and the whole piece is taken.
        const size_t path_end = piece.find("::");
        names.emplace_back(trim(piece.substr(0, path_end)));
      }
    }
    for (const std::string& name : names) {
      // Skipping known names ends the walk when modules refer to each other. `port` is where it
      // starts and is left out of the result, so callers add it themselves.
      if (name == "port" || reached.contains(name)) continue;
      if (is_regular(src / (name + ".rs"))) {
        reached.insert(name);
        stack.push_back(src / (name + ".rs"));
      } else if (is_regular(src / name / "mod.rs")) {
        reached.insert(name);
        stack.push_back(src / name / "mod.rs");
      }
    }
  }
  return reached;
}

std::vector<fs::path> lift_unit_crate(const fs::path& crate) {
  const fs::path manifest_path = crate / "Cargo.toml";
  const std::string text = with_file_context(FileAction::Reading, manifest_path,
                                             [&] { return paths::read_file_bytes(manifest_path); });
  toml::Document document = with_file_context(FileAction::Parsing, manifest_path,
                                              [&] { return toml::Document::parse(text); });
  if (std::optional<toml::Item> lib = document.get({"lib"});
      lib && lib->kind() == toml::ItemKind::Table) {
    document.remove({"lib", "crate-type"});
    // A `[lib]` table that held nothing but the crate type would be left empty, so it goes as
    // well.
    if (document.get({"lib"})->entries().empty()) document.remove({"lib"});
  }
  for (std::string_view table : {"dependencies", "build-dependencies"}) {
    if (!table_like(document, {table})) continue;
    for (std::string_view name : kBindingDependencies)
      document.remove({table, name});
  }
  if (table_like(document, {"build-dependencies"}) &&
      document.get({"build-dependencies"})->entries().empty()) {
    document.remove({"build-dependencies"});
  }
  if (table_like(document, {"package"})) document.remove({"package", "build"});
  paths::write_file_bytes(manifest_path, document.to_string());

  std::vector<fs::path> deleted;
  std::error_code ec;
  // A crate without this file keeps its sources: only its manifest has been changed, and the list
  // of deleted files is empty.
  if (!fs::exists(fs::symlink_status(crate / "zelvane.json", ec))) return deleted;

  const std::set<std::string> reached = reachable_modules(crate / "src");
  std::set<std::string> declared = reached;
  // The set is sorted, so the same modules give the same text: `text` and `model` reached from the
  // port become `model`, `port`, `text`.
  declared.insert("port");
  std::string lib;
  for (const std::string& name : declared)
    lib += "pub mod " + name + ";\n";
  paths::write_file_bytes(crate / "src/lib.rs", lib);

  auto remove_file = [&](const fs::path& path) {
    std::error_code remove_ec;
    fs::remove(path, remove_ec);
    throw_if(remove_ec);
    deleted.push_back(path);
  };
  for (std::string_view name : kBindingFiles)
    if (is_regular(crate / name)) remove_file(crate / name);
  for (std::string_view name : kBindingFolders) {
    const fs::path folder = crate / name;
    std::error_code status_ec;
    if (!fs::is_directory(fs::symlink_status(folder, status_ec))) continue;
    // The files are listed before the folder goes, since afterwards there is nothing left to
    // report.
    const std::vector<fs::path> files = list_crate_files(folder);
    deleted.insert(deleted.end(), files.begin(), files.end());
    std::error_code remove_ec;
    fs::remove_all(folder, remove_ec);
    throw_if(remove_ec);
  }
  for (std::string_view name : kBindingModules) {
    const fs::path module = crate / "src" / (std::string(name) + ".rs");
    // A module with one of these names stays when the port reaches it, because the new `lib.rs`
    // declares it and would not compile without its file.
    if (!reached.contains(std::string(name)) && is_regular(module)) remove_file(module);
  }
  fs::directory_iterator it(crate, ec);
  throw_if(ec);
  // The addons are collected first and deleted after the loop, because the standard leaves open
  // what a directory iterator shows when entries vanish during the walk.
  std::vector<fs::path> addons;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    throw_if(ec);
    if (it->path().extension() == ".node" && is_regular(it->path())) addons.push_back(it->path());
  }
  for (const fs::path& addon : addons)
    remove_file(addon);
  return deleted;
}

}  // namespace zelvane::front_door
