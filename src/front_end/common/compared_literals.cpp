#include "front_end/common/compared_literals.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

#include "base/utf8.h"
#include "json/write.h"
#include "syntax/syntax.h"

namespace zelvane::front_end {

namespace {

using syntax::Ancestors;
using syntax::node_kind;

bool listed(const std::vector<std::string_view>& kinds, std::string_view kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The operators of a test for equality or membership.
constexpr std::string_view kComparing[] = {"==", "!=", "===", "!==", "<>", "in", "not in", "!in"};

// Calls that compare their receiver or argument with a value, or test a prefix or suffix.
constexpr std::string_view kComparingCalls[] = {
    "equals",     "equalsIgnoreCase", "contentEquals", "startsWith", "endsWith",
    "startswith", "endswith",         "start_with?",   "end_with?",  "eql?",
    "equal?",     "casecmp?",         "HasPrefix",     "HasSuffix",  "EqualFold",
    "includes",   "contains",         "include?",      "member?",    "has",
    "in_array",   "str_starts_with",  "str_ends_with", "strcmp",     "strcasecmp",
    "strncmp",    "strncasecmp",      "containsKey",   "Contains"};

// Calls that only build a collection, passed through on the way up.
constexpr std::string_view kCollectionCalls[] = {
    "listOf", "setOf",  "arrayOf",   "mutableListOf", "mutableSetOf", "hashSetOf",
    "of",     "asList", "frozenset", "set",           "tuple",        "list"};

template <std::size_t N>
bool among(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '?' || c == '!';
}

// The name a call is made by: the identifier that ends the text before its arguments.
std::string_view call_name(TSNode call, const syntax::SyntaxTree& tree,
                           const LiteralSyntax& syntax) {
  const std::uint32_t start = ts_node_start_byte(call);
  std::uint32_t end = ts_node_end_byte(call);
  syntax::for_each_child(call, [&](TSNode child) {
    if (!listed(syntax.arguments, node_kind(child))) return true;
    end = ts_node_start_byte(child);
    return false;
  });
  std::string_view head = tree.source().substr(start, end - start);
  while (!head.empty() && (head.back() == ' ' || head.back() == '\t'))
    head.remove_suffix(1);
  std::size_t from = head.size();
  while (from > 0 && name_char(head[from - 1]))
    --from;
  return head.substr(from);
}

bool has_comparing_operator(TSNode node, const syntax::SyntaxTree& tree) {
  bool found = false;
  syntax::for_each_child(node, [&](TSNode child) {
    if (!ts_node_is_named(child) && among(kComparing, tree.text(child))) found = true;
    return !found;
  });
  return found;
}

// The plain text of a string literal; none when it holds an escape, an interpolation or a prefix
// that makes it bytes.
std::optional<std::string> string_value(TSNode node, const syntax::SyntaxTree& tree,
                                        const LiteralSyntax& syntax) {
  std::string text;
  bool plain = true;
  syntax::for_each_child(node, [&](TSNode child) {
    if (!ts_node_is_named(child)) return true;
    const std::string_view kind = node_kind(child);
    if (listed(syntax.string_parts, kind)) {
      // An escape may sit inside the text part.
      if (ts_node_named_child_count(child) > 0) plain = false;
      text += tree.text(child);
    } else if (listed(syntax.string_marks, kind)) {
      const std::string_view mark = tree.text(child);
      if (mark.find_first_of("bB") != std::string_view::npos) plain = false;
    } else {
      plain = false;
    }
    return plain;
  });
  if (!plain) return std::nullopt;
  return text;
}

// The value of a number literal's text; none when it does not read as one.
std::optional<json::Value> number_value(std::string_view written, bool negative) {
  std::string text;
  for (char c : written)
    if (c != '_' && c != '\'') text += c;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const bool integral = hex || text.find_first_of(".eE") == std::string::npos;
  const std::string_view drop = integral ? std::string_view("lLuUnN") : std::string_view("fFdDlL");
  while (!text.empty() && drop.find(text.back()) != std::string_view::npos)
    text.pop_back();
  if (text.empty()) return std::nullopt;
  if (!integral) {
    double x = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), x);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return json::Value(negative ? -x : x);
  }
  int base = 10;
  std::string_view digits = text;
  if (digits.size() > 2 && digits[0] == '0') {
    const char prefix = digits[1];
    if (prefix == 'x' || prefix == 'X') base = 16;
    if (prefix == 'b' || prefix == 'B') base = 2;
    if (prefix == 'o' || prefix == 'O') base = 8;
    if (base != 10) digits.remove_prefix(2);
  }
  if (base == 10 && digits.size() > 1 && digits[0] == '0') {
    base = 8;
    digits.remove_prefix(1);
  }
  std::int64_t n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n, base);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return json::Value(negative ? -n : n);
}

