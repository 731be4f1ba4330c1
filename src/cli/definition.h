// The command-line definition of zelvane: the top command, its 28 commands in order, and the
// groups `app`, `spec` and `obligations`. Data only; the parser reads it.
#pragma once

#include <string>
#include <string_view>

#include "cli/command.h"
#include "cli/matches.h"
#include "cli/style.h"

namespace zelvane::cli {

/// The program's name and version, as `--version` prints them.
inline constexpr std::string_view kProgramName = "zelvane";
inline constexpr std::string_view kProgramVersion = "5.1.1";

/// The complete definition: the top command with every command added by `build_cli`.
Command cli_command();

/// Adds the 28 commands, in order, to `top` and returns it.
Command build_cli(Command top);

/// A conversion error formatted against a freshly built definition, so that it prints with the
/// usage line like any usage error.
std::string cli_command_for_error(const ConversionError& error, std::string_view program_name,
                                  const Style& style);

/// Adds the seven subcommands of `app` (record, replay, shadow, front-door, wire, lift, drift)
/// to `app` and returns it.
Command build_app_cli(Command app);

}  // namespace zelvane::cli
