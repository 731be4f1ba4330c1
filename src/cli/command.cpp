/*
 * Turns argument definitions into the text a user types or reads, and looks up arguments and
 * subcommands by exact match. display_name builds on long_name and value_name, which both fall
 * back to the id when no explicit text is set.
 */
#include "cli/command.h"

#include <cctype>

namespace zelvane::cli {

std::string long_name(const Arg& arg) {
  if (!arg.long_name.empty()) return std::string(arg.long_name);
  std::string out(arg.id);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

std::string value_name(const Arg& arg) {
  if (!arg.value_name.empty()) return std::string(arg.value_name);
  std::string out(arg.id);
  // The cast matters because toupper is undefined for negative char values.
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string display_name(const Arg& arg) {
  if (arg.positional) {
    const bool optional = !arg.required;
    std::string out = (optional ? "[" : "<") + value_name(arg) + (optional ? "]" : ">");
    if (arg.repeatable) out += "...";
    return out;
  }
  std::string out = "--" + long_name(arg);
  if (!takes_value(arg)) return out;
  // Brackets mark a value that may be left out, as in `--level[=<LEVEL>]` for the id `level`.
  if (arg.default_missing_value) return out + "[=<" + value_name(arg) + ">]";
  return out + " <" + value_name(arg) + ">";
}

// The result points into `command.args`, so changing that vector can leave it dangling.
const Arg* find_arg(const Command& command, std::string_view id) {
  for (const Arg& arg : command.args) {
    if (arg.id == id) return &arg;
  }
  return nullptr;
}

const Command* find_subcommand(const Command& command, std::string_view name) {
  for (const Command& sub : command.subcommands) {
    if (sub.name == name) return &sub;
  }
  return nullptr;
}

}  // namespace zelvane::cli
