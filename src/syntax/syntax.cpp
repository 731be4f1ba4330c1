#include "syntax/syntax.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"

namespace zelvane::syntax {
namespace {

using zelvane::trim;

std::string_view trim_ascii_end(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || (text.back() >= 0x09 && text.back() <= 0x0D))) {
    text.remove_suffix(1);
  }
  return text;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool is_comment_line(std::string_view text, const std::vector<std::string_view>& markers) {
  for (std::string_view marker : markers) {
    if (text.starts_with(marker)) return true;
    std::string_view bare = trim_ascii_end(marker);
    if (!bare.empty() && text == bare) return true;
  }
  return false;
}

bool has_marker(const std::vector<std::string_view>& markers, std::string_view wanted) {
  return std::find(markers.begin(), markers.end(), wanted) != markers.end();
}

// Calls `visit` with each line of `text` as `split_lines` cuts them, without keeping them.
template <typename Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      visit(text.substr(start));
      return;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    visit(line);
    start = end + 1;
  }
}

// `trim` with a quick path for the ASCII blanks at either end that most lines have.
std::string_view trim_line(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
    ++start;
  text.remove_prefix(start);
  if (!text.empty() && static_cast<unsigned char>(text.front()) >= 0x80) return trim(text);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  if (text.empty()) return text;
  const auto front = static_cast<unsigned char>(text.front());
  const auto back = static_cast<unsigned char>(text.back());
  // Another blank or a byte of a longer character at either end: the full trim decides.
  if ((front >= 0x09 && front <= 0x0D) || back >= 0x80 || (back >= 0x09 && back <= 0x0D))
    return trim(text);
  return text;
}

// `is_comment_line` with the markers' bare forms and first bytes worked out once.
struct CommentMarkers {
  explicit CommentMarkers(const std::vector<std::string_view>& markers) : markers(markers) {
    for (std::string_view marker : markers) {
      bare.push_back(trim_ascii_end(marker));
      if (marker.empty()) {
        any_first = true;
      } else {
        first[static_cast<unsigned char>(marker.front())] = true;
      }
    }
  }
  bool starts(std::string_view text) const {
    // Most lines begin with a byte no marker begins with (an empty marker matches every line).
    if (!any_first && (text.empty() || !first[static_cast<unsigned char>(text.front())]))
      return false;
    for (std::size_t i = 0; i < markers.size(); ++i) {
      if (text.starts_with(markers[i])) return true;
      if (!bare[i].empty() && text == bare[i]) return true;
    }
    return false;
  }
  const std::vector<std::string_view>& markers;
  std::vector<std::string_view> bare;
  // The first bytes of the markers, which are those of their bare forms too.
  std::array<bool, 256> first{};
  bool any_first = false;
};

std::uint64_t count_block_slash(std::string_view source,
                                const std::vector<std::string_view>& markers) {
  std::uint64_t count = 0;
  bool open = false;
  const CommentMarkers comments(markers);
  for_each_line(source, [&](std::string_view raw) {
    std::string_view text = trim_line(raw);
    if (open) {
      std::size_t close = text.find("*/");
      if (close == std::string_view::npos) return;
      text = trim_line(text.substr(close + 2));
      open = false;
    }
    bool counted = true;
    while (text.size() >= 2 && text.starts_with("/*")) {
      open = true;
      std::size_t close = text.find("*/", 2);
      if (close == std::string_view::npos) {
        counted = false;
        break;
      }
      text = trim_line(text.substr(close + 2));
      open = false;
    }
    if (counted && !text.empty() && !comments.starts(text)) ++count;
  });
  return count;
}

bool begins_word(std::string_view line, std::string_view word) {
  if (!line.starts_with(word)) return false;
  if (line.size() == word.size()) return true;
  char next = line[word.size()];
  return next == ' ' || (next >= 0x09 && next <= 0x0D);
}

std::uint64_t count_block_begin(const std::vector<std::string_view>& lines,
                                const std::vector<std::string_view>& markers) {
  std::vector<std::string_view> others;
  for (std::string_view m : markers) {
    if (m != "=begin") others.push_back(m);
  }
  std::uint64_t count = 0;
  bool open = false;
  for (std::string_view line : lines) {
    if (open) {
      if (begins_word(line, "=end")) open = false;
      continue;
    }
    if (begins_word(line, "=begin")) {
      open = true;
      continue;
    }
    std::string_view text = trim(line);
    if (!text.empty() && !is_comment_line(text, others)) ++count;
  }
  return count;
}

