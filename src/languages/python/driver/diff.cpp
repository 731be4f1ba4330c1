#include "languages/python/driver/diff.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "bridge/manifest.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "harness/watched_diff.h"
#include "languages/python/driver/driver.h"
#include "languages/python/driver/record.h"
#include "paths/crate_layout.h"
#include "process/cancel.h"
#include "process/process.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

}  // namespace

void run_python_command(const process::Command& command) {
  const process::CapturedOutput output = with_context([&] { return run_captured(command); },
                                                      [] { return std::string("running python"); });
  if (output.status.success()) return;
  bail("python failed ({}):\n{}", output.status.to_string(), stderr_last_lines(output.stderr));
}

DriverSummary python_driver_diff(const fs::path& crate_dir, const model::Manifest& manifest,
                                 bool sort_keys) {
  const fs::path cases = paths::CrateLayout(crate_dir).cases();
  std::error_code ec;
  if (!fs::exists(cases, ec))
    bail("no {} in {} (run `zelvane record` first)", paths::CrateLayout::kCasesFile,
         display_path(crate_dir));
  const fs::path module = python_built_module_path(crate_dir, manifest);
  if (!fs::exists(module, ec)) require_built_library(std::nullopt, module.parent_path(), crate_dir);

  const fs::path driver = write_python_driver(crate_dir);
  const RemoveOnExit sources{write_unit_sources_json(crate_dir, manifest, "diff-sources")};

  // The manifest is read again for the flags a porter may have set since the run began.
  std::optional<model::Manifest> current;
  try {
    current = bridge::read_unit_manifest(crate_dir);
  } catch (const Error&) {
  }
  const bool messages = current ? current->messages : false;
  const auto [python_folder, module_name] = python_module_location(crate_dir, manifest);
  const model::Manifest switched = bridge::read_unit_manifest(crate_dir);
  const std::vector<std::string> stubbed = built_placeholders(crate_dir, switched, module);
  const auto run_with = [&](const std::string& interpreter) {
    return run_watched_diff(
        crate_dir, "python",
        [&](const fs::path& output) {
          process::Command command(interpreter);
          command.arg(driver)
              .arg("diff")
              .arg(cases)
              .arg(output)
              .arg(python_folder)
              .arg(module_name);
          command.arg(sort_keys ? "sort" : "keep")
              .arg(sources.path)
              .arg(messages ? "messages" : "classes");
          command.set_env("PYTHONHASHSEED", "0");
          command.set_env("PYTHONDONTWRITEBYTECODE", "1");
          pin_case_env(command, crate_dir);
          force_original_mode(command, switched);
          return command;
        },
        stubbed);
  };
  // python3 is taken as it comes, as a recording takes it: asking it first whether it works
  // costs a start of the interpreter (a long one behind a version manager's shim). Only a run
  // that fails asks, and runs again with python when python3 does not work: then python3 ran no
  // case. A driver started again after a case that ended it runs the same interpreter.
  try {
    return run_with("python3");
  } catch (const Error&) {
    if (process::current_call_cancelled() || python_command() == "python3") throw;
  }
  return run_with("python");
}

}  // namespace zelvane::harness
