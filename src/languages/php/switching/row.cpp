// PHP's row of the switching table.
#include <fmt/format.h>

#include "base/error.h"
#include "codegen/common/naming.h"
#include "switching/switch_row.h"

namespace zelvane::languages::php {
namespace {

namespace fs = std::filesystem;

// `in_place` opens the sentence and the PHP reason follows it. The wrapper's path is joined to
// `crate_dir` to point at the file to require.
std::string refusal_text(const model::Manifest& manifest, const fs::path& crate_dir,
                         std::string_view in_place) {
  return fmt::format(
      "{}; PHP cannot redefine a function once the original is loaded, so there is no shadow "
      "module for PHP yet; once `diff` passes, require {} in place of the original files",
      in_place, display_path(crate_dir / codegen::php_wrapper_path(manifest)));
}

// A text is returned for every manifest, so the optional is never empty and PHP gets a refusal
// each time.
std::optional<std::string> enable_refusal(const model::Manifest& manifest,
                                          const fs::path& crate_dir, std::string_view in_place) {
  return refusal_text(manifest, crate_dir, in_place);
}

// `shadow` of a PHP unit: there is none, and the refusal says what to use instead.
void refuse_shadow(const switching::ShadowTarget& shadow, switching::ShadowOutcome&) {
  // The message repeats refusal_text without its opening part, because no `in_place` text is at
  // hand here; keep the two wordings in step. The outcome parameter is unnamed, as nothing is
  // written to it.
  const std::filesystem::path& crate = shadow.crate;
  const model::Manifest& m = shadow.manifest;
  bail(
      "PHP cannot redefine a function once the original is loaded, so there is no shadow "
      "module for PHP yet; once `diff` passes, require {} in place of the original files",
      display_path(crate / codegen::php_wrapper_path(m)));
}

}  // namespace

// Only the enable refusal and the shadow writer are PHP's own; the other callbacks are shared ones
// from the switching code. The initializers must keep the member order of SwitchRow.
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

}  // namespace zelvane::languages::php
