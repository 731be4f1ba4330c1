/*
 * Turns command-line words into nested matches, or into a text and exit code that end the run
 * early. The walk keeps a stack of levels, one per command entered, and sends each word to the
 * innermost as an option, a subcommand name or a positional. Values are split, converted and only
 * then recorded. Once the words are used up, the levels are checked and given their defaults from
 * the innermost outwards, and after that nested into one result. A step that returns a ParseStop
 * ends the run; an empty optional means carry on.
 */
#include "cli/parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "base/utf8.h"
#include "cli/help.h"
#include "cli/similarity.h"
#include "cli/values.h"

namespace zelvane::cli {
namespace {

// Shared by usage errors and by the help shown for a bare invocation; requested help and version
// output use 0.
constexpr int kExitUsage = 2;

// A usage error: its message (the part after "error: ") and the tips below it.
struct UsageError {
  std::string message;
  std::vector<std::string> tips;
};

std::string format_error(const UsageError& error, std::span<const Command* const> path,
                         std::string_view program, const Style& style) {
  std::string out = style.error("error:") + " " + error.message + "\n";
  if (!error.tips.empty()) {
    out += "\n";
    for (const auto& tip : error.tips)
      out += "  " + style.valid("tip:") + " " + tip + "\n";
  }
  // The usage text already ends with a newline, so the one added after it leaves a blank line
  // before the closing hint.
  out += "\n" + usage_text(path, program, style) + "\n";
  out += "For more information, try '" + style.literal("--help") + "'.\n";
  return out;
}

// What has been matched for one command of the path.
struct Level {
  const Command* command = nullptr;
  Matches matches;
  // finish() names conflicting arguments in this order; an overridden id is removed again.
  std::vector<std::string_view> given;  // ids in the order they were first given
  // Stays put on a repeatable positional, which therefore keeps taking words.
  size_t next_positional = 0;           // index among the non-trailing positionals
  bool got_tokens = false;              // any word at all reached this command
  // Options and positionals both set it. With `args_exclude_subcommands` it stops later words from
  // being read as subcommand names.
  bool any_arg_given = false;           // an argument of this command itself was given
};

// Good for one run, since run() moves the matches out. It keeps a view of the words and a
// reference to the context, so both must outlive it. `levels_` and `path_` grow together in
// enter(), and the same index means the same command in both.
class Parser {
 public:
  Parser(const Command& root, std::span<const std::string> args, const ParseContext& context)
      : args_(args),
        context_(context),
        out_style_(context.color_out),
        err_style_(context.color_err) {
    enter(root);
  }

  std::variant<Matches, ParseStop> run() {
    if (std::optional<ParseStop> stop = walk()) return std::move(*stop);
    // Innermost first, so when both a subcommand and its parent are at fault, the subcommand's
    // error is the one shown.
    for (size_t i = levels_.size(); i-- > 0;) {
      if (std::optional<ParseStop> stop = finish(i)) return std::move(*stop);
    }
    // Nest the matches of each subcommand into its parent's.
    for (size_t i = levels_.size() - 1; i > 0; --i) {
      // Working from the deepest level up means each level is moved only after its own subcommand
      // has been put inside it. For levels 0, 1 and 2, level 2 goes into 1, then 1 into 0.
      levels_[i - 1].matches.set_subcommand(std::string(levels_[i].command->name),
                                            std::move(levels_[i].matches));
    }
    return std::move(levels_.front().matches);
  }

 private:
  Level& level() { return levels_.back(); }

  // Registers the arguments up front so that reading one that was not given yields none rather
  // than a logic_error. Growing `levels_` may move the levels, so a Level reference taken before
  // this call must not be used after it.
  void enter(const Command& command) {
    Level next;
    next.command = &command;
    for (const Arg& arg : command.args)
      next.matches.define(arg.id);
    levels_.push_back(std::move(next));
    path_.push_back(&command);
  }

