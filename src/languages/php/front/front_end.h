// The PHP front end: the risk scan of a file, its exported functions and public static methods
// with their signatures and PHPDoc types, import classification, the project's sources from
// composer.json, and the class-like names a file declares.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "model/exported_fn.h"
#include "model/file_risks.h"
#include "model/sources.h"
#include "syntax/syntax.h"

namespace zelvane::front_end {

// Risk scan and syntax helpers.

/// The comment markers of PHP line counting.
inline const std::vector<std::string_view> kPhpCommentMarkers = {"//", "#", "/*", "* ", "*/"};

/// The file's lines of code, imports (`require`/`include` paths and `use` names), risk lines by
/// kind, loops and parse errors.
model::FileRisks php_scan_file(const syntax::SyntaxTree& tree);

/// `php_scan_file` of `text` parsed; throws Error when it cannot be parsed.
model::FileRisks php_scan_file(std::string_view text);

/// Notes the risky constructs, loops and imports of the tree under `root`.
void php_risk_walk(TSNode root, std::string_view source, model::FileRisks& risks);

/// The path a `require` or `include` loads, given its first named child, when it is written as a
/// constant ("./lib/a.php", "../a.php", "./a.php" for `__DIR__ . '/a.php'`); none otherwise.
std::optional<std::string> php_include_path(TSNode argument, std::string_view source);

/// The constant text of a `string` or `encapsed_string` node with its quotes removed; none for
/// other nodes and for a text holding "$".
std::optional<std::string_view> php_string_literal_text(TSNode node, std::string_view source);

/// The operator of a `binary_expression`; the empty text when it has none.
std::string_view php_binary_operator(TSNode node, std::string_view source);

/// The pattern between the delimiters of a `preg_` pattern literal ("/a+b/i" gives "a+b"); none
/// when the text has no valid opening or closing delimiter.
std::optional<std::string_view> php_regex_body(std::string_view literal);

/// The text of a `namespace_name` node followed by a backslash.
std::string php_group_prefix(TSNode namespace_name, std::string_view source);

/// A call that reads the interpreter's last regex or JSON error, by its name in lower case.
struct LastErrorRead {
  std::string name;
  TSNode call;
};

/// The first call in a function's `body` to `preg_last_error`, `preg_last_error_msg`,
/// `json_last_error` or `json_last_error_msg` when the body makes no other call of that family
/// (`preg_`, `json_`): it then answers what an earlier call left, which is interpreter state,
/// not its arguments. None otherwise.
std::optional<LastErrorRead> php_last_error_read(TSNode body, std::string_view source);

/// Whether `node` or any node below it is a `yield_expression`.
bool php_contains_yield(TSNode node);

/// Whether `node` or any node below it is an `object_creation_expression`.
bool php_contains_new(TSNode node);

/// The first `__LINE__`, `__FILE__` or `__DIR__` (any ASCII case) at or below `node`, in
/// upper case; none when there is none.
std::optional<std::string> php_magic_constant(TSNode node, std::string_view source);

/// Whether `name` (leading backslashes ignored) is `namespace_name` or lies inside it.
bool php_namespace_covers(std::string_view name, std::string_view namespace_name);

// Declarations, signatures and exports.

/// The texts of a declaration's named children whose kind ends in "_modifier", ASCII
/// lower-cased, in order.
std::vector<std::string> php_modifiers(TSNode node, std::string_view source);

/// Whether some modifier is "final".
bool has_final_modifier(const std::vector<std::string>& modifiers);

/// Whether a `method_declaration` is static and neither protected nor private.
bool php_is_public_static(TSNode method, std::string_view source);

/// The record of one function definition or method declaration; `prefix` and `separator` are
/// the class's qualified name and "::" for a static method, the namespace and "\" for a
/// function. None when the node has no name.
std::optional<model::ExportedFn> php_function_record(std::string_view path, std::string_view prefix,
                                                     std::string_view separator, TSNode node,
                                                     std::string_view source);

/// The tags of a PHPDoc block, each "@" followed by its text on one line.
std::vector<std::string> php_doc_tags(std::string_view doc);

/// A PHPDoc type and the text after it; none when the text is blank.
std::optional<std::pair<std::string, std::string>> split_doc_type(std::string_view text);

/// The type an "@param" tag gives the parameter `name` (without "$"), mapped; none when no tag
/// names it.
std::optional<std::string> php_doc_param_type(const std::vector<std::string>& tags,
                                              std::string_view name);

/// A PHP or PHPDoc type as a type text ("int", "string[]", "Record<string, int>", ...);
/// "unknown" when nothing fits.
std::string php_type_to_ts_type(std::string_view text);

/// The pieces of `text` between `separator`s outside brackets of any kind, trimmed.
std::vector<std::string> php_split_top_level(std::string_view text, char separator);

/// Whether every piece of a union is "array", "iterable" or "null".
bool php_type_is_container(std::string_view type);

/// Whether every piece of a union or intersection is a scalar, array, mixed, void or never type.
bool php_type_is_plain(std::string_view type);

/// What `php_export_declarations` reads and appends to while one file is listed.
struct PhpExportContext {
  std::string_view source;
  std::string_view path;
  std::vector<std::string> imported_constants;
  std::optional<std::string> wrapper_note;
  std::string current_namespace;
  std::vector<model::ExportedFn> out;
};

/// Appends the records of the top-level functions and exported static methods among `nodes`;
/// a statement-form namespace changes the context's namespace.
void php_export_declarations(PhpExportContext& context, const std::vector<TSNode>& nodes);

/// The records of a class body's public static methods, qualified with `class_name` and "::".
std::vector<model::ExportedFn> php_static_methods(const std::vector<TSNode>& members,
                                                  std::string_view path, std::string_view source,
                                                  std::string_view class_name);

/// The default values of the parameters of a class body's public static methods, in order.
std::vector<TSNode> php_static_method_defaults(const std::vector<TSNode>& members,
                                               std::string_view source);

/// The trimmed text of the first default that creates an object; none when none does.
std::optional<std::string> php_first_object_creating_default(const std::vector<TSNode>& defaults,
                                                             std::string_view source);

/// The file's exported functions and public static methods, ordered by line, with clashing method
/// names qualified by their class. Empty for a path not ending in ".php".
std::vector<model::ExportedFn> php_list_functions(std::string_view path,
                                                  const syntax::SyntaxTree& tree);

/// The name of the first abstract class of the file that has public static methods, which the
/// export list passes over (the wrapper that takes a class's place is `final`); none without one.
std::optional<std::string> php_abstract_static_class(const syntax::SyntaxTree& tree);

/// `php_list_functions` of `source` parsed; throws Error when it cannot be parsed.
std::vector<model::ExportedFn> php_list_functions(std::string_view path, std::string_view source);

/// Renames static methods whose simple names clash to "Class::name"; running it twice changes
/// nothing more.
void php_qualify_duplicate_names(std::vector<model::ExportedFn>& functions);

/// Counts the declarations of a file's top level (inside braced namespaces too) and sets
/// `top_level_code` for any statement that runs when the file is loaded.
void php_top_level_shape(const std::vector<TSNode>& nodes, std::size_t& declarations,
                         bool& top_level_code);

/// The local names of the constants the top level imports with `use const`, in order.
std::vector<std::string> php_imported_constants(const std::vector<TSNode>& nodes,
                                                std::string_view source);

/// The name a `use` clause binds: its alias, else the part after the last backslash.
std::optional<std::string> php_use_clause_local_name(TSNode clause, std::string_view source);

/// The fully qualified names of the classes, interfaces, traits and enums a file declares;
/// functions and nested declarations are not listed. Throws Error when the text cannot be parsed.
std::vector<std::string> php_declarations(std::string_view source);

// Imports.

/// What one import of `importer` names: a file or namespace of another unit, an outside
/// Composer package, the standard library, or nothing known.
model::ImportKind php_import_kind(std::string_view importer, std::string_view import,
                                  const model::FileTable& files,
                                  const model::ProjectSources& sources);

/// The Composer package that provides a namespace ("Monolog\Logger" gives "monolog/monolog").
std::string php_vendor_package(std::string_view namespace_name);

// Project sources.

/// The project's packages (one per composer.json, and the project folder) and its PHP source
/// and test files. Never fails: unreadable entries are passed over.
model::ProjectSources php_list_sources(const std::filesystem::path& root);

/// The keys of a `require` object that name outside packages ("vendor/name"), in order.
std::vector<std::string> composer_dependencies(const json::Object& require);

/// The PSR-4 namespaces of `autoload` and `autoload-dev`, trimmed of backslashes.
std::vector<std::string> psr4_namespaces(const json::Value& composer);

}  // namespace zelvane::front_end
