/*
 * Sorts the exported classes and functions of one file into those that cross the bridge and those
 * that stay, giving a reason for each that stays. One syntax tree serves the whole reading. The
 * unit's type declarations are collected first, through the module cache, because judging an
 * export and expanding its types both depend on them. For classes and functions alike the keep
 * list is asked first, then the check for that sort of export.
 */
#include "languages/ts/front/unit_file.h"

#include <unordered_set>

#include "base/text.h"
#include "front_end/front_end.h"
#include "languages/ts/front/classes.h"
#include "languages/ts/front/declaration_file.h"
#include "languages/ts/front/exports.h"
#include "languages/ts/front/scan.h"
#include "languages/ts/front/unit_exports.h"
#include "surface/export_notes.h"

namespace zelvane::ts {
namespace {

void expand_params(std::vector<model::Param>& params, const ts::AliasMap& aliases) {
  for (model::Param& param : params)
    param.ts_type = ts::expand_type_aliases(param.ts_type, aliases);
}

// Adds bare names, so `T extends Item` gives "T". Repeats are not removed: two functions with a T
// add it twice.
void add_type_param_names(const std::vector<model::ExportedFn>& functions,
                          std::vector<std::string>& out) {
  for (const model::ExportedFn& function : functions) {
    for (const std::string& entry : function.type_params) {
      std::string_view name = entry;
      std::size_t extends = name.find(" extends ");
      if (extends != std::string_view::npos) name = name.substr(0, extends);
      out.emplace_back(trim(name));
    }
  }
}

}  // namespace

TsUnitFile read_ts_unit_file(const std::filesystem::path& root, std::span<const std::string> keep,
                             std::span<const std::string> as_json, TsModuleCache& modules,
                             const std::string& path, std::string_view text,
                             front_end::ParsedFile* analysed,
                             std::vector<model::ExportedFn>* listed) {
  TsUnitFile out;
  // The file is parsed once: its tree serves the unit walk, the classes and the functions.
  const bool same = analysed != nullptr && analysed->verbatim && analysed->path == path &&
                    analysed->tree.source() == text;
  // When the analysed file matches, its contents are moved out, so the caller must not use that
  // parse afterwards.
  front_end::ParsedFile parsed =
      same ? std::move(*analysed)
           : front_end::parse_file(Language::Ts, path, std::string(text), true);
  // Puts this file into the cache from the tree at hand, before collect_ts_unit walks the unit
  // with that cache.
  if (!modules.modules.contains(path) && !modules.whole.contains(path)) {
    ts::load_ts_module(modules, root, path, parsed.tree, ts::scan_ts_tree(parsed.tree).imports);
  }
  std::vector<model::TypeDecl> declarations;
  std::unordered_set<std::string> visited;
  ts::collect_ts_unit(root, path, std::nullopt, 0, modules, visited, declarations);
  // The map points into declarations, which must not change from here on.
  const ts::AliasMap aliases = ts::plain_alias_map(declarations);

  for (model::ExportedClass& cls : ts::read_ts_unit_exports(path, parsed.tree)) {
    std::optional<std::string> reason = surface::kept_reason(keep, cls.name);
    // The class is judged with its types as written; aliases are expanded below, for classes that
    // cross.
    if (!reason) reason = surface::class_blocker(cls, declarations, true);
    if (reason) {
      out.stays.push_back({cls.name, cls.file, cls.line, "class: " + *reason});
      continue;
    }
    expand_params(cls.constructor, aliases);
    for (model::ExportedFn& method : cls.methods) {
      expand_params(method.params, aliases);
      method.returns = ts::expand_type_aliases(method.returns, aliases);
    }
    out.classes.push_back(std::move(cls));
  }

  // The listed functions are moved out too, and count only together with the matching parse. They
  // must not have had the unit's declarations applied yet, as that happens below.
  std::vector<model::ExportedFn> read = same && listed != nullptr
                                            ? std::move(*listed)
                                            : ts::read_ts_module_exports(root, path, parsed.tree);
  // Has to run before apply_unit_declarations, which removes the type parameters it resolves: the
  // T of `T extends string` would be missing from the list.
  add_type_param_names(read, out.type_params);
  add_type_param_names(ts::read_ts_exports(path, parsed.tree, true), out.type_params);

  ts::apply_unit_declarations(read, declarations);
  for (model::ExportedFn& function : read) {
    // Comes before the verdict, so a type parameter named in as_json is judged as "unknown" and no
    // longer as a type parameter.
    ts::apply_as_json(function, as_json);
    std::optional<std::string> reason = surface::kept_reason(keep, function.name);
    if (!reason) reason = surface::export_stay_reason(function, declarations);
    if (reason) {
      out.stays.push_back({function.name, function.file, function.line, std::move(*reason)});
    } else {
      out.functions.push_back(std::move(function));
    }
  }
  return out;
}

}  // namespace zelvane::ts
