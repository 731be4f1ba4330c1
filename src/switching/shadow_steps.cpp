/*
 * Holds the steps that shadow modules of different languages share: deriving names and source
 * lists from the manifest, preparing the target path, writing the file and putting the kill switch
 * into its text. For a target, `prepare_target` comes first: it refuses an existing file and
 * creates the folder. `write_module` does neither of these itself; it picks the way of writing by
 * whether the target lies inside the crate.
 */
#include "switching/shadow_steps.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/error.h"
#include "base/text.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/crate_folder.h"

namespace zelvane::switching {

// A relative path given by the user is taken from the current working directory; the fallback is
// returned as it is.
std::filesystem::path ShadowTarget::path_or(const std::filesystem::path& fallback) const {
  return out ? std::filesystem::absolute(*out) : fallback;
}

std::string crate_base_name(std::string_view crate_name) {
  // A loop, so repeated suffixes all go: "util-rs-rs" becomes "util".
  while (crate_name.ends_with("-rs"))
    crate_name.remove_suffix(3);
  return std::string(crate_name);
}

std::string crate_module_name(std::string_view crate_name) {
  // The suffix goes before the dashes are replaced, since "-rs" would no longer match afterwards:
  // "my-util-rs" becomes "my_util".
  std::string name = crate_base_name(crate_name);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

std::vector<std::string> source_list(const model::Manifest& m) {
  // The set drops duplicates and sorts, so the same manifest gives each file the same position,
  // which `source_index` relies on.
  std::set<std::string> files;
  for (const model::ExportedFn& f : m.exports)
    files.insert(f.file);
  for (const model::ExportedClass& c : m.classes)
    files.insert(c.file);
  for (const model::JsOnly& k : m.js_only)
    files.insert(k.file);
  return {files.begin(), files.end()};
}

size_t source_index(const std::vector<std::string>& sources, const std::string& file) {
  const auto it = std::find(sources.begin(), sources.end(), file);
  // A file that is not in the list gives 0, just as the first entry does.
  return it == sources.end() ? 0 : static_cast<size_t>(it - sources.begin());
}

std::vector<std::string> effectful_names(const model::Manifest& m) {
  std::vector<std::string> names;
  for (const model::ExportedFn& f : m.exports) {
    // An export counts as effectful when it changes an argument or prints.
    if (!f.mutates.empty() || f.prints) names.push_back(f.name);
  }
  return names;
}

std::string go_mod_relative(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::filesystem::path relative = to.lexically_relative(from);
  // Empty when no relative path can be formed, for example between an absolute and a relative
  // path.
  if (relative.empty()) return to.generic_string();
  const std::string text = relative.generic_string();
  if (text == ".") return "./";
  // Go takes a replace target as a local folder only when it starts with "./" or "../", so
  // "shadow" becomes "./shadow" while "../port" stays.
  return text.starts_with("..") ? text : "./" + text;
}

void write_module(const std::filesystem::path& crate, const std::filesystem::path& target,
                  std::string_view text, bool wrapped) {
  const auto write = [&] {
    if (!paths::path_starts_with(target, crate)) {
      paths::write_file_atomically(target, text);
      return;
    }
    // Inside the crate the file is written through `CrateFolder`, with the folder given relative
    // to the crate's root.
    const paths::CrateFolder folder(crate, target.parent_path().lexically_relative(crate));
    folder.write_file(target.filename(), text);
  };
  // Unwrapped, an error reaches the caller as thrown; otherwise it gains the target's name.
  if (!wrapped) {
    write();
    return;
  }
  with_file_context(FileAction::Writing, target, write);
}

void refuse_crate_links(const std::filesystem::path& crate, const std::filesystem::path& target) {
  if (paths::path_starts_with(target, crate))
    paths::refuse_links_leaving_crate(crate, target.lexically_relative(crate));
}

void prepare_target(const std::filesystem::path& crate, const std::filesystem::path& target) {
  // Checked before any folder is created, so that none is made through a link that leaves the
  // crate.
  refuse_crate_links(crate, target);
  std::error_code ec;
  // `symlink_status` looks at the link itself, so even a link to nothing counts as existing and is
  // refused.
  if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
    bail("{} exists; remove it first or pass --out", display_path(target));
  }
  if (!target.has_parent_path()) bail("output path has no folder");
  std::filesystem::create_directories(target.parent_path());
}

// Puts the check of variable `v` in front of each known mode expression; text that matches no
// pattern is returned unchanged. Run it once per text: the new TypeScript line, for one, still
// contains its pattern and would be wrapped again.
std::string insert_kill_switch(std::string text, const std::string& v) {
  text = replace_all(text, "((globalThis as any).process?.env?.ZELVANE_MODE ?? 'shadow')",
                     fmt::format("((globalThis as any).process?.env?.{} === 'original' ? 'old' : "
                                 "((globalThis as any).process?.env?.ZELVANE_MODE ?? 'shadow'))",
                                 v));
  // The JavaScript module's line is the TypeScript one with its cast erased.
  text = replace_all(text, "((globalThis).process?.env?.ZELVANE_MODE ?? 'shadow')",
                     fmt::format("((globalThis).process?.env?.{} === 'original' ? 'old' : "
                                 "((globalThis).process?.env?.ZELVANE_MODE ?? 'shadow'))",
                                 v));
  text = replace_all(text, "_MODE = os.environ.get(\"ZELVANE_MODE\", \"shadow\")",
                     fmt::format("_MODE = \"old\" if os.environ.get(\"{}\") == \"original\" else "
                                 "os.environ.get(\"ZELVANE_MODE\", \"shadow\")",
                                 v));
  text = replace_all(text, "MODE = ENV.fetch(\"ZELVANE_MODE\", \"shadow\")",
                     fmt::format("MODE = ENV[\"{}\"] == \"original\" ? \"old\" : "
                                 "ENV.fetch(\"ZELVANE_MODE\", \"shadow\")",
                                 v));
  // The Go mode is worked out in a function, so the check becomes an early return before its body.
  // Doubled braces are fmt's way to write single ones.
  text =
      replace_all(text, "var mode = func() string {\n",
                  fmt::format("var mode = func() string {{\n\tif os.Getenv(\"{}\") == \"original\" "
                              "{{\n\t\treturn \"old\"\n\t}}\n",
                              v));
  constexpr std::string_view kJvmMode =
      "System.getProperty(\"zelvane.mode\", System.getenv().getOrDefault(\"ZELVANE_MODE\", "
      "\"shadow\"))";
  // The parentheses keep the conditional one expression where it stands. The check comes before
  // the `zelvane.mode` property, so the kill switch wins over it.
  text = replace_all(
      text, kJvmMode,
      fmt::format("(\"original\".equals(System.getenv(\"{}\")) ? \"old\" : {})", v, kJvmMode));
  return text;
}

}  // namespace zelvane::switching
