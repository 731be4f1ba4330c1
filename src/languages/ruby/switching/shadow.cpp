/*
 * Generates a unit's Ruby shadow module, adds the kill switch, writes it and then records its path
 * in the outcome.
 */
#include "languages/ruby/switching/shadow.h"

#include "languages/ruby/glue/glue.h"
#include "languages/ruby/glue/shadow.h"
#include "paths/relative_path.h"

namespace zelvane::switching {

void write_ruby_shadow(const ShadowTarget& shadow, ShadowOutcome& outcome) {
  const std::filesystem::path& crate = shadow.crate;
  const model::Manifest& m = shadow.manifest;
  const std::string& switch_variable = shadow.switch_variable;
  const codegen::RubyNames names = codegen::ruby_names(m);
  const std::filesystem::path target =
      shadow.path_or(crate / "ruby" / (names.ident + "_shadow.rb"));
  prepare_target(crate, target);
  // `canonical` throws for a path that does not exist, so the target's folder must be in place by
  // now; the `_native` name is joined afterwards and need not exist yet.
  std::string require_path = paths::relative_module_path(
      std::filesystem::canonical(target.parent_path()),
      std::filesystem::canonical(crate) / "ruby" / (names.ident + "_native"));
  // `./demo_native` becomes `demo_native`, while a path that starts with `../` stays as it is.
  if (require_path.starts_with("./")) require_path.erase(0, 2);
  write_module(crate, target,
               insert_kill_switch(codegen::ruby_shadow_source(m, require_path), switch_variable),
               true);
  outcome.path = target;
}

}  // namespace zelvane::switching