  // Uses the whole path, so the usage shown is that of the innermost command entered so far.
  ParseStop error(UsageError error) const {
    return ParseStop{format_error(error, path_, context_.program_name, err_style_), true,
                     kExitUsage};
  }

  ParseStop help(std::span<const Command* const> path, bool long_form) const {
    return ParseStop{help_text(path, context_.program_name, out_style_, long_form), false, 0};
  }

  std::string quoted_invalid(std::string_view text) const {
    return fmt::format("'{}'", err_style_.invalid(text));
  }
  std::string quoted_valid(std::string_view text) const {
    return fmt::format("'{}'", err_style_.valid(text));
  }
  std::string quoted_literal(std::string_view text) const {
    return fmt::format("'{}'", err_style_.literal(text));
  }

  // Walks every word; returns what to print when the walk ends the run early.
  std::optional<ParseStop> walk() {
    // Never reset: after the first `--`, later words are values, even `-x`, a subcommand name or
    // another `--`.
    bool trailing = false;
    // The index is a member because option_value() moves it past a word it has taken as a value.
    for (index_ = 0; index_ < args_.size(); ++index_) {
      const std::string& word = args_[index_];
      // Set before the word is handled, so a subcommand's name counts for its parent only. After
      // `tool sub`, the level of `sub` still has no tokens, which is what `help_when_bare` tests.
      level().got_tokens = true;
      std::optional<ParseStop> stop;
      if (trailing) {
        stop = trailing_word(word);
      } else if (word == "--") {
        trailing = true;
      } else if (word.starts_with("--")) {
        // This test must come before the one for short options, which also matches words beginning
        // with two dashes.
        stop = long_option(word);
      } else if (word.size() > 1 && word.starts_with('-')) {
        // A lone `-` is no option; it falls through and is treated as a plain word.
        stop = short_options(word);
      } else {
        stop = plain_word(word);
      }
      if (stop) return stop;
    }
    return std::nullopt;
  }

  std::optional<ParseStop> long_option(const std::string& word) {
    const size_t eq = word.find('=');
    // For `--port=80` the sign is at 6, so the name is the 4 characters from index 2, `port`, and
    // the attached value is `80`. `--port=` attaches an empty value, which differs from attaching
    // none.
    const std::string_view name =
        std::string_view(word).substr(2, eq == word.npos ? word.npos : eq - 2);
    std::optional<std::string_view> attached;
    if (eq != word.npos) attached = std::string_view(word).substr(eq + 1);
    const Command& command = *level().command;
    // Defined arguments are looked up before the built-in `help` and `version`, so a command can
    // define its own.
    if (const Arg* arg = find_long(command, name)) {
      if (!takes_value(*arg)) {
        if (attached) {
          return error({fmt::format("unexpected value {} for {} found; no more were expected",
                                    quoted_invalid(*attached), quoted_literal(display_name(*arg))),
                        {}});
        }
        return flag(*arg);
      }
      return option_value(*arg, attached);
    }
    if (name == "help") return help(path_, true);
    if (name == "version" && !command.version.empty()) return version();
    std::vector<std::string_view> names;
    // Owns the candidate names that `names` only views. The views are taken once this list is
    // complete, because growing it could move the strings and leave earlier views dangling.
    std::vector<std::string> owned;
    for (const Arg& arg : command.args) {
      if (arg.positional) continue;
      owned.push_back(long_name(arg));
      // Hidden aliases are accepted by find_long() but left out here, so they are never suggested.
      for (const auto alias : arg.visible_aliases)
        owned.emplace_back(alias);
    }
    owned.emplace_back("help");
    if (!command.version.empty()) owned.emplace_back("version");
    for (const auto& n : owned)
      names.push_back(n);
    UsageError failure{
        fmt::format("unexpected argument {} found", quoted_invalid("--" + std::string(name))), {}};
    if (const auto similar = closest_match(name, names)) {
      failure.tips.push_back(
          fmt::format("a similar argument exists: {}", quoted_valid("--" + std::string(*similar))));
    }
    return error(std::move(failure));
  }