bool is_blank_char(char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// Whether `c` can stand inside a bare word, where `#` does not begin a comment (`a#b`).
bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '$' || c == '.' || c == ':' || c == '\\' || c == '/';
}

// PowerShell's comments: `<#` opens a block comment anywhere outside a string and `#>` closes
// it; `#` at the start of a token comments out the rest of the line. Quoted strings may run
// over lines (`''` and a backtick escape a quote), and a here-string (`@'` or `@"` ending a
// line, closed by `'@` or `"@` at the start of a later one) holds text, never comments. A line
// counts when any of its text lies outside a comment.
std::uint64_t count_powershell_lines(const std::vector<std::string_view>& lines) {
  enum class State { Code, BlockComment, String, HereString };
  State state = State::Code;
  char quote = 0;  // the quote that closes the open string or here-string
  std::uint64_t count = 0;
  for (std::string_view line : lines) {
    bool code = false;
    std::size_t i = 0;
    if (state == State::HereString) {
      code = !trim(line).empty();
      if (line.size() < 2 || line[0] != quote || line[1] != '@') {
        if (code) ++count;
        continue;
      }
      state = State::Code;
      i = 2;
    }
    while (i < line.size()) {
      const char c = line[i];
      const char next = i + 1 < line.size() ? line[i + 1] : '\0';
      if (state == State::BlockComment) {
        const std::size_t close = line.find("#>", i);
        if (close == std::string_view::npos) break;
        state = State::Code;
        i = close + 2;
      } else if (state == State::String) {
        code = code || !is_blank_char(c);
        if (c == '`' && quote == '"') {
          i += 2;
          continue;
        }
        if (c == quote) state = State::Code;
        ++i;
      } else if (is_blank_char(c)) {
        ++i;
      } else if (c == '<' && next == '#') {
        state = State::BlockComment;
        i += 2;
      } else if (c == '#' && (i == 0 || !is_word_char(line[i - 1]))) {
        break;
      } else if (c == '@' && (next == '\'' || next == '"') && trim(line.substr(i + 2)).empty()) {
        code = true;
        state = State::HereString;
        quote = next;
        break;
      } else {
        code = true;
        if (c == '\'' || c == '"') {
          state = State::String;
          quote = c;
        }
        ++i;
      }
    }
    if (code) ++count;
  }
  return count;
}

}  // namespace

std::string_view node_text(TSNode node, std::string_view source) {
  std::uint32_t start = ts_node_start_byte(node);
  std::uint32_t end = ts_node_end_byte(node);
  if (start > end || end > source.size()) return {};
  std::string_view slice = source.substr(start, end - start);
  return is_valid_utf8(slice) ? slice : std::string_view();
}

std::vector<TSNode> node_children(TSNode node) {
  std::vector<TSNode> children;
  children.reserve(ts_node_named_child_count(node));
  for_each_child(node, [&](TSNode child) {
    if (ts_node_is_named(child)) children.push_back(child);
    return true;
  });
  return children;
}

std::optional<TSNode> first_child_node(TSNode node) {
  std::optional<TSNode> found;
  for_each_child(node, [&](TSNode child) {
    if (ts_node_is_named(child)) found = child;
    return !found;
  });
  return found;
}

std::optional<TSNode> first_child_of_kind(TSNode node, std::string_view kind) {
  std::optional<TSNode> found;
  for_each_child(node, [&](TSNode child) {
    if (ts_node_is_named(child) && node_kind(child) == kind) found = child;
    return !found;
  });
  return found;
}

namespace {

struct FieldNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    return std::hash<std::string_view>{}(name);
  }
};

// The id of the field `field` in `language` (0 when it has none). The grammar finds a name by
// comparing it with each of its field names in turn, so each thread keeps the ids it looked up
// for the last language it asked about.
TSFieldId looked_up_field_id(const TSLanguage* language, std::string_view field) {
  thread_local const TSLanguage* cached_language = nullptr;
  thread_local std::unordered_map<std::string, TSFieldId, FieldNameHash, std::equal_to<>> ids;
  if (language != cached_language) {
    ids.clear();
    cached_language = language;
  }
  auto found = ids.find(field);
  if (found != ids.end()) return found->second;
  TSFieldId id = ts_language_field_id_for_name(language, field.data(),
                                               static_cast<std::uint32_t>(field.size()));
  ids.emplace(std::string(field), id);
  return id;
}

