// The text rules the TS/JS command and flag readers share: splitting a command spec, reading the
// flag spellings of an option string, turning an option key into a flag, joining alias lists,
// and telling when two flag records name the same flag.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "obligations/facts.h"
#include "syntax/syntax.h"

namespace zelvane::obligations::ts {

/// The first word of `text` and the remaining words joined by single spaces (none when no
/// word follows); none when the text has no word. Words split at Unicode white space.
std::optional<std::pair<std::string, std::optional<std::string>>> split_first_word(
    std::string_view text);

/// The words of a command spec that start with `<` or `[`, in order.
std::vector<std::string> spec_placeholders(std::string_view spec);

/// The primary spelling of an option string (the first `--` spelling, else the first) and the
/// other spellings with the value placeholder joined by single spaces; none without a spelling.
std::optional<std::pair<std::string, std::optional<std::string>>> parse_option_flags(
    std::string_view option);

/// The flag an option key names: unchanged when it starts with `-`, `-x` for one character,
/// `--key` otherwise (also for the empty key).
std::string flag_spelling(std::string_view key);

/// The flag spellings of an options object's `alias` and `short` properties, in that order.
std::vector<std::string> option_alias_flags(std::optional<TSNode> options, std::string_view source);

/// The pieces of `text` split at each single space that are non-empty and start with `-`.
std::vector<std::string> dash_words(std::string_view text);

/// The non-empty texts, then `extra` when non-empty, joined by single spaces; none when nothing
/// remains.
std::optional<std::string> join_present_words(const std::vector<std::string>& words,
                                              const std::optional<std::string>& extra);

/// The non-empty texts joined by "; "; none when nothing remains.
std::optional<std::string> join_non_empty(const std::vector<std::string>& texts);

/// Removes every element equal to `text`.
void remove_all_equal(std::vector<std::string>& texts, std::string_view text);

/// The first words of the specs other than the one at `primary`, without blank specs and the
/// default markers `*` and `$0`.
std::vector<std::string> command_alias_words(const std::vector<std::string>& specs,
                                             std::size_t primary);

/// Removes the specs whose first word is `*` or `$0`.
void drop_default_command_specs(std::vector<std::string>& specs);

/// Whether the record's name or a dash word of its detail is `spelling` or one of `aliases`.
bool flag_record_shares_spelling(const Fact& record, std::string_view spelling,
                                 const std::vector<std::string>& aliases);

/// Removes the flag records of `command` (the top level when none) named `spelling`, except
/// positional ones.
void remove_flag_records(std::vector<Fact>& records, const std::optional<std::string>& command,
                         std::string_view spelling);

/// Whether some call of a method chain declares an option, an argument or a sub-command (at
/// most 256 calls).
bool commander_chain_declares_cli(TSNode call, std::string_view source);

/// Whether the call's second argument is a value: present, not a spread, and not an object or a
/// function.
bool call_second_arg_is_value(TSNode call);

}  // namespace zelvane::obligations::ts
