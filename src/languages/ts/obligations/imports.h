// The import table of a TS/JS file: one record per import or `require` of a known module with
// the local names it binds, and one reference per module the file depends on. The readers of
// commands, environment reads and routes ask these lists which names come from which module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "languages/ts/obligations/named_nodes.h"
#include "languages/ts/obligations/shared_helpers.h"
#include "model/file_risks.h"
#include "syntax/syntax.h"

namespace zelvane::obligations::ts {

/// A name an import binds: `imported` names the export it stands for; absent when the name
/// holds the whole module (default, namespace, a `require` result, `import x = require(...)`).
struct TsImportBinding {
  std::string local;
  std::optional<std::string> imported;
  friend bool operator==(const TsImportBinding&, const TsImportBinding&) = default;
};

/// One import or `require` of a module named by a literal.
struct TsImportRecord {
  std::string package;  // `package_of_specifier` of the specifier
  std::vector<TsImportBinding> bindings;
  std::uint32_t line = 0;
  std::string specifier;  // as written
};

/// One module the file depends on.
struct TsPackageReference {
  std::string package;
  std::uint32_t line = 0;
  bool builtin_prefix = false;  // written with "node:" or "bun:"
  bool unbound = false;         // binds no name: `import "m"`, a bare `require`, `import()`
};

/// Both lists of one file, in walk order.
struct TsModuleImports {
  std::vector<TsImportRecord> imports;
  std::vector<TsPackageReference> packages;
};

/// The import table and package references of the program `program` (text `source`), lines from
/// `line_starts`.
TsModuleImports collect_module_imports(TSNode program, std::string_view source,
                                       const LineStarts& line_starts);
TsModuleImports collect_module_imports(const TsNamedNodes& nodes, std::string_view source,
                                       const LineStarts& line_starts);

/// The modules the file of `nodes` (text `source`) loads, as the risk scan of a TS/JS tree lists
/// them: the literal specifier of each import or export statement that names one (type-only
/// when the statement is), of each `import(...)` outside a type and of each `require(...)`, in
/// walk order.
std::vector<model::ImportRef> collect_import_refs(const TsNamedNodes& nodes,
                                                  std::string_view source);

}  // namespace zelvane::obligations::ts