// The name of the field of `parent` that holds `child`; empty when none does.
std::string_view field_of(TSNode parent, TSNode child) {
  std::string_view found;
  syntax::for_each_child(parent, [&](TSNode node, std::string_view field) {
    if (!ts_node_eq(node, child)) return true;
    found = field;
    return false;
  });
  return found;
}

// Whether the literal below `ancestors` (the walk's root first) is compared against; `negative`
// is set when a prefix minus stands over it.
bool compared(TSNode literal, Ancestors ancestors, const syntax::SyntaxTree& tree,
              const LiteralSyntax& syntax, bool& negative) {
  negative = false;
  // The walk's root is the function itself, which ends the climb.
  for (std::size_t up = ancestors.size(); up > 1; --up) {
    const TSNode above = ancestors[up - 1];
    const std::string_view kind = node_kind(above);
    if (listed(syntax.unaries, kind)) {
      if (tree.text(above).starts_with("-")) negative = !negative;
      continue;
    }
    if (listed(syntax.through, kind) || listed(syntax.arguments, kind)) continue;
    if (listed(syntax.cases, kind)) {
      if (syntax.case_fields.empty()) return true;
      const TSNode child = up < ancestors.size() ? ancestors[up] : literal;
      return listed(syntax.case_fields, field_of(above, child));
    }
    if (listed(syntax.binaries, kind)) return has_comparing_operator(above, tree);
    if (listed(syntax.calls, kind)) {
      const std::string_view name = call_name(above, tree, syntax);
      if (among(kCollectionCalls, name)) continue;
      return among(kComparingCalls, name);
    }
    return false;
  }
  return false;
}

// The innermost function node whose span holds `line`.
std::optional<TSNode> function_at(const syntax::SyntaxTree& tree, std::uint32_t line,
                                  const LiteralSyntax& syntax) {
  std::optional<TSNode> found;
  syntax::walk_named(tree.root(), [&](TSNode node) {
    const std::uint32_t first = syntax::node_line(node);
    const std::uint32_t last = model::line_of_row(ts_node_end_point(node).row);
    if (line < first || line > last) return syntax::Walk::Skip;
    if (listed(syntax.functions, node_kind(node))) found = node;
    return syntax::Walk::Into;
  });
  return found;
}

// The name a function node is defined by: its "name" field, the identifier its declarator
// chain ends in (C), the name of the variable or pair that holds it (an arrow function), or its
// first identifier child; empty when it has none.
std::string_view function_name(TSNode function, const syntax::SyntaxTree& tree) {
  TSNode name = ts_node_child_by_field_name(function, "name", 4);
  if (!ts_node_is_null(name)) return tree.text(name);
  TSNode declarator = function;
  for (int depth = 0; depth < 6; ++depth) {
    const TSNode inner = ts_node_child_by_field_name(declarator, "declarator", 10);
    if (ts_node_is_null(inner)) break;
    declarator = inner;
  }
  if (!ts_node_eq(declarator, function) && node_kind(declarator).ends_with("identifier"))
    return tree.text(declarator);
  const TSNode parent = ts_node_parent(function);
  if (!ts_node_is_null(parent)) {
    name = ts_node_child_by_field_name(parent, "name", 4);
    if (!ts_node_is_null(name) && node_kind(name).ends_with("identifier")) return tree.text(name);
  }
  std::string_view found;
  syntax::for_each_child(function, [&](TSNode child) {
    if (!ts_node_is_named(child)) return true;
    if (node_kind(child).ends_with("identifier")) found = tree.text(child);
    return false;
  });
  return found;
}

