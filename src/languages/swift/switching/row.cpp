// Swift's row of the switching table.
#include <fmt/format.h>

#include "base/error.h"
#include "languages/swift/glue/bindings.h"
#include "switching/switch_row.h"

namespace zelvane::languages::swift {
namespace {

namespace fs = std::filesystem;

// The caller's `in_place` text opens the message, and the advice on what to do instead follows it.
std::string refusal_text(const model::Manifest& manifest, const fs::path& crate_dir,
                         std::string_view in_place) {
  return fmt::format(
      "{}; Swift binds calls when it compiles, so there is no shadow module for Swift yet; "
      "once `diff` passes, compile {} into the target in place of the original file",
      in_place, display_path(crate_dir / codegen::swift_wrapper_path(manifest)));
}

// Returns a text on every call, so enabling is refused for each Swift unit whatever its manifest
// holds. The optional is there to fit the table's signature.
std::optional<std::string> enable_refusal(const model::Manifest& manifest,
                                          const fs::path& crate_dir, std::string_view in_place) {
  return refusal_text(manifest, crate_dir, in_place);
}

// `shadow` of a Swift unit: there is none, and the refusal says what to use instead.
void refuse_shadow(const switching::ShadowTarget& shadow, switching::ShadowOutcome&) {
  // The outcome parameter is unnamed and stays untouched, since no shadow is written. The message
  // names the same wrapper path as the enable refusal, but without an opening from the caller.
  const std::filesystem::path& crate = shadow.crate;
  const model::Manifest& m = shadow.manifest;
  bail(
      "Swift binds calls when it compiles, so there is no shadow module for Swift yet; once "
      "`diff` passes, compile {} into the target in place of the original file",
      display_path(crate / codegen::swift_wrapper_path(m)));
}

}  // namespace

// Swift fills both routes to a switch with refusals: `enable_refusal` returns its text, while
// `write_shadow` reports through `bail`. The other hooks are shared defaults, so Swift adds no
// source rewriting of its own.
const switching::SwitchRow kSwitchRow = {
    .module_probe = switching::no_module_probe,
    .enable_refusal = enable_refusal,
    .declaration_pattern = switching::no_declaration_pattern,
    .export_form = switching::no_export_form,
    .block_body = switching::no_block_body,
    .declaration_rewrite = switching::no_declaration_rewrite,
    .insertion_offset = switching::at_the_end,
    .block_switches = switching::block_assigns_function,
    .switches_in_place = switching::never_in_place,
    .write_shadow = refuse_shadow,
    .shadows_every_binding = false,
};

}  // namespace zelvane::languages::swift
