#include "cli/help.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/text.h"

namespace zelvane::cli {
namespace {

// Where help text starts on its own line below a long argument, and the widest argument
// column before help moves there.
constexpr size_t kNextLineIndent = 10;
constexpr size_t kMaxSpecColumn = 48;

// One row of a section: the styled left column, its plain width and the help beside it.
struct Row {
  std::string spec;
  size_t spec_width = 0;
  std::string help;                // the help text with its bracketed notes
  std::vector<std::string> after;  // long form: paragraphs below the help, wrapped already
};

bool has_word_help(const Arg& arg) {
  if (arg.choices == nullptr || arg.hide_possible_values) return false;
  return std::any_of(arg.choices->words.begin(), arg.choices->words.end(),
                     [](const ValueWord& word) { return !word.hidden && !word.help.empty(); });
}

std::vector<std::string_view> shown_words(const Arg& arg) {
  std::vector<std::string_view> out;
  if (arg.choices == nullptr || arg.hide_possible_values) return out;
  for (const ValueWord& word : arg.choices->words) {
    if (!word.hidden) out.push_back(word.name);
  }
  return out;
}

std::string option_spec(const Arg& arg, const Style& style) {
  std::string out = arg.short_name != 0 ? style.literal(std::string{'-', arg.short_name}) + ", "
                                        : std::string("    ");
  out += style.literal("--" + long_name(arg));
  if (!takes_value(arg)) return out;
  if (arg.default_missing_value) return out + "[=<" + value_name(arg) + ">]";
  return out + " <" + value_name(arg) + ">";
}

size_t option_spec_width(const Arg& arg) {
  return 4 + char_count(display_name(arg));
}

// In the two-column layout notes follow the help on its line; below an argument they form a
// paragraph of their own, after the list of words with their help.
Row arg_row(const Arg& arg, const Style& style, bool below) {
  Row row;
  if (arg.positional) {
    row.spec = display_name(arg);
    row.spec_width = char_count(row.spec);
  } else {
    row.spec = option_spec(arg, style);
    row.spec_width = option_spec_width(arg);
  }
  std::vector<std::string> notes;
  if (arg.default_value) notes.push_back(fmt::format("[default: {}]", *arg.default_value));
  if (!arg.visible_aliases.empty()) {
    std::vector<std::string> aliases;
    for (const auto alias : arg.visible_aliases)
      aliases.push_back("--" + std::string(alias));
    notes.push_back(fmt::format("[aliases: {}]", fmt::join(aliases, ", ")));
  }
  const bool list_words_below = below && has_word_help(arg);
  const std::vector<std::string_view> words = shown_words(arg);
  if (!words.empty() && !list_words_below) {
    notes.push_back(fmt::format("[possible values: {}]", join(words, ", ")));
  }
  row.help = std::string(arg.help);
  if (!below) {
    for (const auto& note : notes)
      row.help += (row.help.empty() ? "" : " ") + note;
    return row;
  }
  if (list_words_below) {
    size_t widest = 0;
    for (const auto word : words)
      widest = std::max(widest, char_count(word));
    std::string list = "Possible values:";
    for (const ValueWord& word : arg.choices->words) {
      if (word.hidden) continue;
      list += "\n- " + style.literal(word.name);
      if (!word.help.empty()) {
        list += ":" + std::string(widest - char_count(word.name) + 1, ' ');
        list += wrap_text(word.help, kHelpWidth - kNextLineIndent - widest - 4, widest + 4);
      }
    }
    row.after.push_back(std::move(list));
  }
  if (!notes.empty()) {
    row.after.push_back(
        wrap_text(fmt::format("{}", fmt::join(notes, " ")), kHelpWidth - kNextLineIndent, 0));
  }
  return row;
}

// Two columns when the left one is narrow enough, else each help below its argument.
void render_rows(std::string& out, const std::vector<Row>& rows, size_t column, bool next_line) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    out += "  " + row.spec;
    const std::string indent(kNextLineIndent, ' ');
    if (next_line) {
      out += '\n';
      if (!row.help.empty()) {
        out += indent + wrap_text(row.help, kHelpWidth - kNextLineIndent, kNextLineIndent);
        out += '\n';
      }
      for (const auto& paragraph : row.after) {
        out += '\n';
        size_t start = 0;
        while (start <= paragraph.size()) {
          size_t end = paragraph.find('\n', start);
          if (end == std::string::npos) end = paragraph.size();
          out += indent;
          out.append(paragraph, start, end - start);
          out += '\n';
          start = end + 1;
        }
      }
      if (i + 1 < rows.size()) out += '\n';
      continue;
    }
    if (row.help.empty()) {
      out += '\n';
      continue;
    }
    const size_t help_column = 2 + column + 2;
    out += std::string(column - row.spec_width + 2, ' ');
    out += wrap_text(row.help, kHelpWidth - help_column, help_column);
    out += '\n';
  }
}