bool name_kind(std::string_view kind) {
  return kind.ends_with("identifier") || kind == "constant" || kind == "name";
}

// The name a binding node gives a value: the identifier of its "name", "left" or "declarator"
// field; empty when it has none.
std::string_view binding_name(TSNode binding, const syntax::SyntaxTree& tree) {
  for (const std::string_view field : {"name", "left", "declarator"}) {
    const TSNode node = ts_node_child_by_field_name(binding, field.data(),
                                                    static_cast<std::uint32_t>(field.size()));
    if (!ts_node_is_null(node) && name_kind(node_kind(node))) return tree.text(node);
  }
  return {};
}

std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// The text inside a literal's quotes: a prefix of letters (b, r, f, u8, L, ...) and the quotes
// (one, or three alike) left out; the text as it is when it has no quotes. `raw` is set when
// its escapes stand as written: a prefix with "r", backquotes or slashes.
std::string_view literal_inside(std::string_view written, bool& raw) {
  raw = false;
  std::size_t start = 0;
  while (start < written.size() && start < 3 &&
         ((written[start] >= 'a' && written[start] <= 'z') ||
          (written[start] >= 'A' && written[start] <= 'Z') || written[start] == '8'))
    ++start;
  if (start >= written.size()) return written;
  const char quote = written[start];
  if (quote != '"' && quote != '\'' && quote != '`' && quote != '/') return written;
  raw = quote == '`' || quote == '/' ||
        written.substr(0, start).find_first_of("rR") != std::string_view::npos;
  std::string_view body = written.substr(start);
  const std::string triple(3, quote);
  if (body.size() >= 6 && body.starts_with(triple) && body.ends_with(triple))
    return body.substr(3, body.size() - 6);
  if (body.size() >= 2) {
    body.remove_prefix(1);
    const std::size_t end = body.rfind(quote);
    // A regular expression's flags follow its closing slash.
    if (end != std::string_view::npos) return body.substr(0, end);
  }
  return written;
}

// `text` with its common backslash escapes read: \n \t \r \0 \\ \' \" \xHH \uHHHH \u{H...}
// \UHHHHHHHH; any other escaped character stands for itself.
std::string read_escapes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    std::size_t digits = 0;
    bool braced = false;
    switch (c) {
      case 'n':
        out += '\n';
        continue;
      case 't':
        out += '\t';
        continue;
      case 'r':
        out += '\r';
        continue;
      case '0':
        out += '\0';
        continue;
      case 'x':
        digits = 2;
        break;
      case 'u':
        digits = 4;
        braced = i + 1 < text.size() && text[i + 1] == '{';
        break;
      case 'U':
        digits = 8;
        break;
      default:
        out += c;
        continue;
    }
    std::size_t at = i + 1 + (braced ? 1 : 0);
    char32_t code = 0;
    std::size_t read = 0;
    while (at < text.size() && (braced ? read < 8 : read < digits)) {
      const std::optional<unsigned> d = hex_digit(text[at]);
      if (!d) break;
      code = code * 16 + *d;
      ++at;
      ++read;
    }
    if (read == 0 || (!braced && read < digits && c != 'x')) {
      out += c;
      continue;
    }
    if (braced && at < text.size() && text[at] == '}') ++at;
    if (c == 'x' && code < 0x80) {
      out += static_cast<char>(code);
    } else {
      append_utf8(out, code);
    }
    i = at - 1;
  }
  return out;
}

