/*
 * Turns tree-sitter nodes of the TypeScript grammars into typed views: a `TsKind` for a node, and
 * small structs with the parts of calls, members, assignments, templates, patterns and
 * declarations. A query on a null node, a node of another kind or one that lacks a needed part
 * gives an empty result, so callers can ask first and test afterwards. Field lookups go through a
 * table of field ids kept per thread. While a `TsPartsMemo` lives on the thread, the parts of
 * calls, members and assignments and the answers about references are kept by node id for that
 * memo's tree; otherwise each query reads the tree again.
 */
#include "languages/ts/obligations/syntax.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "languages/ts/front/syntax.h"

namespace zelvane::obligations::ts {
namespace {

using syntax::node_kind;
using syntax::one_of;

// The nesting `ts_bound_names` follows in a pattern; what lies deeper is dropped and the result is
// marked incomplete.
constexpr int kPatternDepth = 256;
// `Value` has to stay the last enumerator of `TsField`: the name table and the id cache are sized
// from it, so a field added after it would index past both.
constexpr std::size_t kFieldCount = static_cast<std::size_t>(TsField::Value) + 1;
// The links `ts_in_optional_chain` follows before it gives up and answers false.
constexpr int kChainLinks = 256;

// The first named child that is no comment and no type part (the wrapped expression of a
// wrapper); none when there is none.
std::optional<TSNode> inner_expression(TSNode node) {
  std::optional<TSNode> found;
  // The callback returns true to go on to the next child and false to stop, here at the first
  // match.
  syntax::for_each_child(node, [&](TSNode child) {
    if (!ts_node_is_named(child)) return true;
    std::string_view kind = node_kind(child);
    // In `<T>x` the type arguments come first and are passed over, which gives `x`. In `x as T`
    // the expression comes first, so the walk ends before it meets the type.
    if (kind == "comment" || kind == "type_arguments" || kind == "type_annotation") return true;
    found = child;
    return false;
  });
  return found;
}

// Whether `node` has a `?.` child: an `optional_chain` node, or the bare token the TypeScript
// grammars write before an optional call's arguments. A member or call expression has a handful
// of children, which are cheaper to read one by one than through a cursor; a node with many
// (comments between the parts) still takes the cursor.
bool has_optional_chain(TSNode node) {
  auto is_optional_chain = [](TSNode child) {
    std::string_view kind = node_kind(child);
    return kind == "optional_chain" || kind == "?.";
  };
  constexpr std::uint32_t kFewChildren = 6;
  std::uint32_t count = ts_node_child_count(node);
  if (count <= kFewChildren) {
    for (std::uint32_t i = 0; i < count; ++i)
      if (is_optional_chain(ts_node_child(node, i))) return true;
    return false;
  }
  bool found = false;
  syntax::for_each_child(node, [&](TSNode child) {
    found = is_optional_chain(child);
    return !found;
  });
  return found;
}

// Whether `node` has a `?.` child, where the token can only sit between its part `before` (the
// object or the callee) and its part `after`: a gap narrower than the two bytes of `?.` (as in
// `a.b`, `a[k]` or `f(x)`) holds none, which saves reading the children.
bool has_optional_chain(TSNode node, TSNode before, TSNode after) {
  // In `a.b` the object ends at byte 1 and the property starts at byte 2, which is below 3, so the
  // answer is false at once. In `a?.b` the property starts at byte 3 and the children are read. A
  // wide gap proves nothing by itself: `a  .b` passes this test too and is settled by its
  // children.
  if (ts_node_start_byte(after) < ts_node_end_byte(before) + 2) return false;
  return has_optional_chain(node);
}

// A numeric literal's text without separators and without a bigint's `n`.
std::string digits_of(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '_') out.push_back(c);
  }
  // The separators are gone by now, so `1_000n` ends as `1000`. An `n` is no digit in the bases
  // read here, so the suffix cannot be mistaken for part of the value.
  if (!out.empty() && out.back() == 'n') out.pop_back();
  return out;
}

// The value of an integer written in `base` (prefix already removed); none on a bad digit.
std::optional<double> integer_value(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  double value = 0;
  for (char c : digits) {
    // Letters count on from 10 in either case, and 99 stands for a character that is no digit. The
    // comparison with `base` then rejects both that and a digit too large for the base, such as
    // `g` (16) in base 16 or `8` in base 8.
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'z' ? c - 'a' + 10
            : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                   : 99;
    if (v >= base) return std::nullopt;
    // For `ff` in base 16 this gives 15 and then 15 * 16 + 15 = 255. The sum is a double, so a
    // long literal is rounded where an integer type would overflow.
    value = value * base + v;
  }
  return value;
}

// The value of a numeric literal; none when the text is not one.
std::optional<double> number_value(std::string_view text) {
  std::string digits = digits_of(text);
  std::string_view d = digits;
  // At least one character has to follow the prefix. A bare `0x` falls through to the decimal
  // reading, which stops at the `x` and so gives none.
  if (d.size() > 2 && d[0] == '0') {
    char p = d[1];
    if (p == 'x' || p == 'X') return integer_value(d.substr(2), 16);
    if (p == 'o' || p == 'O') return integer_value(d.substr(2), 8);
    if (p == 'b' || p == 'B') return integer_value(d.substr(2), 2);
  }
  // `017` is octal and gives 15, while `089` holds digits that are not octal and is read as
  // decimal 89. A lone `0` and `0.5` also go on to the decimal reading.
  if (d.size() > 1 && d[0] == '0' && d.find_first_not_of("01234567") == std::string_view::npos)
    return integer_value(d.substr(1), 8);  // a legacy octal literal
  double value = 0;
  const char* end = d.data() + d.size();
  auto [ptr, ec] = std::from_chars(d.data(), end, value);
  // A value counts only when the whole text was read. This test can come before the one on `ec`
  // because `from_chars` moves `ptr` past the matched text even when the value is out of range.
  if (ptr != end) return std::nullopt;
  // `from_chars` leaves `value` untouched in this case, so the result is picked from the exponent:
  // `1e400` becomes infinity and `1e-400` becomes zero.
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: infinity or zero, as the language reads it.
    return d.find_first_of("eE") != std::string_view::npos &&
                   d.find("e-") == std::string_view::npos && d.find("E-") == std::string_view::npos
               ? HUGE_VAL
               : 0.0;
  }
  // An empty text ends up here: `ptr` equals `end` from the start, and `from_chars` reports an
  // invalid argument.
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// A number in the language's property-key form: shortest round trip, never an exponent.
std::string number_key(double value) {
  // `to_chars` would write `inf` and `nan`, which are not the spellings the language uses for
  // keys.
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (std::isnan(value)) return "NaN";
  // In fixed notation the largest double takes 309 digits and the smallest ones take a little over
  // 320 characters, so the buffer holds any finite value.
  char buffer[400];
  // The key depends on the value and not on the spelling, so `16`, `16.0` and `0x10` all give
  // `16`.
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return std::string();
  return std::string(buffer, ptr);
}

