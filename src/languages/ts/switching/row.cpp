// TypeScript/JavaScript's row of the switching table.
#include "languages/ts/switching/shadow.h"
#include "languages/ts/switching/switch_block.h"
#include "switching/switch_row.h"

namespace zelvane::languages::ts {
namespace {

namespace fs = std::filesystem;

std::optional<switching::ModuleProbe> module_probe(const model::Manifest&, const fs::path& crate,
                                                   const std::vector<std::string>& functions) {
  return switching::ts_module_probe(crate, functions);
}

// The pattern takes the name as it is given, so the caller must have escaped it for a regex
// already. This row never returns an empty optional.
std::optional<std::string> declaration_pattern(std::string_view escaped) {
  return switching::ts_declaration_pattern(escaped);
}

std::vector<std::string> block_body(const model::Manifest& manifest, const fs::path& crate,
                                    const fs::path& folder, const std::string& file,
                                    std::string_view base,
                                    const std::vector<std::string>& functions) {
  return switching::ts_block_body(manifest, crate, folder, file, base, functions);
}

// Its units bound so are switched on in place by `enable`.
bool switches_in_place(model::BindingKind kind) {
  return kind == model::BindingKind::Napi || kind == model::BindingKind::Wasm;
}

}  // namespace

// The offset, block body and declaration rewrite must be given the same file text, since each
// works out from it where functions are switched. If the text exports through the CommonJS exports
// object, the block goes at the end and no declaration changes. Otherwise it goes near the top,
// ahead of rewritten declarations such as `const f = () => 1`, which read the loader constant the
// block declares.
const switching::SwitchRow kSwitchRow = {
    .module_probe = module_probe,
    .enable_refusal = switching::no_enable_refusal,
    .declaration_pattern = declaration_pattern,
    .export_form = switching::ts_switches_export,
    .block_body = block_body,
    .declaration_rewrite = switching::ts_declarations_rewritten,
    .insertion_offset = switching::ts_block_offset,
    .block_switches = switching::block_assigns_function,
    .switches_in_place = switches_in_place,
    .write_shadow = switching::write_ts_shadow,
    .shadows_every_binding = false,
};

}  // namespace zelvane::languages::ts