// Whether a string literal reads as a regular expression: a class escape, a bracket class, a
// counted repetition or an alternative in a group.
bool looks_like_regex(std::string_view text) {
  constexpr std::string_view kMarks[] = {"\\d", "\\w", "\\s", "\\b", "[^", "[a-", "[A-",
                                         "[0-", "\\.", "^(",  ")$",  "]+", "]*",  ")?",
                                         "|(",  ")|",  "(?",  "]{",  ")*", ")+"};
  if (std::any_of(std::begin(kMarks), std::end(kMarks),
                  [&](std::string_view mark) { return text.find(mark) != std::string_view::npos; }))
    return true;
  for (std::size_t at = text.find('{'); at != std::string_view::npos; at = text.find('{', at + 1))
    if (at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9') return true;
  return false;
}

std::string one_char(char32_t code) {
  std::string out;
  append_utf8(out, code);
  return out;
}

bool usable_code_point(char32_t code) {
  return code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
}

// Adds the samples of the class escape `letter` (d, w, s and their negations).
void class_escape_samples(char letter, std::vector<std::string>& out) {
  switch (letter) {
    case 'd':
      out.insert(out.end(), {"0", "9", "\u0663", "\uFF11"});
      break;
    case 'w':
      out.insert(out.end(), {"_", "a", "Z", "\u00e9", "\u00df"});
      break;
    case 's':
      out.insert(out.end(), {" ", "\t", "\n", "\u00a0"});
      break;
    case 'D':
    case 'W':
    case 'S':
      out.insert(out.end(), {"-", "%"});
      break;
    default:
      break;
  }
}

}  // namespace

