// Python's row of the switching table.
#include "languages/python/switching/shadow.h"
#include "languages/python/switching/switch_block.h"
#include "switching/disable_command.h"
#include "switching/switch_row.h"

namespace zelvane::languages::python {
namespace {

namespace fs = std::filesystem;

// This and the functions below fit the Python functions to the signatures that the table's slots
// share, dropping the arguments Python has no use for.
std::optional<switching::ModuleProbe> module_probe(const model::Manifest& manifest,
                                                   const fs::path& crate,
                                                   const std::vector<std::string>& functions) {
  return switching::python_module_probe(manifest, crate, functions);
}

// The slot allows for no pattern, but Python gives one for every name.
std::optional<std::string> declaration_pattern(std::string_view escaped) {
  return switching::python_declaration_pattern(escaped);
}

// Python needs neither the unnamed string nor the text after it: the block follows from the
// manifest, the folders and the function names.
std::vector<std::string> block_body(const model::Manifest& manifest, const fs::path& crate,
                                    const fs::path& folder, const std::string&, std::string_view,
                                    const std::vector<std::string>& functions) {
  return switching::python_block_body(manifest, crate, folder, functions);
}

// Before the main guard, if the module has one.
std::size_t insertion_offset(std::string_view, std::string_view base) {
  // The offset counts in `base`, the second text. The block has to come before the guard because a
  // module run as a script executes from top to bottom, and the guarded code would otherwise call
  // the functions before they are switched.
  return switching::python_main_guard_offset(base);
}

// Its name list holds each function it switches in double quotes.
bool block_switches(std::string_view, const std::optional<std::string_view>& python_names,
                    std::string_view, std::string_view name) {
  return switching::python_block_switches(python_names, name);
}

// Its units bound so are switched on in place by `enable`.
bool switches_in_place(model::BindingKind kind) {
  return kind == model::BindingKind::Pyo3;
}

}  // namespace

// Designated initializers must stay in the order in which SwitchRow declares its members. The
// wrappers above fill some slots; the others take functions of the switching namespace directly.
const switching::SwitchRow kSwitchRow = {
    .module_probe = module_probe,
    .enable_refusal = switching::no_enable_refusal,
    .declaration_pattern = declaration_pattern,
    .export_form = switching::no_export_form,
    .block_body = block_body,
    .declaration_rewrite = switching::no_declaration_rewrite,
    .insertion_offset = insertion_offset,
    .block_switches = block_switches,
    .switches_in_place = switches_in_place,
    .write_shadow = switching::write_python_shadow,
    .shadows_every_binding = true,
};

}  // namespace zelvane::languages::python
