/*
 * Answers small questions about TS/JS syntax nodes for the obligation readers: which line an
 * offset is on, what a property key is called, and whether a use of a tracked object can leave the
 * file. The last is the largest part; it climbs from the use through its enclosing nodes until one
 * of them settles the answer. Nodes are told apart by start offset, so callers must pass offsets
 * and nodes from the same parse. The functions keep no state between calls apart from one compiled
 * pattern.
 */
#include "languages/ts/obligations/shared_helpers.h"

#include <charconv>
#include <cmath>

#include "base/regex.h"
#include "languages/ts/front/syntax.h"
#include "languages/ts/obligations/expression.h"
#include "languages/ts/obligations/syntax.h"

namespace zelvane::obligations::ts {
namespace {

using syntax::child_by_field;
using syntax::node_kind;

// Bounds the climb through nested wrappers. The 256th wrapper in a row ends it with false, so a
// use buried that deep counts as leaving the file.
constexpr int kWrapperLimit = 256;

// A number as the language turns it into a property name: shortest round trip, the exponent
// form from 1e21 up and below 1e-6.
std::string script_number_text(double value) {
  double magnitude = std::fabs(value);
  if (std::isinf(value) || std::isnan(value) || value == 0 ||
      (magnitude < 1e21 && magnitude >= 1e-6)) {
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (std::isnan(value)) return "NaN";
    // Without a precision `to_chars` writes the shortest digits that read back as the same value,
    // so 1.0 gives "1". The range test above keeps the fixed form short.
    char buffer[400];
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return ec == std::errc() ? std::string(buffer, ptr) : std::string();
  }
  char buffer[64];
  auto [ptr, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return std::string();
  std::string text(buffer, ptr);
  // "1e+21" stays; "1.5e-07" becomes "1.5e-7".
  std::size_t e = text.find('e');
  if (e == std::string::npos || e + 2 >= text.size()) return text;
  // `to_chars` pads the exponent to two digits. The cut falls after the `e` and its sign, so
  // "1e-07" splits into "1e-" and "07", and dropping the leading zero gives "1e-7".
  std::string mantissa = text.substr(0, e + 2);
  std::string exponent = text.substr(e + 2);
  std::size_t first = exponent.find_first_not_of('0');
  return mantissa + (first == std::string::npos ? "0" : exponent.substr(first));
}

// A use inside one of these is judged by what stands around the wrapper, because the wrapper hands
// its inner value on.
bool is_transparent(std::string_view kind) {
  return kind == "await_expression" || kind == "parenthesized_expression" ||
         kind == "as_expression" || kind == "satisfies_expression" || kind == "type_assertion" ||
         kind == "non_null_expression" || kind == "instantiation_expression";
}

// Whether the field `field` of `parent` starts at `offset`.
bool field_starts_at(TSNode parent, std::string_view field, std::uint32_t offset) {
  // Fields of one node begin at different bytes, so the start offset is enough to tell which of
  // them holds the use.
  std::optional<TSNode> child = child_by_field(parent, field);
  return child && ts_node_start_byte(*child) == offset;
}

}  // namespace

LineStarts ts_line_starts(std::string_view text) {
  return ::zelvane::ts::line_starts_of(text);
}

std::uint32_t line_of_offset(const LineStarts& line_starts, std::uint32_t offset) {
  return ::zelvane::ts::line_of_offset(line_starts, offset);
}

std::optional<std::string> ts_key_static_name(TSNode key, std::string_view source) {
  if (ts_node_is_null(key)) return std::nullopt;
  TSNode inner = key;
  if (node_kind(key) == "computed_property_name") {
    std::optional<TSNode> expression = ts_computed_key(key);
    if (!expression) return std::nullopt;
    inner = *expression;
  }
  // Numbers come first because their name is the normalized value, not the source text: `1.0` and
  // `1` are the same property.
  if (std::optional<double> number = ts_number_value(inner, source))
    return script_number_text(*number);
  // The whole key is passed, not `inner`, so brackets still count: `[k]` must not be named after
  // the variable `k`, while `['k']` does give "k".
  return ts_property_key_name(key, source);
}

std::optional<std::uint32_t> is_exports_object(TSNode expression, std::string_view source) {
  if (ts_node_is_null(expression)) return std::nullopt;
  std::string_view kind = node_kind(expression);
  if (kind == "identifier" && syntax::node_text(expression, source) == "exports")
    return ts_node_start_byte(expression);
  std::optional<TsMember> member = ts_member(expression);
  // Only the dotted form counts; `module['exports']` ends here.
  if (!member || member->kind != TsKind::StaticMemberExpression) return std::nullopt;
  if (node_kind(member->object) != "identifier" ||
      syntax::node_text(member->object, source) != "module" ||
      syntax::node_text(member->property, source) != "exports")
    return std::nullopt;
  return ts_node_start_byte(expression);
}

// Climbs from the innermost ancestor outwards. Each parent either decides the answer or, as a
// wrapper, moves the question one level up; running out of ancestors means false.
bool ts_use_stays_local(syntax::Ancestors ancestors, std::uint32_t offset, bool lenient,
                        std::string_view source) {
  std::size_t index = ancestors.size();
  for (int wrappers = 0;; ++wrappers) {
    if (index == 0) return false;
    TSNode parent = ancestors[--index];
    std::string_view kind = node_kind(parent);
    if (kind == "arguments") {
      // An argument: the call stands above the argument list.
      if (index == 0) return false;
      TSNode call = ancestors[index - 1];
      if (node_kind(call) != "call_expression" && node_kind(call) != "new_expression") return false;
      // Only a plain call can be excused, and only when lenient; an argument of `new` leaves the
      // file in both modes.
      if (!lenient || node_kind(call) != "call_expression") return false;
      std::optional<std::string> method = ts_member_property_name(call, source);
      return method && *method == "addCommand";
    }
    if (is_transparent(kind)) {
      if (wrappers + 1 >= kWrapperLimit) return false;
      // From here on the wrapper stands for the use. In `(p as Cli).parse()` the use starts at 1,
      // but the parentheses start at 0, and that is where the member's object begins.
      offset = ts_node_start_byte(parent);
      continue;
    }
    if (kind == "member_expression") return field_starts_at(parent, "object", offset);
    if (kind == "subscript_expression") {
      // A use as the key, as in `a[p]`, hands the object to something else, so this is ruled out
      // before the object side is looked at.
      std::optional<TSNode> index_node = ts_field(parent, TsField::Index);
      if (index_node && ts_node_start_byte(*index_node) == offset) return false;
      if (!field_starts_at(parent, "object", offset)) return false;
      if (lenient) return true;
      // When strict, the key has to be readable from the source: a string, a regular expression or
      // a template without substitutions. `p[k]` could pick out anything.
      std::string_view index_kind = index_node ? node_kind(*index_node) : std::string_view();
      if (index_kind == "string" || index_kind == "regex") return true;
      return index_kind == "template_string" && ts_template(*index_node, source) &&
             ts_template(*index_node, source)->substitutions.empty();
    }
    if (kind == "call_expression") return field_starts_at(parent, "function", offset);
    if (kind == "ternary_expression") return field_starts_at(parent, "condition", offset);
    if (kind == "binary_expression") {
      std::optional<TsBinary> binary = ts_binary(parent, source);
      if (!binary) return false;
      if (binary->op == "&&") return ts_node_start_byte(binary->left) == offset;
      if (binary->op == "||" || binary->op == "??") return false;
      return true;
    }
    if (kind == "assignment_expression" || kind == "augmented_assignment_expression") {
      std::optional<TsAssignment> assignment = ts_assignment(parent, source);
      if (!assignment) return false;
      // Being the target is harmless to tracking. As the value, the object stays only if it goes
      // into a plain name: `x = p` stays, `obj.x = p` does not.
      if (ts_node_start_byte(assignment->value) != offset) return true;
      return node_kind(assignment->target) == "identifier";
    }
    if (kind == "sequence_expression") {
      std::vector<TSNode> parts = ::zelvane::ts::code_children(parent);
      // A sequence yields its last part, so `(p, a)` drops the object and `(a, p)` passes it on.
      return parts.empty() || ts_node_start_byte(parts.back()) != offset;
    }
    if (kind == "variable_declarator") {
      std::optional<TSNode> value = ts_field(parent, TsField::Value);
      if (!value || ts_node_start_byte(*value) != offset) return true;
      std::optional<TSNode> name = ts_field(parent, TsField::Name);
      if (name && node_kind(*name) == "array_pattern") return false;
      // `index` is now the position of the declarator, with the declaration one above it and a
      // possible `export` two above, as in `export const q = p`.
      if (index >= 2 && node_kind(ancestors[index - 2]) == "export_statement") return false;
      return true;
    }
    if (kind == "unary_expression" || kind == "expression_statement" || kind == "if_statement" ||
        kind == "do_statement" || kind == "while_statement")
      return true;
    // Any other parent, such as a return, an array or an object literal, counts as leaving: an
    // unknown place is reported rather than missed.
    return false;
  }
}

bool has_ts_js_extension(std::string_view path) {
  // Compiled on the first call and kept for later ones.
  static const Regex kPattern{kTsJsExtension};
  return kPattern.is_match(path);
}

}  // namespace zelvane::obligations::ts
