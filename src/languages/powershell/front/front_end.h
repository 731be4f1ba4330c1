// The PowerShell front end: the risk scan of a script, its exported functions with their
// parameters and types, import classification, the project's sources, and where a switching
// block goes in a script.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/exported_fn.h"
#include "model/file_risks.h"
#include "model/sources.h"
#include "syntax/syntax.h"

namespace zelvane::front_end {

// Risk scan.

/// The script's lines of code, imports, risk lines by kind, loops and parse errors.
model::FileRisks powershell_scan_file(const syntax::SyntaxTree& tree);

/// `powershell_scan_file` of `text` parsed; throws Error when it cannot be parsed.
model::FileRisks powershell_scan_file(std::string_view text);

/// The lower-cased name of a `command` node written as a plain command name; none for a command
/// given by a path or an expression.
std::optional<std::string> powershell_command_name(TSNode command, std::string_view source);

/// The script-relative path ("./lib/x.ps1", "../x.psm1") a dot-source or import target names;
/// none for a target that is not relative to the script or is built at run time.
std::optional<std::string> powershell_script_path(std::string_view target);

/// Whether a statement of a function body writes to the function's output.
bool powershell_statement_outputs(TSNode statement, std::string_view source);

// Parameters and types.

/// The type text of a PowerShell type name ("int", "string[]", "Record<string, unknown>"); none
/// when the name has no mapping.
std::optional<std::string> powershell_type_text(std::string_view type_name);

/// The `attribute` children of an `attribute_list`; empty without a list.
std::vector<TSNode> powershell_attribute_nodes(std::optional<TSNode> attribute_list);

/// The lower-cased name of an attribute ("parameter", "outputtype"); none for a bare type
/// constraint such as [int].
std::optional<std::string> powershell_attribute_name(TSNode attribute, std::string_view source);

/// The type name inside a `type_literal` ("[ int ]" gives "int").
std::string_view powershell_type_literal_text(TSNode type_literal, std::string_view source);

/// The parameters of a `parameter_list`, in order. Sets `note` to the first parameter note when
/// it is still empty.
std::vector<model::Param> read_powershell_params(std::optional<TSNode> parameter_list,
                                                 std::string_view source,
                                                 std::optional<std::string>& note);

// Exports.

/// The top-level functions of a ".ps1" or ".psm1" file, limited by the module's
/// `Export-ModuleMember` calls; empty for other files.
std::vector<model::ExportedFn> powershell_list_functions(std::string_view path,
                                                         const syntax::SyntaxTree& tree);

/// `powershell_list_functions` of `source` parsed; throws Error when it cannot be parsed.
std::vector<model::ExportedFn> powershell_list_functions(std::string_view path,
                                                         std::string_view source);

/// One `function_statement` as an exported function; none when it has no name.
std::optional<model::ExportedFn> powershell_function_record(std::string_view path, TSNode function,
                                                            std::string_view source);

/// Whether `name` matches the wildcard `pattern` ("*" any run, "?" one character), ignoring
/// ASCII case.
bool powershell_wildcard_match(std::string_view pattern, std::string_view name);

/// The byte offset just after the line on which the script's last top-level function ends;
/// none when the script has no top-level function. Throws Error when it cannot be parsed.
std::optional<std::size_t> powershell_block_insert_offset(std::string_view text);

// Imports and sources.

/// What one import of `importer` names: a listed script or module, a module that ships with
/// PowerShell, an outside module, or nothing known.
model::ImportKind powershell_import_kind(std::string_view importer, std::string_view import,
                                         const model::FileTable& files);

/// The project's packages (one per module manifest, and the project folder itself) and its
/// script and module files. Never fails: unreadable entries are passed over.
model::ProjectSources powershell_list_sources(const std::filesystem::path& root);

/// The module names a manifest's RequiredModules entry lists, in order, neighbouring repeats
/// dropped.
std::vector<std::string> powershell_required_modules(std::string_view manifest);

}  // namespace zelvane::front_end