// The decimal digits of a bigint literal's value; the written text when it does not fit.
std::string bigint_key(std::string_view text) {
  std::string digits = digits_of(text);
  int base = 10;
  std::string_view d = digits;
  // The prefix is cut from the view `d` only; `digits` keeps it for the fallback return below.
  if (d.size() > 2 && d[0] == '0' && one_of(d.substr(1, 1), {"x", "X", "o", "O", "b", "B"})) {
    base = (d[1] == 'x' || d[1] == 'X') ? 16 : (d[1] == 'o' || d[1] == 'O') ? 8 : 2;
    d = d.substr(2);
  }
  if (base == 10) {
    // Decimal digits need no arithmetic and so have no size limit. Leading zeros are dropped, and
    // a text of nothing but zeros becomes a single `0`.
    std::size_t first = d.find_first_not_of('0');
    return first == std::string_view::npos ? std::string("0") : std::string(d.substr(first));
  }
  unsigned __int128 value = 0;
  for (char c : d) {
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : 99;
    // The bound is tested before the multiplication, and the one for base 16 serves bases 8 and 2
    // as well. A value of at most 2^124 - 1 times 16 plus 15 is at most 2^128 - 1, so the next
    // line cannot overflow. Past the bound, or on a bad digit, the result is the text with its
    // prefix but without separators and suffix.
    if (v >= base || value > (~static_cast<unsigned __int128>(0)) / 16) return digits;
    value = value * base + static_cast<unsigned>(v);
  }
  std::string out;
  // The lowest digit comes off first and each one goes in front: 31 gives `1` and then `31`. The
  // loop runs at least once, so zero is written as `0`.
  do {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return out;
}

// The node kinds taken as a function expression. Declarations have kinds of their own, which
// `ts_kind_spelled` tests before it asks here.
bool is_function_kind(std::string_view kind) {
  return kind == "function_expression" || kind == "function" || kind == "generator_function";
}

}  // namespace

std::string_view ts_field_name(TsField field) {
  // The value of the enumerator is the index, so the order has to follow `TsField` exactly. Two
  // swapped entries would still compile and make `ts_field` return the wrong child.
  static constexpr std::array<std::string_view, kFieldCount> kNames = {
      "alias",       "alternative", "argument",    "arguments",   "body",     "condition",
      "consequence", "constructor", "declaration", "definition",  "function", "index",
      "key",         "kind",        "left",        "module_name", "name",     "object",
      "operator",    "parameter",   "parameters",  "pattern",     "property", "right",
      "source",      "value"};
  return kNames[static_cast<std::size_t>(field)];
}

// Looks a child up by numeric field id instead of by name. The ids belong to a language, so the
// table is filled on the first call of a thread and again whenever the node's language differs
// from the one of the call before. Being `thread_local`, the table needs no lock.
std::optional<TSNode> ts_field(TSNode node, TsField field) {
  if (ts_node_is_null(node)) return std::nullopt;
  thread_local const TSLanguage* cached_language = nullptr;
  thread_local std::array<TSFieldId, kFieldCount> ids{};
  const TSLanguage* language = ts_node_language(node);
  if (language != cached_language) {
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      std::string_view name = ts_field_name(static_cast<TsField>(i));
      ids[i] = ts_language_field_id_for_name(language, name.data(),
                                             static_cast<std::uint32_t>(name.size()));
    }
    // Set only after the whole table is filled, so the ids always belong to the language
    // remembered here.
    cached_language = language;
  }
  TSFieldId id = ids[static_cast<std::size_t>(field)];
  // Tree-sitter gives id 0 for a name the language has no field for, so such a field reads as
  // absent.
  if (id == 0) return std::nullopt;
  TSNode child = ts_node_child_by_field_id(node, id);
  if (ts_node_is_null(child)) return std::nullopt;
  return child;
}

TsKind ts_kind(TSNode node, std::string_view source, syntax::Ancestors ancestors) {
  if (ts_node_is_null(node)) return TsKind::Other;
  return ts_kind_spelled(node, node_kind(node), source, ancestors);
}

