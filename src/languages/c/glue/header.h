// The C header of a C unit crate, `include/<crate ident>.h`: the prototypes of the functions the
// Rust library exports, under their C names and under `zelvane_` names for shadow builds.
#pragma once

#include <string>

#include "model/manifest.h"

namespace zelvane::codegen {

/// The text of the crate's C header.
std::string c_shadow_header(const model::Manifest& manifest);

/// The header's path in the crate: "include/<crate name with "-" as "_">.h".
std::string c_header_path(const model::Manifest& manifest);

/// The C declarations of the structs the unit passes or returns by value, one line each
/// ("typedef struct { int x; int y; } Point;"); empty without structs.
std::string c_struct_decl(const model::Manifest& manifest);

/// How to link the Rust library in place of the ported C functions while the rest of the C code
/// stays: weaken the ported definitions in the C objects, link the library first with the ported
/// names marked undefined (so its members are taken), and check with `nm` which side is in.
std::string c_link_note(const model::Manifest& manifest);

/// The compiler flags that rename each original function for a shadow build
/// ("-Dadd=add__original -Dsub=sub__original"), with a final line break.
std::string c_shadow_flags(const model::Manifest& manifest);

}  // namespace zelvane::codegen