std::vector<std::string> regex_pattern_texts(std::string_view pattern,
                                             std::vector<std::int64_t>& counts) {
  std::vector<std::string> out;
  std::string run;
  // The last character of the pattern that a repetition repeats.
  std::string atom;
  const auto end_run = [&] {
    if (!run.empty()) {
      std::size_t start = run.size() - 1;
      while (start > 0 && (static_cast<unsigned char>(run[start]) & 0xC0) == 0x80)
        --start;
      atom = run.substr(start);
      out.push_back(std::move(run));
    }
    run.clear();
  };
  constexpr std::string_view kMeta = "^$.|?*+()";
  // A pattern over several lines is written to be read verbosely: blanks and `#` comments are
  // no part of it.
  const bool verbose = pattern.find('\n') != std::string_view::npos;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (verbose && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      end_run();
      continue;
    }
    if (verbose && c == '#') {
      end_run();
      while (i + 1 < pattern.size() && pattern[i + 1] != '\n')
        ++i;
      continue;
    }
    if (c == '\\' && i + 1 < pattern.size()) {
      const char next = pattern[++i];
      if (std::string_view("dwsDWSbB").find(next) != std::string_view::npos) {
        end_run();
        const std::size_t before = out.size();
        class_escape_samples(next, out);
        atom = out.size() > before ? out[before] : std::string();
      } else if (std::string_view("nrtfv0").find(next) != std::string_view::npos) {
        run += read_escapes(pattern.substr(i - 1, 2));
      } else {
        run += next;
      }
      continue;
    }
    if (c == '[') {
      end_run();
      std::size_t at = i + 1;
      if (at < pattern.size() && pattern[at] == '^') ++at;
      std::vector<char32_t> members;
      bool first = true;
      while (at < pattern.size() && (pattern[at] != ']' || first)) {
        first = false;
        if (pattern[at] == '\\' && at + 1 < pattern.size()) {
          const char escaped = pattern[at + 1];
          if (std::string_view("dwsDWS").find(escaped) != std::string_view::npos) {
            class_escape_samples(escaped, out);
          } else {
            const std::string read = read_escapes(pattern.substr(at, 2));
            members.push_back(decode_utf8(read, 0).code_point);
          }
          at += 2;
          continue;
        }
        const DecodedChar member = decode_utf8(pattern, at);
        at += member.length;
        if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
          const DecodedChar last = decode_utf8(pattern, at + 1);
          at += 1 + last.length;
          for (const char32_t code : {char32_t(member.code_point - 1), member.code_point,
                                      last.code_point, char32_t(last.code_point + 1)}) {
            if (usable_code_point(code)) out.push_back(one_char(code));
          }
          continue;
        }
        members.push_back(member.code_point);
      }
      for (const char32_t code : members)
        if (usable_code_point(code)) out.push_back(one_char(code));
      atom = members.empty() || !usable_code_point(members.front()) ? std::string()
                                                                    : one_char(members.front());
      i = at;
      continue;
    }
    if (c == '{') {
      end_run();
      std::size_t at = i + 1;
      std::int64_t n = -1;
      std::int64_t most = -1;
      while (at < pattern.size() &&
             ((pattern[at] >= '0' && pattern[at] <= '9') || pattern[at] == ',')) {
        if (pattern[at] == ',') {
          if (n >= 0) counts.push_back(n);
          n = -1;
        } else {
          n = (n < 0 ? 0 : n) * 10 + (pattern[at] - '0');
          if (n > 1'000'000) break;
        }
        ++at;
      }
      if (n >= 0) {
        counts.push_back(n);
        most = n;
      }
      if (at < pattern.size() && pattern[at] == '}') i = at;
      // The repeated character as often as the most allowed, and once more.
      constexpr std::int64_t kMostRepeats = 64;
      if (!atom.empty() && most > 1 && most < kMostRepeats) {
        std::string repeated;
        for (std::int64_t k = 0; k < most; ++k)
          repeated += atom;
        out.push_back(repeated);
        out.push_back(repeated + atom);
      }
      continue;
    }
    if (kMeta.find(c) != std::string_view::npos) {
      end_run();
      if (c == '(' || c == '|' || c == ')') atom.clear();
      continue;
    }
    run += c;
  }
  end_run();
  return out;
}

namespace {

class BodyWalk {
 public:
  explicit BodyWalk(const LiteralSyntax& syntax) : syntax_(syntax) {}