// Maps a grammar kind to a `TsKind` for a caller that already holds the spelling; `kind` has to be
// the node's own. The switch on the first letter keeps the string comparisons few, which means a
// new kind must be added under the case of its first letter or it is never compared and ends as
// `Other`.
TsKind ts_kind_spelled(TSNode node, std::string_view kind, std::string_view source,
                       syntax::Ancestors ancestors) {
  if (ts_node_is_null(node)) return TsKind::Other;
  switch (kind.empty() ? '\0' : kind[0]) {
    case 'a':
      if (kind == "arrow_function") return TsKind::ArrowFunctionExpression;
      if (kind == "array") return TsKind::ArrayExpression;
      if (kind == "array_pattern") return TsKind::ArrayPattern;
      if (kind == "as_expression") return TsKind::TSAsExpression;
      if (kind == "assignment_expression" || kind == "augmented_assignment_expression")
        return TsKind::AssignmentExpression;
      if (kind == "assignment_pattern") return TsKind::AssignmentPattern;
      if (kind == "await_expression") return TsKind::AwaitExpression;
      if (kind == "abstract_class_declaration") return TsKind::ClassDeclaration;
      break;
    case 'b':
      if (kind == "binary_expression") return TsKind::BinaryExpression;
      break;
    case 'c':
      if (kind == "call_expression") {
        // A call `ts_call` reads (and may keep) is neither an import nor without a callee.
        if (std::optional<TsCall> call = ts_call(node))
          return call->tagged ? TsKind::TaggedTemplateExpression : TsKind::CallExpression;
        // What arrives here is either `import(...)` or a call with no callee. The latter still
        // gets a kind, told by whether its arguments are a template.
        std::optional<TSNode> callee = ts_field(node, TsField::Function);
        if (callee && node_kind(*callee) == "import") return TsKind::ImportExpression;
        std::optional<TSNode> arguments = ts_field(node, TsField::Arguments);
        if (arguments && node_kind(*arguments) == "template_string")
          return TsKind::TaggedTemplateExpression;
        return TsKind::CallExpression;
      }
      if (kind == "class") return TsKind::ClassExpression;
      if (kind == "class_declaration") return TsKind::ClassDeclaration;
      break;
    case 'e':
      if (kind == "expression_statement") return TsKind::ExpressionStatement;
      if (kind == "export_statement") return TsKind::ExportDeclaration;
      break;
    case 'f':
      if (kind == "false") return TsKind::BooleanLiteral;
      if (kind == "function_declaration") return TsKind::FunctionDeclaration;
      if (is_function_kind(kind)) return TsKind::FunctionExpression;
      break;
    case 'g':
      if (kind == "generator_function_declaration") return TsKind::FunctionDeclaration;
      if (is_function_kind(kind)) return TsKind::FunctionExpression;
      break;
    case 'i':
      // The grammar uses `identifier` both for a name being declared and for one being read, so
      // the answer needs the surrounding nodes.
      if (kind == "identifier") {
        return ts_is_reference(node, ancestors) ? TsKind::IdentifierReference
                                                : TsKind::BindingIdentifier;
      }
      if (kind == "import_statement") return TsKind::ImportDeclaration;
      if (kind == "instantiation_expression") return TsKind::TSInstantiationExpression;
      break;
    case 'l':
      if (kind == "lexical_declaration") return TsKind::VariableDeclaration;
      break;
    case 'm':
      if (kind == "member_expression") {
        // A member without a property still counts as a static member here, whereas `ts_member`
        // gives none for it.
        std::optional<TSNode> property = ts_field(node, TsField::Property);
        return property && node_kind(*property) == "private_property_identifier"
                   ? TsKind::PrivateFieldExpression
                   : TsKind::StaticMemberExpression;
      }
      if (kind == "meta_property") return TsKind::MetaProperty;
      break;
    case 'n':
      if (kind == "number") {
        // The grammar has one kind for both sorts of number, so only the suffix tells `10n` from
        // `10`. Hexadecimal digits end at `f`, so a final `n` is never one of them.
        return syntax::node_text(node, source).ends_with('n') ? TsKind::BigIntLiteral
                                                              : TsKind::NumericLiteral;
      }
      if (kind == "new_expression") return TsKind::NewExpression;
      if (kind == "non_null_expression") return TsKind::TSNonNullExpression;
      if (kind == "null") return TsKind::NullLiteral;
      break;
    case 'o':
      if (kind == "object") return TsKind::ObjectExpression;
      if (kind == "object_pattern") return TsKind::ObjectPattern;
      if (kind == "object_assignment_pattern") return TsKind::AssignmentPattern;
      break;
    case 'p':
      if (kind == "parenthesized_expression") return TsKind::ParenthesizedExpression;
      if (kind == "property_identifier") return TsKind::IdentifierName;
      if (kind == "private_property_identifier") return TsKind::PrivateIdentifier;
      break;
    case 'r':
      if (kind == "regex") return TsKind::RegExpLiteral;
      if (kind == "rest_pattern") return TsKind::RestElement;
      break;
    case 's':
      if (kind == "string") return TsKind::StringLiteral;
      if (kind == "subscript_expression") return TsKind::ComputedMemberExpression;
      if (kind == "satisfies_expression") return TsKind::TSSatisfiesExpression;
      // The `a` in the object `{ a }` reads a variable, while the same text in a pattern declares
      // or assigns one. The grammar tells the two apart, so no ancestors are needed.
      if (kind == "shorthand_property_identifier") return TsKind::IdentifierReference;
      if (kind == "shorthand_property_identifier_pattern") return TsKind::BindingIdentifier;
      if (kind == "spread_element") return TsKind::SpreadElement;
      if (kind == "sequence_expression") return TsKind::SequenceExpression;
      if (kind == "super") return TsKind::Super;
      break;
    case 't':
      if (kind == "template_string") return TsKind::TemplateLiteral;
      if (kind == "this") return TsKind::ThisExpression;
      if (kind == "true") return TsKind::BooleanLiteral;
      if (kind == "ternary_expression") return TsKind::ConditionalExpression;
      if (kind == "type_assertion") return TsKind::TSTypeAssertion;
      break;
    case 'u':
      if (kind == "unary_expression") return TsKind::UnaryExpression;
      if (kind == "update_expression") return TsKind::UpdateExpression;
      // The grammar gives `undefined` a node kind of its own, yet it is an ordinary name and is
      // treated as a reference.
      if (kind == "undefined") return TsKind::IdentifierReference;
      break;
    case 'v':
      if (kind == "variable_declaration") return TsKind::VariableDeclaration;
      break;
    case 'y':
      if (kind == "yield_expression") return TsKind::YieldExpression;
      break;
    default:
      break;
  }
  return TsKind::Other;
}

