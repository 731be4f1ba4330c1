/*
 * Holds the table of outside programs and answers questions from it by plain lookup, apart from
 * one search of PATH. The lookups walk the rows from the top and return the first match.
 * `install_command_for` is the lenient one, for a program that failed to start, and
 * `install_hint_for_tool` wants the exact tool name. Both take their text from
 * `install_hint_text`, which chooses between the wording for installing and for fixing.
 */
#include "process/toolchain.h"

#include <array>
#include <cstdlib>

#include "process/program_path.h"

namespace zelvane::process {
namespace {

// The rows hold spans into these arrays and not copies, so the arrays must live as long as the
// table does.
constexpr std::string_view kDashVersion[] = {"--version"};
constexpr std::string_view kSingleDashVersion[] = {"-version"};
constexpr std::string_view kVersionWord[] = {"version"};
constexpr std::string_view kPwshVersion[] = {"-NoProfile", "-NonInteractive", "-Version"};

// The patch is 0, so `minimum(22, 6)` is the version 22.6.0 and any patch of 22.6 compares as
// equal or newer.
constexpr ToolVersion minimum(uint32_t major, uint32_t minor) {
  return {major, minor, 0};
}

// The cargo entry's hint is its fix; installing it from nothing takes rustup.
constexpr std::string_view kCargoInstall = "install rustup from https://rustup.rs";

// The values after the hint are `required`, `java_style` and `fix`; rows that leave them out are
// optional, not Java style and without a fix text of their own. The array takes its size from the
// rows, so a new one needs no count changed, but the order is visible to callers.
constexpr std::array kTable = {
    ToolchainEntry{"cargo", "cargo", kDashVersion, minimum(1, 97), "rustup update stable", true},
    ToolchainEntry{"node", "node", kDashVersion, minimum(22, 6),
                   "fnm install 24 && fnm default 24"},
    ToolchainEntry{"python3", "python3", kDashVersion, minimum(3, 9), "sudo apt install python3"},
    ToolchainEntry{"cc", "cc", kDashVersion, std::nullopt, "sudo apt install build-essential"},
    ToolchainEntry{"go", "go", kVersionWord, minimum(1, 22),
                   "install Go 1.22+ from https://go.dev/dl/"},
    ToolchainEntry{"ruby", "ruby", kDashVersion, minimum(3, 0), "sudo apt install ruby-full"},
    ToolchainEntry{"java", "java", kSingleDashVersion, minimum(17, 0),
                   "sudo apt install openjdk-21-jdk", false, true},
    ToolchainEntry{"javac", "javac", kSingleDashVersion, minimum(17, 0),
                   "sudo apt install openjdk-21-jdk", false, true},
    ToolchainEntry{"kotlinc", "kotlinc", kSingleDashVersion, minimum(1, 5), "sdk install kotlin",
                   false, false,
                   "put kotlinc 1.5 or later first on PATH (for example `sdk install kotlin`): "
                   "older ones lack `Char.code`, `concatToString` and the rest of Kotlin 1.4 and "
                   "1.5's library"},
    ToolchainEntry{"php", "php", kDashVersion, minimum(8, 0), "sudo apt install php-cli"},
    ToolchainEntry{"dotnet", "dotnet", kDashVersion, std::nullopt,
                   "install the .NET SDK from https://dotnet.microsoft.com/download"},
    ToolchainEntry{"pwsh", "pwsh", kPwshVersion, minimum(7, 4),
                   "install PowerShell 7.4+ from "
                   "https://learn.microsoft.com/powershell/scripting/install/"
                   "installing-powershell-on-linux"},
    ToolchainEntry{"swiftc", "swiftc", kDashVersion, minimum(5, 9),
                   "install Swift 5.9+ from https://www.swift.org/install/linux/"},
    ToolchainEntry{"wasm-bindgen", "wasm-bindgen", kDashVersion, std::nullopt,
                   "cargo install wasm-bindgen-cli --version <the crate's wasm-bindgen version> "
                   "--locked"},
};

}  // namespace

// The span points at constant static data, so it stays valid for the whole run.
std::span<const ToolchainEntry> toolchain_table() {
  return kTable;
}

bool find_executable_on_path(std::string_view name) {
  const char* path_list = std::getenv("PATH");
  const auto base = child_base_folder(std::nullopt);
  // `getenv` gives null when PATH is unset, so the pointer is tested before it is used as text.
  if (path_list == nullptr || !base || name.empty()) return false;
  return search_path_list(path_list, name, *base, FileTest::Executable).has_value();
}

// Two rows differ by purpose. For cargo, Install gives the rustup text and Fix gives `rustup
// update stable`; for kotlinc, Install gives `sdk install kotlin` and Fix gives its longer text.
// The other rows have an empty `fix` and answer both with `hint`.
std::optional<std::string> install_hint_text(const ToolchainEntry& entry, HintPurpose purpose) {
  switch (purpose) {
    case HintPurpose::None:
      return std::nullopt;
    case HintPurpose::Install:
      if (entry.name == "cargo") return std::string(kCargoInstall);
      return std::string(entry.hint);
    case HintPurpose::Fix:
      return std::string(entry.fix.empty() ? entry.hint : entry.fix);
  }
  // Reached only by a value outside the three named ones.
  return std::nullopt;
}

std::optional<std::string> install_command_for(std::string_view program) {
  for (const ToolchainEntry& entry : kTable) {
    // Names must match exactly, including case: `python` has its own exception, but `Python` finds
    // nothing.
    if (entry.program == program || entry.name == program ||
        (entry.name == "python3" && program == "python")) {
      return install_hint_text(entry, HintPurpose::Install);
    }
  }
  return std::nullopt;
}

std::optional<std::string> install_hint_for_tool(std::string_view tool) {
  for (const ToolchainEntry& entry : kTable) {
    // Compares only the tool's name, without the `python` exception, and asks for the Fix wording.
    if (entry.name == tool) return install_hint_text(entry, HintPurpose::Fix);
  }
  return std::nullopt;
}

}  // namespace zelvane::process
