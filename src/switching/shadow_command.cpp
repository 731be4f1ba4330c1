/*
 * Writes a unit's shadow module and tells the user how to put it to use. `write_shadow_module`
 * resolves the crate folder, reads the manifest, derives the name of the kill switch variable and
 * leaves the writing to `write_language_shadow`, which is given the outcome to fill in.
 * `shadow_command` then prints from that outcome: the path written, a hint picked by the path's
 * extension and, when there is a Go step, the go.mod commands.
 */
#include "switching/shadow_command.h"

#include <fmt/format.h>

#include "base/console.h"
#include "base/error.h"
#include "base/text.h"
#include "bridge/manifest.h"
#include "codegen/common/naming.h"
#include "process/shell_words.h"
#include "switching/dispatch.h"

namespace zelvane::switching {

ShadowOutcome write_shadow_module(const std::filesystem::path& crate_dir,
                                  const std::optional<std::filesystem::path>& out) {
  // `canonical` fails on a folder that does not exist, so a missing crate stops here, before the
  // manifest is read or anything is written.
  const std::filesystem::path crate =
      with_file_context(FileAction::ResolvingUnitCrate, crate_dir,
                        [&] { return std::filesystem::canonical(crate_dir); });
  const model::Manifest m = bridge::read_unit_manifest(crate);
  const std::string switch_variable = codegen::unit_switch_variable(m.crate_name);
  ShadowOutcome outcome;
  // Kept in the manifest's order; `shadow_command` lists these names after the path.
  for (const model::ExportedFn& f : m.exports)
    outcome.exports.push_back(f.name);
  write_language_shadow(
      {.crate = crate, .manifest = m, .out = out, .switch_variable = switch_variable}, outcome);
  return outcome;
}

namespace {

// How to use the module written, by the extension of its path.
std::string_view shadow_hint(const std::filesystem::path& written) {
  // `extension` includes the dot. A path whose extension has no case below gets the general import
  // hint at the end.
  const std::string extension = written.extension().string();
  if (extension == ".java") {
    return "Call the <Class>Shadow classes in place of the originals; compile them with the "
           "originals and java/zelvane. -Dzelvane.mode=old|shadow|new switches at runtime.\n";
  }
  if (extension == ".rb") {
    return "Require it after the original files. ZELVANE_MODE=old|shadow|new switches at "
           "runtime.\n";
  }
  if (extension == ".go") {
    return "Import it in place of the original package (require and replace both modules in "
           "go.mod). ZELVANE_MODE=old|shadow|new switches at runtime.\n";
  }
  if (extension == ".c") {
    return "Compile the original with the -D flags in shadow/flags.txt, build the crate with "
           "--features shadow, and link all three.\nZELVANE_MODE=new makes the Rust port answer "
           "and ZELVANE_MODE=old the original alone; by default both run and the original "
           "answers.\n";
  }
  return "Import it in place of the original. ZELVANE_MODE=old|shadow|new switches at runtime.\n";
}

}  // namespace

std::string go_module_step_text(const GoModuleStep& step, const std::filesystem::path& crate) {
  // One require flag and one replace flag for a module, each quoted as a single shell word and led
  // by a space, so that the result can follow `go mod edit` directly. The version v0.0.0 only
  // fills the place a require needs, since the replace points the module at a local folder. That
  // folder is written relative to the user's module, which is where the text says to run the
  // command.
  const auto require = [&](std::string_view module, const std::filesystem::path& folder) {
    return fmt::format(" {} {}",
                       process::quote_for_user_shell(fmt::format("-require={}@v0.0.0", module)),
                       process::quote_for_user_shell(fmt::format(
                           "-replace={}={}", module, go_mod_relative(step.module_folder, folder))));
  };
  std::string text;
  // With a shadow module there are two pairs of flags, for it and for the port's module; without
  // one, only the port's module is required and replaced.
  if (!step.shadow_module.empty()) {
    // The shadow module requires the original's module, which here is the user's own: under a
    // "go" line older than the shadow module's, the go command would look that requirement up
    // instead of taking the module itself.
    text = fmt::format(
        "The package is the module {} ({}). To import it in place of {}, run in {}:\n"
        "  go mod edit{}{}{}\n",
        step.shadow_module, display_path(step.shadow_folder / "go.mod"), step.original,
        display_path(step.module_folder),
        step.raise_go.empty() ? "" : " " + process::quote_for_user_shell("-go=" + step.raise_go),
        require(step.shadow_module, step.shadow_folder),
        require(step.port_module, step.port_folder));
  } else {
    // This text leaves it to the reader to find the module's folder, so the replace path is
    // absolute and holds wherever the command is run.
    text = fmt::format(
        "In the module that holds it, require and replace the port's module (run where its "
        "go.mod is):\n  go mod edit {} {}\n",
        process::quote_for_user_shell(fmt::format("-require={}@v0.0.0", step.port_module)),
        process::quote_for_user_shell(fmt::format(
            "-replace={}={}", step.port_module,
            std::filesystem::absolute(step.port_folder).lexically_normal().generic_string())));
  }
  // Added in both cases, because the port's package links the library either way.
  text += fmt::format(
      "The port's package links the crate's library: build it first (zelvane build {}).\n",
      process::quote_path_for_shell(crate));
  return text;
}

int shadow_command(const cli::Shadow& command) {
  // Throws when nothing could be written, so "Wrote" is printed only after success.
  const ShadowOutcome outcome = write_shadow_module(command.crate_dir, command.out);
  print_out(
      fmt::format("Wrote {} ({})\n", display_path(outcome.path), join(outcome.exports, ", ")));
  print_out(shadow_hint(outcome.path));
  // Takes the crate folder as the user typed it, not the resolved one, so the build command shows
  // the path they know.
  if (outcome.go_step) print_out(go_module_step_text(*outcome.go_step, command.crate_dir));
  return 0;
}

}  // namespace zelvane::switching
