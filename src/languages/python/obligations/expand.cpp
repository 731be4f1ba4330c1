/*
 * Works out which environment variables a Python call reads through text expansion, and records
 * them as Env facts or, where the text cannot be resolved, as caveats. The text scanners decode
 * their input to code points and know nothing of the file being read. The node-based checks sit on
 * top: an argument vector that runs a shell is reduced to its command node and passed to the
 * shell-command check, which scans the literal and then takes the call's `env` into account. Names
 * the command itself sets are gathered before its scan, so that they can be left out.
 */
#include "languages/python/obligations/expand.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "languages/python/obligations/ast.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::one_of;

// Only ASCII letters count, so a byte or code point of any other script ends a name or
// disqualifies it.
bool is_identifier_start(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_identifier_char(char32_t c) {
  return is_identifier_start(c) || (c >= '0' && c <= '9');
}

bool is_identifier(std::string_view text) {
  if (text.empty() || !is_identifier_start(static_cast<unsigned char>(text.front()))) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return is_identifier_char(static_cast<unsigned char>(c)); });
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::u32string decode(std::string_view text) {
  std::u32string chars;
  for (Utf8Char c : Utf8Chars(text))
    chars.push_back(c.code_point);
  return chars;
}

std::string encode(std::u32string_view chars) {
  std::string text;
  for (char32_t c : chars)
    append_utf8(text, c);
  return text;
}

// The leading identifier of a run of characters.
std::string identifier_at(const std::u32string& chars, std::size_t start) {
  std::string name;
  if (start >= chars.size() || !is_identifier_start(chars[start])) return name;
  // The narrowing cast loses nothing, since every identifier character is ASCII.
  for (std::size_t i = start; i < chars.size() && is_identifier_char(chars[i]); ++i)
    name += static_cast<char>(chars[i]);
  return name;
}

// Quotes are not breaks and stay part of a word: in `"A=1"` the text before the equals sign is
// `"A`, which is no identifier and so sets nothing.
bool is_word_break(char32_t c) {
  return is_whitespace(c) || c == ';' || c == '|' || c == '&' || c == '(' || c == ')';
}

