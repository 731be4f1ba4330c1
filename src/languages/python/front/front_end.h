// The Python front end: the risk scan of a file, its exported functions and classes with their
// signatures, the type texts of annotations, dataclass descriptions, import classification and
// the project's sources.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "front_end/common/compared_literals.h"
#include "model/exported_fn.h"
#include "model/file_risks.h"
#include "model/sources.h"
#include "syntax/syntax.h"

namespace zelvane::front_end {

// Helpers in other files.

/// The names `tree`, the file `path` of the package at `root`, takes with `from MODULE import
/// name[ as local]` from another file of the package (a module relative to the file's package,
/// or under the root, `src/` or the file's own folder), in source order. Never fails.
FileImports python_helper_imports(const syntax::SyntaxTree& tree, std::string_view path,
                                  const std::filesystem::path& root);

// Risk scan.

/// The file's lines of code, imports, risk lines by kind, loops and parse errors.
model::FileRisks python_scan_file(const syntax::SyntaxTree& tree);

/// `python_scan_file` of `text` parsed; throws Error when it cannot be parsed.
model::FileRisks python_scan_file(std::string_view text);

/// The imports of `python_scan_file` alone, without the risk walk.
std::vector<model::ImportRef> python_scan_imports(const syntax::SyntaxTree& tree);

/// Appends the imports `python_scan_file` reads from one node when it is an `import` or
/// `from ... import` statement; nothing for any other node.
void python_statement_imports(TSNode node, std::string_view source,
                              std::vector<model::ImportRef>& imports);

/// The node itself when it is a `string` without interpolation; none otherwise.
std::optional<TSNode> plain_string_node(std::optional<TSNode> node);

/// Whether a node is a string, a concatenation of strings, or one in parentheses (at most 64
/// levels deep).
bool py_is_string_expr(TSNode node);

// Parameters and type texts.

/// A function's parameters and at most one note ("takes `*args`" or "takes `**kwargs`").
struct PythonParams {
  std::vector<model::Param> params;
  std::optional<std::string> note;
};

/// Reads a `parameters` node; a method drops a first parameter named self or cls.
PythonParams read_python_params(TSNode parameters, std::string_view source, bool is_method);

/// Sets "number" on untyped parameters without default that the body uses as numbers.
void infer_numeric_params(std::vector<model::Param>& params, TSNode body, std::string_view source);

/// The names of the parameters typed "unknown" without a default, in order.
std::vector<std::string> untyped_param_names(const std::vector<model::Param>& params);

/// The type text of an annotation ("string", "int", "number[]", "Record<string, int>", ...).
/// Annotations nested deeper than 64 levels map to "unknown".
std::string python_type_text(std::string_view annotation);

/// The parts of `text` split at `separator` outside "[]" and "()", trimmed.
std::vector<std::string> split_top_level(std::string_view text, char separator);

// Exports.

/// The names `__all__` lists, read statically; none when the module has no `__all__` or builds
/// it in a way that cannot be followed.
std::optional<std::vector<std::string>> python_dunder_all(TSNode root, std::string_view source);

/// Whether a statement mentions `__all__` (a keyword's name and an attribute's member do not
/// count), or lies too deep to tell (more than 255 levels below it).
enum class DunderAllMention { No, Yes, TooDeep };
DunderAllMention python_mentions_dunder_all(TSNode node, std::string_view source);

/// The value of a plain string literal (no bytes prefix, escapes or interpolation); none
/// otherwise.
std::optional<std::string> python_plain_string(TSNode node, std::string_view source);

/// The module's exported top-level functions and classes, with signatures and blockers.
std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> python_list_functions(
    std::string_view path, const syntax::SyntaxTree& tree);

/// For each top-level function of a module that reads, itself or through the module's
/// functions it calls by name, a module variable that one of the module's functions changes
/// (assigns as `global`, or changes in place: an item, an attribute, or a method such as
/// `append` or `update`): "reads app state (the module variable `{}`)" with the first such
/// variable, by function name. What the module's own top-level code does runs once, at import.
std::map<std::string, std::string> python_module_state_notes(TSNode root, std::string_view source);

/// `python_list_functions` with the module's `__all__` already read by `python_dunder_all`.
std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> python_list_functions(
    std::string_view path, const syntax::SyntaxTree& tree,
    const std::optional<std::vector<std::string>>& all);

/// The functions and classes `python_list_functions` lists, with only their names, files and lines
/// and those of their methods: no signature, note or body is read.
std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>>
python_list_function_names(std::string_view path, const syntax::SyntaxTree& tree,
                           const std::optional<std::vector<std::string>>& all);

/// Sets the blocker of each of `functions`, listed from the file `path` of the repository at
/// `root`, whose return annotation names a named tuple, an enum or a dataclass the file imports
/// from another of the repository's modules (those of its own module the listing notes).
void python_mark_classed_returns(const std::filesystem::path& root, std::string_view path,
                                 std::vector<model::ExportedFn>& functions);

/// `python_list_functions` of `source` parsed; throws Error when it cannot be parsed.
std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> python_list_functions(
    std::string_view path, std::string_view source);

/// One top-level dataclass described for input generation.
struct DataclassEntry {
  std::string name;
  std::string description;  // { $object: "Name"; attrs: { a: int; b?: string } }
  bool is_object = true;
};

/// The module's top-level dataclasses, in source order. Throws Error when the text cannot be
/// parsed.
std::vector<DataclassEntry> python_dataclass_types(std::string_view source);

// Imports.

/// Whether `name` is a top-level module of Python's standard library.
bool python_is_standard_module(std::string_view name);

/// What the analysis knows of a project to classify its Python imports; built once per scan.
struct PythonImportContext {
  std::vector<std::string> roots;
  std::vector<std::string> folder_names;  // sorted, unique
  /// The dependency names the project's manifests declare.
  std::set<std::string> declared;
  /// Module file name (without ".py") to its (path, file index) pairs.
  std::unordered_map<std::string, std::vector<std::pair<std::string, std::size_t>>> module_files;
};

PythonImportContext python_import_context(const model::FileTable& files,
                                          const model::ProjectSources& sources);

/// What one import of `importer` names: another listed file, the standard library, an outside
/// package (with its name) or nothing known.
model::ImportKind python_import_kind(std::string_view importer, std::string_view import,
                                     const model::FileTable& files,
                                     const PythonImportContext& context);

/// The declared distribution (a name as `parse_requirement` gives it) that provides the top-level
/// module `imported` (as an outside import names it: lower case, "-" for "_"): the module's own
/// name, then the usual spellings of a distribution around it ("python-dateutil" for
/// "dateutil", "pyyaml" for "yaml", "gitpython" for "git"), then the distributions known to
/// ship a module of another name ("configobj" for "validate", "beautifulsoup4" for "bs4"). None
/// when no declared name fits.
std::optional<std::string> python_declared_owner(std::string_view imported,
                                                 const std::set<std::string>& declared);

/// The file index of a module path ("{}.py", then "{}/__init__.py"); none when neither is listed.
std::optional<std::size_t> resolve_python_module(const model::FileTable& files,
                                                 std::string_view module_path);

/// Whether "{folder}/__init__.py" is listed.
bool is_python_package_folder(std::string_view folder, const model::FileTable& files);

// Project sources.

/// The project's packages (one per folder holding a Python manifest, and the project folder
/// itself) and its Python source and test files. Never fails: unreadable entries are passed over.
model::ProjectSources python_list_sources(const std::filesystem::path& root);

/// The normalised distribution name of one requirement line ("Foo_Bar>=1" gives "foo-bar");
/// none for a line that names no distribution.
std::optional<std::string> parse_requirement(std::string_view text);

/// A distribution name split at "-", "_" and ".", joined with "-" and lower-cased.
std::string normalise_python_name(std::string_view name);

}  // namespace zelvane::front_end