  void function(const syntax::SyntaxTree& tree, TSNode node,
                std::unordered_set<std::string>& called) {
    syntax::walk_named(node, [&](TSNode child, Ancestors ancestors) {
      const std::string_view kind = node_kind(child);
      if (ts_node_named_child_count(child) == 0 && name_kind(kind)) {
        called.emplace(tree.text(child));
        return syntax::Walk::Skip;
      }
      if (listed(syntax_.calls, kind)) {
        const std::string_view name = call_name(child, tree, syntax_);
        if (!name.empty()) called.emplace(name);
        return syntax::Walk::Into;
      }
      if (listed(syntax_.binaries, kind) || listed(syntax_.arithmetic, kind)) {
        syntax::for_each_child(child, [&](TSNode part) {
          if (ts_node_is_named(part)) return true;
          const std::string_view op = tree.text(part);
          if (op == "/" || op == "%" || op == "//" || op == "div" || op == "mod" || op == "rem")
            found_.divides = true;
          return !found_.divides;
        });
        return syntax::Walk::Into;
      }
      if (listed(syntax_.member_accesses, kind)) {
        if (const std::optional<std::int64_t> n = named_number(tree.text(child))) {
          add_number(json::Value(negated_below(tree, ancestors) && *n != INT64_MIN ? -*n : *n));
          return syntax::Walk::Skip;
        }
      }
      if (listed(syntax_.numbers, kind)) {
        bool negative = false;
        if (!ancestors.empty()) {
          const TSNode above = ancestors.back();
          negative = listed(syntax_.unaries, node_kind(above)) && tree.text(above).starts_with("-");
        }
        if (std::optional<json::Value> value = number_value(tree.text(child), negative))
          add_number(std::move(*value));
        return syntax::Walk::Skip;
      }
      const bool regex = listed(syntax_.regexes, kind);
      if (regex || listed(syntax_.strings, kind) || listed(syntax_.chars, kind)) {
        // A string standing alone as a statement is a docstring or a directive.
        if (!ancestors.empty() && node_kind(ancestors.back()) == "expression_statement")
          return syntax::Walk::Skip;
        bool raw = false;
        const std::string_view inside = literal_inside(tree.text(child), raw);
        const std::string text = raw ? std::string(inside) : read_escapes(inside);
        if (!regex) add_text(text);
        if (!regex && char_set_argument(tree, ancestors)) {
          for (std::size_t at = 0; at < text.size();) {
            const DecodedChar one = decode_utf8(text, at);
            add_text(text.substr(at, std::max<std::size_t>(1, one.length)));
            at += std::max<std::size_t>(1, one.length);
          }
        }
        if (regex || looks_like_regex(text)) {
          std::vector<std::int64_t> counts;
          for (std::string& piece : regex_pattern_texts(text, counts))
            add_text(std::move(piece));
          for (const std::int64_t n : counts)
            add_number(json::Value(n));
        }
        // A one-character literal is often a range bound: the characters beside it too.
        if (!text.empty() && decode_utf8(text, 0).length == text.size()) {
          const char32_t code = decode_utf8(text, 0).code_point;
          for (const char32_t near : {char32_t(code - 1), char32_t(code + 1)})
            if (usable_code_point(near)) add_text(one_char(near));
        }
        return syntax::Walk::Skip;
      }
      return syntax::Walk::Into;
    });
  }

  BodyLiterals take() { return std::move(found_); }
  void restore(BodyLiterals found) { found_ = std::move(found); }

 private:
  // The value of the constant of `named_numbers` that `text` names, spaces left out.
  std::optional<std::int64_t> named_number(std::string_view text) const {
    std::string name;
    for (const char c : text)
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') name += c;
    for (const auto& [known, value] : syntax_.named_numbers)
      if (known == name) return value;
    return std::nullopt;
  }
  // Whether the node below `ancestors` is negated by the prefix operator just above it.
  bool negated_below(const syntax::SyntaxTree& tree, Ancestors ancestors) const {
    if (ancestors.empty()) return false;
    const TSNode above = ancestors.back();
    return listed(syntax_.unaries, node_kind(above)) && tree.text(above).starts_with("-");
  }
  // Whether the literal below `ancestors` is an argument of a call that takes a set of
  // characters.
  bool char_set_argument(const syntax::SyntaxTree& tree, Ancestors ancestors) const {
    if (syntax_.char_set_calls.empty()) return false;
    for (std::size_t up = ancestors.size(); up > 0; --up) {
      const TSNode above = ancestors[up - 1];
      const std::string_view kind = node_kind(above);
      if (listed(syntax_.arguments, kind)) continue;
      return listed(syntax_.calls, kind) &&
             listed(syntax_.char_set_calls, call_name(above, tree, syntax_));
    }
    return false;
  }

  void add_number(json::Value value) {
    if (found_.numbers.size() >= kBodyLiteralsCap) return;
    if (numbers_seen_.insert(json::to_string(value)).second)
      found_.numbers.push_back(std::move(value));
  }
  void add_text(std::string text) {
    // A text with a NUL ends early where strings are C strings.
    if (found_.texts.size() >= kBodyLiteralsCap || text.empty() || !is_valid_utf8(text) ||
        text.find('\0') != std::string::npos)
      return;
    if (texts_seen_.insert(text).second) found_.texts.push_back(std::move(text));
  }

