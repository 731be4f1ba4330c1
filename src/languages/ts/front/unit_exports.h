// The exported functions of one TS/JS module as the bridge and the analysis judge them: JSDoc
// and declaration-file types applied, the unit's plain type aliases expanded, and type
// parameters with a plain bound replaced by that bound.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "front_end/common/probe.h"
#include "languages/ts/front/syntax.h"
#include "model/exported_fn.h"

namespace zelvane::ts {

/// Plain alias name to its declaration (the first one of a name).
using AliasMap = std::unordered_map<std::string, const model::TypeDecl*>;

/// The module `path`'s exported functions with the unit's `declarations` applied. Throws Error
/// when the text cannot be parsed.
std::vector<model::ExportedFn> ts_unit_exports(const std::filesystem::path& root,
                                               std::string_view path, std::string_view text,
                                               std::span<const model::TypeDecl> declarations);

/// `ts_unit_exports` over a module already parsed.
std::vector<model::ExportedFn> ts_unit_exports(const std::filesystem::path& root,
                                               std::string_view path,
                                               const syntax::SyntaxTree& tree,
                                               std::span<const model::TypeDecl> declarations);

/// The module `path`'s exported functions as its own text declares them (JSDoc and
/// declaration-file types applied), before the unit's declarations are. Looks the declaration
/// file up through `folders` when given.
std::vector<model::ExportedFn> read_ts_module_exports(const std::filesystem::path& root,
                                                      std::string_view path,
                                                      const syntax::SyntaxTree& tree,
                                                      FolderNames* folders = nullptr);

/// Applies the unit's `declarations` to functions `read_ts_module_exports` read: plain aliases
/// expanded and type parameters with a plain bound replaced by it.
void apply_unit_declarations(std::vector<model::ExportedFn>& functions,
                             std::span<const model::TypeDecl> declarations);

/// The plain aliases of `declarations`; the first declaration of a name wins.
AliasMap plain_alias_map(std::span<const model::TypeDecl> declarations);

/// `text` with every word naming a plain alias replaced by its type (in parentheses when it is
/// a union), repeated while something changes, at most four passes.
std::string expand_type_aliases(std::string_view text, const AliasMap& aliases);

/// Replaces each type parameter whose bound is a plain data type by that bound in the
/// parameter and return types, and drops it; parameters bounded by functions, `any`, `object`,
/// `unknown` or types with function members stay generic.
void resolve_bounded_type_params(model::ExportedFn& function,
                                 std::span<const model::TypeDecl> declarations);

/// Turns the type parameters named in `names` into "unknown" (values that cross as JSON).
void apply_as_json(model::ExportedFn& function, std::span<const std::string> names);

/// `text` with every whole word equal to `word` replaced by `replacement`.
std::string replace_identifier(std::string_view text, std::string_view word,
                               std::string_view replacement);

}  // namespace zelvane::ts