// `looked_up_field_id` with a slot per name before it, picked by where the name's text lies and
// holding a copy of the text: the names are nearly always literals, whose text stays where it
// is, so the slot answers after one comparison instead of a hash of the name. A slot whose text
// or language differs is filled anew.
TSFieldId field_id(const TSLanguage* language, std::string_view field) {
  struct Slot {
    const TSLanguage* language = nullptr;
    std::string name;
    TSFieldId id = 0;
  };
  // 64 slots, picked by the top bits of the address and length mixed by a multiplication, so
  // that literals lying a few bytes apart take different slots.
  thread_local std::array<Slot, 64> slots;
  const std::uint64_t key = reinterpret_cast<std::uintptr_t>(field.data()) ^ field.size();
  Slot& slot = slots[(key * 0x9E3779B97F4A7C15ull) >> 58];
  if (slot.language == language && std::string_view(slot.name) == field) return slot.id;
  const TSFieldId id = looked_up_field_id(language, field);
  slot.language = language;
  slot.name.assign(field);
  slot.id = id;
  return id;
}

}  // namespace

std::optional<TSNode> child_by_field(TSNode node, std::string_view field) {
  if (ts_node_is_null(node)) return std::nullopt;
  TSFieldId id = field_id(ts_node_language(node), field);
  if (id == 0) return std::nullopt;
  TSNode child = tree_child_by_field_id(node, id);
  if (ts_node_is_null(child)) return std::nullopt;
  return child;
}

std::string_view field_text(TSNode node, std::string_view field, std::string_view source) {
  std::optional<TSNode> child = child_by_field(node, field);
  return child ? node_text(*child, source) : std::string_view();
}

std::vector<TSNode> children_by_field(TSNode node, std::string_view field) {
  std::vector<TSNode> children;
  for_each_child(node, [&](TSNode child, std::string_view name) {
    if (name == field) children.push_back(child);
    return true;
  });
  return children;
}

std::uint64_t count_syntax_errors(TSNode root) {
  if (!ts_node_has_error(root)) return 0;
  std::uint64_t errors = 0;
  walk_preorder(root, [&](TSNode node) {
    if (ts_node_is_error(node) || ts_node_is_missing(node)) ++errors;
  });
  return errors;
}

std::optional<TSPoint> first_syntax_error(TSNode root) {
  if (!ts_node_has_error(root)) return std::nullopt;
  TSNode node = root;
  while (!ts_node_is_error(node) && !ts_node_is_missing(node)) {
    // The first child that holds an error; a node that has one while none of its children does
    // is itself where it is.
    bool found = false;
    const std::uint32_t count = ts_node_child_count(node);
    for (std::uint32_t i = 0; i < count; ++i) {
      TSNode child = ts_node_child(node, i);
      if (ts_node_has_error(child)) {
        node = child;
        found = true;
        break;
      }
    }
    if (!found) break;
  }
  return ts_node_start_point(node);
}

std::uint64_t count_code_lines(std::string_view text,
                               const std::vector<std::string_view>& markers) {
  if (has_marker(markers, "/*")) return count_block_slash(text, markers);
  std::vector<std::string_view> lines = split_lines(text);
  if (has_marker(markers, "=begin")) return count_block_begin(lines, markers);
  if (has_marker(markers, "<#")) return count_powershell_lines(lines);
  std::uint64_t count = 0;
  for (std::string_view line : lines) {
    std::string_view trimmed = trim(line);
    if (!trimmed.empty() && !is_comment_line(trimmed, markers)) ++count;
  }
  return count;
}

std::vector<FieldChild> children_with_fields(TSNode node) {
  std::vector<FieldChild> out;
  for_each_child(node, [&](TSNode child, std::string_view field) {
    out.push_back({child, field});
    return true;
  });
  return out;
}

std::string strip_xml_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (;;) {
    std::size_t open = text.find("<!--");
    if (open == std::string_view::npos) {
      out.append(text);
      return out;
    }
    out.append(text.substr(0, open));
    std::size_t close = text.find("-->", open);
    if (close == std::string_view::npos) return out;
    text.remove_prefix(close + 3);
  }
}

}  // namespace zelvane::syntax
