/*
 * Finds a function's compared literals by walking down to each string or number and climbing back
 * up from it. The innermost function at the line is chosen first; for each literal in it, the
 * chain of ancestors decides whether it is compared and whether a minus applies, and only then is
 * its text turned into a JSON value. The node kinds come from the caller's LiteralSyntax, so a
 * language is described by that table and not by branches here.
 */
#include "lang/common/compared_literals.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <unordered_set>

#include "json/write.h"
#include "syntax/syntax.h"

namespace zelvane::lang {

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

// The marks ? and ! count as part of a name so that Ruby calls such as include? are read whole.
bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '?' || c == '!';
}

// The name a call is made by: the identifier that ends the text before its arguments.
std::string_view call_name(TSNode call, const syntax::SyntaxTree& tree,
                           const LiteralSyntax& syntax) {
  const std::uint32_t start = ts_node_start_byte(call);
  std::uint32_t end = ts_node_end_byte(call);
  // Cuts the call's text at its first arguments node: s.startsWith("a") leaves "s.startsWith",
  // whose last name is "startsWith". A call without such a node keeps its whole text.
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
  // Empty when the text ends in another character, as in "(f)(x)"; an empty name is in neither
  // list of calls, so the climb ends there.
  return head.substr(from);
}

bool has_comparing_operator(TSNode node, const syntax::SyntaxTree& tree) {
  bool found = false;
  syntax::for_each_child(node, [&](TSNode child) {
    // Operators are unnamed tokens in the tree. Testing only those keeps an operand from being
    // taken for an operator by its text.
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
    // Unnamed children, such as the quotes, are not part of the value.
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
  // Digit separators go first, so 1_000 and 1'000 both read as 1000.
  for (char c : written)
    if (c != '_' && c != '\'') text += c;
  // Hex has to be known before the search for an exponent, or the E in 0x1E would make it a float.
  // For the same reason the integer suffixes leave out f and d, which are hex digits: 0xFF keeps
  // both of its digits.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const bool integral = hex || text.find_first_of(".eE") == std::string::npos;
  const std::string_view drop = integral ? std::string_view("lLuUnN") : std::string_view("fFdDlL");
  while (!text.empty() && drop.find(text.back()) != std::string_view::npos)
    text.pop_back();
  if (text.empty()) return std::nullopt;
  if (!integral) {
    double x = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), x);
    // The whole text must be used up; a number with anything left over, or out of range, is left
    // out.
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
  // A leading zero means octal, so 017 gives 15, while 08 holds no octal digit and gives none. A
  // lone 0 stays decimal.
  if (base == 10 && digits.size() > 1 && digits[0] == '0') {
    base = 8;
    digits.remove_prefix(1);
  }
  std::int64_t n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n, base);
  // A number above 9223372036854775807 is left out here instead of wrapping.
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
      // Flips instead of setting, so two minus signs cancel out. Other prefix operators leave the
      // sign alone.
      if (tree.text(above).starts_with("-")) negative = !negative;
      continue;
    }
    if (listed(syntax.through, kind) || listed(syntax.arguments, kind)) continue;
    if (listed(syntax.cases, kind)) {
      if (syntax.case_fields.empty()) return true;
      // This is the node the climb has just left, or the literal itself on the first step. Its
      // field tells a case's values from its body.
      const TSNode child = up < ancestors.size() ? ancestors[up] : literal;
      return listed(syntax.case_fields, field_of(above, child));
    }
    // The nearest binary expression decides: in x == a + 1 the literal belongs to the +, so it is
    // not collected.
    if (listed(syntax.binaries, kind)) return has_comparing_operator(above, tree);
    if (listed(syntax.calls, kind)) {
      const std::string_view name = call_name(above, tree, syntax);
      // In x in listOf(1, 2) the climb passes listOf and reaches the membership test above it.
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

}  // namespace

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
    // Comes before the value is read, because number_value needs the sign found on the climb.
    if (!compared(node, ancestors, tree, syntax, negative)) return syntax::Walk::Skip;
    std::optional<json::Value> value;
    if (is_string) {
      if (std::optional<std::string> text = string_value(node, tree, syntax))
        value = json::Value(std::move(*text));
    } else {
      value = number_value(tree.text(node), negative);
    }
    // Duplicates are told apart by their JSON text: 0x10 and 16 are both "16" and count once,
    // while 1, 1.0 and the string "1" are written differently and all stay. A literal without a
    // value uses up none of the cap.
    if (value && seen.insert(json::to_string(*value)).second) literals.push_back(std::move(*value));
    return syntax::Walk::Skip;
  });
  return literals;
}

}  // namespace zelvane::lang
