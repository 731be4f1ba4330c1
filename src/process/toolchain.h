// The built-in table of the programs the system depends on but does not ship: how to run each,
// how to ask its version, the oldest version supported and how to install it; and the answers
// drawn from it without running anything.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zelvane::process {

/// A tool's version: major, minor, patch.
struct ToolVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;

  auto operator<=>(const ToolVersion&) const = default;
};

/// One row of the toolchain table.
struct ToolchainEntry {
  std::string_view name;     // the tool as the system speaks of it
  std::string_view program;  // the program run to probe it
  std::span<const std::string_view> version_args;
  std::optional<ToolVersion> minimum;  // none: any version will do
  std::string_view hint;               // what installs or fixes it on this system
  bool required = false;               // true only for cargo
  bool java_style = false;             // java and javac: version read by the Java rule
  std::string_view fix = {};           // what replaces a too old one, when not `hint`
};

/// The toolchain table, in its fixed order (cargo first).
std::span<const ToolchainEntry> toolchain_table();

/// True when a folder of PATH holds an executable file `name`; false when PATH is unset.
bool find_executable_on_path(std::string_view name);

/// What a hint is for.
enum class HintPurpose {
  None,     // no hint
  Install,  // the tool is missing
  Fix,      // the tool is there but too old
};

/// The install or fix text of `entry`; nothing for `HintPurpose::None`.
std::optional<std::string> install_hint_text(const ToolchainEntry& entry, HintPurpose purpose);

/// The install hint for a program that failed to start, found by program or tool name
/// ("python" finds python3); nothing for a program the table does not know.
std::optional<std::string> install_command_for(std::string_view program);

/// The fix hint of the tool named exactly `tool` ("python3", not "python"); nothing otherwise.
std::optional<std::string> install_hint_for_tool(std::string_view tool);

}  // namespace zelvane::process
