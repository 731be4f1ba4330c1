/*
 * Settles the module form of a source file by asking one kind of evidence after another and
 * returning at the first that decides. `module_form` looks at the extension, then at the tsconfig
 * for TypeScript, then at the package type, and reads the text itself last. The order is the rule:
 * moving a step changes the result wherever two kinds of evidence disagree.
 */
#include "languages/ts/front/module_form.h"

#include <optional>
#include <string>

#include "base/error.h"
#include "base/text.h"
#include "front_end/common/probe.h"
#include "json/value.h"
#include "languages/ts/front/json5.h"
#include "languages/ts/front/tsconfig.h"
#include "paths/guarded_read.h"

namespace zelvane::ts {
namespace {

std::string folder_of(std::string_view path) {
  // `src/a.ts` gives `src`, and `a.ts` gives the empty text, which stands for the root.
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// The `type` of the nearest package.json at or above the folder `dir` (relative to `root`): "" for
// a package without one, none when no package.json is found inside the root. Node stops at the
// nearest package.json, with or without a `type`.
std::optional<std::string> package_type(const std::filesystem::path& root, std::string folder) {
  for (;;) {
    const std::string manifest = folder.empty() ? "package.json" : folder + "/package.json";
    if (file_exists(root / manifest)) {
      paths::RepoTextRead read = paths::read_repo_text_file(root, manifest);
      // A manifest that exists but does not read as text still ends the search, as one without a
      // `type` does.
      if (read.kind != paths::RepoTextRead::Kind::Text) return std::string();
      try {
        const json::Value value = tsconfig_json5_read(read.text);
        const json::Value* type = value.is_object() ? value.find("type") : nullptr;
        return type != nullptr && type->is_string() ? std::string(type->as_string())
                                                    : std::string();
      } catch (const Error&) {
        return std::string();
      }
    }
    // The root is examined before the search gives up: `src/ui` is followed by `src`, then by the
    // root.
    if (folder.empty()) return std::nullopt;
    folder = folder_of(folder);
  }
}

bool has_es_module_syntax(std::string_view text) {
  for (std::string_view line : split_on(text, '\n')) {
    // The space after the word matters: a line starting with the call `import("x")` is no sign of
    // an ES module.
    if (line.starts_with("import ") || line.starts_with("export ")) return true;
  }
  return false;
}

}  // namespace

ModuleForm module_form(const std::filesystem::path& root, std::string_view file,
                       std::string_view text) {
  if (file.ends_with(".mjs") || file.ends_with(".mts")) return ModuleForm::EsModule;
  if (file.ends_with(".cjs") || file.ends_with(".cts")) return ModuleForm::CommonJs;
  const std::string folder = folder_of(file);
  const bool typescript = file.ends_with(".ts") || file.ends_with(".tsx");
  if (typescript) {
    const std::optional<std::string> module = tsconfig_module_for(root, folder);
    if (module == "commonjs" || module == "umd" || module == "amd") return ModuleForm::CommonJs;
    // `node16` and `nodenext` match neither test and fall through to the package.
    if (module && (module->starts_with("es") || *module == "preserve")) return ModuleForm::EsModule;
  }
  const std::optional<std::string> type = package_type(root, folder);
  if (type == "module") return ModuleForm::EsModule;
  if (type == "commonjs" || typescript) return ModuleForm::CommonJs;
  return has_es_module_syntax(text) ? ModuleForm::EsModule : ModuleForm::CommonJs;
}

}  // namespace zelvane::ts
