/*
 * Derives where a PyO3 crate's built extension lies from its `python` folder and module name,
 * touching no disk: `crate_name` `calc-rs` under `/w` gives `/w/python/calc_rs/_native.so`.
 */
#include "harness/pyo3_module.h"

#include "codegen/common/naming.h"

namespace zelvane::harness {

namespace fs = std::filesystem;

std::pair<fs::path, std::string> python_module_location(const fs::path& crate_dir,
                                                        const model::Manifest& manifest) {
  return {crate_dir / "python", codegen::crate_ident(manifest)};
}

fs::path python_built_module_path(const fs::path& crate_dir, const model::Manifest& manifest) {
  const auto [folder, module] = python_module_location(crate_dir, manifest);
  return folder / module / "_native.so";
}

}  // namespace zelvane::harness