std::string command_words(std::span<const Command* const> path, std::string_view program,
                          const Style& style) {
  std::string out = style.literal(program);
  for (size_t i = 1; i < path.size(); ++i)
    out += " " + style.literal(path[i]->name);
  return out;
}

}  // namespace

const Command& help_subcommand() {
  static const Command command{
      .name = "help",
      .about = kHelpSubcommandAbout,
      .args = {{.id = "command",
                .positional = true,
                .repeatable = true,
                .help = "Print help for the subcommand(s)"}},
  };
  return command;
}

std::string wrap_text(std::string_view text, size_t width, size_t indent) {
  std::string out;
  size_t line_width = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    const size_t word_width = char_count(word);
    if (line_width > 0 && line_width + 1 + word_width > width) {
      out += '\n' + std::string(indent, ' ');
      line_width = 0;
    } else if (line_width > 0 || (start > 0 && word.empty())) {
      out += ' ';
      ++line_width;
    }
    out += word;
    line_width += word_width;
    start = end + 1;
  }
  return out;
}

std::string usage_text(std::span<const Command* const> path, std::string_view program,
                       const Style& style) {
  const Command& command = *path.back();
  const std::string words = command_words(path, program, style);
  std::string line = words;
  const bool has_options = std::any_of(command.args.begin(), command.args.end(),
                                       [](const Arg& a) { return !a.positional && !a.required; });
  if (has_options) line += " [OPTIONS]";
  for (const Arg& arg : command.args) {
    if (!arg.positional && arg.required) {
      line += " " + style.literal("--" + long_name(arg)) + " <" + value_name(arg) + ">";
    }
  }
  for (const Arg& arg : command.args) {
    if (!arg.positional) continue;
    if (!arg.trailing) {
      line += " " + display_name(arg);
    } else if (arg.required) {
      line += " " + style.literal("--") + " <" + value_name(arg) + ">...";
    } else {
      line += " [" + style.literal("--") + " <" + value_name(arg) + ">...]";
    }
  }
  std::string out = style.header("Usage:") + " ";
  if (command.subcommands.empty()) return out + line + "\n";
  if (command.args_exclude_subcommands) {
    return out + line + "\n       " + words + " <COMMAND>\n";
  }
  return out + line + (command.subcommand_required ? " <COMMAND>" : " [COMMAND]") + "\n";
}

std::string help_text(std::span<const Command* const> path, std::string_view program,
                      const Style& style, bool long_form) {
  const Command& command = *path.back();
  std::string out;
  if (!command.about.empty()) out += wrap_text(command.about, kHelpWidth, 0) + "\n\n";
  out += usage_text(path, program, style);

  if (!command.subcommands.empty()) {
    std::vector<Row> rows;
    for (const Command& sub : command.subcommands)
      rows.push_back(Row{style.literal(sub.name), char_count(sub.name), std::string(sub.about)});
    rows.push_back(Row{style.literal("help"), 4, std::string(kHelpSubcommandAbout)});
    size_t column = 0;
    for (const Row& row : rows)
      column = std::max(column, row.spec_width);
    out += "\n" + style.header("Commands:") + "\n";
    render_rows(out, rows, column, false);
  }

  // Long form puts every help below its argument once one of them lists words with help.
  size_t column = 10;  // "-h, --help"
  if (!command.version.empty()) column = 13;
  for (const Arg& arg : command.args) {
    const size_t width = arg.positional ? char_count(display_name(arg)) : option_spec_width(arg);
    column = std::max(column, width);
  }
  const bool narrow =
      (long_form && std::any_of(command.args.begin(), command.args.end(), has_word_help)) ||
      column > kMaxSpecColumn;
  std::vector<Row> positionals, options;
  for (const Arg& arg : command.args)
    (arg.positional ? positionals : options).push_back(arg_row(arg, style, narrow));
  options.push_back(Row{style.literal("-h") + ", " + style.literal("--help"), 10, "Print help"});
  if (!command.version.empty()) {
    options.push_back(
        Row{style.literal("-V") + ", " + style.literal("--version"), 13, "Print version"});
  }
  if (!positionals.empty()) {
    out += "\n" + style.header("Arguments:") + "\n";
    render_rows(out, positionals, column, narrow);
  }
  out += "\n" + style.header("Options:") + "\n";
  render_rows(out, options, column, narrow);
  if (!command.after_help.empty()) out += "\n" + std::string(command.after_help) + "\n";
  return out;
}

}  // namespace zelvane::cli
