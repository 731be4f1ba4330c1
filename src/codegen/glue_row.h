// The table of the languages' glue generators: one row per language, defined in the language's
// own folder (`languages/<language>/glue/row.cpp`), that `codegen/dispatch.cpp` reads. Every
// member must be given; a language without a row fails the link.
#pragma once

#include <string>
#include <string_view>

#include "codegen/common/binding_entries.h"
#include "model/language.h"
#include "model/manifest.h"
#include "model/port_scan.h"
#include "model/required.h"

namespace zelvane::codegen {

/// The glue and wrappers of an `ffi` crate.
using BindingEntriesFn = BindingEntries (*)(const model::Manifest& manifest,
                                            const model::PortScan& scan);

/// The paragraph a unit README gives in place of the shadow step; empty when the language has a
/// shadow module.
using NoShadowParagraphFn = std::string (*)(const model::Manifest& manifest);

/// How the Cargo.toml of a language's `ffi` crate differs from the plain one.
struct NativeCargo {
  bool static_library;                  // the crate is also built as a static library
  std::string_view first_dependency;    // listed before serde (the crate that binds Ruby)
  std::string_view binding_dependency;  // listed between serde and serde_json (the JVM's jni)
  bool ordered_json;                    // serde_json keeps the order of an object's keys
  bool overflow_checks;                 // the release profile keeps overflow checks
};

/// The Cargo.toml of most languages' `ffi` crates.
inline constexpr NativeCargo kPlainNativeCargo = {
    .static_library = true,
    .first_dependency = "",
    .binding_dependency = "",
    .ordered_json = true,
    .overflow_checks = false,
};

/// What code generation runs of one language.
struct GlueRow {
  Required<BindingEntriesFn> binding_entries;
  Required<NoShadowParagraphFn> no_shadow_paragraph;
  Required<NativeCargo> native_cargo;
};

/// The row of `language`.
const GlueRow& glue_row(Language language);

/// `binding_entries` of a language whose crates are not `ffi`: throws "no wrapper generator for
/// {}".
[[noreturn]] BindingEntries no_binding_entries(const model::Manifest& manifest,
                                               const model::PortScan& scan);

/// `no_shadow_paragraph` of a language with a shadow module: empty.
std::string no_paragraph(const model::Manifest& manifest);

}  // namespace zelvane::codegen

namespace zelvane::languages {
#define ZELVANE_GLUE_ROW(value, folder)   \
  namespace folder {                      \
  extern const codegen::GlueRow kGlueRow; \
  }
ZELVANE_LANGUAGES(ZELVANE_GLUE_ROW)
#undef ZELVANE_GLUE_ROW
}  // namespace zelvane::languages