std::string_view ts_kind_name(TsKind kind) {
  // There is no default label, so a compiler can warn about an enumerator without a case. The
  // return after the switch serves a value that is no enumerator.
  switch (kind) {
    case TsKind::Other:
      return "Other";
    case TsKind::IdentifierReference:
      return "IdentifierReference";
    case TsKind::BindingIdentifier:
      return "BindingIdentifier";
    case TsKind::IdentifierName:
      return "IdentifierName";
    case TsKind::PrivateIdentifier:
      return "PrivateIdentifier";
    case TsKind::StringLiteral:
      return "StringLiteral";
    case TsKind::TemplateLiteral:
      return "TemplateLiteral";
    case TsKind::TaggedTemplateExpression:
      return "TaggedTemplateExpression";
    case TsKind::NumericLiteral:
      return "NumericLiteral";
    case TsKind::BigIntLiteral:
      return "BigIntLiteral";
    case TsKind::RegExpLiteral:
      return "RegExpLiteral";
    case TsKind::NullLiteral:
      return "NullLiteral";
    case TsKind::BooleanLiteral:
      return "BooleanLiteral";
    case TsKind::ArrayExpression:
      return "ArrayExpression";
    case TsKind::ObjectExpression:
      return "ObjectExpression";
    case TsKind::CallExpression:
      return "CallExpression";
    case TsKind::NewExpression:
      return "NewExpression";
    case TsKind::ImportExpression:
      return "ImportExpression";
    case TsKind::StaticMemberExpression:
      return "StaticMemberExpression";
    case TsKind::ComputedMemberExpression:
      return "ComputedMemberExpression";
    case TsKind::PrivateFieldExpression:
      return "PrivateFieldExpression";
    case TsKind::MetaProperty:
      return "MetaProperty";
    case TsKind::ParenthesizedExpression:
      return "ParenthesizedExpression";
    case TsKind::TSAsExpression:
      return "TSAsExpression";
    case TsKind::TSSatisfiesExpression:
      return "TSSatisfiesExpression";
    case TsKind::TSTypeAssertion:
      return "TSTypeAssertion";
    case TsKind::TSNonNullExpression:
      return "TSNonNullExpression";
    case TsKind::TSInstantiationExpression:
      return "TSInstantiationExpression";
    case TsKind::BinaryExpression:
      return "BinaryExpression";
    case TsKind::UnaryExpression:
      return "UnaryExpression";
    case TsKind::UpdateExpression:
      return "UpdateExpression";
    case TsKind::AssignmentExpression:
      return "AssignmentExpression";
    case TsKind::ConditionalExpression:
      return "ConditionalExpression";
    case TsKind::SequenceExpression:
      return "SequenceExpression";
    case TsKind::AwaitExpression:
      return "AwaitExpression";
    case TsKind::YieldExpression:
      return "YieldExpression";
    case TsKind::ThisExpression:
      return "ThisExpression";
    case TsKind::Super:
      return "Super";
    case TsKind::ArrowFunctionExpression:
      return "ArrowFunctionExpression";
    case TsKind::FunctionExpression:
      return "FunctionExpression";
    case TsKind::ClassExpression:
      return "ClassExpression";
    case TsKind::SpreadElement:
      return "SpreadElement";
    case TsKind::ObjectPattern:
      return "ObjectPattern";
    case TsKind::ArrayPattern:
      return "ArrayPattern";
    case TsKind::AssignmentPattern:
      return "AssignmentPattern";
    case TsKind::RestElement:
      return "RestElement";
    case TsKind::VariableDeclaration:
      return "VariableDeclaration";
    case TsKind::FunctionDeclaration:
      return "FunctionDeclaration";
    case TsKind::ClassDeclaration:
      return "ClassDeclaration";
    case TsKind::ImportDeclaration:
      return "ImportDeclaration";
    case TsKind::ExportDeclaration:
      return "ExportDeclaration";
    case TsKind::ExpressionStatement:
      return "ExpressionStatement";
  }
  return "Other";
}

// Tells the nodes that pass on the value of the expression inside them unchanged: `(x)`, `x as T`,
// `x satisfies T`, `<T>x`, `x!` and `f<T>`. Unwrapping depends on this, so a kind that changes the
// value, such as `await`, does not belong in the list.
bool ts_is_wrapper(TSNode node) {
  if (ts_node_is_null(node)) return false;
  return one_of(node_kind(node),
                {"parenthesized_expression", "as_expression", "satisfies_expression",
                 "type_assertion", "non_null_expression", "instantiation_expression"});
}

TSNode ts_unwrap_expression(TSNode expression) {
  TSNode parent{};
  return ts_unwrap_expression(expression, parent);
}

// Peels the wrappers in a loop, so deep nesting costs no stack. `parent` ends as the innermost
// wrapper: for `(a as T)` it is first the parentheses, then the `as` expression, and the result is
// `a`. Without a wrapper `parent` keeps what the caller put in, so the caller should pass the real
// parent when it needs one.
TSNode ts_unwrap_expression(TSNode expression, TSNode& parent) {
  while (ts_is_wrapper(expression)) {
    // The part before the type arguments has a field of its own in `f<T>`; the search through the
    // children is the fallback.
    std::optional<TSNode> inner = node_kind(expression) == "instantiation_expression"
                                      ? ts_field(expression, TsField::Function)
                                      : std::nullopt;
    if (!inner) inner = inner_expression(expression);
    // A wrapper with nothing inside, as broken code can have, is returned itself. Without this
    // exit the loop would have no node to go on with.
    if (!inner) return expression;
    parent = expression;
    expression = *inner;
  }
  return expression;
}

// Gives the text of a name whatever its role, so a declared name, a property, a label or a type
// name passes. `ts_reference_name` is the stricter question: it gives text only where the name
// reads a variable.
std::string_view ts_name_text(TSNode node, std::string_view source) {
  if (ts_node_is_null(node)) return {};
  if (!one_of(node_kind(node),
              {"identifier", "property_identifier", "private_property_identifier",
               "shorthand_property_identifier", "shorthand_property_identifier_pattern",
               "type_identifier", "statement_identifier", "undefined"})) {
    return {};
  }
  return syntax::node_text(node, source);
}

std::string_view ts_reference_name(TSNode node, std::string_view source,
                                   syntax::Ancestors ancestors) {
  if (ts_kind(node, source, ancestors) != TsKind::IdentifierReference) return {};
  return syntax::node_text(node, source);
}

std::string_view ts_unwrapped_reference_name(TSNode expression, TSNode parent,
                                             std::string_view source) {
  // `parent` is a copy, overwritten here by the innermost wrapper. The reference test on the next
  // line therefore sees the direct parent of the inner name: for `(x)` that is the parentheses and
  // not the node around them.
  expression = ts_unwrap_expression(expression, parent);
  return ts_reference_name(expression, source, syntax::Ancestors(&parent, 1));
}

// What has been read from one tree, keyed by node id. Ids are unique only within a tree, which is
// why the tree is kept for comparison. An entry that holds an empty optional means the node was
// read and has no such parts, so a failed reading is not repeated either.
struct TsPartsMemo::Parts {
  const TSTree* tree = nullptr;
  std::unordered_map<const void*, std::optional<TsCall>> calls;
  std::unordered_map<const void*, std::optional<TsMember>> members;
  // The parts of an assignment: its target, its value and the operator token of a compound one.
  struct AssignmentParts {
    TSNode target{};
    TSNode value{};
    // Stays a null node for a plain `=`.
    TSNode op{};
  };
  std::unordered_map<const void*, std::optional<AssignmentParts>> assignments;
  // The answer of `is_reference` for a name, with the parent it was judged under.
  struct Reference {
    // A node may be asked about under different parents, and the answer holds only for the one
    // recorded here.
    const void* parent = nullptr;
    bool reference = false;
  };
  std::unordered_map<const void*, Reference> references;
};

