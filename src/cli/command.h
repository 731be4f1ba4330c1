// The shape of a command-line definition: commands, their arguments and value enums. The
// definition itself is data (see definition.h); the parser is generic over it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::cli {

/// What an argument's values are converted to before any command runs.
enum class ValueKind : uint8_t {
  Flag,          // no value: true when given
  Text,          // any UTF-8 text
  Path,          // a non-empty path, kept as typed
  AbsolutePath,  // a non-empty path, made absolute against the current folder
  Count,         // an unsigned machine word
  Unsigned64,    // 0 to 18446744073709551615
  Unsigned32,    // 0 to 4294967295
  Port,          // 0 to 65535
  Number,        // a 64-bit float; negative numbers are values, not options
  Choice,        // one word of a value enum
};

/// One accepted word of a value enum.
struct ValueWord {
  std::string_view name;
  std::string_view help;                  // empty: none
  std::vector<std::string_view> aliases;  // also accepted, never shown
  bool hidden = false;                    // accepted, but left out of help and error lists
};

/// A fixed set of words, in declaration order; a word's index is its variant.
struct ValueEnum {
  std::vector<ValueWord> words;
  /// When set, why a word that is none of the names is refused (in place of the list).
  std::string (*refusal)(std::string_view word) = nullptr;
};

/// One option, flag or positional argument of a command.
struct Arg {
  std::string_view id;  // snake_case; the name of the record field that receives the value
  ValueKind kind = ValueKind::Text;
  bool positional = false;
  bool trailing = false;  // positional filled only by the words after a literal "--"
  bool required = false;
  bool repeatable = false;  // options: every occurrence kept; positionals: one or more values
  char short_name = 0;
  std::string_view long_name;   // empty: the id with '_' turned into '-'
  std::string_view value_name;  // empty: the id in upper case
  std::optional<std::string_view> default_value;
  /// The value of an option given without "=value"; such an option takes a value only after
  /// '='.
  std::optional<std::string_view> default_missing_value;
  const ValueEnum* choices = nullptr;  // for ValueKind::Choice
  bool hide_possible_values = false;
  bool allow_hyphen_values = false;  // the next word is the value even when it starts with '-'
  char value_delimiter = 0;          // each value is split at this character
  std::vector<std::string_view> visible_aliases;  // long names, shown in help
  std::vector<std::string_view> hidden_aliases;   // long names, accepted only
  std::vector<std::string_view> conflicts_with;   // ids that may not be given beside this one
  std::vector<std::string_view> overrides_with;   // ids this one cancels; the later one wins
  std::string_view help;
};

/// A command: its arguments and its subcommands, in help order.
struct Command {
  std::string_view name;
  std::string_view about;
  std::string_view after_help;  // printed after the help, as written
  std::string_view version;     // empty: no -V/--version
  std::vector<Arg> args;
  std::vector<Command> subcommands;
  bool subcommand_required = false;
  bool help_when_bare = false;  // with no argument at all, the help is printed as a usage error
  /// Once an argument of this command was given, a word is no longer taken as a subcommand.
  bool args_exclude_subcommands = false;
};

/// The long name of a named argument: its own, or the id with '_' turned into '-'.
std::string long_name(const Arg& arg);

/// The value name shown in help: its own, or the id in upper case.
std::string value_name(const Arg& arg);

/// The argument as help and errors show it: "--out <OUT>", "--json", "[CRATE_DIR]",
/// "<ITEMS>...".
std::string display_name(const Arg& arg);

/// True when the argument takes a value.
inline bool takes_value(const Arg& arg) {
  return arg.kind != ValueKind::Flag;
}

/// The argument with this id, or null.
const Arg* find_arg(const Command& command, std::string_view id);

/// The subcommand with this name, or null.
const Command* find_subcommand(const Command& command, std::string_view name);

}  // namespace zelvane::cli
