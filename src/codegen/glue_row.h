// The table of the languages' glue generators: one row per language, defined in the language's
// own folder (`languages/<language>/glue/row.cpp`), that `codegen/dispatch.cpp` reads. Every
// member must be given; a language without a row fails the link.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codegen/common/binding_entries.h"
#include "codegen/common/wire_codegen.h"
#include "model/language.h"
#include "model/manifest.h"
#include "model/port_scan.h"
#include "model/required.h"
#include "paths/atomic_write.h"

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

/// The crate of a unit its own language calls through a Rust binding of that language (napi or
/// wasm-bindgen, PyO3): the glue of `src/lib.rs`, the loader the callers take in place of the
/// original, and what the crate needs beside them.
struct BindingCrate {
  /// The binding glue of `src/lib.rs` for the manifest's kind.
  std::string (*glue)(const model::Manifest& manifest, const model::PortScan& scan,
                      model::CrateModules modules);
  /// The loader's path in the crate and its text, for the port's wire functions.
  std::pair<std::string, std::string> (*loader)(const model::Manifest& manifest,
                                                const model::PortScan& scan,
                                                std::span<const WireFunction> wire_functions);
  /// The support modules of its own the crate gets when the port's values cross as JSON.
  paths::CrateFileList (*json_modules)();
  /// The note on the parameters the binding refuses before the port runs; none without one.
  std::optional<std::string> (*refused_inputs_note)(const model::Manifest& manifest,
                                                    const model::PortScan& scan);
  /// The lines the port's `src/port.rs` gets below its header for this unit; empty for none.
  std::string (*port_notes)(const model::Manifest& manifest);
  /// `bridge --kind` chooses the binding of its units.
  bool kind_chosen;
  /// Its units' string offsets and number semantics, where the analysis finds them, bring the
  /// crate the helpers that keep them.
  bool js_semantics;
};

/// The crate of a unit bound through the C ABI.
struct CAbiCrate {
  /// The port's `src/port.rs` as written first.
  std::string (*port_stubs)(const model::Manifest& manifest);
  /// The generated files over the port: its module and the header callers include.
  paths::CrateFileList (*files)(const model::Manifest& manifest, std::string_view port_text);
  /// The bridge's note on how to link the library.
  std::string (*link_note)(const model::Manifest& manifest);
};

/// One error value a package exports, which the generated batch test names.
struct ErrorSentinel {
  std::string name;
  /// The error text, when a literal gives it.
  std::optional<std::string> message;
  /// For a value that is another exported one, that one.
  std::optional<std::string> alias_of;
};
/// The error values of the unit's package. Throws Error when its sources cannot be read.
using ErrorSentinelsFn = std::vector<ErrorSentinel> (*)(const model::Manifest& manifest);

/// Settles the functions of all the files of a unit at once, as the bridge reads them: their names
/// made distinct across the files, then each paired with why it stays in the language (none: it
/// crosses), given the `--keep` entries.
using SettleFunctionsFn = std::vector<std::pair<model::ExportedFn, std::optional<std::string>>> (*)(
    std::vector<model::ExportedFn>& functions, std::span<const std::string> keep);

/// Removes from the crate the shadow files written for the port's signatures before `refresh`
/// changed them, which would no longer build; the crate paths of those removed.
using StaleShadowsFn = std::vector<std::string> (*)(const std::filesystem::path& crate_dir,
                                                    const model::Manifest& manifest,
                                                    const model::PortScan& scan);

/// What code generation runs of one language.
struct GlueRow {
  Required<BindingEntriesFn> binding_entries;
  Required<NoShadowParagraphFn> no_shadow_paragraph;
  Required<NativeCargo> native_cargo;
  /// Its units' crates when its callers load a Rust binding; none when they do not.
  Required<std::optional<BindingCrate>> binding_crate;
  /// Its units' crates when its own bridge is the C ABI; none otherwise.
  Required<std::optional<CAbiCrate>> c_abi_crate;
  /// Its batch glue takes items that cross as JSON values.
  Required<bool> batch_json_items;
  /// The error values a batch test names; none when its errors are not named by such values.
  Required<std::optional<ErrorSentinelsFn>> error_sentinels;
  Required<StaleShadowsFn> stale_shadows;
  /// How the bridge settles the functions of a unit's files together; none when each file's
  /// functions are settled as they are read.
  Required<std::optional<SettleFunctionsFn>> settle_unit_functions;
};

/// The row of `language`.
const GlueRow& glue_row(Language language);

/// `binding_entries` of a language whose crates are not `ffi`: throws "no wrapper generator for
/// {}".
[[noreturn]] BindingEntries no_binding_entries(const model::Manifest& manifest,
                                               const model::PortScan& scan);

/// `no_shadow_paragraph` of a language with a shadow module: empty.
std::string no_paragraph(const model::Manifest& manifest);

/// `stale_shadows` of a language whose shadow files `refresh` leaves alone: none.
std::vector<std::string> no_stale_shadows(const std::filesystem::path& crate_dir,
                                          const model::Manifest& manifest,
                                          const model::PortScan& scan);

/// The row of the language whose own bridge is the C ABI, whose crates serve the units bound
/// through it.
const GlueRow& c_abi_glue_row();

}  // namespace zelvane::codegen

namespace zelvane::languages {
#define ZELVANE_GLUE_ROW(value, folder)   \
  namespace folder {                      \
  extern const codegen::GlueRow kGlueRow; \
  }
ZELVANE_LANGUAGES(ZELVANE_GLUE_ROW)
#undef ZELVANE_GLUE_ROW
}  // namespace zelvane::languages