namespace {

// The memo of the innermost `TsPartsMemo` living on this thread.
thread_local TsPartsMemo::Parts* live_parts_memo = nullptr;

// The memo that keeps the parts of `node`, when one lives.
TsPartsMemo::Parts* memo_for(TSNode node) {
  // Only the innermost memo is considered. A node of another tree gets none, even when an outer
  // memo belongs to that tree, and is then read directly.
  TsPartsMemo::Parts* memo = live_parts_memo;
  return memo != nullptr && node.tree == memo->tree && !ts_node_is_null(node) ? memo : nullptr;
}

// Reads `a.b`, `a.#b` and `a[k]` into one shape in which `property` is the name or the index
// expression; `kind` says which. The member is given up when either side is missing, so a result
// has both.
std::optional<TsMember> read_member(TSNode node, std::string_view kind) {
  TsMember member;
  member.node = node;
  if (kind == "member_expression") {
    std::optional<TSNode> object = ts_field(node, TsField::Object);
    std::optional<TSNode> property = ts_field(node, TsField::Property);
    if (!object || !property) return std::nullopt;
    member.object = *object;
    member.property = *property;
    member.kind = node_kind(*property) == "private_property_identifier"
                      ? TsKind::PrivateFieldExpression
                      : TsKind::StaticMemberExpression;
  } else if (kind == "subscript_expression") {
    std::optional<TSNode> object = ts_field(node, TsField::Object);
    std::optional<TSNode> index = ts_field(node, TsField::Index);
    if (!object || !index) return std::nullopt;
    member.object = *object;
    member.property = *index;
    member.kind = TsKind::ComputedMemberExpression;
  } else {
    return std::nullopt;
  }
  member.optional = has_optional_chain(node, member.object, member.property);
  return member;
}

// Reads calls, tagged templates and `new` expressions into one shape. It works straight on the
// tree and knows nothing of the memo, which `ts_call` puts around it.
std::optional<TsCall> read_call(TSNode node) {
  if (ts_node_is_null(node)) return std::nullopt;
  std::string_view kind = node_kind(node);
  TsCall call;
  call.node = node;
  if (kind == "call_expression") {
    std::optional<TSNode> callee = ts_field(node, TsField::Function);
    // The grammar writes `import(...)` as a call too. It is turned away here and answered by
    // `ts_import_source`.
    if (!callee || node_kind(*callee) == "import") return std::nullopt;
    call.callee = *callee;
    std::optional<TSNode> arguments = ts_field(node, TsField::Arguments);
    // A tagged template has no argument list, so `arguments` stays as it was initialised and
    // `tagged` tells the caller to look at the template instead.
    if (arguments && node_kind(*arguments) == "template_string") {
      call.tagged = true;
    } else if (arguments && node_kind(*arguments) == "arguments") {
      // What `call_arguments` reads, without asking for the field again.
      call.arguments = TsArguments(::zelvane::ts::code_children(*arguments));
    }
    // Without arguments there is no right-hand part to measure a gap to, so all the children are
    // looked at.
    call.optional =
        arguments ? has_optional_chain(node, *callee, *arguments) : has_optional_chain(node);
  } else if (kind == "new_expression") {
    std::optional<TSNode> callee = ts_field(node, TsField::Constructor);
    if (!callee) return std::nullopt;
    call.callee = *callee;
    call.is_new = true;
    call.arguments = TsArguments(::zelvane::ts::call_arguments(node));
  } else {
    return std::nullopt;
  }
  return call;
}

}  // namespace

std::optional<TsMember> ts_member(TSNode node) {
  if (ts_node_is_null(node)) return std::nullopt;
  std::string_view kind = node_kind(node);
  // Other kinds leave before the memo is touched, so the table does not fill with empty entries
  // for nodes that can never be members.
  if (kind != "member_expression" && kind != "subscript_expression") return std::nullopt;
  TsPartsMemo::Parts* memo = memo_for(node);
  if (memo == nullptr) return read_member(node, kind);
  // One lookup both finds an entry and makes room for a new one. `slot` is an iterator, which a
  // rehash would invalidate, so `read_member` must not add to this same table.
  auto [slot, fresh] = memo->members.try_emplace(node.id);
  if (fresh) slot->second = read_member(node, kind);
  return slot->second;
}

bool ts_is_reference(TSNode node, syntax::Ancestors ancestors) {
  // The answer rests on the node and its parent, and for a name in an export specifier on the
  // statement above it too; without ancestors the parent is found by a climb of the tree.
  TsPartsMemo::Parts* memo = ancestors.empty() ? nullptr : memo_for(node);
  if (memo == nullptr) return ::zelvane::ts::is_reference(node, ancestors);
  TSNode parent = ancestors.back();
  // Such a name also depends on the statement further up, which an entry does not record, so it is
  // asked afresh each time.
  if (node_kind(parent) == "export_specifier") return ::zelvane::ts::is_reference(node, ancestors);
  auto [slot, fresh] = memo->references.try_emplace(node.id);
  TsPartsMemo::Parts::Reference& answer = slot->second;
  // An entry made under another parent is overwritten, so the table holds one answer per name, the
  // latest.
  if (fresh || answer.parent != parent.id)
    answer = {parent.id, ::zelvane::ts::is_reference(node, ancestors)};
  return answer.reference;
}

// Unlike `ts_member`, this records an empty entry for a node that is no call as well, since the
// kind is tested only in `read_call`.
std::optional<TsCall> ts_call(TSNode node) {
  TsPartsMemo::Parts* memo = memo_for(node);
  if (memo == nullptr) return read_call(node);
  auto [slot, fresh] = memo->calls.try_emplace(node.id);
  if (fresh) slot->second = read_call(node);
  return slot->second;
}

// Makes this memo the live one and remembers the one before it, so memos nest like a stack. They
// have to be destroyed in reverse order and on the thread that made them. The memo knows its tree
// by address alone, so it should not outlive the tree: a new tree at the same address would be
// given the old nodes.
TsPartsMemo::TsPartsMemo(const TSTree* tree)
    : parts_(std::make_unique<Parts>()), outer_(live_parts_memo) {
  parts_->tree = tree;
  live_parts_memo = parts_.get();
}

TsPartsMemo::~TsPartsMemo() {
  // The body of a destructor runs before the members are destroyed, so the thread's pointer has
  // left `parts_` by the time that is freed.
  live_parts_memo = outer_;
}

