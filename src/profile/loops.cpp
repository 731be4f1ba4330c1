#include "profile/loops.h"

#include <cstddef>

#include "base/names.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "paths/guarded_read.h"

namespace zelvane::profile {
namespace {

constexpr std::size_t kWindowLines = 80;

bool is_identifier_char(char32_t c) {
  return c == '_' ||
         (c < 128 ? ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                  : is_alphanumeric(c));
}

bool is_script_identifier_char(char32_t c) {
  return c == '$' || is_identifier_char(c);
}

// The character that ends at byte `end` of `text` (`end` above 0): its start and code point. A
// byte that does not end a well-formed sequence reads as one U+FFFD.
std::pair<std::size_t, char32_t> char_before(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  DecodedChar c = decode_utf8(text, start);
  if (start + c.length != end) return {end - 1, U'\uFFFD'};
  return {start, c.code_point};
}

// `text` without the white space at its end; scans backwards, so a long text costs only what it
// drops.
std::string_view trim_end_backwards(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    auto [start, c] = char_before(text, end);
    if (!is_whitespace(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

// The longest run of characters at the end of `text` for which `keep` holds.
template <typename Keep>
std::string_view trailing_run(std::string_view text, Keep keep) {
  std::size_t start = text.size();
  while (start > 0) {
    auto [before, c] = char_before(text, start);
    if (!keep(c)) break;
    start = before;
  }
  return text.substr(start);
}

std::string_view trailing_identifier(std::string_view text) {
  return trailing_run(trim_end_backwards(text), is_identifier_char);
}

// Every byte offset at which `needle` occurs in `text`, overlapping ones included.
template <typename Each>
void for_each_occurrence(std::string_view text, std::string_view needle, Each each) {
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1)) {
    each(at);
  }
}

// The names a loop header binds in the window: loop variables (arrow parameters, `x of`/`x in`
// bindings), element variables and index variables.
struct LoopNames {
  std::vector<std::string_view> loop;
  std::vector<std::string_view> element;
  std::vector<std::string_view> index;
};

void arrow_rule(std::string_view window, LoopNames& names) {
  for_each_occurrence(window, "=>", [&](std::size_t at) {
    std::string_view before = trim_end_backwards(window.substr(0, at));
    while (!before.empty() && before.back() == ')')
      before.remove_suffix(1);
    std::string_view name = trailing_run(before, is_script_identifier_char);
    if (!name.empty()) names.loop.push_back(name);
  });
}

void keyword_rule(std::string_view window, LoopNames& names) {
  for (std::string_view keyword : {"const ", "let ", "var ", "for "}) {
    for_each_occurrence(window, keyword, [&](std::size_t at) {
      std::string_view after = window.substr(at + keyword.size());
      std::string_view candidate = identifier_chars(after);
      std::string_view rest = trim_start(after.substr(candidate.size()));
      if (!candidate.empty() && (rest.starts_with("of ") || rest.starts_with("in ")))
        names.loop.push_back(candidate);
    });
  }
}

void for_header_rule(std::string_view window, LoopNames& names) {
  for_each_occurrence(window, "for", [&](std::size_t at) {
    if (at > 0 && is_identifier_char(char_before(window, at).second)) return;
    std::string_view header = window.substr(at + 3);
    header = header.substr(0, header.find_first_of("{\n"));
    if (std::size_t range = header.find(":= range"); range != std::string_view::npos) {
      std::vector<std::string_view> parts = split_on(header.substr(0, range), ',');
      if (parts.size() == 1) {
        names.index.push_back(trim(parts[0]));
      } else if (parts.size() == 2) {
        names.element.push_back(trim(parts[1]));
        names.index.push_back(trim(parts[0]));
      }
      return;
    }
    std::string_view opened = trim_start(header);
    if (!opened.starts_with("(")) return;
    std::string_view rest = opened.substr(1);
    std::size_t colon = rest.find(" : ");
    if (colon != std::string_view::npos &&
        rest.substr(0, colon).find(';') == std::string_view::npos) {
      names.element.push_back(trailing_identifier(rest.substr(0, colon)));
    } else if (std::size_t equals = rest.find('='); equals != std::string_view::npos) {
      names.index.push_back(trailing_identifier(rest.substr(0, equals)));
    }
  });
}

void block_rule(std::string_view window, LoopNames& names) {
  for_each_occurrence(window, "|", [&](std::size_t at) {
    std::string_view before = trim_end_backwards(window.substr(0, at));
    if (!before.ends_with("{") && !before.ends_with("do")) return;
    names.element.push_back(identifier_chars(trim_start(window.substr(at + 1))));
  });
}

void drop_unusable(std::vector<std::string_view>& list) {
  std::erase_if(list, [](std::string_view name) { return name.empty() || name == "_"; });
}

// The arguments of the call whose "(" ends just before `text`: split at the commas outside
// brackets, up to the bracket that closes the list (or the end of `text`).
std::vector<std::string_view> call_arguments(std::string_view text) {
  std::vector<std::string_view> arguments;
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) {
        arguments.push_back(text.substr(start, i - start));
        return arguments;
      }
      --depth;
    } else if (c == ',' && depth == 0) {
      arguments.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  arguments.push_back(text.substr(start));
  return arguments;
}

bool contains(const std::vector<std::string_view>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The text of the loop item an argument passes: the argument itself when it is a loop
// variable, or the index of `xs[i]` when that is an index variable.
std::optional<std::string_view> matching_term(std::string_view argument, const LoopNames& names) {
  std::string_view trimmed = trim(argument);
  if (contains(names.loop, trimmed)) return trimmed;
  if (names.index.empty() || !trimmed.ends_with("]")) return std::nullopt;
  std::size_t open = trimmed.find('[');
  if (open == 0 || open == std::string_view::npos) return std::nullopt;
  std::string_view inside = trim(trimmed.substr(open + 1, trimmed.size() - open - 2));
  if (contains(names.index, inside)) return inside;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> find_batch_param(const std::filesystem::path& root, const Caller& caller,
                                            std::string_view name,
                                            const std::vector<std::string>& params) {
  paths::RepoTextRead read = paths::read_repo_text_file(root, std::filesystem::path(caller.file));
  if (read.kind != paths::RepoTextRead::Kind::Text) return std::nullopt;

  std::vector<std::string_view> lines;
  std::string_view text = read.text;
  while (!text.empty()) {
    std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (line.ends_with('\r') && newline != std::string_view::npos) line.remove_suffix(1);
    lines.push_back(line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  std::size_t start = caller.line > 0 ? caller.line - 1 : 0;
  if (lines.size() < start) return std::nullopt;
  std::string window;
  for (std::size_t i = start; i < lines.size() && i < start + kWindowLines; ++i) {
    if (i > start) window += '\n';
    window += lines[i];
  }

  LoopNames names;
  arrow_rule(window, names);
  keyword_rule(window, names);
  for_header_rule(window, names);
  block_rule(window, names);
  drop_unusable(names.element);
  drop_unusable(names.index);
  names.loop.insert(names.loop.end(), names.element.begin(), names.element.end());

  std::size_t call = window.find(std::string(name) + "(");
  if (call == std::string::npos) return std::nullopt;
  std::vector<std::string_view> arguments =
      call_arguments(std::string_view(window).substr(call + name.size() + 1));

  std::optional<std::size_t> best;
  std::size_t best_position = 0;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::optional<std::string_view> term = matching_term(arguments[i], names);
    if (!term) continue;
    std::size_t position = 0;
    try {
      if (auto found = Regex("\\b" + Regex::escape(*term) + "\\b").find(window))
        position = found->start;
    } catch (const std::exception&) {
      // An engine failure leaves the term at the window's start.
    }
    if (!best || position >= best_position) {
      best = i;
      best_position = position;
    }
  }
  if (!best || *best >= params.size()) return std::nullopt;
  return params[*best];
}

}  // namespace zelvane::profile