  // Reads a cluster of one-letter options. Flags are recorded one by one, and the first option
  // that takes a value claims the rest of the word: in `-vp80`, with `v` a flag, `p` gets `80`.
  std::optional<ParseStop> short_options(const std::string& word) {
    const Command& command = *level().command;
    for (size_t i = 1; i < word.size(); ++i) {
      const char c = word[i];
      const Arg* arg = nullptr;
      for (const Arg& candidate : command.args) {
        if (!candidate.positional && candidate.short_name == c) arg = &candidate;
      }
      if (arg == nullptr) {
        if (c == 'h') return help(path_, false);
        if (c == 'V' && !command.version.empty()) return version();
        // A negative number is shown whole, as `-12` rather than `-1`; otherwise only the unknown
        // letter is named, so `-vx` is reported as `-x`.
        const std::string shown = is_negative_number(word) ? word : std::string{'-', c};
        UsageError failure{fmt::format("unexpected argument {} found", quoted_invalid(shown)), {}};
        if (is_negative_number(word) && has_free_positional()) {
          failure.tips.push_back(fmt::format("to pass {} as a value, use {}", quoted_valid(word),
                                             quoted_valid("-- " + word)));
        }
        return error(std::move(failure));
      }
      if (!takes_value(*arg)) {
        if (std::optional<ParseStop> stop = flag(*arg)) return stop;
        continue;
      }
      std::string_view rest = std::string_view(word).substr(i + 1);
      if (rest.starts_with('=')) rest.remove_prefix(1);
      std::optional<std::string_view> attached;
      // Tells an empty value from a missing one. `-p=` leaves `rest` empty, but the word's size 3
      // exceeds 2, so an empty value is attached; `-p` has size 2, so nothing is attached and
      // option_value() looks further.
      if (!rest.empty() || word.size() > i + 1) attached = rest;
      return option_value(*arg, attached);
    }
    return std::nullopt;
  }

  // A subcommand name wins over a positional. A word matching no subcommand becomes a positional
  // if one is free, and only otherwise is it reported as an unrecognized subcommand.
  std::optional<ParseStop> plain_word(const std::string& word) {
    const Command& command = *level().command;
    const bool may_be_subcommand = !command.subcommands.empty() &&
                                   !(command.args_exclude_subcommands && level().any_arg_given);
    if (may_be_subcommand) {
      if (word == "help") return help_subcommand_answer();
      if (const Command* sub = find_subcommand(command, word)) {
        // `command` refers to the definition, not to the Level, so it stays valid while `levels_`
        // grows.
        enter(*sub);
        return std::nullopt;
      }
      if (!has_free_positional()) {
        std::vector<std::string_view> names;
        for (const Command& candidate : command.subcommands)
          names.push_back(candidate.name);
        names.push_back("help");
        UsageError failure{fmt::format("unrecognized subcommand {}", quoted_invalid(word)), {}};
        if (const auto similar = closest_match(word, names)) {
          failure.tips.push_back(
              fmt::format("a similar subcommand exists: {}", quoted_valid(*similar)));
        }
        return error(std::move(failure));
      }
    }
    return positional(word);
  }

  // `help [command...]`: the help of the command the words name, below the current one.
  std::optional<ParseStop> help_subcommand_answer() {
    // Works on a copy, since naming a command here must not enter it. With no words after `help`,
    // the page is that of the current command.
    std::vector<const Command*> path = path_;
    for (size_t i = index_ + 1; i < args_.size(); ++i) {
      const std::string& name = args_[i];
      if (name == "help" && !path.back()->subcommands.empty()) {
        path.push_back(&help_subcommand());
        // Words after a second `help` are not looked at.
        break;
      }
      const Command* sub = find_subcommand(*path.back(), name);
      if (sub == nullptr) {
        return error({fmt::format("unrecognized subcommand {}", quoted_invalid(name)), {}});
      }
      path.push_back(sub);
    }
    return help(path, true);
  }

