// What the TS/JS command-line, environment and route reader asks around its main walk: the
// questions put to the file's import table and to the other pre-pass results, the file-name
// conventions of frameworks whose routes are files, and the reads of an incoming request's path.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "languages/ts/obligations/declarations.h"
#include "languages/ts/obligations/expression.h"
#include "languages/ts/obligations/imports.h"
#include "syntax/syntax.h"

namespace zelvane::obligations::ts {

/// Whether the first import binding `local` comes from a relative or absolute path or a subpath
/// import (its package is empty or starts with `#`, `.` or `/`); false when none binds it.
bool import_is_local(const std::vector<TsImportRecord>& imports, std::string_view local);

/// The package of the first import binding `local`; none when none binds it.
std::optional<std::string> import_package_of(const std::vector<TsImportRecord>& imports,
                                             std::string_view local);

/// Whether some import's package is one of `packages`.
bool imports_any_package(const std::vector<TsImportRecord>& imports,
                         const std::vector<std::string_view>& packages);

/// The package and the imported name (none for a whole-module binding) of the first binding of
/// `local`; none when no import binds it.
std::optional<std::pair<std::string, std::optional<std::string>>> import_origin(
    const std::vector<TsImportRecord>& imports, std::string_view local);

/// Whether some import is a server framework.
bool imports_server_framework(const std::vector<TsImportRecord>& imports);

/// The binding `local` imported as `parseArgs` from `util`; none otherwise.
std::optional<TsImportBinding> find_parse_args_import(const std::vector<TsImportRecord>& imports,
                                                      std::string_view local);

/// The binding `local` imported as `createServer` or `createSecureServer` from `http`, `https`
/// or `http2`; none otherwise.
std::optional<TsImportBinding> find_create_server_import(const std::vector<TsImportRecord>& imports,
                                                         std::string_view local);

/// Adds to `names` the local names imported as `env` from `hono` (also `hono/adapter`) that
/// are not bound more than once.
void collect_env_function_imports(const std::vector<TsImportRecord>& imports,
                                  const DeclaredNames& declared, TsNameSet& names);

/// The first import of each argument parser without a detector not yet in `reported`, with its
/// line; each is added to `reported`.
std::vector<std::pair<std::string, std::uint32_t>> undetected_arg_parsers(
    const std::vector<TsImportRecord>& imports, std::set<std::string>& reported);

/// The route pattern a file's place stands for in a framework whose routes are files
/// ("app/**/page", "pages/api/**", ...); none otherwise.
std::optional<std::string> file_route_convention(std::string_view path,
                                                 const std::vector<TsImportRecord>& imports);

/// The names of a member chain from its root identifier outwards (`req.headers["x-y"]` gives
/// req, headers, x-y); none for anything else or 256 members or more.
std::optional<std::vector<std::string>> member_path_names(TSNode expression,
                                                          std::string_view source);

/// Whether the names are a read of the incoming request's path (`req.url`, `ctx.path`, ...).
bool is_request_path_read(const std::vector<std::string>& names);

/// Whether the command a `new` expression with span `span` builds is attached nowhere.
bool command_is_standalone(const CommanderProgramUses& uses, TsSpan span);

/// Whether more than one binding of the file declares `name`.
bool declared_more_than_once(const DeclaredNames& declared, std::string_view name);

/// Whether the call starting at `start` is one of the `.bind(...)` calls the aliases recorded.
bool is_bind_call(const BoundAliases& aliases, std::uint32_t start);

/// Whether a type reference to a name imported from `package` is noted as the use of a library
/// without a detector.
bool is_noted_type_library(std::string_view package);

/// Whether the stripped expression is the module object of `package`: a name bound once whose
/// first import binding is a namespace or default binding of exactly that package, or a
/// `require` of it.
bool ts_is_module_object(const std::vector<TsImportRecord>& imports, const DeclaredNames& declared,
                         TSNode expression, std::string_view package, std::string_view source);

}  // namespace zelvane::obligations::ts
