/*
 * Finds the declaration file beside a JavaScript module and lays its types over the functions read
 * from that module. `jsdoc_types_for_module` asks `jsdoc_declaration_file` for the path, reads and
 * parses that file, then matches functions by name. Functions are changed in place; none is added
 * or removed.
 */
#include "languages/ts/front/declaration_file.h"

#include <algorithm>

#include "front_end/common/probe.h"
#include "languages/ts/front/exports.h"
#include "paths/guarded_read.h"

namespace zelvane::ts {

std::optional<std::string> jsdoc_declaration_file(const std::filesystem::path& root,
                                                  std::string_view path, FolderNames* folders) {
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view stem = path.substr(0, dot);
  std::string_view extension = path.substr(dot + 1);
  std::string_view preferred;
  if (extension == "js" || extension == "jsx") {
    preferred = "d.ts";
  } else if (extension == "mjs") {
    preferred = "d.mts";
  } else if (extension == "cjs") {
    preferred = "d.cts";
  } else {
    return std::nullopt;
  }
  bool first = true;
  // For `a.mjs` the order is `a.d.mts`, `a.d.ts`, `a.d.cts`; the first that exists wins.
  for (std::string_view candidate : {preferred, std::string_view("d.ts"), std::string_view("d.mts"),
                                     std::string_view("d.cts")}) {
    // The preferred extension is not looked up a second time.
    if (!first && candidate == preferred) continue;
    first = false;
    std::string file = std::string(stem) + "." + std::string(candidate);
    if (folders ? folders->file_exists(root, file) : file_exists(root / file)) return file;
  }
  return std::nullopt;
}

void jsdoc_types_for_module(const std::filesystem::path& root, std::string_view path,
                            std::vector<model::ExportedFn>& functions, FolderNames* folders) {
  std::optional<std::string> file = jsdoc_declaration_file(root, path, folders);
  if (!file) return;
  paths::RepoTextRead read = paths::read_repo_text_file(root, *file);
  if (read.kind != paths::RepoTextRead::Kind::Text) return;
  std::vector<model::ExportedFn> declared = read_ts_exports(*file, read.text, true);
  for (model::ExportedFn& function : functions) {
    auto same_name = [&](const model::ExportedFn& d) { return d.name == function.name; };
    // An overloaded function is declared several times, so no single signature can be chosen and
    // the types read from the module stay.
    if (std::count_if(declared.begin(), declared.end(), same_name) != 1) continue;
    const model::ExportedFn& declaration =
        *std::find_if(declared.begin(), declared.end(), same_name);
    std::size_t shared = std::min(function.params.size(), declaration.params.size());
    for (std::size_t i = 0; i < shared; ++i) {
      model::Param& own = function.params[i];
      const model::Param& stated = declaration.params[i];
      // Once a rest parameter meets an ordinary one the positions no longer correspond. The
      // parameters already overlaid keep their new types.
      if (own.rest != stated.rest) break;
      // `unknown` never replaces a type the module gave, and a parameter already optional stays
      // so.
      if (stated.ts_type != "unknown") own.ts_type = stated.ts_type;
      own.optional = own.optional || stated.optional;
    }
    if (declaration.returns != "unknown") function.returns = declaration.returns;
  }
}

}  // namespace zelvane::ts
