/*
 * Builds a crate with cargo and finds the resulting executable in the JSON messages that cargo
 * prints to stdout. The exit status is checked before the messages are read, so a failed build
 * reports cargo's error output and never a path from an earlier artifact.
 */
#include "app_replay/front_door_build.h"

#include <string>

#include "base/error.h"
#include "json/read.h"
#include "json/value.h"
#include "paths/canonical.h"
#include "process/command.h"
#include "process/process.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

std::optional<fs::path> built_executable(std::string_view messages) {
  std::optional<fs::path> executable;
  std::size_t start = 0;
  while (start < messages.size()) {
    std::size_t end = messages.find('\n', start);
    // The last line may lack a newline; it then runs to the end of the text.
    if (end == std::string_view::npos) end = messages.size();
    const std::string_view line = messages.substr(start, end - start);
    start = end + 1;
    if (!line.starts_with('{')) continue;
    try {
      const json::Value message = json::parse(line);
      const json::Value* reason = message.find("reason");
      const json::Value* path = message.find("executable");
      // Libraries carry a null executable and are passed over. Build scripts do have one, so a
      // later artifact overwrites an earlier.
      if (reason != nullptr && reason->is_string() && reason->as_string() == "compiler-artifact" &&
          path != nullptr && path->is_string()) {
        executable = fs::path(path->as_string());
      }
    } catch (const Error&) {
      // A line cut by the capture limit, or not cargo's: not a message.
    }
  }
  return executable;
}

fs::path cargo_build_app_binary(const fs::path& crate_dir,
                                const std::optional<fs::path>& target_dir) {
  process::Command cargo("cargo");
  // This format keeps JSON on stdout and sends readable diagnostics to stderr, which the failure
  // message below quotes.
  cargo.arg("build").arg("--message-format=json-render-diagnostics").arg("--manifest-path");
  cargo.arg(crate_dir / "Cargo.toml");
  cargo.set_env("ZELVANE_REPO", paths::canonical_path(crate_dir / ".." / ".."));
  if (target_dir) cargo.set_env("CARGO_TARGET_DIR", *target_dir);
  const process::CapturedOutput output =
      with_context([&] { return process::run_with_capture(cargo, process::kLongRunTimeout); },
                   [] { return std::string("running cargo"); });
  if (!output.status.success()) {
    bail("cargo build in {} failed:\n{}", display_path(crate_dir), output.stderr);
  }
  std::optional<fs::path> executable = built_executable(output.stdout);
  if (!executable) bail("cargo built no binary");
  return *executable;
}

}  // namespace zelvane::app_record
