// `zelvane shadow`: writes a drop-in module in the original's language that runs the original
// and the Rust port side by side, reports every difference, and honours ZELVANE_MODE and the
// unit's kill switch.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "languages/ts/front/module_form.h"
#include "model/manifest.h"

namespace zelvane::switching {

/// The go.mod step that lets the user's module import a Go shadow package: the module folder
/// of the original, and the modules to require and replace there. `shadow_module` is empty when
/// the package was written into a folder of the user's choice rather than a module of its own.
struct GoModuleStep {
  std::filesystem::path module_folder;
  /// The "go" version the user's go.mod must be raised to, when it declares an older one.
  std::string raise_go;
  std::string original;
  std::string shadow_module;
  std::filesystem::path shadow_folder;
  std::string port_module;
  std::filesystem::path port_folder;
};

/// What `shadow` wrote: the file, and the names it shadows ("class X" for a TS or Python class).
struct ShadowOutcome {
  std::filesystem::path path;
  std::vector<std::string> exports;
  std::optional<GoModuleStep> go_step;
};

/// The lines that tell how to wire a Go shadow package into the user's module: the exact
/// `go mod edit` command and the import to use.
std::string go_module_step_text(const GoModuleStep& step, const std::filesystem::path& crate);

/// The Python shadow module of a unit whose crate folder is `crate` (resolved), before the kill
/// switch is put in.
std::string python_shadow_text(const model::Manifest& manifest, const std::filesystem::path& crate);

/// The language and module form of a TS/JS shadow module, which are those of the original's.
struct TsShadowForm {
  bool typescript = true;
  ts::ModuleForm module = ts::ModuleForm::EsModule;
};

/// The form of the unit's original: JavaScript when none of its source files is TypeScript, and
/// the module form its first source file is loaded in.
TsShadowForm ts_shadow_form(const model::Manifest& manifest);

/// The TS/JS shadow module written into the resolved folder `target_folder`, before the kill
/// switch is put in: TypeScript, or JavaScript with the types erased, in the given module form.
std::string ts_shadow_text(const model::Manifest& manifest, const std::filesystem::path& crate,
                           const std::filesystem::path& target_folder, TsShadowForm form = {});

/// `text` with the mode line of each language made to honour `switch_variable`=original.
std::string insert_kill_switch(std::string text, const std::string& switch_variable);

/// Writes the shadow module of the unit in `crate_dir` to `out` or its default place; never over
/// an existing file. Throws "resolving {} (run `zelvane bridge` first)", "{} exists; remove it
/// first or pass --out", the refusals of languages without a shadow module, and write errors.
ShadowOutcome write_shadow_module(const std::filesystem::path& crate_dir,
                                  const std::optional<std::filesystem::path>& out);

/// The `shadow` command's arm: prints "Wrote {} ({})" and the hint line for the kind of module
/// written, and returns 0.
int shadow_command(const cli::Shadow& command);

}  // namespace zelvane::switching
