/*
 * Builds a Ruby unit's extension and, when the build fails for lack of a Stable API candidate,
 * checks whether an old Ruby explains it. build_ruby_extension asks for the version after such a
 * failure and not before, so a build that succeeds never starts Ruby for this. If no explanation
 * is found, the original error goes on unchanged.
 */
#include "languages/ruby/driver/build.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

#include "base/error.h"
#include "base/scratch.h"
#include "base/text.h"
#include "base/utf8.h"
#include "harness/drivers/shared_steps.h"
#include "languages/ruby/glue/glue.h"
#include "process/probes.h"
#include "process/process.h"
#include "process/toolchain.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// Searched for as a substring of the failure's outermost message; a failure worded otherwise is
// passed on unexplained.
constexpr std::string_view kNoStableApi = "Stable API is needed but could not find a candidate";

/// The trimmed `--version` answer of the Ruby that rb-sys builds against; none when it does not
/// start, fails or times out.
std::optional<std::string> ruby_version_text(const std::string& program) {
  try {
    process::Command command(program);
    command.arg("--version");
    // RUBYOPT adds options to every Ruby start, which could load libraries or print more than the
    // version.
    command.remove_env("RUBYOPT");
    command.current_dir(make_app_temp_dir("unit"));
    const process::CapturedOutput out =
        process::run_with_capture(command, std::chrono::seconds(60));
    if (!out.status.success()) return std::nullopt;
    // Bytes that are not valid UTF-8 do not make the answer fail.
    return std::string(trim(utf8_lossy(out.stdout)));
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> old_ruby_explanation(std::string_view outermost,
                                                std::string_view version_text, bool ruby_env_set) {
  // Despite its name, the probe is used here to read the version from Ruby's answer.
  const std::optional<process::ToolVersion> version = process::probe_swift_version(version_text);
  // 2.7.8 goes on to the explanation; 3.0.0 and an unreadable version give none.
  if (!version || *version >= process::ToolVersion{3, 0, 0}) return std::nullopt;
  const std::optional<std::string> hint = process::install_hint_for_tool("ruby");
  // Keeps the build's own message on top, followed by the Ruby found and the one needed, "3.0+".
  // The hint and the remark on `RUBY` are left out when they do not apply.
  return fmt::format("{}\n\n{}: zelvane needs Ruby {}.{}+{}{}{}", outermost, version_text, 3, 0, "",
                     hint ? fmt::format("\nfix: {}", *hint) : std::string(),
                     ruby_env_set ? "\n`RUBY` is set, and rb-sys uses it before `ruby` on PATH: "
                                    "point it at the new Ruby, or unset it"
                                  : "");
}

fs::path build_ruby_extension(const fs::path& crate_dir, const model::Manifest& manifest) {
  try {
    return install_port_library(crate_dir, manifest, "ruby",
                                codegen::ruby_names(manifest).ident + "_native.so");
  } catch (const Error& failure) {
    if (failure.outermost().find(kNoStableApi) == std::string::npos) throw;
    // Asks the Ruby that rb-sys would use: the program in `RUBY` if that is set, else `ruby` from
    // PATH.
    const char* ruby_env = std::getenv("RUBY");
    const std::optional<std::string> version =
        ruby_version_text(ruby_env != nullptr ? ruby_env : "ruby");
    if (!version) throw;
    // The new error replaces the caught one and carries over its outermost message; the bare
    // `throw` below passes on the caught error itself.
    if (std::optional<std::string> explained =
            old_ruby_explanation(failure.outermost(), *version, ruby_env != nullptr))
      throw Error(std::move(*explained));
    throw;
  }
}

}  // namespace zelvane::harness
