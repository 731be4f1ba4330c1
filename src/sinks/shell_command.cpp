/*
 * Splits a command line into tokens, rewrites the words that name script files, and hands the
 * result to the shell. The tokenizer records for each token both its resolved text and its byte
 * span: the text decides whether a word names a script, the span decides which bytes are replaced,
 * and the bytes between replacements are copied as they were. A separate helper searches an
 * effects text for the line that reports a failed dump.
 */
#include "sinks/shell_command.h"

#include <system_error>

#include "base/text.h"
#include "base/utf8.h"

namespace zelvane::sinks {
namespace {

namespace fs = std::filesystem;

// A here-document announced on the current line; its body starts after the next line break.
struct PendingHeredoc {
  std::string delimiter;
  bool strip_tabs = false;
};

// One pass over the line, used once, since run() moves the tokens out. `current_` is the token
// being built and is empty between tokens; `at_` is the next unread byte.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view line) : line_(line) {}

  std::vector<ShellToken> run() {
    while (at_ < line_.size()) {
      char c = line_[at_];
      if (c == '\\') {
        escape();
      } else if (c == '\'' || c == '"') {
        quoted(c);
      } else if (c == '<' || c == '>') {
        // An operator ends the word before it without needing a blank: "2>>log" gives "2", ">>"
        // and "log".
        if (!current_ || !current_->is_operator) start(true);
        append(c);
      } else if (c == '-' && current_ && current_->is_operator && current_->text == "<<") {
        append(c);
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '&' || c == ';' || c == '|' ||
                 c == '(' || c == ')') {
        // finish() must come before the skip, because a delimiter that ends the line is registered
        // only when its token is finished.
        finish();
        ++at_;
        if (c == '\n') skip_heredoc_bodies();
      } else if (c == '#' && !current_) {
        // A comment runs to the end of its line; the line break still separates.
        while (at_ < line_.size() && line_[at_] != '\n')
          ++at_;
      } else {
        if (!current_ || current_->is_operator) start(false);
        append(c);
      }
    }
    finish();
    return std::move(tokens_);
  }

 private:
  void start(bool is_operator) {
    finish();
    current_ = ShellToken{.start = at_, .end = at_, .is_operator = is_operator};
  }

  void word() {
    if (!current_ || current_->is_operator) start(false);
  }

  void append(char c) {
    current_->text += c;
    current_->end = ++at_;
  }

  // A backslash outside quotes: a line continuation, or the next character taken literally.
  void escape() {
    // A continuation adds no text and starts no token, but inside a token it stretches the span.
    // An "a", a continued line and a "b" make one word "ab" that spans 4 bytes.
    if (at_ + 1 < line_.size() && line_[at_ + 1] == '\n') {
      at_ += 2;
      if (current_) current_->end = at_;
      return;
    }
    word();
    if (at_ + 1 >= line_.size()) {
      current_->end = ++at_;
      return;
    }
    current_->text += line_[at_ + 1];
    at_ += 2;
    current_->end = at_;
  }

  // A single- or double-quoted piece of the current word, up to its closing quote or the end.
  void quoted(char quote) {
    word();
    ++at_;
    while (at_ < line_.size() && line_[at_] != quote) {
      char c = line_[at_];
      if (quote == '"' && c == '\\' && at_ + 1 < line_.size()) {
        char next = line_[at_ + 1];
        if (next == '\n') {
          at_ += 2;
          continue;
        }
        // Between double quotes a backslash escapes only these characters and the line break;
        // before another one it stays in the text. Between single quotes it is an ordinary
        // character.
        if (next == '$' || next == '`' || next == '"' || next == '\\') {
          current_->text += next;
          at_ += 2;
          continue;
        }
      }
      current_->text += c;
      ++at_;
    }
    if (at_ < line_.size()) ++at_;  // the closing quote
    current_->end = at_;
  }

  void finish() {
    if (!current_) return;
    ShellToken token = std::move(*current_);
    current_.reset();
    // The span is tested, not the text: a quoted empty word spans two bytes and remains a token.
    if (token.start == token.end) return;
    // This runs before the word is stored, while the last token is still the operator. The
    // delimiter is kept with its quotes removed, so a quoted 'EOF' waits for a line EOF.
    if (!token.is_operator && !tokens_.empty() && tokens_.back().is_operator &&
        (tokens_.back().text == "<<" || tokens_.back().text == "<<-"))
      pending_.push_back({token.text, tokens_.back().text == "<<-"});
    tokens_.push_back(std::move(token));
  }

