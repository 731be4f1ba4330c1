/*
 * Reads the exported functions of a module and rewrites their parameter and return types, which
 * are plain text, with the help of the unit's type declarations. read_ts_module_exports lists the
 * functions and fills in their JSDoc types; apply_unit_declarations then expands plain aliases and
 * puts simple bounds in place of type parameters. The rewriting goes through split_words, so a
 * name is matched as a whole word. An alias map points into the declarations it was built from,
 * which must outlive it and not move.
 */
#include "languages/ts/front/unit_exports.h"

#include <algorithm>
#include <set>

#include "base/text.h"
#include "base/utf8.h"
#include "languages/ts/front/declaration_file.h"
#include "languages/ts/front/exports.h"
#include "languages/ts/front/words.h"
#include "surface/type_blocker.h"

namespace zelvane::ts {
namespace {

// `T extends Item` gives "T"; without a bound the search finds nothing and the whole entry is
// returned.
std::string type_param_name(std::string_view entry) {
  std::size_t extends = entry.find(" extends ");
  return std::string(entry.substr(0, extends));
}

// Touches parameter and return types only; the entries of type_params keep their text, and callers
// rebuild that list themselves.
void replace_in_types(model::ExportedFn& function, std::string_view word,
                      std::string_view replacement) {
  for (model::Param& param : function.params)
    param.ts_type = replace_identifier(param.ts_type, word, replacement);
  function.returns = replace_identifier(function.returns, word, replacement);
}

}  // namespace

AliasMap plain_alias_map(std::span<const model::TypeDecl> declarations) {
  AliasMap aliases;
  for (const model::TypeDecl& declaration : declarations) {
    // emplace leaves an existing entry alone, which is what makes the first declaration of a name
    // win.
    if (declaration.plain_alias) aliases.emplace(declaration.name, &declaration);
  }
  return aliases;
}

std::string expand_type_aliases(std::string_view text, const AliasMap& aliases) {
  std::string current(text);
  // Each pass opens one more level of aliases. The limit also ends the work for an alias that
  // names itself, which would otherwise grow without end.
  for (int pass = 0; pass < 4; ++pass) {
    bool replaced = false;
    // The words handed to the callbacks are views into current, so the new text is built apart and
    // moved in after the split is done.
    std::string out;
    split_words(
        current, true,
        [&](std::string_view word) {
          auto it = aliases.find(std::string(word));
          if (it == aliases.end()) {
            out.append(word);
            return;
          }
          replaced = true;
          std::string_view body = trim(it->second->text);
          // Parentheses keep a union together in its new place: with `type Id = string | number`,
          // `Id[]` becomes `(string | number)[]`, whereas `string | number[]` would be another
          // type.
          if (body.find('|') != std::string_view::npos) {
            out += "(" + std::string(body) + ")";
          } else {
            out.append(body);
          }
        },
        [&](std::string_view other) { out.append(other); });
    current = std::move(out);
    if (!replaced) break;
  }
  return current;
}

// "$" counts as part of a word here, so replacing T in `T | Tree | $T` changes just the first.
std::string replace_identifier(std::string_view text, std::string_view word,
                               std::string_view replacement) {
  std::string out;
  split_words(
      text, true, [&](std::string_view w) { out.append(w == word ? replacement : w); },
      [&](std::string_view other) { out.append(other); });
  return out;
}

void resolve_bounded_type_params(model::ExportedFn& function,
                                 std::span<const model::TypeDecl> declarations) {
  if (function.type_params.empty()) return;
  AliasMap aliases = plain_alias_map(declarations);
  std::vector<std::string> kept;
  for (const std::string& entry : function.type_params) {
    std::size_t extends = entry.find(" extends ");
    if (extends == std::string::npos) {
      kept.push_back(entry);
      continue;
    }
    std::string name = entry.substr(0, extends);
    // 9 is the length of " extends ". Aliases in the bound are expanded first, so that the checks
    // below see what it really stands for.
    std::string bound = expand_type_aliases(entry.substr(extends + 9), aliases);
    bool generic = bound.find("=>") != std::string::npos;
    if (!generic) {
      split_words(
          bound, false,
          [&](std::string_view word) {
            // split_words cannot be stopped early, so the remaining words are skipped once one has
            // settled the answer.
            if (generic) return;
            std::set<std::string> visited;
            generic = word == "any" || word == "object" || word == "unknown" ||
                      word == "Function" ||
                      surface::type_has_function_members(word, declarations, visited);
          },
          [](std::string_view) {});
    }
    if (generic) {
      // The parameter stays but its bound is dropped: `T extends Function` is kept as "T".
      kept.push_back(std::move(name));
    } else {
      // With `K extends string`, `K[]` becomes `(string)[]`; the parentheses matter when the bound
      // is a union or another compound type.
      replace_in_types(function, name, "(" + bound + ")");
    }
  }
  // Assigned after the loop, which is still walking the old list until then.
  function.type_params = std::move(kept);
}

// Names are compared without their bounds, and a name that matches no remaining type parameter has
// no effect.
void apply_as_json(model::ExportedFn& function, std::span<const std::string> names) {
  std::vector<std::string> kept;
  for (const std::string& entry : function.type_params) {
    std::string name(trim(type_param_name(entry)));
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      replace_in_types(function, name, "unknown");
    } else {
      kept.push_back(entry);
    }
  }
  function.type_params = std::move(kept);
}

std::vector<model::ExportedFn> ts_unit_exports(const std::filesystem::path& root,
                                               std::string_view path, std::string_view text,
                                               std::span<const model::TypeDecl> declarations) {
  return ts_unit_exports(root, path, syntax::parse_source(ts_grammar(path), std::string(text)),
                         declarations);
}

std::vector<model::ExportedFn> ts_unit_exports(const std::filesystem::path& root,
                                               std::string_view path,
                                               const syntax::SyntaxTree& tree,
                                               std::span<const model::TypeDecl> declarations) {
  std::vector<model::ExportedFn> functions = read_ts_module_exports(root, path, tree);
  // Must follow the reading of JSDoc types, since a type filled in from there can name an alias
  // too.
  apply_unit_declarations(functions, declarations);
  return functions;
}

std::vector<model::ExportedFn> read_ts_module_exports(const std::filesystem::path& root,
                                                      std::string_view path,
                                                      const syntax::SyntaxTree& tree,
                                                      FolderNames* folders) {
  std::vector<model::ExportedFn> functions = read_ts_exports(path, tree, false);
  jsdoc_types_for_module(root, path, functions, folders);
  return functions;
}

void apply_unit_declarations(std::vector<model::ExportedFn>& functions,
                             std::span<const model::TypeDecl> declarations) {
  if (functions.empty()) return;
  AliasMap aliases = plain_alias_map(declarations);
  for (model::ExportedFn& function : functions) {
    for (model::Param& param : function.params)
      param.ts_type = expand_type_aliases(param.ts_type, aliases);
    function.returns = expand_type_aliases(function.returns, aliases);
    // The bound gets its own alias expansion inside this call, so the types need no further pass
    // after the replacement.
    resolve_bounded_type_params(function, declarations);
  }
}

}  // namespace zelvane::ts
