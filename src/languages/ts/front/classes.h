// The exported classes of a TS/JS module with their constructors, public methods and the
// features the bridge cannot carry, and the interfaces and type aliases a module declares.
#pragma once

#include <string_view>
#include <vector>

#include "languages/ts/front/syntax.h"
#include "model/exported_fn.h"

namespace zelvane::ts {

/// The classes exported by `export class Name`, in source order. Throws Error when the text
/// cannot be parsed.
std::vector<model::ExportedClass> read_ts_unit_exports(std::string_view path,
                                                       std::string_view text);

/// `read_ts_unit_exports` over a module already parsed.
std::vector<model::ExportedClass> read_ts_unit_exports(std::string_view path,
                                                       const syntax::SyntaxTree& tree);

/// The top-level interfaces (whole text) and type aliases (the aliased type's text) of a module,
/// exported or not, in source order. Throws Error when the text cannot be parsed.
std::vector<model::TypeDecl> read_ts_type_declarations(std::string_view path,
                                                       std::string_view text);

/// `read_ts_type_declarations` over a module already parsed.
std::vector<model::TypeDecl> read_ts_type_declarations(const syntax::SyntaxTree& tree);

}  // namespace zelvane::ts