std::optional<TSNode> ts_import_source(TSNode node) {
  if (ts_node_is_null(node) || node_kind(node) != "call_expression") return std::nullopt;
  // A call the memo reads as a call has a callee that is no `import`; the readers ask for the
  // call's reading next to this question, so the memo holds it already or soon.
  if (memo_for(node) != nullptr && ts_call(node)) return std::nullopt;
  std::optional<TSNode> callee = ts_field(node, TsField::Function);
  if (!callee || node_kind(*callee) != "import") return std::nullopt;
  std::vector<TSNode> arguments = ::zelvane::ts::call_arguments(node);
  if (arguments.empty()) return std::nullopt;
  // Only the module expression is returned; a second argument with import options is ignored.
  return arguments.front();
}

// Walks from a link towards the start of its chain, through objects and callees, until a `?.`
// turns up. For `a?.b.c` the outer member has none, its object `a?.b` has one, and the answer is
// true. Parentheses end the walk, so `(a?.b).c` gives false, as in the language, where they also
// end the chain.
bool ts_in_optional_chain(TSNode node) {
  for (int link = 0; link < kChainLinks && !ts_node_is_null(node); ++link) {
    std::string_view kind = node_kind(node);
    if (kind == "member_expression" || kind == "subscript_expression") {
      if (has_optional_chain(node)) return true;
      std::optional<TSNode> object = ts_field(node, TsField::Object);
      if (!object) return false;
      node = *object;
    } else if (kind == "call_expression") {
      if (has_optional_chain(node)) return true;
      std::optional<TSNode> callee = ts_field(node, TsField::Function);
      if (!callee) return false;
      node = *callee;
    } else if (kind == "non_null_expression") {
      // `a?.b!.c` continues the chain through the assertion.
      std::optional<TSNode> inner = inner_expression(node);
      if (!inner) return false;
      node = *inner;
    } else {
      return false;
    }
  }
  return false;
}

bool ts_is_import_meta(TSNode node, std::string_view source) {
  if (ts_node_is_null(node) || node_kind(node) != "meta_property") return false;
  // The same node kind covers `new.target`, so the text decides. Testing only its two ends still
  // accepts spaces or comments around the dot.
  std::string_view text = syntax::node_text(node, source);
  return text.starts_with("import") && text.ends_with("meta");
}

std::optional<std::string> ts_string_value(TSNode node, std::string_view source) {
  if (ts_node_is_null(node)) return std::nullopt;
  return ::zelvane::ts::string_value(node, source);
}

std::optional<TsTemplate> ts_template(TSNode node, std::string_view source) {
  if (ts_node_is_null(node) || node_kind(node) != "template_string") return std::nullopt;
  // Without the values of the fixed pieces there is no view at all, so a caller never gets a
  // template with only its substitutions.
  auto quasis = ::zelvane::ts::template_quasi_values(node, source);
  if (!quasis) return std::nullopt;
  TsTemplate view;
  view.node = node;
  view.quasis = std::move(*quasis);
  syntax::for_each_child(node, [&](TSNode child) {
    if (node_kind(child) == "template_substitution") {
      std::optional<TSNode> inner = inner_expression(child);
      // An empty `${}` adds nothing, so in broken code there can be fewer substitutions than gaps
      // between the fixed pieces.
      if (inner) view.substitutions.push_back(*inner);
    }
    return true;
  });
  return view;
}

std::optional<std::string> ts_template_text(TSNode node, std::string_view source) {
  std::optional<TsTemplate> view = ts_template(node, source);
  // Each substitution cuts the text once more, so `a${x}b` has two fixed pieces, and exactly one
  // piece means that the text is fully known.
  if (!view || view->quasis.size() != 1) return std::nullopt;
  return view->quasis.front();
}

std::optional<TsBinary> ts_binary(TSNode node, std::string_view source) {
  if (ts_node_is_null(node) || node_kind(node) != "binary_expression") return std::nullopt;
  std::optional<TSNode> left = ts_field(node, TsField::Left);
  std::optional<TSNode> right = ts_field(node, TsField::Right);
  std::optional<TSNode> op = ts_field(node, TsField::Operator);
  if (!left || !right || !op) return std::nullopt;
  return TsBinary{node, *left, *right, syntax::node_text(*op, source)};
}

std::optional<TsUnary> ts_unary(TSNode node, std::string_view source) {
  if (ts_node_is_null(node) || node_kind(node) != "unary_expression") return std::nullopt;
  std::optional<TSNode> argument = ts_field(node, TsField::Argument);
  std::optional<TSNode> op = ts_field(node, TsField::Operator);
  if (!argument || !op) return std::nullopt;
  return TsUnary{node, *argument, syntax::node_text(*op, source)};
}

std::optional<TsAssignment> ts_assignment(TSNode node, std::string_view source) {
  if (ts_node_is_null(node)) return std::nullopt;
  std::string_view kind = node_kind(node);
  // Plain and compound assignments are separate node kinds, and only the compound one is asked for
  // an operator token. Without that token it gives no view.
  if (kind != "assignment_expression" && kind != "augmented_assignment_expression")
    return std::nullopt;
  const bool augmented = kind == "augmented_assignment_expression";
  // The parts, kept while a memo lives; the operator's text is read from `source` each time.
  auto read = [&]() -> std::optional<TsPartsMemo::Parts::AssignmentParts> {
    std::optional<TSNode> left = ts_field(node, TsField::Left);
    std::optional<TSNode> right = ts_field(node, TsField::Right);
    if (!left || !right) return std::nullopt;
    std::optional<TSNode> token;
    if (augmented) {
      token = ts_field(node, TsField::Operator);
      if (!token) return std::nullopt;
    }
    return TsPartsMemo::Parts::AssignmentParts{*left, *right, token.value_or(TSNode{})};
  };
  std::optional<TsPartsMemo::Parts::AssignmentParts> parts;
  if (TsPartsMemo::Parts* memo = memo_for(node)) {
    auto [slot, fresh] = memo->assignments.try_emplace(node.id);
    if (fresh) slot->second = read();
    // The entry is copied, so `parts` does not depend on the table after this point.
    parts = slot->second;
  } else {
    parts = read();
  }
  if (!parts) return std::nullopt;
  // For `x += 1` the token's text is `+=`; a plain assignment gets its `=` from here because no
  // token was read.
  std::string_view op = augmented ? syntax::node_text(parts->op, source) : std::string_view("=");
  return TsAssignment{node, parts->target, parts->value, op};
}