// Names the command sets: assignments, loop variables, `read` and `getopts` targets.
std::vector<std::string> names_set_by(const std::u32string& chars) {
  std::vector<std::string> words;
  std::string word;
  for (char32_t c : chars) {
    if (is_word_break(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before reuse.
      word.clear();
    } else {
      append_utf8(word, c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  std::vector<std::string> set;
  auto add = [&](std::string name) {
    if (!name.empty()) set.push_back(std::move(name));
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& current = words[i];
    std::size_t equals = current.find('=');
    // `FOO=1` sets FOO, while `a+=1` and `--x=1` fail the identifier test on the part before the
    // equals sign.
    if (equals != std::string::npos && equals > 0 && is_identifier(current.substr(0, equals)))
      add(current.substr(0, equals));
    if ((current == "for" || current == "select") && i + 1 < words.size())
      add(shell_identifier_prefix(words[i + 1]));
    if (current == "read") {
      for (std::size_t j = i + 1; j < words.size(); ++j) {
        if (words[j].starts_with("-")) continue;
        if (!is_identifier(words[j])) break;
        add(words[j]);
      }
    }
    // The option string comes first, so in `getopts ab opt` the variable is two words on.
    if (current == "getopts" && i + 2 < words.size()) add(shell_identifier_prefix(words[i + 2]));
  }
  return set;
}

void env_caveat(PyFileContext& context, std::string text, std::uint32_t line) {
  push_caveat(context, std::move(text), line, Family::Env);
}

}  // namespace

std::string shell_identifier_prefix(std::string_view text) {
  std::string name;
  if (text.empty() || !is_identifier_start(static_cast<unsigned char>(text.front()))) return name;
  for (char c : text) {
    if (!is_identifier_char(static_cast<unsigned char>(c))) break;
    name += c;
  }
  return name;
}

void add_expanded_name(const std::vector<std::string>& set_names, std::vector<std::string>& names,
                       const std::string& name) {
  if (contains(set_names, name) || contains(names, name)) return;
  names.push_back(name);
}

std::vector<std::string> expandvars_names(std::string_view text, bool windows_forms) {
  std::u32string chars = decode(text);
  std::vector<std::string> names;
  auto count = [&](const std::string& name) {
    if (!contains(names, name)) names.push_back(name);
  };
  // The index moves one character at a time, even after a match, so the percent sign that closes
  // one name can open the next: `%A%B%` gives A and B.
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == '$') {
      if (i + 1 >= chars.size()) continue;
      if (chars[i + 1] == '{') {
        std::size_t close = chars.find(U'}', i + 2);
        if (close == std::u32string::npos) continue;
        std::string name = encode(std::u32string_view(chars).substr(i + 2, close - i - 2));
        // The whole braced text must be an identifier, unlike in the shell scan, so `${B:-x}`
        // gives nothing.
        if (is_identifier(name)) count(name);
      } else {
        // In `$$C` the first dollar yields an empty name and the second yields C.
        std::string name = identifier_at(chars, i + 1);
        if (!name.empty()) count(name);
      }
    } else if (chars[i] == '%' && windows_forms) {
      std::size_t close = chars.find(U'%', i + 1);
      if (close == std::u32string::npos) continue;
      std::string name = encode(std::u32string_view(chars).substr(i + 1, close - i - 1));
      if (is_identifier(name)) count(name);
    }
  }
  return names;
}

ShellExpansion shell_expansion_names(std::string_view text) {
  std::u32string chars = decode(text);
  std::vector<std::string> set_names = names_set_by(chars);
  ShellExpansion result;
  // The first caveat wins, since the result has room for one; later ones are dropped.
  auto note = [&](std::string_view caveat) {
    if (!result.caveat) result.caveat = caveat;
  };
  bool single = false;
  bool dbl = false;
  std::size_t i = 0;
  while (i < chars.size()) {
    char32_t c = chars[i];
    // A quote mark toggles its state only outside the other kind, so in `"it's $A"` the apostrophe
    // is ordinary text and A is still found.
    if (c == '\'' && !dbl) {
      single = !single;
      ++i;
    } else if (c == '"' && !single) {
      dbl = !dbl;
      ++i;
    } else if (c == '\\' && !single) {
      // Skips the escaped character too, so `\$ESC` names nothing. A backslash at the very end
      // takes the index one past the size, which the loop condition allows for.
      i += 2;
    } else if (c == '$') {
      if (single || i + 1 >= chars.size()) {
        ++i;
        continue;
      }
      char32_t next = chars[i + 1];
      if (next == '{') {
        std::size_t close = chars.find(U'}', i + 2);
        // Without a closing brace the rest of the text is the content, and the scan ends there.
        std::size_t end = close == std::u32string::npos ? chars.size() : close;
        std::u32string content = chars.substr(i + 2, end - i - 2);
        // `${#LEN}` still reads LEN, so the length sign is dropped before the name is taken. In
        // `${A:-x}` the name stops at the colon, giving A.
        if (!content.empty() && content.front() == '#') content.erase(0, 1);
        if (!content.empty() && content.front() == '!')
          note(
              "a command run by a shell expands a variable indirectly (${!...}); it is not "
              "enumerated");
        std::string name = identifier_at(content, 0);
        if (!name.empty()) add_expanded_name(set_names, result.names, name);
        i = end;  // the closing brace, or the end
      } else if (next == '(' && i + 2 < chars.size() && chars[i + 2] == '(') {
        note(
            "a command run by a shell uses arithmetic expansion, which reads variables by bare "
            "name; they are not enumerated");
        // Steps over the dollar only, so a variable written with its own dollar inside the
        // parentheses, as in `$(($N + 1))`, is still found.
        ++i;
      } else if (is_identifier_start(next)) {
        std::string name = identifier_at(chars, i + 1);
        add_expanded_name(set_names, result.names, name);
        // The name is ASCII, so its byte count equals the number of code points to skip.
        i += 1 + name.size();
      } else {
        // Covers `$(`, `$1` and `$$`. Only the dollar is passed, so the body of a command
        // substitution is scanned like the rest of the text.
        ++i;
      }
    } else if (c == '%' && !single) {
      std::size_t j = i + 1;
      while (j < chars.size() && is_identifier_char(chars[j]))
        ++j;
      // The first comparison shows that a character follows the percent sign, so it must precede
      // the index. `%%` and `%1x%` raise no caveat.
      if (j > i + 1 && is_identifier_start(chars[i + 1]) && j < chars.size() && chars[j] == '%')
        note(
            "a command run by a shell contains %NAME%, which cmd.exe expands on Windows; it is "
            "not enumerated");
      ++i;
    } else if (c == '~' && !single && !dbl) {
      // The tilde must begin a word or an assigned value and be followed by a slash or an end: `cd
      // ~;` and `X=~/bin` read HOME, while `a~b`, `x:~/bin` and `~bob` do not. The position tests
      // come first so that neither neighbour is read outside the text.
      bool starts = i == 0 || is_whitespace(chars[i - 1]) ||
                    std::u32string_view(U";|&(=").find(chars[i - 1]) != std::u32string_view::npos;
      bool ends = i + 1 == chars.size() || is_whitespace(chars[i + 1]) ||
                  std::u32string_view(U"/;|&)").find(chars[i + 1]) != std::u32string_view::npos;
      if (starts && ends) add_expanded_name(set_names, result.names, "HOME");
      ++i;
    } else {
      ++i;
    }
  }
  return result;
}

void py_check_expanduser(PyFileContext& context, std::optional<TSNode> path_arg,
                         const std::vector<std::string_view>& home_vars, std::uint32_t line,
                         std::string_view call_name, bool missing_is_unknown) {
  if (path_arg) {
    auto literal = py_string_value(*path_arg, context.source);
    if (literal) {
      // `~bob` refers to another user's home and a path without a leading tilde is left unchanged,
      // so neither reads the home variables.
      if (!(*literal == "~" || literal->starts_with("~/") || literal->starts_with("~\\"))) return;
    } else {
      env_caveat(context,
                 "a path is expanded with expanduser; whether it reads the home directory "
                 "variable is not known",
                 line);
      return;
    }
  } else if (missing_is_unknown) {
    env_caveat(context,
               "a path is expanded with expanduser; whether it reads the home directory variable "
               "is not known",
               line);
    return;
  }
  // Reached with a matching literal, or with no path argument when the caller does not treat its
  // absence as unknown.
  std::string note = "read by " + std::string(call_name);
  for (std::string_view name : home_vars) {
    std::string detail =
        name == "USERPROFILE" && home_vars.size() >= 2 ? note + " on Windows" : note;
    push_found(context, std::string(name), std::nullopt, std::move(detail), line, Family::Env);
  }
}

void py_check_shell_command(PyFileContext& context, std::optional<TSNode> command,
                            const KeywordArguments& keywords, std::uint32_t line,
                            std::string_view call_name) {
  if (!command) return;
  TSNode node = *command;
  // On POSIX, a sequence given with `shell=True` has the command as its first item and arguments
  // to the shell itself after it, so only the first is read. Comments are nodes in the tree too
  // and must be passed over.
  if (one_of(node_kind(node), {"list", "tuple"})) {
    std::optional<TSNode> first;
    for (TSNode child : syntax::node_children(node)) {
      if (node_kind(child) == "comment") continue;
      first = child;
      break;
    }
    if (!first) return;
    node = *first;
  }
  auto literal = py_string_value(node, context.source);
  if (!literal) {
    env_caveat(context,
               "a command run by a shell is not a string literal; the environment variables it "
               "expands are not enumerated",
               line);
    return;
  }
  ShellExpansion expansion = shell_expansion_names(*literal);
  // Recorded before `env` is looked at, so the caveat stands even when a literal environment hides
  // every name.
  if (expansion.caveat) env_caveat(context, std::string(*expansion.caveat), line);
  if (expansion.names.empty()) return;
  for (const auto& [name, value] : keywords) {
    if (name != "env") continue;
    if (node_kind(value) != "dictionary") {
      env_caveat(context,
                 "a command run by a shell is given an environment that is not a literal; which "
                 "variables it expands from the environment is not known",
                 line);
      return;
    }
    // A dictionary passed as `env` replaces the inherited environment, so without a `**` entry
    // there is nothing to report. With one, names not given as literal keys may still come from
    // outside: for `$A $HOME` and `{**os.environ, 'HOME': '/'}`, HOME is erased and A is reported.
    bool open = false;
    for (TSNode child : syntax::node_children(value)) {
      std::string_view kind = node_kind(child);
      if (kind == "dictionary_splat") {
        open = true;
      } else if (kind == "pair") {
        auto key = child_by_field(child, "key");
        auto text = key ? py_string_value(*key, context.source) : std::nullopt;
        if (text) std::erase(expansion.names, *text);
      }
    }
    if (!open) return;
    break;
  }
  add_detector(context, Family::Env, "os");
  std::string note = "expanded by the shell in " + std::string(call_name);
  for (std::string& name : expansion.names)
    push_found(context, std::move(name), std::nullopt, note, line, Family::Env);
}

void py_check_shell_argv(PyFileContext& context, const std::vector<TSNode>& elements,
                         const KeywordArguments& keywords, std::uint32_t line,
                         std::string_view call_name) {
  if (elements.size() < 2) return;
  auto program = py_string_value(elements.front(), context.source);
  if (!program) return;
  std::string_view base = *program;
  // Drops the directory, so `/bin/bash` is matched as `bash`.
  if (std::size_t slash = base.rfind('/'); slash != std::string_view::npos)
    base = base.substr(slash + 1);
  if (!one_of(base, {"sh", "ash", "bash", "dash", "ksh", "mksh", "zsh"})) return;
  for (std::size_t i = 1; i < elements.size(); ++i) {
    auto text = py_string_value(elements[i], context.source);
    // Long options are skipped because one such as `--norc` contains a c without being the command
    // flag. Short options can be bundled, so `-lc` counts.
    if (!text || !text->starts_with("-") || text->starts_with("--")) continue;
    if (text->find('c') == std::string::npos) continue;
    if (i + 1 < elements.size())
      py_check_shell_command(context, elements[i + 1], keywords, line, call_name);
    // Ends at the first such flag even when no command follows it; anything after the command is
    // an argument to it, not another option.
    return;
  }
}

}  // namespace zelvane::obligations::python
