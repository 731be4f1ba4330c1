/*
 * Writes the harness source to the requested path, or to a default under the crate's `shadow`
 * folder, and puts `flags.txt` beside it. The target is prepared before both writes, and the
 * outcome gets its path after them.
 */
#include "languages/c/switching/shadow.h"

#include "languages/c/glue/header.h"
#include "languages/c/glue/shadow_harness.h"

namespace zelvane::switching {

void write_c_shadow(const ShadowTarget& shadow, ShadowOutcome& outcome) {
  const std::filesystem::path& crate = shadow.crate;
  const model::Manifest& m = shadow.manifest;
  const std::filesystem::path target =
      shadow.path_or(crate / "shadow" / (crate_module_name(m.crate_name) + "_shadow.c"));
  prepare_target(crate, target);
  write_module(crate, target, codegen::c_shadow_harness_source(m), false);
  write_module(crate, target.parent_path() / "flags.txt", codegen::c_shadow_flags(m), false);
  outcome.path = target;
}

}  // namespace zelvane::switching