std::optional<TsConditional> ts_conditional(TSNode node) {
  if (ts_node_is_null(node) || node_kind(node) != "ternary_expression") return std::nullopt;
  std::optional<TSNode> test = ts_field(node, TsField::Condition);
  std::optional<TSNode> consequent = ts_field(node, TsField::Consequence);
  std::optional<TSNode> alternate = ts_field(node, TsField::Alternative);
  if (!test || !consequent || !alternate) return std::nullopt;
  return TsConditional{*test, *consequent, *alternate};
}

// Steps one level into an operand: `await x`, `...x`, `yield x` or a wrapper such as `(x)` gives
// `x`. It does not go on inwards, so `await (x)` gives the parentheses. A bare `yield` has no
// operand and gives none.
std::optional<TSNode> ts_argument(TSNode node) {
  if (ts_node_is_null(node)) return std::nullopt;
  std::string_view kind = node_kind(node);
  if (kind == "await_expression" || kind == "spread_element" || kind == "yield_expression" ||
      kind == "rest_pattern" || ts_is_wrapper(node)) {
    if (kind == "instantiation_expression") return ts_field(node, TsField::Function);
    return inner_expression(node);
  }
  return std::nullopt;
}

// Lists the elements with holes as empty entries, so an index here matches the index in the
// source. In `[a, , b]` the first comma follows `a` and adds nothing, the second finds no element
// before it and adds a hole, and then `b` is added, three entries in all.
std::vector<std::optional<TSNode>> ts_array_elements(TSNode node) {
  std::vector<std::optional<TSNode>> elements;
  if (ts_node_is_null(node)) return elements;
  std::string_view kind = node_kind(node);
  if (kind != "array" && kind != "array_pattern") return elements;
  bool expecting = true;  // no element since the last comma
  syntax::for_each_child(node, [&](TSNode child) {
    std::string_view child_kind = node_kind(child);
    if (child_kind == ",") {
      if (expecting) elements.emplace_back(std::nullopt);
      expecting = true;
    } else if (ts_node_is_named(child) && child_kind != "comment") {
      elements.emplace_back(child);
      expecting = false;
    }
    return true;
  });
  // Nothing is added for what follows the last comma, so `[a,]` has one element and `[,]` has one
  // hole, as in the language.
  return elements;
}

// Gives the entries of an object literal and of an object pattern one shape, in source order.
// Punctuation, comments and entries that lack a needed part are left out, so the list can be
// shorter than the number of children.
std::vector<TsProperty> ts_object_properties(TSNode node) {
  std::vector<TsProperty> properties;
  if (ts_node_is_null(node)) return properties;
  std::string_view kind = node_kind(node);
  if (kind != "object" && kind != "object_pattern") return properties;
  syntax::for_each_child(node, [&](TSNode child) {
    std::string_view child_kind = node_kind(child);
    TsProperty property;
    property.node = child;
    if (child_kind == "pair" || child_kind == "pair_pattern") {
      std::optional<TSNode> key = ts_field(child, TsField::Key);
      std::optional<TSNode> value = ts_field(child, TsField::Value);
      // Returning true skips this half-written entry and goes on with the next child.
      if (!key || !value) return true;
      property.value = *value;
      property.key = *key;
      property.computed = node_kind(*key) == "computed_property_name";
    } else if (child_kind == "shorthand_property_identifier" ||
               child_kind == "shorthand_property_identifier_pattern") {
      property.form = TsProperty::Form::Shorthand;
      property.key = child;
      // In `{ a }` one node serves as both key and value.
      property.value = child;
    } else if (child_kind == "object_assignment_pattern") {
      std::optional<TSNode> left = ts_field(child, TsField::Left);
      std::optional<TSNode> right = ts_field(child, TsField::Right);
      if (!left || !right) return true;
      property.form = TsProperty::Form::Shorthand;
      // In `{ a = 1 }` the name is key and target at once and `1` is the default. When the left
      // side is anything but a plain name, `key` stays null, so a reader of `key` has to allow for
      // that.
      if (node_kind(*left) == "shorthand_property_identifier_pattern") property.key = *left;
      property.value = *left;
      property.default_value = *right;
    } else if (child_kind == "spread_element" || child_kind == "rest_pattern") {
      std::optional<TSNode> inner = inner_expression(child);
      if (!inner) return true;
      property.form = TsProperty::Form::Spread;
      // A spread or rest entry has no key, and `value` is the expression or pattern after the
      // dots.
      property.value = *inner;
    } else if (child_kind == "method_definition") {
      std::optional<TSNode> key = ts_field(child, TsField::Name);
      if (!key) return true;
      property.form = TsProperty::Form::Method;
      // The whole definition is the value, because a method has no separate function node to point
      // at.
      property.value = child;
      property.key = *key;
      property.computed = node_kind(*key) == "computed_property_name";
    } else {
      return true;
    }
    properties.push_back(property);
    return true;
  });
  return properties;
}

std::optional<double> ts_number_value(TSNode node, std::string_view source) {
  if (ts_node_is_null(node) || node_kind(node) != "number") return std::nullopt;
  std::string_view text = syntax::node_text(node, source);
  // A bigint is a different type in the language and does not turn into a number here;
  // `ts_property_key_name` handles it apart.
  if (text.ends_with('n')) return std::nullopt;
  return number_value(text);
}

std::optional<TSNode> ts_computed_key(TSNode key) {
  if (ts_node_is_null(key) || node_kind(key) != "computed_property_name") return std::nullopt;
  return inner_expression(key);
}

// Gives the name under which a key is stored, so different spellings of one key compare equal:
// `a`, `'a'` and `['a']` all give `a`, and `0x10` and `16` both give `16`. None means that the
// name cannot be told from the text, as for `[x]`.
std::optional<std::string> ts_property_key_name(TSNode key, std::string_view source) {
  if (ts_node_is_null(key)) return std::nullopt;
  std::string_view kind = node_kind(key);
  if (kind == "computed_property_name") {
    // Inside brackets a name is a variable, not a key; the literals read as written.
    std::optional<TSNode> inner = ts_computed_key(key);
    if (!inner || node_kind(*inner) == "identifier" ||
        node_kind(*inner) == "computed_property_name")
      return std::nullopt;
    // The inner node cannot be another computed name, so the recursion goes one level deep at
    // most.
    return ts_property_key_name(*inner, source);
  }
  if (kind == "property_identifier" || kind == "identifier" ||
      kind == "shorthand_property_identifier" || kind == "shorthand_property_identifier_pattern")
    return std::string(syntax::node_text(key, source));
  if (kind == "string") return ts_string_value(key, source);
  if (kind == "template_string") return ts_template_text(key, source);
  if (kind == "number") {
    std::string_view text = syntax::node_text(key, source);
    // A bigint key is the decimal text of its value: `0x1fn` gives `31`.
    if (text.ends_with('n')) return bigint_key(text);
    std::optional<double> value = number_value(text);
    if (!value) return std::nullopt;
    return number_key(*value);
  }
  // A regular expression or `null` used as a computed key is turned into a string by the language,
  // so its written text stands for the key.
  if (kind == "regex") return std::string(syntax::node_text(key, source));
  if (kind == "null") return std::string("null");
  return std::nullopt;
}

