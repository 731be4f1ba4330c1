// The command-line parser: matches the arguments against a command definition, converts every
// value, and answers help, version and usage errors with the text to print.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "cli/command.h"
#include "cli/matches.h"
#include "cli/style.h"

namespace zelvane::cli {

/// What the parser needs beside the definition and the arguments.
struct ParseContext {
  std::string_view program_name;  // names the program in usage lines and help pages
  bool color_out = false;         // help and version go to standard output
  bool color_err = false;         // usage errors go to standard error
};

/// The parser's own answer in place of matches: help, version text or a usage error, the
/// stream it goes to and the exit code that follows it.
struct ParseStop {
  std::string text;
  bool to_stderr = false;
  int exit_code = 0;
};

/// Parses `args` (after the program name) against `root`. Returns the matches, with defaults
/// filled in, or what to print instead: help (`-h`, `--help`, `help [command...]`) and the
/// version (`-V`, `--version` where the command has one) with exit code 0; a usage error, or
/// the help of a command that requires a subcommand and got no argument, with exit code 2.
std::variant<Matches, ParseStop> parse(const Command& root, std::span<const std::string> args,
                                       const ParseContext& context);

/// A conversion error formatted like a usage error against `root`: the message, the usage
/// line of `root` and the hint to try '--help'.
std::string format_conversion_error(const Command& root, const ConversionError& error,
                                    std::string_view program_name, const Style& style);

}  // namespace zelvane::cli
