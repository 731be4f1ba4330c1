// Shell words in both directions: splitting a command text into program and arguments without
// running a shell (refusing what only a shell could do), and quoting words for the POSIX shell
// of the user in the commands the program suggests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::process {

/// One token of `shell_split`: a word, or a shell operator such as "|", ">&" or ";".
struct ShellToken {
  std::string text;
  bool is_operator = false;

  bool operator==(const ShellToken&) const = default;
};

/// Splits `text` as a POSIX shell would split a simple command: blanks separate words, single
/// and double quotes and backslashes work as in the shell, "#" at the start of a word begins a
/// comment, and runs of & ; < > | become operator tokens. Nothing is expanded. Returns nothing
/// for an unterminated quote, a backtick, or "$(" outside single quotes.
std::optional<std::vector<ShellToken>> shell_split(std::string_view text);

/// The words of a command text, for running without a shell (empty for a blank text). Throws
/// Error "cannot split `{}`" when `shell_split` fails, and "`{}` uses the shell operator `{}`:
/// put the pipeline in a script and give its path" when the text holds an operator.
std::vector<std::string> split_command_words(std::string_view text);

/// `text` as one word of a POSIX shell: unchanged when it is not empty and holds only letters,
/// digits and - _ . / = : , + % @; else between single quotes, each ' written as '\''.
std::string posix_single_quote(std::string_view text);

/// `text` as one word for the user's shell, in the commands shown to the user.
std::string quote_for_user_shell(std::string_view text);
/// A program's path as the first word of a command shown to the user.
std::string quote_program_for_shell(const std::filesystem::path& program);
/// A plain word (a unit id, a name) as one word of a command shown to the user.
std::string quote_word_for_shell(std::string_view word);
/// A path as one argument of a command shown to the user.
std::string quote_path_for_shell(const std::filesystem::path& path);

}  // namespace zelvane::process
