// The Kotlin front end: the risk scan of a file, the functions Java code can call as static
// methods with their bridge and Java types, the state reads that keep a function in Kotlin,
// import classification and the project's sources.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/bridge_type.h"
#include "model/exported_fn.h"
#include "model/file_risks.h"
#include "model/sources.h"
#include "syntax/syntax.h"

namespace zelvane::front_end {

// Risk scan.

/// The file's lines of code, imports, risk lines by kind, loops and parse errors.
model::FileRisks kotlin_scan_file(const syntax::SyntaxTree& tree);

/// `kotlin_scan_file` of `text` parsed; throws Error when it cannot be parsed.
model::FileRisks kotlin_scan_file(std::string_view text);

/// Notes the risky constructs, loops and imports of the tree under `root`.
void kotlin_risk_walk(TSNode root, std::string_view source, model::FileRisks& risks);

// Imports.

/// What one import names: a file or package folder of another unit, the JVM or Kotlin standard
/// library, or an outside package (never unknown).
model::ImportKind kotlin_import_kind(std::string_view import, const model::FileTable& files,
                                     const model::ProjectSources& sources);

// Type mapping.

/// The bridge type of a Kotlin type text ("List<Int>" gives "int[]"), or why it has none.
model::BridgeType kotlin_type_to_ts(std::string_view type, bool for_parameter);

/// The Java type the JVM wrapper declares for a Kotlin type text; none when it has none.
std::optional<std::string> kotlin_type_to_java(std::string_view type, bool for_parameter);

/// The type arguments of a generic type text split at top-level commas, trimmed.
std::vector<std::string> split_kotlin_type_args(std::string_view text);

/// Java primitives boxed ("int" gives "Integer"); other types unchanged.
std::string box_java_type(std::string_view type);

/// The type an expression-bodied function declaration `f` returns, where its expression shows
/// it plainly: a literal or string template, a comparison or boolean operator, arithmetic of
/// known numbers, a parameter, a call of a function of the same file that declares its type,
/// `listOf(...)`, `.toString()`, a string's `.length`. None otherwise, and for a block body.
std::optional<std::string> kotlin_inferred_return_type(TSNode f, std::string_view source);

// Declaration walkers.

/// One spelling by which code reaches a mutable property of the file or of an object.
struct StateName {
  std::string name;  // as read inside its scope; empty for package-qualified spellings
  std::string path;  // the dotted spelling
  std::optional<std::string> owner;
};

/// A local name a function declares, with the byte where its declaration starts.
using LocalName = std::pair<std::string, std::uint32_t>;

/// The text of the first `identifier` at or below `node` in pre-order; none when there is none.
std::optional<std::string> kotlin_first_identifier(TSNode node, std::string_view source);

/// The texts of the modifier and annotation nodes among `nodes`, in order.
std::vector<std::string> kotlin_modifier_texts(const std::vector<TSNode>& nodes,
                                               std::string_view source);

/// The class name a `@file:JvmName("...")` annotation among the root's children sets.
std::optional<std::string> kotlin_jvm_name(const std::vector<TSNode>& nodes,
                                           std::string_view source);

/// The name a `parameter` or `property_declaration` declares: its `name` field, else the first
/// named child (modifiers and annotations aside) with a name or that is an identifier, else the
/// first identifier below it.
std::optional<std::string> kotlin_property_name(TSNode node, std::string_view source);

/// The identifier of a declaration's `variable_declaration` child; without one, the first
/// identifier below the node.
std::optional<std::string> kotlin_declared_variable_name(TSNode node, std::string_view source);

/// The names of the `parameter` nodes at or below `node`, in pre-order.
std::vector<std::string> kotlin_collect_param_names(TSNode node, std::string_view source);

/// The lambda parameters and local properties declared at or below `node`, in pre-order.
std::vector<LocalName> kotlin_collect_locals(TSNode node, std::string_view source);

/// "reads app state (`{}`)" for the first read of a state name in `function`, in source order,
/// that neither a parameter nor an earlier local hides; none when there is none.
std::optional<std::string> kotlin_app_state_read(TSNode function, std::string_view source,
                                                 const std::vector<StateName>& state,
                                                 const std::optional<std::string>& owner,
                                                 const std::vector<std::string>& params,
                                                 const std::vector<LocalName>& locals);

// Exported functions.

/// The file's top-level functions and the `@JvmStatic` members of its objects and companion
/// objects, with prototypes, types and blockers. Empty for a path not ending in ".kt".
std::vector<model::ExportedFn> kotlin_list_functions(std::string_view path,
                                                     const syntax::SyntaxTree& tree);

/// `kotlin_list_functions` of `source` parsed; throws Error when it cannot be parsed.
std::vector<model::ExportedFn> kotlin_list_functions(std::string_view path,
                                                     std::string_view source);

// Project sources.

/// The project's packages (one per folder holding build.gradle.kts, build.gradle or pom.xml, else
/// the project folder) and its Kotlin source and test files. Never fails.
model::ProjectSources kotlin_list_sources(const std::filesystem::path& root);

}  // namespace zelvane::front_end