  // Tells whether positional() would find a place for another word. With two positionals and
  // `next_positional` at 1, the first is passed over (0 >= 1 fails) and the second is free (1 >=
  // 1). A repeatable one stays free once reached.
  bool has_free_positional() const {
    const Level& current = levels_.back();
    size_t seen = 0;
    for (const Arg& arg : current.command->args) {
      if (!arg.positional || arg.trailing) continue;
      if (seen++ >= current.next_positional) return true;
    }
    return false;
  }

  const Arg* trailing_arg() const {
    for (const Arg& arg : levels_.back().command->args) {
      if (arg.trailing) return &arg;
    }
    return nullptr;
  }

  std::optional<ParseStop> positional(const std::string& word) {
    Level& current = level();
    size_t seen = 0;
    for (const Arg& arg : current.command->args) {
      if (!arg.positional || arg.trailing) continue;
      if (seen++ < current.next_positional) continue;
      // A repeatable positional does not move the index on, so positionals defined after it
      // receive no words.
      if (!arg.repeatable) ++current.next_positional;
      return store(arg, word);
    }
    UsageError failure{fmt::format("unexpected argument {} found", quoted_invalid(word)), {}};
    // The tip is given only where a trailing argument exists to receive the word after `--`.
    if (trailing_arg() != nullptr) {
      failure.tips.push_back(fmt::format("to pass {} as a value, use {}", quoted_valid(word),
                                         quoted_valid("-- " + word)));
    }
    return error(std::move(failure));
  }

  // Without a trailing argument, `--` merely turns off options and subcommands, and the words fill
  // the ordinary positionals.
  std::optional<ParseStop> trailing_word(const std::string& word) {
    if (const Arg* arg = trailing_arg()) return store(*arg, word);
    return positional(word);
  }

  std::optional<ParseStop> flag(const Arg& arg) {
    if (std::optional<ParseStop> stop = note_given(arg)) return stop;
    // A repeatable flag gains one `true` per occurrence.
    level().matches.add(arg.id, true, true);
    return std::nullopt;
  }

  // The value of an option: attached with '=', or the next word.
  std::optional<ParseStop> option_value(const Arg& arg, std::optional<std::string_view> attached) {
    if (attached) return store(arg, std::string(*attached));
    // Comes before the look at the next word, so an option with such a default takes an explicit
    // value only when it is attached. In `--color red`, `red` is then handled as a word of its
    // own.
    if (arg.default_missing_value) return store(arg, std::string(*arg.default_missing_value));
    const bool has_next = index_ + 1 < args_.size();
    const std::string next = has_next ? args_[index_ + 1] : std::string();
    const bool looks_like_option = next.size() > 1 && next.starts_with('-');
    // A next word starting with a dash is refused as a value unless it is a lone `-`, a negative
    // number, or the argument allows hyphens. This keeps `--out --verbose` from swallowing an
    // option.
    if (has_next && (!looks_like_option || arg.allow_hyphen_values || is_negative_number(next))) {
      // Without this the walk would read the value again as a word of its own.
      ++index_;
      return store(arg, next);
    }
    UsageError failure{fmt::format("a value is required for {} but none was supplied",
                                   quoted_literal(display_name(arg))),
                       {}};
    if (looks_like_option && next != "--") {
      failure.tips.push_back(fmt::format("to pass {} as a value, use {}", quoted_valid(next),
                                         quoted_valid("--" + long_name(arg) + "=" + next)));
    }
    return error(std::move(failure));
  }

