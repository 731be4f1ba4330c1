#include "languages/go/switching/shadow.h"

#include <system_error>

#include "base/error.h"
#include "languages/go/driver/build.h"
#include "languages/go/front/front_end.h"
#include "languages/go/glue/go_types.h"
#include "languages/go/glue/shadow.h"
#include "paths/guarded_read.h"
#include "process/process.h"

namespace zelvane::switching {

void write_go_shadow(const ShadowTarget& shadow, ShadowOutcome& outcome) {
  const std::filesystem::path& crate = shadow.crate;
  const model::Manifest& m = shadow.manifest;
  const std::string& switch_variable = shadow.switch_variable;
  const std::optional<std::filesystem::path>& out = shadow.out;
  const std::filesystem::path target =
      // Beside the crate's other shadow modules, outside the wrapper's Go module: that
      // module does not require the original's, so the package would break its build.
      shadow.path_or(crate / "shadow" /
                     (codegen::go_wrapper_package(codegen::go_package_sources(m)) + ".go"));
  prepare_target(crate, target);
  const harness::GoModule original = harness::find_go_module(m);
  const std::string import_path = harness::go_unit_import_path(m);
  // In its default place the package is a module of its own, so the original's module does
  // not take it in (where it would not build before its go.mod is wired) and the user wires
  // both modules into theirs in one step.
  const std::filesystem::path go_mod = target.parent_path() / "go.mod";
  if (!out) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(go_mod, ec)))
      bail("{} exists; remove it first or pass --out", display_path(go_mod));
  }
  write_module(crate, target,
               insert_kill_switch(codegen::go_shadow_source(m, import_path), switch_variable),
               false);
  const std::string port_module = codegen::go_wrapper_import_path(m);
  const std::filesystem::path folder = std::filesystem::canonical(target.parent_path());
  if (!out) {
    const std::string module_path = port_module + "_shadow";
    const std::optional<std::string> declared_go = front_end::go_module_path(original.go_mod, "go");
    const std::string go_version = harness::go_driver_go_version(declared_go);
    write_module(crate, go_mod,
                 codegen::go_shadow_mod_text(module_path, go_version, original.path,
                                             harness::go_dependency_version(original.path),
                                             go_mod_relative(folder, original.folder), port_module,
                                             go_mod_relative(folder, crate / "go")),
                 false);
    const std::optional<std::string> sum =
        paths::read_regular_file(original.folder / "go.sum", paths::FinalLink::Follow);
    if (sum) write_module(crate, folder / "go.sum", *sum, false);
    outcome.go_step = GoModuleStep{.module_folder = original.folder,
                                   .raise_go = go_version == declared_go ? "" : go_version,
                                   .original = import_path,
                                   .shadow_module = module_path,
                                   .shadow_folder = folder,
                                   .port_module = port_module,
                                   .port_folder = crate / "go"};
  } else {
    outcome.go_step = GoModuleStep{.module_folder = original.folder,
                                   .original = import_path,
                                   .port_module = port_module,
                                   .port_folder = crate / "go"};
  }
  try {
    process::Command gofmt("gofmt");
    gofmt.args_from({"-w"}).arg(target);
    process::run_with_capture(gofmt, process::kShortRunTimeout);
  } catch (const Error&) {
    // The package stays as generated.
  }
  outcome.path = target;
}

}  // namespace zelvane::switching
