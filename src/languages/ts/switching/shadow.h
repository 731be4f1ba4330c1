// The TS/JS shadow module: a drop-in module that runs the original and the Rust port side by side
// and reports where they differ, in the language and module form of the original.
#pragma once

#include <filesystem>
#include <string>

#include "languages/ts/front/module_form.h"
#include "model/manifest.h"
#include "switching/shadow_steps.h"

namespace zelvane::switching {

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

/// Writes the TS/JS shadow module of the unit, as `shadow` does.
void write_ts_shadow(const ShadowTarget& shadow, ShadowOutcome& outcome);

}  // namespace zelvane::switching