  // Records that `arg` was given: refuses a second occurrence of a single argument and drops
  // the arguments it overrides.
  std::optional<ParseStop> note_given(const Arg& arg) {
    Level& current = level();
    current.any_arg_given = true;
    if (current.matches.given(arg.id)) {
      // The overrides were applied at the first occurrence. If another argument has since
      // overridden this one, clear() has reset `given`, and the code below runs again.
      if (arg.repeatable) return std::nullopt;
      return error({fmt::format("the argument {} cannot be used multiple times",
                                quoted_literal(display_name(arg))),
                    {}});
    }
    for (const Arg& other : current.command->args) {
      // An override declared on either side works both ways, so the last one given wins: for `--a
      // --b --a`, `b` drops `a`, then `a` drops `b`.
      const bool overrides = std::find(arg.overrides_with.begin(), arg.overrides_with.end(),
                                       other.id) != arg.overrides_with.end() ||
                             std::find(other.overrides_with.begin(), other.overrides_with.end(),
                                       arg.id) != other.overrides_with.end();
      if (overrides && other.id != arg.id && current.matches.given(other.id)) {
        current.matches.clear(other.id);
        // Must go along with the clear, or finish() would still test the dropped argument for
        // conflicts.
        std::erase(current.given, other.id);
      }
    }
    current.given.push_back(arg.id);
    return std::nullopt;
  }

