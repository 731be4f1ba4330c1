// The return type of an expression-bodied Kotlin function where its expression shows it
// plainly; anything that needs the compiler's inference is left unknown.
#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/names.h"
#include "base/text.h"
#include "languages/kotlin/front/front_end.h"
#include "syntax/syntax.h"

namespace zelvane::front_end {
namespace {

// Expressions nest no deeper than this before the type is left unknown.
constexpr int kMaxDepth = 32;

// The named children of `node`, comments aside.
std::vector<TSNode> named_children(TSNode node) {
  std::vector<TSNode> out;
  for (std::uint32_t i = 0; i < ts_node_named_child_count(node); ++i) {
    const TSNode child = ts_node_named_child(node, i);
    const std::string_view kind = syntax::node_kind(child);
    if (kind != "line_comment" && kind != "block_comment") out.push_back(child);
  }
  return out;
}

// Whether the step of a navigation to its last part is a safe call (`?.`).
bool safe_step(const std::vector<TSNode>& steps, std::string_view text) {
  // The operator lies in the gap between the first and last step: for `t?.length` that gap is
  // `?.`. `steps` must not be empty.
  const std::uint32_t from = ts_node_end_byte(steps.front());
  const std::uint32_t to = ts_node_start_byte(steps.back());
  return text.substr(from, to - from).find("?.") != std::string_view::npos;
}

bool is_type_kind(std::string_view kind) {
  return syntax::one_of(kind, {"type", "user_type", "nullable_type", "function_type",
                               "non_nullable_type", "parenthesized_type"});
}

// The return type `f` declares after its name; none without one.
std::optional<std::string> declared_return(TSNode f, std::string_view text) {
  const std::optional<TSNode> name = syntax::child_by_field(f, "name");
  if (!name) return std::nullopt;
  // Types before the name are passed over, because an extension function's receiver stands there:
  // in `fun String.f(): Int` the `String` is skipped and `Int` returned.
  for (TSNode child : syntax::node_children(f))
    if (ts_node_start_byte(child) >= ts_node_end_byte(*name) &&
        is_type_kind(syntax::node_kind(child)))
      return std::string(trim(syntax::node_text(child, text)));
  return std::nullopt;
}

// What one inference needs throughout: the function it starts from, whose ancestors are searched
// for callees, and the file text that node offsets index into. `text` is a view, so the source
// must outlive the scope.
struct Scope {
  TSNode function;
  std::string_view text;
  std::vector<std::pair<std::string, std::string>> params;  // name, declared type
};

// Reads names and types from the direct children of each parameter. An empty type means unknown;
// the entry is kept all the same, since the name still hides a function or another meaning.
std::vector<std::pair<std::string, std::string>> parameters(TSNode f, std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  for (TSNode list : syntax::node_children(f)) {
    if (syntax::node_kind(list) != "function_value_parameters") continue;
    // The grammar puts modifiers in a sibling node before the parameter, so the flag is carried
    // over to the next `parameter` node.
    bool vararg = false;
    for (TSNode parameter : syntax::node_children(list)) {
      if (syntax::node_kind(parameter) == "parameter_modifiers")
        vararg = syntax::node_text(parameter, text).find("vararg") != std::string_view::npos;
      if (syntax::node_kind(parameter) != "parameter") continue;
      std::optional<std::string> name;
      std::optional<std::string> type;
      for (TSNode child : syntax::node_children(parameter)) {
        if (!name && syntax::node_kind(child) == "identifier")
          name = std::string(syntax::node_text(child, text));
        if (!type && is_type_kind(syntax::node_kind(child)))
          type = std::string(trim(syntax::node_text(child, text)));
      }
      // A vararg is an array of its declared type: left unknown.
      if (name) out.emplace_back(std::move(*name), vararg ? "" : type.value_or(""));
      // Cleared so that the parameter after a vararg does not count as one too.
      vararg = false;
    }
  }
  return out;
}

// The functions named `name` that `f` can call unqualified from the same file: those of its
// own class or object body, else the file's top-level ones.
std::vector<TSNode> same_file_functions(TSNode f, std::string_view name, std::string_view text) {
  std::vector<TSNode> out;
  // Climbs outwards from `f` and stops at the first scope with a match, so overloads in an outer
  // scope are not mixed in. `f` itself can be among the results when it calls its own name.
  for (TSNode scope = ts_node_parent(f); !ts_node_is_null(scope); scope = ts_node_parent(scope)) {
    const std::string_view kind = syntax::node_kind(scope);
    if (kind != "class_body" && kind != "source_file") continue;
    for (TSNode member : syntax::node_children(scope)) {
      if (syntax::node_kind(member) != "function_declaration") continue;
      const std::optional<TSNode> member_name = syntax::child_by_field(member, "name");
      if (member_name && syntax::node_text(*member_name, text) == name) out.push_back(member);
    }
    if (!out.empty()) return out;
  }
  return out;
}

// The type a same-file function `name` returns, when every overload of it declares the same
// one and none is generic.
std::optional<std::string> callee_type(const Scope& scope, std::string_view name) {
  // Callees' bodies are not inferred, just their declared types read, so functions that call each
  // other cannot loop. A function calling itself without a declared type gives none here.
  const std::vector<TSNode> callees = same_file_functions(scope.function, name, scope.text);
  std::optional<std::string> type;
  for (TSNode callee : callees) {
    if (syntax::first_child_of_kind(callee, "type_parameters")) return std::nullopt;
    std::optional<std::string> declared = declared_return(callee, scope.text);
    if (!declared || (type && *type != *declared)) return std::nullopt;
    type = std::move(declared);
  }
  return type;
}

// True when a parameter or a same-file function takes `name`, so that `listOf` is not mistaken for
// the library's.
bool shadowed(const Scope& scope, std::string_view name) {
  for (const auto& param : scope.params)
    if (param.first == name) return true;
  return !same_file_functions(scope.function, name, scope.text).empty();
}

// Int for a decimal, hex or binary literal that fits one, Long for one with `L` or past Int's
// range; none for an unsigned one.
std::optional<std::string> number_type(std::string_view literal) {
  // Underscores are separators that `from_chars` would stop at, so they go first.
  std::string digits;
  for (char c : literal)
    if (c != '_') digits += c;
  if (digits.find_first_of("uU") != std::string::npos) return std::nullopt;
  // Answered before parsing, because the suffix is not a digit and the whole-text check below
  // would refuse it.
  if (digits.ends_with('L') || digits.ends_with('l')) return "Long";
  int base = 10;
  std::string_view body = digits;
  if (body.starts_with("0x") || body.starts_with("0X")) {
    base = 16;
    body.remove_prefix(2);
  } else if (body.starts_with("0b") || body.starts_with("0B")) {
    base = 2;
    body.remove_prefix(2);
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value, base);
  if (error == std::errc::result_out_of_range) return std::nullopt;
  // A leftover character means the text was not a plain integer of this base.
  if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
  // `3_000_000_000` is past 2147483647 and gives Long. A value above Long's limit can still fit
  // the unsigned 64-bit variable, which is why both limits are tested.
  if (value <= 2147483647) return "Int";
  if (value <= 9223372036854775807ULL) return "Long";
  return std::nullopt;
}

// The wider of two numeric types as Kotlin's arithmetic gives it; none for other types.
std::optional<std::string> arithmetic(const std::string& a, const std::string& b) {
  // Other types rank 0, nullable ones such as `Int?` included, and make the result unknown.
  const auto rank = [](std::string_view t) {
    if (t == "Int") return 1;
    if (t == "Long") return 2;
    if (t == "Float") return 3;
    if (t == "Double") return 4;
    return 0;
  };
  const int r = std::max(rank(a), rank(b));
  if (rank(a) == 0 || rank(b) == 0) return std::nullopt;
  // For Int and Long the ranks are 1 and 2, so `r` is 2 and `b` is returned.
  return r == rank(a) ? a : b;
}

// Declared ahead because it and the helpers below call each other. `depth` grows by one for each
// nested expression, which bounds the recursion.
std::optional<std::string> infer(const Scope& scope, TSNode e, int depth);

std::optional<std::string> infer_binary(const Scope& scope, TSNode e, int depth) {
  const std::optional<TSNode> op = syntax::child_by_field(e, "operator");
  const std::optional<TSNode> left = syntax::child_by_field(e, "left");
  const std::optional<TSNode> right = syntax::child_by_field(e, "right");
  if (!op || !left || !right) return std::nullopt;
  const std::string_view o = syntax::node_text(*op, scope.text);
  // These give Boolean whatever their operands are, so the operands are not looked at.
  if (syntax::one_of(o, {"==", "!=", "===", "!==", "<", ">", "<=", ">=", "&&", "||"}))
    return "Boolean";
  if (!syntax::one_of(o, {"+", "-", "*", "/", "%"})) return std::nullopt;
  const std::optional<std::string> a = infer(scope, *left, depth + 1);
  if (!a) return std::nullopt;
  // A String on the left makes the result a String whatever follows, so `s + unknown()` is known
  // although its right side is not.
  if (o == "+" && *a == "String") return a;
  const std::optional<std::string> b = infer(scope, *right, depth + 1);
  if (!b) return std::nullopt;
  return arithmetic(*a, *b);
}

// `listOf<T>(...)`, `f(...)` of a same-file function, `x.toString()`.
std::optional<std::string> infer_call(const Scope& scope, TSNode e, int depth) {
  const std::vector<TSNode> parts = named_children(e);
  if (parts.empty()) return std::nullopt;
  const TSNode callee = parts.front();
  const std::optional<TSNode> args = syntax::first_child_of_kind(e, "value_arguments");
  // A call without a parenthesised argument list, or with a lambda after it, is left unknown.
  if (!args || syntax::first_child_of_kind(e, "annotated_lambda")) return std::nullopt;
  const std::string_view callee_kind = syntax::node_kind(callee);
  if (callee_kind == "identifier") {
    const std::string_view name = syntax::node_text(callee, scope.text);
    if (name == "listOf" && !shadowed(scope, name)) {
      // Explicit type arguments settle the type: `listOf<String>()` gives `List` plus `<String>`.
      if (const std::optional<TSNode> types = syntax::first_child_of_kind(e, "type_arguments"))
        return fmt::format("List{}", strip_whitespace(syntax::node_text(*types, scope.text)));
      // Without type arguments, elements of one plain type give a list of it.
      std::optional<std::string> element;
      for (TSNode arg : named_children(*args)) {
        const std::vector<TSNode> inner = named_children(arg);
        // An argument is accepted when it wraps a single expression.
        if (inner.size() != 1) return std::nullopt;
        std::optional<std::string> type = infer(scope, inner.front(), depth + 1);
        if (!type || (element && *element != *type)) return std::nullopt;
        element = std::move(type);
      }
      // `listOf()` has no element to take a type from.
      if (!element) return std::nullopt;
      return fmt::format("List<{}>", *element);
    }
    if (syntax::first_child_of_kind(e, "type_arguments")) return std::nullopt;
    // A parameter of this name hides the functions, and its value is what gets called.
    for (const auto& param : scope.params)
      if (param.first == name) return std::nullopt;
    return callee_type(scope, name);
  }
  // `toString()` gives a String for whatever receiver, so the receiver is not inferred; `?.` lets
  // null through, hence `String?`.
  if (callee_kind == "navigation_expression" && named_children(*args).empty()) {
    const std::vector<TSNode> steps = named_children(callee);
    if (steps.size() == 2 && syntax::node_kind(steps.back()) == "identifier" &&
        syntax::node_text(steps.back(), scope.text) == "toString")
      return safe_step(steps, scope.text) ? "String?" : "String";
  }
  return std::nullopt;
}

// A string's `.length`.
std::optional<std::string> infer_navigation(const Scope& scope, TSNode e, int depth) {
  const std::vector<TSNode> steps = named_children(e);
  if (steps.size() != 2 || syntax::node_kind(steps.back()) != "identifier" ||
      syntax::node_text(steps.back(), scope.text) != "length")
    return std::nullopt;
  const std::optional<std::string> receiver = infer(scope, steps.front(), depth + 1);
  if (!receiver || (*receiver != "String" && *receiver != "String?")) return std::nullopt;
  const bool safe = safe_step(steps, scope.text);
  // A plain `.length` on a nullable receiver does not compile in Kotlin, so no type is given.
  if (*receiver == "String?" && !safe) return std::nullopt;
  return safe ? "Int?" : "Int";
}

// Dispatches on the node kind; kinds it does not list, such as an `if` expression, end in unknown.
std::optional<std::string> infer(const Scope& scope, TSNode e, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  const std::string_view kind = syntax::node_kind(e);
  const std::string_view text = syntax::node_text(e, scope.text);
  if (kind == "string_literal" || kind == "multiline_string_literal") return "String";
  if (kind == "character_literal") return "Char";
  if (kind == "number_literal") return number_type(text);
  if (kind == "float_literal")
    return text.ends_with('f') || text.ends_with('F') ? "Float" : "Double";
  if (kind == "identifier") {
    // Parameters go before the check for `true` and `false`, which the grammar also reports as
    // identifiers. The type is returned as written, so `t` declared as `String?` keeps its mark.
    for (const auto& param : scope.params)
      if (param.first == text)
        return param.second.empty() ? std::nullopt : std::optional<std::string>(param.second);
    if (text == "true" || text == "false") return "Boolean";
    return std::nullopt;
  }
  if (kind == "parenthesized_expression") {
    const std::vector<TSNode> inner = named_children(e);
    return inner.size() == 1 ? infer(scope, inner.front(), depth + 1) : std::nullopt;
  }
  if (kind == "is_expression" || kind == "in_expression") return "Boolean";
  if (kind == "binary_expression") return infer_binary(scope, e, depth);
  if (kind == "unary_expression") {
    const std::optional<TSNode> op = syntax::child_by_field(e, "operator");
    const std::optional<TSNode> arg = syntax::child_by_field(e, "argument");
    if (!op || !arg) return std::nullopt;
    const std::string_view o = syntax::node_text(*op, scope.text);
    const std::optional<std::string> type = infer(scope, *arg, depth + 1);
    if (!type) return std::nullopt;
    // `!` needs an operand already known to be Boolean, so `!s.isEmpty()` stays unknown.
    if (o == "!" && *type == "Boolean") return type;
    // -2147483648 is past Int's range as a literal; leave it to the compiler.
    if ((o == "-" || o == "+") && arithmetic(*type, *type) &&
        trim(syntax::node_text(*arg, scope.text)) != "2147483648")
      return type;
    return std::nullopt;
  }
  if (kind == "call_expression") return infer_call(scope, e, depth);
  if (kind == "navigation_expression") return infer_navigation(scope, e, depth);
  return std::nullopt;
}

}  // namespace

// Returns early unless the body starts with `=`, since a block body uses the same node kind. The
// one expression left after comments is then inferred from depth 0, with the function's parameters
// in scope.
std::optional<std::string> kotlin_inferred_return_type(TSNode f, std::string_view source) {
  const std::optional<TSNode> body = syntax::first_child_of_kind(f, "function_body");
  if (!body || !trim_start(syntax::node_text(*body, source)).starts_with("=")) return std::nullopt;
  const std::vector<TSNode> expression = named_children(*body);
  if (expression.size() != 1) return std::nullopt;
  const Scope scope{f, source, parameters(f, source)};
  return infer(scope, expression.front(), 0);
}

}  // namespace zelvane::front_end
