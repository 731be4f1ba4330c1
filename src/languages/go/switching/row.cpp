// Go's row of the switching table.
#include "languages/go/switching/shadow.h"
#include "switching/switch_row.h"

namespace zelvane::languages::go {

// Wires Go into the switching table through write_go_shadow, which generates a separate package
// and inserts the kill switch into that text. Without an output path, the package also gets its
// own go.mod in the crate's shadow folder.
const switching::SwitchRow kSwitchRow = {
    .module_probe = switching::no_module_probe,
    .enable_refusal = switching::no_enable_refusal,
    .declaration_pattern = switching::no_declaration_pattern,
    .export_form = switching::no_export_form,
    .block_body = switching::no_block_body,
    .declaration_rewrite = switching::no_declaration_rewrite,
    .insertion_offset = switching::at_the_end,
    .block_switches = switching::block_assigns_function,
    .switches_in_place = switching::never_in_place,
    .write_shadow = switching::write_go_shadow,
    .shadows_every_binding = false,
};

}  // namespace zelvane::languages::go