  // Splits the raw word, converts the pieces and records them together. With `,` as delimiter,
  // `a,,b` gives three pieces, the middle one empty, and an empty word still gives one empty
  // piece.
  std::optional<ParseStop> store(const Arg& arg, const std::string& raw) {
    std::vector<std::string_view> pieces;
    if (arg.value_delimiter != 0) {
      size_t start = 0;
      while (true) {
        const size_t end = raw.find(arg.value_delimiter, start);
        // When no delimiter is left, `end` is npos and the oversized count is cut to the end of
        // the string.
        pieces.push_back(std::string_view(raw).substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
      }
    } else {
      pieces.push_back(raw);
    }
    // Conversion finishes before anything is recorded, so a bad value in a repeated option is
    // reported as invalid, not as a repetition.
    std::vector<Value> values;
    for (const auto piece : pieces) {
      std::variant<Value, UsageError> converted = convert(arg, piece);
      if (auto* failure = std::get_if<UsageError>(&converted)) return error(std::move(*failure));
      values.push_back(std::move(std::get<Value>(converted)));
    }
    // Further words for a positional skip note_given(), which would refuse a second word for a
    // trailing argument that is not repeatable.
    if (!(arg.positional && level().matches.given(arg.id))) {
      if (std::optional<ParseStop> stop = note_given(arg)) return stop;
    }
    for (Value& value : values)
      level().matches.add(arg.id, std::move(value), true);
    return std::nullopt;
  }

  std::variant<Value, UsageError> convert(const Arg& arg, std::string_view raw) const {
    const std::string shown = display_name(arg);
    const auto invalid = [&](std::string_view reason) {
      return UsageError{fmt::format("invalid value {} for {}: {}", quoted_invalid(raw),
                                    quoted_literal(shown), reason),
                        {}};
    };
    // Takes the results of both parse functions: a string in the variant is the reason for
    // refusal, and the first alternative is the number.
    const auto number = [&](auto converted) -> std::variant<Value, UsageError> {
      if (const auto* reason = std::get_if<std::string>(&converted)) return invalid(*reason);
      return Value(std::get<0>(converted));
    };
    // Plain paths are exempt because file names may hold bytes that are not UTF-8; absolute paths
    // are checked like other text.
    if (arg.kind != ValueKind::Path && !is_valid_utf8(raw)) {
      return UsageError{"invalid UTF-8 was detected in one or more arguments", {}};
    }
    switch (arg.kind) {
      case ValueKind::Flag:
        return Value(true);
      case ValueKind::Text:
        return Value(std::string(raw));
      case ValueKind::Path:
        // An empty path counts as a missing value, while Text accepts an empty string.
        if (raw.empty()) {
          return UsageError{fmt::format("a value is required for {} but none was supplied",
                                        quoted_literal(shown)),
                            {}};
        }
        return Value(std::filesystem::path(raw));
      case ValueKind::AbsolutePath: {
        auto made = make_absolute(raw);
        if (const auto* reason = std::get_if<std::string>(&made)) return invalid(*reason);
        return Value(std::move(std::get<std::filesystem::path>(made)));
      }
      case ValueKind::Count:
      case ValueKind::Unsigned64:
        return number(parse_unsigned(raw));
      case ValueKind::Unsigned32:
        // The bound is the only difference from a 64-bit count; the result is stored in the same
        // 64-bit alternative, and so is a port, bounded by 65535.
        return number(parse_unsigned(raw, UINT32_MAX));
      case ValueKind::Port:
        return number(parse_unsigned(raw, UINT16_MAX));
      case ValueKind::Number:
        return number(parse_number(raw));
      case ValueKind::Choice:
        return choice(arg, raw, invalid);
    }
    return invalid("unknown value kind");
  }

  // Converts a word or one of its aliases to the word's position in the list. `arg.choices` must
  // be set, and the list must not exceed 256 words, as the index is held in 8 bits.
  template <typename Invalid>
  std::variant<Value, UsageError> choice(const Arg& arg, std::string_view raw,
                                         const Invalid& invalid) const {
    const ValueEnum& choices = *arg.choices;
    for (size_t i = 0; i < choices.words.size(); ++i) {
      const ValueWord& word = choices.words[i];
      if (word.name == raw ||
          std::find(word.aliases.begin(), word.aliases.end(), raw) != word.aliases.end()) {
        return Value(EnumIndex{static_cast<uint8_t>(i)});
      }
    }
    // An enum's own refusal text replaces both the list of values and the similarity tip.
    if (choices.refusal != nullptr) return invalid(choices.refusal(raw));
    std::vector<std::string_view> names;
    for (const ValueWord& word : choices.words) {
      // Hidden words are matched above but neither listed nor suggested.
      if (!word.hidden) names.push_back(word.name);
    }
    std::string listed;
    for (const auto name : names)
      listed += (listed.empty() ? "" : ", ") + err_style_.valid(name);
    UsageError failure{fmt::format("invalid value {} for {}\n  [possible values: {}]",
                                   quoted_invalid(raw), quoted_literal(display_name(arg)), listed),
                       {}};
    if (const auto similar = closest_match(raw, names)) {
      failure.tips.push_back(fmt::format("a similar value exists: {}", quoted_valid(*similar)));
    }
    return failure;
  }

  // Joins the top command's name with the current command's version, so `--version` after a
  // subcommand prints that subcommand's version under the top name.
  ParseStop version() const {
    const Command& root = *path_.front();
    return ParseStop{fmt::format("{} {}\n", root.name, path_.back()->version), false, 0};
  }

  static const Arg* find_long(const Command& command, std::string_view name) {
    for (const Arg& arg : command.args) {
      if (arg.positional) continue;
      if (long_name(arg) == name) return &arg;
      for (const auto* aliases : {&arg.visible_aliases, &arg.hidden_aliases}) {
        if (std::find(aliases->begin(), aliases->end(), name) != aliases->end()) return &arg;
      }
    }
    return nullptr;
  }

  // Checks one command once its words are read: a bare invocation, exclusions, required
  // arguments and subcommand; then fills in the defaults.
  std::optional<ParseStop> finish(size_t depth) {
    Level& current = levels_[depth];
    const Command& command = *current.command;
    // Ends at the command being checked, so an error in a parent shows the parent's usage even
    // when a subcommand was entered.
    const std::span<const Command* const> path(path_.data(), depth + 1);
    // Only the innermost command can be bare, because a parent has at least read the subcommand's
    // name.
    if (command.help_when_bare && !current.got_tokens) {
      return ParseStop{help_text(path, context_.program_name, err_style_, true), true, kExitUsage};
    }
    for (const std::string_view id : current.given) {
      const Arg& arg = *find_arg(command, id);
      for (const std::string_view other_id : current.given) {
        const Arg& other = *find_arg(command, other_id);
        // A conflict declared on one side is enough. The outer loop follows the order on the
        // command line, so the message names the earlier argument first.
        const bool conflict = std::find(arg.conflicts_with.begin(), arg.conflicts_with.end(),
                                        other_id) != arg.conflicts_with.end() ||
                              std::find(other.conflicts_with.begin(), other.conflicts_with.end(),
                                        id) != other.conflicts_with.end();
        if (conflict) {
          return error_at(path, {fmt::format("the argument {} cannot be used with {}",
                                             quoted_literal(display_name(arg)),
                                             quoted_literal(display_name(other))),
                                 {}});
        }
      }
    }
    std::string missing;
    for (const Arg& arg : command.args) {
      // Tests what was given, not what is present, so a default does not satisfy a required
      // argument. Missing ones are gathered into one message.
      if (arg.required && !current.matches.given(arg.id)) {
        missing += "\n  " + err_style_.valid(display_name(arg));
      }
    }
    if (!missing.empty()) {
      return error_at(path, {"the following required arguments were not provided:" + missing, {}});
    }
    // A level below this one means a subcommand was entered, so only the innermost level can lack
    // one.
    if (command.subcommand_required && depth + 1 == levels_.size()) {
      std::string names;
      for (const Command& sub : command.subcommands)
        names += std::string(names.empty() ? "" : ", ") + std::string(sub.name);
      std::string words(context_.program_name);
      // Starts at 1 because the program name already stands for the top command.
      for (size_t i = 1; i < path.size(); ++i)
        words += " " + std::string(path[i]->name);
      return error_at(path, {fmt::format("{} requires a subcommand but one was not provided\n"
                                         "  [subcommands: {}, help]",
                                         quoted_literal(words), names),
                             {}});
    }
    for (const Arg& arg : command.args) {
      // Keeps given values. An argument that was overridden has none left, so it falls back to its
      // default here, or to false for a flag.
      if (current.matches.present(arg.id)) continue;
      if (arg.kind == ValueKind::Flag) {
        // Lets take_flag() find a value for a flag that was not given, while given() still answers
        // false.
        current.matches.add(arg.id, false, false);
      } else if (arg.default_value) {
        // A default takes the same conversion as a typed value and can fail with the same error,
        // but it is not split at the delimiter.
        std::variant<Value, UsageError> converted = convert(arg, *arg.default_value);
        if (auto* failure = std::get_if<UsageError>(&converted)) {
          return error_at(path, std::move(*failure));
        }
        current.matches.add(arg.id, std::move(std::get<Value>(converted)), false);
      }
    }
    return std::nullopt;
  }

  ParseStop error_at(std::span<const Command* const> path, UsageError failure) const {
    return ParseStop{format_error(failure, path, context_.program_name, err_style_), true,
                     kExitUsage};
  }

  std::span<const std::string> args_;
  const ParseContext& context_;
  Style out_style_;
  Style err_style_;
  std::vector<Level> levels_;
  std::vector<const Command*> path_;
  size_t index_ = 0;
};

}  // namespace

// `args` must not contain the program name, as the first element is already read as an argument.
std::variant<Matches, ParseStop> parse(const Command& root, std::span<const std::string> args,
                                       const ParseContext& context) {
  return Parser(root, args, context).run();
}

std::string format_conversion_error(const Command& root, const ConversionError& error,
                                    std::string_view program_name, const Style& style) {
  // The path holds only the top command, so the usage shown is the top one even when the
  // conversion failed for a subcommand.
  const Command* path[] = {&root};
  return format_error(UsageError{error.message, {}}, path, program_name, style);
}

}  // namespace zelvane::cli
