// Help pages and usage lines, rendered from a command definition.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "cli/style.h"

namespace zelvane::cli {

/// The width help pages are wrapped to.
inline constexpr size_t kHelpWidth = 100;

/// The about text of the `help` subcommand every command with subcommands has.
inline constexpr std::string_view kHelpSubcommandAbout =
    "Print this message or the help of the given subcommand(s)";

/// The `help` subcommand as a command, for its own help page.
const Command& help_subcommand();

/// The usage lines of the last command of `path` (the commands from the top one down),
/// beginning with "Usage: " and ending with a newline; `program` names the top command.
std::string usage_text(std::span<const Command* const> path, std::string_view program,
                       const Style& style);

/// The help page of the last command of `path`. The long form (`--help`) lists each word of a
/// value enum with its own help where the words have one; the short form (`-h`) lists the words
/// beside the option.
std::string help_text(std::span<const Command* const> path, std::string_view program,
                      const Style& style, bool long_form);

/// `text` broken at spaces into lines of at most `width` characters (counted in Unicode
/// scalar values); a longer word stands alone on its line.
std::string wrap_text(std::string_view text, size_t width, size_t indent);

}  // namespace zelvane::cli