  const LiteralSyntax& syntax_;
  BodyLiterals found_;
  std::unordered_set<std::string> numbers_seen_;
  std::unordered_set<std::string> texts_seen_;
};

// The most rounds of helpers followed from the function: its callees, theirs, and theirs.
constexpr int kHelperDepth = 3;

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

// The word that starts at `at` of `text` (a leading `$` left out), and where it ends.
std::string_view word_at(std::string_view text, std::size_t at, std::size_t& end) {
  end = at;
  while (end < text.size() && word_char(text[end]))
    ++end;
  std::string_view word = text.substr(at, end - at);
  if (word.starts_with('$')) word.remove_prefix(1);
  return word;
}

// The `name.member`, `name->member` and `function(name` uses of a function's text.
void note_uses(std::string_view text, BodyLiterals& found) {
  std::unordered_set<std::string> seen;
  const auto add = [&](std::vector<std::pair<std::string, std::string>>& list,
                       std::string_view first, std::string_view second) {
    if (first.empty() || second.empty() || list.size() >= kBodyLiteralsCap) return;
    std::string key =
        std::string(first) + '\n' + std::string(second) + (&list == &found.calls ? "(" : ".");
    if (seen.insert(std::move(key)).second) list.emplace_back(first, second);
  };
  for (std::size_t at = 0; at < text.size();) {
    if (!word_char(text[at]) || (at > 0 && word_char(text[at - 1]))) {
      ++at;
      continue;
    }
    std::size_t end = at;
    const std::string_view word = word_at(text, at, end);
    std::size_t next = end;
    while (next < text.size() && text[next] == ' ')
      ++next;
    std::size_t member = std::string_view::npos;
    if (next < text.size() && text[next] == '.') member = next + 1;
    if (next + 1 < text.size() && text[next] == '-' && text[next + 1] == '>') member = next + 2;
    if (next + 1 < text.size() && text[next] == '?' && text[next + 1] == '.') member = next + 2;
    if (member != std::string_view::npos && member < text.size() && word_char(text[member])) {
      std::size_t member_end = member;
      add(found.members, word, word_at(text, member, member_end));
    } else if (next < text.size() && text[next] == '(') {
      std::size_t arg = next + 1;
      while (arg < text.size() && text[arg] == ' ')
        ++arg;
      if (arg < text.size() && word_char(text[arg])) {
        std::size_t arg_end = arg;
        add(found.calls, word, word_at(text, arg, arg_end));
      }
    }
    at = end;
  }
}

}  // namespace

