// What a Python module's statements bind at module level, read without running anything: the
// names top-level assignments, type aliases and imports bind, the public names conditional blocks
// define, the star imports, the alternative imports of `try` statements, and caveats for the
// ways of binding names that no reading of the syntax can follow.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "obligations/file_surface.h"
#include "syntax/syntax.h"

namespace zelvane::obligations::python {

/// The names of the repository's own Python modules (their first dotted segments).
using LocalModules = std::set<std::string>;

enum class SurfaceBindingKind { ForeignImport, LocalImport, Value };

/// What binds one module-level name, and where.
struct SurfaceBinding {
  std::uint32_t line = 0;
  SurfaceBindingKind kind = SurfaceBindingKind::Value;
  bool dots_only = false;  // imported from a module made of dots only (`from . import x`)
};

/// One `from ... import ...` statement.
struct FromImportSite {
  std::string module;  // as written; empty when the statement has none
  std::uint32_t line = 0;
  bool star = false;
};

/// The parts of a `from ... import ...` statement.
struct FromImportParts {
  std::string module;
  std::vector<std::string> names;  // the names it binds (aliases where given)
  bool star = false;
};

/// The module surface of one file, filled statement by statement.
struct ModuleSurface {
  std::string_view source;
  const LocalModules& local_modules;
  const std::optional<std::vector<std::string>>& all_names;  // the module's `__all__`, if known
  const std::vector<std::string>& listed_names;              // functions and classes listed already

  std::vector<FromImportSite> from_import_sites;
  std::vector<SurfaceExport> conditional_exports;
  std::vector<LineNote> caveats;
  std::optional<LineNote> depth_caveat;
  std::unordered_map<std::string, SurfaceBinding> bindings;
  std::unordered_set<std::string> alternative_imports;
};

/// The depth caveat's text.
std::string nesting_depth_caveat();

/// Whether a module name is the repository's own: relative, or its first segment is local.
bool is_local_module(const ModuleSurface& surface, std::string_view module);

/// The public rule: listed in `__all__` when it is known, else not starting with "_".
bool is_public_name(const ModuleSurface& surface, std::string_view name);

/// Whether `node` is `if __name__ == "__main__":` (spaces and quote styles aside).
bool is_main_guard(TSNode node, std::string_view source);

/// The module, bound names and star flag of an `import_from_statement`.
FromImportParts read_from_import_parts(TSNode statement, std::string_view source);

/// Appends the names an assignment target binds; false when it nests more than 255 levels.
bool collect_target_names(TSNode node, std::string_view source, std::vector<std::string>& out,
                          int depth);

/// The statement readers.
void surface_import(ModuleSurface& surface, TSNode statement);
void surface_from_import(ModuleSurface& surface, TSNode statement);
void surface_assignments(ModuleSurface& surface, TSNode statement, bool top_level);
void surface_type_alias(ModuleSurface& surface, TSNode statement, bool top_level);
void surface_dynamic_names(ModuleSurface& surface, TSNode statement);
void push_getattr_caveat(ModuleSurface& surface, TSNode node);
/// Reads everything inside one compound statement (a block or clause) at `depth`.
void surface_nested_block(ModuleSurface& surface, TSNode node, int depth);

}  // namespace zelvane::obligations::python