  // Reads the bodies in the order their operators appeared, each up to its delimiter line. If a
  // delimiter never comes, the rest of the input counts as body.
  void skip_heredoc_bodies() {
    std::vector<PendingHeredoc> pending = std::exchange(pending_, {});
    for (const PendingHeredoc& heredoc : pending) {
      while (at_ < line_.size()) {
        size_t newline = line_.find('\n', at_);
        std::string_view body_line = line_.substr(
            at_, newline == std::string_view::npos ? std::string_view::npos : newline - at_);
        at_ = newline == std::string_view::npos ? line_.size() : newline + 1;
        while (body_line.ends_with('\r'))
          body_line.remove_suffix(1);
        if (heredoc.strip_tabs)
          while (body_line.starts_with('\t'))
            body_line.remove_prefix(1);
        if (body_line == heredoc.delimiter) break;
      }
    }
  }

  std::string_view line_;
  size_t at_ = 0;
  std::optional<ShellToken> current_;
  std::vector<ShellToken> tokens_;
  std::vector<PendingHeredoc> pending_;
};

bool has_script_extension(std::string_view word) {
  static constexpr std::string_view kExtensions[] = {
      "bash", "mjs", "cjs", "php", "ps1", "bat", "cmd", "sql", "py", "sh", "js", "ts", "rb", "pl"};
  std::string_view name =
      word.substr(word.rfind('/') == std::string_view::npos ? 0 : word.rfind('/') + 1);
  size_t dot = name.rfind('.');
  // A name whose only dot comes first, such as ".sh", has no extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view known : kExtensions)
    if (extension == known) return true;
  return false;
}

// A quote inside the text closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string single_quoted(std::string_view text) {
  return "'" + replace_all(text, "'", "'\\''") + "'";
}

}  // namespace

std::vector<ShellToken> shell_tokens(std::string_view command) {
  return Tokenizer(command).run();
}

std::string absolute_script_paths(std::string_view command, const fs::path& script_base) {
  std::string out;
  size_t copied = 0;
  bool skip = false;
  for (const ShellToken& token : shell_tokens(command)) {
    if (token.is_operator) {
      // The skip covers just the next word. A plain "<" does not set it, since a script read as
      // input is to be replaced.
      skip = token.text.find('>') != std::string::npos || token.text.starts_with("<<");
      continue;
    }
    if (skip) {
      skip = false;
      continue;
    }
    if (token.text.empty() || token.text.starts_with('/') || !has_script_extension(token.text))
      continue;
    fs::path script = script_base / token.text;
    // With an error code the check does not throw; a path that cannot be examined counts as no
    // script.
    std::error_code error;
    if (!fs::is_regular_file(script, error)) continue;
    // For "sqlite3 db < RESET.SQL; cat data.csv" this copies bytes 0 to 13, the quoted path
    // follows, and `copied` moves to 22, where "; cat data.csv" begins.
    out.append(command.substr(copied, token.start - copied));
    out += single_quoted(script.string());
    copied = token.end;
  }
  out.append(command.substr(copied));
  return out;
}

process::CapturedOutput run_shell_command(
    std::string_view command, const fs::path& working_folder, const fs::path& script_base,
    const std::vector<std::pair<std::string, std::string>>& env) {
  process::Command shell("/bin/sh");
  // The paths are rewritten because the shell starts in `working_folder`, not in `script_base`.
  // The base must itself be absolute, or the shell would resolve the new path from its own folder.
  shell.arg("-c").arg(absolute_script_paths(command, script_base)).current_dir(working_folder);
  for (const auto& [name, value] : env)
    shell.set_env(name, value);
  return process::run_with_capture(shell, process::kShortRunTimeout);
}

std::optional<std::string> db_dump_failure_line(std::string_view effects) {
  std::string text = utf8_lossy(effects);
  for (std::string_view line : split_on(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Returned as a copy, because `line` points into the local `text`.
    if (line.size() >= 15 && line.starts_with("(db dump failed")) return std::string(line);
  }
  return std::nullopt;
}

}  // namespace zelvane::sinks