BodyLiterals collect_body_literals(const syntax::SyntaxTree& tree, std::uint32_t line,
                                   const LiteralSyntax& syntax,
                                   std::span<const ImportedName> imports,
                                   const OpenHelperFile& open) {
  const std::optional<TSNode> function = function_at(tree, line, syntax);
  if (!function) return {};
  // The names each tree's walked functions use, with the names that tree imports; the trees in
  // the order first reached, so that the literals come in the same order on every run.
  struct Uses {
    const syntax::SyntaxTree* tree = nullptr;
    std::span<const ImportedName> imports;
    std::unordered_set<std::string> names;
  };
  std::vector<Uses> called;
  const auto uses_of = [&](const syntax::SyntaxTree* in,
                           std::span<const ImportedName> in_imports) -> Uses& {
    for (Uses& uses : called)
      if (uses.tree == in) return uses;
    return called.emplace_back(Uses{in, in_imports, {}});
  };
  std::set<std::pair<const syntax::SyntaxTree*, std::string>> done;
  done.emplace(&tree, function_name(*function, tree));
  BodyWalk walk(syntax);
  walk.function(tree, *function, uses_of(&tree, imports).names);
  BodyLiterals found = walk.take();
  note_uses(tree.text(*function), found);
  walk.restore(std::move(found));
  struct Helper {
    const syntax::SyntaxTree* tree;
    std::span<const ImportedName> imports;
    TSNode node;
  };
  // The functions and bindings of `in` named by `names` not walked yet.
  const auto defined = [&](const syntax::SyntaxTree& in, std::span<const ImportedName> in_imports,
                           const auto& wanted, std::vector<Helper>& helpers) {
    syntax::walk_named(in.root(), [&](TSNode node) {
      const std::string_view kind = node_kind(node);
      const bool is_function = listed(syntax.functions, kind);
      if (!is_function && !listed(syntax.bindings, kind)) return syntax::Walk::Into;
      const std::string name(is_function ? function_name(node, in) : binding_name(node, in));
      if (!name.empty() && wanted(name) && done.emplace(&in, name).second)
        helpers.push_back(Helper{&in, in_imports, node});
      // A function's own locals are no bindings of the names another one uses.
      return is_function ? syntax::Walk::Skip : syntax::Walk::Into;
    });
  };
  for (int depth = 0; depth < kHelperDepth && !called.empty(); ++depth) {
    std::vector<Helper> helpers;
    for (const Uses& uses : called) {
      defined(
          *uses.tree, uses.imports,
          [&](const std::string& name) {
            // A binding that only loads a name from another file is read there.
            return uses.names.contains(name) &&
                   !(open && std::any_of(uses.imports.begin(), uses.imports.end(),
                                         [&](const ImportedName& i) { return i.local == name; }));
          },
          helpers);
      if (!open) continue;
      // A name taken from another file of the package: the function or binding it names there.
      // A file that only imports the name again (a package's `__init__.py`, an index module)
      // is passed through, a few files at most.
      for (const ImportedName& imported : uses.imports) {
        if (!uses.names.contains(imported.local)) continue;
        const ImportedName* next = &imported;
        for (int hop = 0; next != nullptr && hop < kHelperDepth; ++hop) {
          const HelperFile* other = open(next->file);
          if (other == nullptr || other->tree == nullptr) break;
          const std::string wanted =
              next->name.empty() ? other->imports.default_export : next->name;
          if (wanted.empty()) break;
          const std::size_t before = helpers.size();
          defined(
              *other->tree, other->imports.imports,
              [&](const std::string& name) { return name == wanted; }, helpers);
          if (helpers.size() > before || done.contains({other->tree, wanted})) break;
          next = nullptr;
          for (const ImportedName& again : other->imports.imports)
            if (again.local == wanted) next = &again;
        }
      }
    }
    called.clear();
    for (const Helper& helper : helpers)
      walk.function(*helper.tree, helper.node, uses_of(helper.tree, helper.imports).names);
  }
  return walk.take();
}

std::vector<json::Value> collect_compared_literals(const syntax::SyntaxTree& tree,
                                                   std::uint32_t line,
                                                   const LiteralSyntax& syntax) {
  std::vector<json::Value> literals;
  const std::optional<TSNode> function = function_at(tree, line, syntax);
  if (!function) return literals;
  std::unordered_set<std::string> seen;
  syntax::walk_named(*function, [&](TSNode node, Ancestors ancestors) {
    if (literals.size() >= kComparedLiteralsCap) return syntax::Walk::Stop;
    const std::string_view kind = node_kind(node);
    const bool is_string = listed(syntax.strings, kind);
    if (!is_string && !listed(syntax.numbers, kind)) return syntax::Walk::Into;
    bool negative = false;
    if (!compared(node, ancestors, tree, syntax, negative)) return syntax::Walk::Skip;
    std::optional<json::Value> value;
    if (is_string) {
      if (std::optional<std::string> text = string_value(node, tree, syntax))
        value = json::Value(std::move(*text));
    } else {
      value = number_value(tree.text(node), negative);
    }
    if (value && seen.insert(json::to_string(*value)).second) literals.push_back(std::move(*value));
    return syntax::Walk::Skip;
  });
  return literals;
}

}  // namespace zelvane::front_end
