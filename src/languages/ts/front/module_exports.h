// What a TS/JS module offers its importers besides its functions: exported variables and
// destructured bindings, classes (or their public members), enums and namespaces (or what they
// export), each with a kind and a line, and a note for each export that cannot be read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "languages/ts/front/syntax.h"

namespace zelvane::ts {

/// One exported name: plain, namespace-qualified (Shapes.Circle) or a member (Point.norm).
struct ModuleExport {
  std::string name;
  /// "value", "class", "enum", "namespace", "constructor", "method", "static method", "getter",
  /// "setter", "field", "static field" or "accessor"; none for a function.
  std::optional<std::string> kind;
  std::uint32_t line = 0;
  friend bool operator==(const ModuleExport&, const ModuleExport&) = default;
};

/// An export that is not read, with the reason in the user's words.
struct ExportNote {
  std::uint32_t line = 0;
  std::string text;
  friend bool operator==(const ExportNote&, const ExportNote&) = default;
};

/// The exports and notes of one module scan, and the module's line starts.
struct ModuleExportsCollector {
  std::vector<ModuleExport> exports;
  std::vector<ExportNote> notes;
  std::vector<std::uint32_t> line_starts;
  std::string_view source;
};

/// Adds the names one `export <declaration>` offers under `prefix` ("" at the top level,
/// "Outer.Inner." inside namespaces). At the top level functions are left to the function
/// reader.
void read_export_declaration(ModuleExportsCollector& collector, TSNode declaration,
                             std::string_view prefix, bool top_level, std::uint32_t line);

/// Adds the public members of a class, or the class itself when it has none.
void push_class_export(ModuleExportsCollector& collector, TSNode class_body,
                       std::string_view class_name, std::uint32_t line);

/// Adds one entry per public member of a class body.
void list_class_members(ModuleExportsCollector& collector, TSNode class_body,
                        std::string_view class_name);

/// Adds a function.
void push_function_export(ModuleExportsCollector& collector, std::string name, std::uint32_t line);

/// Adds the member `key` of `class_name`, or a note when the key is computed.
void push_member_export(ModuleExportsCollector& collector, TSNode key, std::string_view class_name,
                        std::uint32_t offset, std::string_view kind);

/// Adds what a namespace exports, or the namespace itself when it exports nothing readable.
void read_namespace_exports(ModuleExportsCollector& collector, TSNode declaration,
                            std::string_view prefix, std::uint32_t line);

/// Appends the names a binding pattern binds, in source order; false when the pattern nests
/// deeper than 256 levels (the names found so far stay).
bool collect_binding_names(TSNode pattern, std::string_view source, std::vector<std::string>& names,
                           int depth);

}  // namespace zelvane::ts
