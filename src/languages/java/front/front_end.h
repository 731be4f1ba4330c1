// The Java front end: the risk scan of a file, the public static methods of its public top-level
// classes with their types in the bridge's vocabulary, import classification and the project's
// Maven and Gradle packages and sources.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/bridge_type.h"
#include "model/exported_fn.h"
#include "model/file_risks.h"
#include "model/sources.h"
#include "syntax/syntax.h"

namespace zelvane::front_end {

// Types.

/// The bridge type of a Java type text ("List<Integer>" gives "int[]"), or the reason it cannot
/// cross. `in_param` accepts a `? extends T` wildcard as T.
model::BridgeType java_bridge_type(std::string_view type, bool in_param);

/// Whether a qualified type name is bare or lives in java.util.
bool is_java_util_or_bare(std::string_view name);

// Declarations.

/// The dotted package name of a file's `package` declaration; none without one.
std::optional<std::string> java_package_name(TSNode root, std::string_view source);

/// The text of `node`'s `modifiers` child; empty without one.
std::string_view java_modifiers_text(TSNode node, std::string_view source);

/// Whether a field declaration is `static` and not `final`.
bool is_static_mutable(TSNode declaration, std::string_view source);

/// The texts of the identifiers at and below `node`, in pre-order.
std::vector<std::string> collect_identifiers(TSNode node, std::string_view source);

// Exported functions.

/// The public static methods of the file's public top-level classes, in source order, with
/// prototypes, types and blockers; none for a path not ending in ".java".
std::vector<model::ExportedFn> java_list_functions(std::string_view path,
                                                   const syntax::SyntaxTree& tree);

/// `java_list_functions` of `source` parsed; throws Error when it cannot be parsed.
std::vector<model::ExportedFn> java_list_functions(std::string_view path, std::string_view source);

// Risk scan.

/// The file's lines of code, imports, risk lines by kind, loops and parse errors.
model::FileRisks java_scan_file(const syntax::SyntaxTree& tree);

/// `java_scan_file` of `source` parsed; throws Error when it cannot be parsed.
model::FileRisks java_scan_file(std::string_view source);

// Imports and project sources.

/// What one import names: the Java platform, a class file or package folder of a unit, or an
/// outside package (never unknown).
model::ImportKind java_import_kind(std::string_view import, const model::FileTable& files,
                                   const std::vector<model::SourcePackage>& packages);

/// The project's packages (one per folder holding pom.xml, build.gradle or build.gradle.kts,
/// else the project folder) and its .java source and test files. Never fails.
model::ProjectSources java_list_sources(const std::filesystem::path& root);

}  // namespace zelvane::front_end
