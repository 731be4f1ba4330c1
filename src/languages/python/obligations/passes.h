// The passes that fill a Python file context before any reader looks at the file: its imports,
// its scopes (where every name is bound, where every call stands) and its functions and classes.
#pragma once

#include <string_view>
#include <unordered_set>
#include <vector>

#include "languages/python/obligations/context.h"
#include "model/file_risks.h"

namespace zelvane::obligations::python {

/// Records a `from M import ...` statement: its aliases, its module and, for a star import, the
/// known names the module binds and a star record.
void py_record_from_import(PyFileContext& context, TSNode statement);
/// Records an `import M [as a]` statement: aliases and the imported modules.
void py_record_import(PyFileContext& context, TSNode statement);
/// Whether a star import of `module` binds names the readers know and follow themselves.
bool py_star_import_is_followed(std::string_view module);

/// Fills the tables of the file from `root` in one walk: hands every import statement to the two
/// readers above, in document order; fills the scope tables and finds the first module-level
/// call of local code; fills the function and class tables; records every node with its parent.
/// With `imports`, appends to it the file's imports as `front_end::python_scan_imports` lists them.
void build_file_tables(PyFileContext& context, std::vector<model::ImportRef>* imports = nullptr);
/// Whether a module-level call runs code defined in the file (a lambda or a function or class
/// of `defined_names`, called or passed).
bool py_call_runs_local_code(const PyFileContext& context, TSNode call,
                             const std::unordered_set<std::string>& defined_names);

/// Starlette: records every `Config(...)` object assigned in the file with its prefix.
void read_starlette_configs(PyFileContext& context);
/// What a `starlette.config.Config(...)` call applies as the prefix of its variables.
StarletteConfig read_starlette_config(PyFileContext& context, TSNode expr);
/// The starlette configuration a call's callee refers to.
StarletteConfig starlette_config_of(PyFileContext& context, TSNode expr);

}  // namespace zelvane::obligations::python
