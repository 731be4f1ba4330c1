// PHP's row of the switching table.
#include "switching/switch_on.h"
#include "switching/switch_row.h"

namespace zelvane::languages::php {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> enable_refusal(const model::Manifest& manifest,
                                          const fs::path& crate_dir, std::string_view in_place) {
  return switching::php_enable_refusal(manifest, crate_dir, in_place);
}

}  // namespace

const switching::SwitchRow kSwitchRow = {
    .module_probe = switching::no_module_probe,
    .enable_refusal = enable_refusal,
    .declaration_pattern = switching::no_declaration_pattern,
    .block_body = switching::no_block_body,
    .insertion_offset = switching::at_the_end,
    .block_switches = switching::block_assigns_function,
    .switches_in_place = switching::never_in_place,
    .shadow_module = switching::ShadowModule::Php,
    .shadows_every_binding = false,
};

}  // namespace zelvane::languages::php
