// Toolchain probes: running the programs of the toolchain table to learn what is installed and
// whether it is new enough, the hint line for a failed tool run, and the two-argument cargo
// commands of the gate's checks run inside a unit crate.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "process/toolchain.h"

namespace zelvane::process {

/// How a probed tool stands; the doctor prints `tool_status_word`.
enum class ToolStatus { Ok, Missing, Outdated };

/// "ok", "missing" or "outdated".
std::string_view tool_status_word(ToolStatus status);

/// The result of `check_toolchain`, one row of the doctor.
struct ToolCheck {
  std::string name;
  std::string detail;               // shown in the tool's row
  std::optional<std::string> hint;  // the command that installs or fixes it
  bool required = false;
  ToolStatus status = ToolStatus::Ok;
};

/// The result of `cargo_in_crate`: a gate check row without its name.
struct CargoCheck {
  std::string detail;
  bool passed = false;
  std::optional<std::string> hint;
};

/// The hint line for an error that is or wraps a `SpawnError`: "install `{}` with `{}`, or run
/// `zelvane doctor`", "run `zelvane doctor` for how to install `{}`" or "run `zelvane doctor`
/// and check that the build tool can run"; nothing for any other error.
std::optional<std::string> missing_tool_hint(const Error& error);

/// The first line (trimmed) of what `program args` prints: standard output, or standard error
/// when that is blank. Nothing when it cannot run, times out (60 s) or exits non-zero.
std::optional<std::string> probe_tool_version(std::string_view program,
                                              std::span<const std::string_view> args);

/// Probes one tool of the table: found or not, its version against the minimum, and the notes
/// for node, ruby and php (whose FFI extension is checked with `php -m`). Never fails.
ToolCheck check_toolchain(const ToolchainEntry& entry);

/// The version in a line of a tool's version output: after "Swift version " when the line holds
/// it, the first run of digits and dots; major is required, minor and patch default to 0.
std::optional<ToolVersion> probe_swift_version(std::string_view line);

/// The same for java and javac, where an old "1.x.y" version is read as x.y.0.
std::optional<ToolVersion> parse_java_version(std::string_view line);

/// `text` between double quotes when it holds a space, else unchanged.
std::string quote_if_spaces(std::string_view text);

/// Runs `cargo <arg1> <arg2> --manifest-path <crate_dir>/Cargo.toml` with CARGO_TARGET_DIR set
/// to `target_dir` (30-minute time-out). When it ran: the last 15 lines of its standard error and
/// whether it exited 0. When it could not run: the error's chained text, not passed, and the
/// `missing_tool_hint`. Never fails.
CargoCheck cargo_in_crate(const std::filesystem::path& crate_dir,
                          const std::filesystem::path& target_dir, std::string_view arg1,
                          std::string_view arg2);

/// The last 15 lines of `text` (a "\r" before each "\n" removed), joined by "\n".
std::string last_lines(std::string_view text);

}  // namespace zelvane::process