// Gives the property a member expression names when the source settles it: `a.b`, `a['b']` and an
// index that is a template without substitutions all qualify. A variable index such as `a[k]`
// gives none, and so do a private name and a numeric index.
std::optional<std::string> ts_member_static_name(TSNode node, std::string_view source) {
  std::optional<TsMember> member = ts_member(node);
  if (!member) return std::nullopt;
  if (member->kind == TsKind::StaticMemberExpression)
    return std::string(syntax::node_text(member->property, source));
  if (member->kind != TsKind::ComputedMemberExpression) return std::nullopt;
  std::string_view kind = node_kind(member->property);
  if (kind == "string") return ts_string_value(member->property, source);
  if (kind == "template_string") {
    std::optional<TsTemplate> view = ts_template(member->property, source);
    if (!view || view->quasis.size() != 1) return std::nullopt;
    return view->quasis.front();
  }
  if (kind == "regex") return std::string(syntax::node_text(member->property, source));
  return std::nullopt;
}

// Splits a pattern with a default, such as `x = 1` in a parameter or in a destructuring, into its
// target and its default. An ordinary assignment has another node kind and gives none.
std::optional<TsDefaulted> ts_defaulted(TSNode node) {
  if (ts_node_is_null(node)) return std::nullopt;
  std::string_view kind = node_kind(node);
  if (kind != "assignment_pattern" && kind != "object_assignment_pattern") return std::nullopt;
  std::optional<TSNode> left = ts_field(node, TsField::Left);
  std::optional<TSNode> right = ts_field(node, TsField::Right);
  if (!left || !right) return std::nullopt;
  return TsDefaulted{*left, *right};
}

// Collects the name nodes a pattern binds, in source order, using a stack of its own so that deep
// nesting costs no recursion. For `{ a, b: [c, d = 1] }` it gives `a`, `c` and `d`. It accepts a
// single target, a parameter or a whole parameter list. Kinds without a branch, such as a member
// expression used as a target, add no name and leave `complete` as it is.
TsBoundNames ts_bound_names(TSNode pattern) {
  TsBoundNames bound;
  // (node, depth), walked in source order: children are pushed last first.
  std::vector<std::pair<TSNode, int>> stack;
  if (!ts_node_is_null(pattern)) stack.emplace_back(pattern, 0);
  auto push_reversed = [&](const std::vector<TSNode>& nodes, int depth) {
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
      stack.emplace_back(*it, depth);
  };
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > kPatternDepth) {
      // Only this branch is dropped and the rest of the stack is still walked, so the names found
      // stand, but a caller that needs all of them has to check `complete`.
      bound.complete = false;
      continue;
    }
    std::string_view kind = node_kind(node);
    if (kind == "identifier" || kind == "shorthand_property_identifier_pattern") {
      bound.names.push_back(node);
    } else if (kind == "object_pattern") {
      std::vector<TSNode> targets;
      // Only the targets are followed: `{ b: c }` binds `c`, and `b` is just the property that is
      // read.
      for (const TsProperty& property : ts_object_properties(node))
        targets.push_back(property.value);
      push_reversed(targets, depth + 1);
    } else if (kind == "array_pattern") {
      std::vector<TSNode> targets;
      for (const std::optional<TSNode>& element : ts_array_elements(node)) {
        // A hole in the pattern binds nothing.
        if (element) targets.push_back(*element);
      }
      push_reversed(targets, depth + 1);
    } else if (kind == "assignment_pattern" || kind == "object_assignment_pattern") {
      // The default on the right is an expression evaluated at run time and binds no name, so it
      // is not walked.
      if (std::optional<TSNode> left = ts_field(node, TsField::Left))
        stack.emplace_back(*left, depth + 1);
    } else if (kind == "rest_pattern") {
      if (std::optional<TSNode> inner = inner_expression(node))
        stack.emplace_back(*inner, depth + 1);
    } else if (kind == "required_parameter" || kind == "optional_parameter") {
      std::optional<TSNode> target = ts_field(node, TsField::Pattern);
      // A parameter without a pattern is looked up by its name instead; when it has neither it
      // adds nothing.
      if (!target) target = ts_field(node, TsField::Name);
      if (target) stack.emplace_back(*target, depth + 1);
    } else if (kind == "formal_parameters") {
      push_reversed(::zelvane::ts::code_children(node), depth + 1);
    }
  }
  return bound;
}

// Lists the declarators of a `let`, `const` or `var` statement: `let a, b = 1` gives two, the
// first without a value. The name can be a whole pattern, which `ts_bound_names` takes apart.
std::vector<TsDeclarator> ts_declarators(TSNode declaration) {
  std::vector<TsDeclarator> declarators;
  if (ts_node_is_null(declaration)) return declarators;
  std::string_view kind = node_kind(declaration);
  if (kind != "lexical_declaration" && kind != "variable_declaration") return declarators;
  syntax::for_each_child(declaration, [&](TSNode child) {
    if (node_kind(child) != "variable_declarator") return true;
    std::optional<TSNode> name = ts_field(child, TsField::Name);
    // A declarator without a name is skipped and the ones after it are still listed.
    if (!name) return true;
    declarators.push_back(TsDeclarator{child, *name, ts_field(child, TsField::Value)});
    return true;
  });
  return declarators;
}

std::string_view ts_declaration_keyword(TSNode declaration, std::string_view source) {
  if (ts_node_is_null(declaration)) return {};
  std::string_view kind = node_kind(declaration);
  // `var` has a node kind of its own, so the keyword is known without reading the source. `let`
  // and `const` share the other kind and are told apart by the text of the `kind` field.
  if (kind == "variable_declaration") return "var";
  if (kind != "lexical_declaration") return {};
  std::optional<TSNode> keyword = ts_field(declaration, TsField::Kind);
  return keyword ? syntax::node_text(*keyword, source) : std::string_view();
}

}  // namespace zelvane::obligations::ts
