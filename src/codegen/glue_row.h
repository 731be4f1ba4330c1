// The table of the languages' glue generators: one row per language, defined in the language's
// own folder (`languages/<language>/glue/row.cpp`), that `codegen/dispatch.cpp` reads. Every
// member must be given; a language without a row fails the link.
#pragma once

#include "codegen/common/binding_entries.h"
#include "model/language.h"
#include "model/manifest.h"
#include "model/port_scan.h"
#include "model/required.h"

namespace zelvane::codegen {

/// The glue and wrappers of an `ffi` crate.
using BindingEntriesFn = BindingEntries (*)(const model::Manifest& manifest,
                                            const model::PortScan& scan);

/// What code generation runs of one language.
struct GlueRow {
  Required<BindingEntriesFn> binding_entries;
};

/// The row of `language`.
const GlueRow& glue_row(Language language);

/// `binding_entries` of a language whose crates are not `ffi`: throws "no wrapper generator for
/// {}".
[[noreturn]] BindingEntries no_binding_entries(const model::Manifest& manifest,
                                               const model::PortScan& scan);

}  // namespace zelvane::codegen

namespace zelvane::languages {
#define ZELVANE_GLUE_ROW(value, folder)   \
  namespace folder {                      \
  extern const codegen::GlueRow kGlueRow; \
  }
ZELVANE_LANGUAGES(ZELVANE_GLUE_ROW)
#undef ZELVANE_GLUE_ROW
}  // namespace zelvane::languages
