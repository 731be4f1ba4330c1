// Kotlin's row of the switching table.
#include "languages/java/switching/refusal.h"
#include "languages/java/switching/shadow.h"
#include "switching/switch_row.h"

namespace zelvane::languages::kotlin {
namespace {

namespace fs = std::filesystem;

// Its units are switched through the shadow classes instead.
std::optional<std::string> enable_refusal(const model::Manifest& manifest, const fs::path&,
                                          std::string_view in_place) {
  return switching::jvm_enable_refusal(in_place, display_name(manifest.language));
}

}  // namespace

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
    .write_shadow = switching::write_java_shadow,
    .shadows_every_binding = false,
};

}  // namespace zelvane::languages::kotlin
