// The C# front end: the risk scan and `using` directives of a file, the project's sources from
// its .csproj files, the project's index of plain data types, type texts, the public static
// methods a unit exports, and import classification.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "model/exported_fn.h"
#include "model/file_risks.h"
#include "model/sources.h"
#include "syntax/syntax.h"

namespace zelvane::front_end {

// Risk scan.

/// The file's lines of code, `using` imports, risk lines by kind, loops and parse errors.
model::FileRisks csharp_scan_file(const syntax::SyntaxTree& tree);

/// `csharp_scan_file` of `text` parsed; throws Error when it cannot be parsed.
model::FileRisks csharp_scan_file(std::string_view text);

/// Notes the risky constructs of a tree, counts its loops and appends its `using` namespaces.
void csharp_risk_walk(TSNode root, std::string_view source, model::FileRisks& risks);

/// Whether an invocation calls `Regex.IsMatch`, `.Match`, `.Matches`, `.Replace` or `.Split`.
bool dotnet_regex_calls(TSNode invocation, std::string_view source);

/// The risk of a regex pattern argument: `regex-syntax` for a literal the `regex` crate cannot
/// read, `dynamic-regex` for anything but a literal, none for a plain literal.
std::optional<model::RiskKind> regex_pattern_risk(std::optional<TSNode> pattern,
                                                  std::string_view source);

/// The `using` directives of a text as written, trimmed, in source order. Throws Error when the
/// text cannot be parsed.
std::vector<std::string> csharp_using_directives(std::string_view source);

// Project sources.

/// One `PackageReference` of a project file.
struct PackageRef {
  std::string name;
  /// A build-time tool (analyzers, source link, versioning), not a dependency of the code.
  bool build_only = false;
};

/// The `PackageReference` elements of a project file's text, in file order.
std::vector<PackageRef> csproj_package_references(std::string_view text);

/// Whether a project file references a test framework or sets `IsTestProject` to true.
bool is_csharp_test_project(std::string_view text);

/// The trimmed text of the first `<name>` element without attributes; none when absent or
/// empty.
std::optional<std::string> xml_element_text(std::string_view text, std::string_view name);

/// The value of attribute `name` in a start tag's text, as written; none when absent.
std::optional<std::string> xml_attribute_value(std::string_view tag, std::string_view name);

/// Of packages sorted by folder, keeps only the first of each folder.
void dedup_packages_by_dir(std::vector<model::SourcePackage>& packages);

/// One record per `.cs` path: its package by folder and whether it is test code.
std::vector<model::SourceFile> csharp_file_records(
    std::vector<std::string> paths, const std::vector<model::SourcePackage>& packages,
    const std::vector<std::string>& test_dirs);

/// The project's packages (one per .csproj) and `.cs` files. Never fails.
model::ProjectSources csharp_list_sources(const std::filesystem::path& root);

// Type index and type texts.

/// A data member of a plain type: its name and its type as written.
struct CSharpMember {
  std::string name;
  std::string type;
  friend bool operator==(const CSharpMember&, const CSharpMember&) = default;
};

/// Type name to its members when it is a plain data type; none when it is declared but not plain
/// (or declared twice).
using CSharpTypeIndex = std::unordered_map<std::string, std::optional<std::vector<CSharpMember>>>;

/// The index of the plain data types of the project's non-test sources; files that cannot be
/// read add nothing. Throws Error when a source cannot be parsed.
CSharpTypeIndex index_csharp_types(const std::filesystem::path& root);

/// Adds the classes, records and structs among `node`'s named children (and inside namespaces
/// and type bodies) to `index`.
void index_csharp_declarations(TSNode node, std::string_view source, CSharpTypeIndex& index);

/// The members of a plain data type declaration; none when it is not one.
std::optional<std::vector<CSharpMember>> csharp_record_shape(TSNode declaration,
                                                             std::string_view source);

/// A type text, or the note why values of the type cannot cross the bridge.
struct CSharpType {
  std::string text;
  bool is_note = false;
};

/// The type text of a C# type ("int", "string[]", "Record<string, number>", "{ X: int }"), or a
/// note; project types are looked up in `types`. `depth` grows per tuple element and member of
/// an expanded project type.
CSharpType csharp_type_to_ts(std::string_view type, unsigned depth, const CSharpTypeIndex& types);

/// The pieces of a type argument list split at top-level commas, trimmed.
std::vector<std::string> split_type_arguments(std::string_view text);

// Exported methods.

/// The texts of a declaration's named `modifier` children, in order.
std::vector<std::string_view> modifier_texts(TSNode declaration, std::string_view source);

/// The public static methods of the file's public classes, with prototypes and blockers; the
/// project's plain data types come from `types`.
std::vector<model::ExportedFn> csharp_list_functions(std::string_view path,
                                                     const syntax::SyntaxTree& tree,
                                                     const CSharpTypeIndex& types);

/// `csharp_list_functions` of `source` parsed; throws Error when it cannot be parsed.
std::vector<model::ExportedFn> csharp_list_functions(std::string_view path, std::string_view source,
                                                     const CSharpTypeIndex& types);

/// The owner and simple name of a record's prototype ("Demo.Calc", "Add").
std::pair<std::string, std::string> split_qualified_name(const model::ExportedFn& fn);

// Imports.

/// What one `using` namespace names: a folder of listed files, the .NET runtime or a project's
/// own name, or an outside package.
model::ImportKind csharp_import_kind(std::string_view import, const model::FileTable& files,
                                     const std::vector<model::SourcePackage>& packages);

}  // namespace zelvane::front_end
