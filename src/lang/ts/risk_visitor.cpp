/*
 * Maps the syntax nodes of TS/JS code to risk notes, import records, loop counts and runtime
 * marks, all gathered in the visitor's `out`. `visit` looks at one node and takes a single branch
 * by its kind. Calls on a member go through `static_member` to `member_call_risk`, where the first
 * matching row wins, while regex literals and `RegExp` calls with a literal pattern meet in
 * `ts_regex_checks`. Calls and `new` are matched by spelling alone, so a local object named `JSON`
 * counts like the global one.
 */
#include "lang/ts/risk_visitor.h"

#include <algorithm>

#include "lang/ts/scan.h"
#include "risks/regex_checks.h"

namespace zelvane::ts {
namespace {

using model::RiskKind;
using syntax::child_by_field;
using syntax::node_kind;
using syntax::node_text;
using syntax::one_of;

std::uint32_t start_of(TSNode node) {
  return ts_node_start_byte(node);
}

// Accepts `5` and also `-5`, which the grammar holds as a unary expression around a number. `+5`
// and `- -5` are refused, since the operator must be a minus and its argument a bare number.
bool is_numeric_literal(TSNode node) {
  if (node_kind(node) == "number") return true;
  if (node_kind(node) != "unary_expression" || field_token(node, "operator") != "-") return false;
  std::optional<TSNode> argument = child_by_field(node, "argument");
  return argument && node_kind(*argument) == "number";
}

// The arguments of a call or `new`, listed when a rule first asks for them.
class LazyArguments {
 public:
  explicit LazyArguments(TSNode call) : call_(call) {}
  // An empty list is stored as well, so a call without arguments is also read just once. The
  // reference points into this object and must not outlive it.
  const std::vector<TSNode>& list() {
    if (!list_) list_ = call_arguments(call_);
    return *list_;
  }
  bool empty() { return list().empty(); }
  std::size_t size() { return list().size(); }
  TSNode operator[](std::size_t i) { return list()[i]; }

 private:
  TSNode call_;
  std::optional<std::vector<TSNode>> list_;
};

// Turns a missing argument into none, so `RegExp(p)` can be handled like `RegExp(p, flags)`. The
// `operator[]` above checks no bounds and needs a size test first.
std::optional<TSNode> argument_at(LazyArguments& arguments, std::size_t i) {
  if (i >= arguments.size()) return std::nullopt;
  return arguments[i];
}

// The name of a plain identifier node; empty for anything else.
std::string_view identifier_name(std::optional<TSNode> node, std::string_view source) {
  // Callers compare the result with fixed names, so an empty view simply matches none of them.
  if (!node || node_kind(*node) != "identifier") return {};
  return node_text(*node, source);
}

// The object and property names of a static member `o.p`; the object name is empty when the
// object is not a plain identifier. None for computed and private members.
struct StaticMember {
  std::optional<TSNode> object;
  // This and `property` are views, so the struct must not outlive the source text.
  std::string_view object_name;
  std::string_view property;
};

// For `a.b.c` the object is itself a member, so `object_name` is empty and `property` is "c"; only
// the rows of `member_call_risk` that test the property alone can then match.
std::optional<StaticMember> static_member(TSNode node, std::string_view source) {
  if (node_kind(node) != "member_expression") return std::nullopt;
  std::optional<TSNode> property = child_by_field(node, "property");
  if (!property || node_kind(*property) != "property_identifier") return std::nullopt;
  std::optional<TSNode> object = child_by_field(node, "object");
  return StaticMember{object, identifier_name(object, source), node_text(*property, source)};
}

// A `Math` function that is not listed, such as `floor` or `max`, matches no later row either and
// so gets no note.
constexpr std::string_view kMathNumberFunctions[] = {
    "round", "sin",  "cos",   "tan",   "asin",  "acos",  "atan", "atan2",
    "sinh",  "cosh", "tanh",  "asinh", "acosh", "atanh", "exp",  "expm1",
    "log",   "log2", "log10", "log1p", "pow",   "cbrt",  "hypot"};

// The effect of a call `o.p(...)`: object rows first, then property rows.
std::optional<RiskKind> member_call_risk(const StaticMember& member, LazyArguments& arguments,
                                         std::string_view source) {
  // One call yields at most one risk, so the order of the rows matters: `JSON.toString()` is Json
  // and never reaches the `toString` row. In `Object.keys(x).sort()` the outer call has a call as
  // its object, so only the `sort` row applies to it; the inner call is a node of its own.
  std::string_view object = member.object_name;
  std::string_view property = member.property;
  if (object == "JSON") return RiskKind::Json;
  if (object == "Reflect") return RiskKind::Reflection;
  if (object == "Promise") return RiskKind::Async;
  // The object name is required here: `map.keys()` shares the property name but matches no row.
  if (object == "Object" && one_of(property, {"keys", "values", "entries", "fromEntries"}))
    return RiskKind::OrderedCollections;
  if (object == "Object" &&
      one_of(property, {"freeze", "defineProperty", "getPrototypeOf", "setPrototypeOf"}))
    return RiskKind::Reflection;
  if (object == "Math" && property == "random") return RiskKind::ClockAndRandom;
  if ((object == "Date" || object == "performance") && property == "now")
    return RiskKind::ClockAndRandom;
  if (object == "crypto" && one_of(property, {"randomUUID", "getRandomValues"}))
    return RiskKind::ClockAndRandom;
  if (object == "Number" && one_of(property, {"parseInt", "parseFloat"}))
    return RiskKind::NumberSemantics;
  if (object == "Math" &&
      std::find(std::begin(kMathNumberFunctions), std::end(kMathNumberFunctions), property) !=
          std::end(kMathNumberFunctions)) {
    return RiskKind::NumberSemantics;
  }
  if (object == "Intl") return RiskKind::Intl;
  if (object == "Date" && property == "parse") return RiskKind::DateParsing;
  if (one_of(property, {"toFixed", "toPrecision", "toExponential"}))
    return RiskKind::NumberSemantics;
  if (property == "toString") {
    // `n.toString(16)` is noted because the literal argument is a radix. `n.toString()` is not,
    // and neither is `n.toString(radix)`, whose argument is no numeric literal.
    if (!arguments.empty() && is_numeric_literal(arguments[0])) return RiskKind::NumberSemantics;
    return std::nullopt;
  }
  if (property == "normalize") {
    // Without an argument, JavaScript normalizes text to NFC. With one, only a literal form such
    // as "NFKD" counts, which keeps calls like `path.normalize(p)` from being taken for text
    // normalization.
    if (arguments.empty()) return RiskKind::Intl;
    std::optional<std::string> form = ts_string_literal_text(arguments[0], source);
    if (form && form->size() >= 2 && form->starts_with("NF")) return RiskKind::Intl;
    return std::nullopt;
  }
  if (one_of(property, {"localeCompare", "toLocaleString", "toLocaleLowerCase", "toLocaleUpperCase",
                        "toLocaleDateString", "toLocaleTimeString"}))
    return RiskKind::Intl;
  if (one_of(property, {"sort", "toSorted"})) {
    // Without a comparator, JavaScript compares elements as strings, so [10, 9, 1] sorts to [1,
    // 10, 9]. A call that passes a comparator states its own order and gets no note.
    if (arguments.empty()) return RiskKind::OrderedCollections;
    return std::nullopt;
  }
  if (property == "split") {
    // An optional without a value never equals a string, so a separator that is not a string
    // literal gives no note.
    if (!arguments.empty() && ts_string_literal_text(arguments[0], source) == "")
      return RiskKind::StringOffsets;
    return std::nullopt;
  }
  // These names are judged without knowing the object's type, so `list.slice(1)` on an array is
  // noted just as it is on a string.
  if (one_of(property, {"exec", "matchAll", "substring", "slice", "substr", "charAt", "charCodeAt",
                        "codePointAt", "indexOf", "lastIndexOf", "padStart", "padEnd"}))
    return RiskKind::StringOffsets;
  // These read or write a date in the local time zone. The UTC forms, such as `getUTCHours`, match
  // no row.
  if (one_of(property, {"getDay", "getDate", "getYear", "setDate", "getHours", "setHours",
                        "getMonth", "setMonth", "getMinutes", "setMinutes", "getSeconds",
                        "setSeconds", "getMilliseconds", "setMilliseconds", "getFullYear",
                        "setFullYear", "toDateString", "toTimeString", "getTimezoneOffset"}))
    return RiskKind::DateParsing;
  return std::nullopt;
}

}  // namespace

// The offset is a byte position that is turned into a line here, so `line_starts` must come from
// the same text as the syntax tree.
void JsApiUseVisitor::note(RiskKind kind, std::uint32_t offset) {
  model::note_risk(out, kind, line_of_offset(line_starts, offset));
}

// The three syntax checks share one note, however many of them hold. The `d` flag, which asks for
// match indices, is judged apart from them, so one regex can get both a RegexSyntax and a
// StringOffsets note.
void ts_regex_checks(JsApiUseVisitor& visitor, std::string_view pattern, std::string_view flags,
                     std::uint32_t offset) {
  if (risks::regex_needs_fancy(pattern, flags) || risks::regex_ascii_case_fold(pattern, flags) ||
      risks::regex_unsupported_escape(pattern)) {
    visitor.note(RiskKind::RegexSyntax, offset);
  }
  if (flags.find('d') != std::string_view::npos) visitor.note(RiskKind::StringOffsets, offset);
}

// Serves `RegExp(p, f)` with and without `new`. A pattern that is no string literal cannot be
// checked, so it gets the DynamicRegex note and its flags are not looked at. Flags that are no
// literal do not stop the check: in `RegExp("a+", f)` the pattern is still examined.
void ts_scan_value_text(JsApiUseVisitor& visitor, std::optional<TSNode> first,
                        std::optional<TSNode> second, std::uint32_t offset) {
  std::optional<std::string> pattern = ts_string_literal_text(first, visitor.source);
  if (!pattern) {
    visitor.note(RiskKind::DynamicRegex, offset);
    return;
  }
  std::string flags = ts_string_literal_text(second, visitor.source).value_or("");
  ts_regex_checks(visitor, *pattern, flags, offset);
}

void JsApiUseVisitor::visit(TSNode node, syntax::Ancestors ancestors) {
  std::string_view kind = node_kind(node);
  const std::uint32_t at = start_of(node);
  // Tells whether an import was recorded; a missing specifier or one that is no string gives
  // false. The statement branch ignores the answer, since `export { a }` has no source, while the
  // call branches turn false into a DynamicCode note.
  auto add_import = [&](std::optional<TSNode> specifier, bool type_only, bool by_call) {
    if (!specifier) return false;
    std::optional<std::string> text = string_value(*specifier, source);
    if (!text) return false;
    out.imports.push_back(model::ImportRef{
        .specifier = std::move(*text), .type_only = type_only, .dynamic = by_call});
    return true;
  };
  // Only a plain identifier can match: `count = 1` may, `state.count = 1` cannot, as its target is
  // a member expression. The test is by name, so a local variable that shares a listed name
  // matches too.
  auto is_mutable_target = [&](std::optional<TSNode> target) {
    std::string_view name = identifier_name(target, source);
    return !name.empty() && module_mutable_names.contains(name);
  };

  if (kind == "throw_statement" || kind == "try_statement") {
    note(RiskKind::Exceptions, at);
  } else if (kind == "for_in_statement") {
    ++out.loops;
    // The grammar uses one node kind for `for...in` and `for...of`. Both count as loops, but only
    // the first, which walks the keys of an object, gets the note.
    if (!is_for_of(node)) note(RiskKind::OrderedCollections, at);
  } else if (kind == "for_statement" || kind == "while_statement" || kind == "do_statement") {
    ++out.loops;
  } else if (kind == "import_statement" || kind == "export_statement") {
    add_import(child_by_field(node, "source"), is_type_only_statement(node, source), false);
  } else if (kind == "class_declaration" || kind == "class" ||
             kind == "abstract_class_declaration") {
    // `extends` and `implements` sit in the same heritage node, so the clauses are told apart
    // here; a class that only implements interfaces gets no note.
    for (TSNode child : code_children(node)) {
      if (node_kind(child) != "class_heritage") continue;
      for (TSNode clause : code_children(child)) {
        if (node_kind(clause) == "extends_clause") note(RiskKind::ClassInheritance, at);
      }
    }
  } else if (kind == "arrow_function") {
    // Arrow functions cannot be generators, so looking for the `async` token is enough.
    if (has_token(node, "async")) note(RiskKind::Async, at);
  } else if (kind == "function_declaration" || kind == "function_expression" ||
             kind == "generator_function_declaration" || kind == "generator_function" ||
             kind == "method_definition") {
    // The result is used without a test, so every kind named in this branch must be one that
    // `function_view` accepts.
    std::optional<FunctionView> function = function_view(node);
    if (function->is_generator) note(RiskKind::Generators, at);
    if (function->is_async) note(RiskKind::Async, at);
  } else if (kind == "await_expression") {
    note(RiskKind::Async, at);
  } else if (kind == "yield_expression") {
    note(RiskKind::Generators, at);
  } else if (kind == "regex") {
    std::optional<TSNode> pattern = child_by_field(node, "pattern");
    std::optional<TSNode> flags = child_by_field(node, "flags");
    ts_regex_checks(*this, pattern ? node_text(*pattern, source) : std::string_view(),
                    flags ? node_text(*flags, source) : std::string_view(), at);
  } else if (kind == "unary_expression") {
    if (field_token(node, "operator") == "~") note(RiskKind::NumberSemantics, at);
  } else if (kind == "binary_expression") {
    std::string_view op = field_token(node, "operator");
    // `===` and `!==` are left out because they convert neither operand. `in` is noted because it
    // asks for a property by name at run time.
    if (one_of(op, {"==", "!=", "in"})) note(RiskKind::DynamicTyping, at);
    if (one_of(op, {"<<", ">>", ">>>", "|", "^", "&"})) note(RiskKind::NumberSemantics, at);
  } else if (kind == "assignment_expression" || kind == "augmented_assignment_expression") {
    // The two tests are independent: `mask |= 1` on a listed module name gives both a SharedState
    // and a NumberSemantics note.
    if (is_mutable_target(child_by_field(node, "left"))) note(RiskKind::SharedState, at);
    if (one_of(field_token(node, "operator"), {"<<=", ">>=", ">>>=", "|=", "^=", "&="}))
      note(RiskKind::NumberSemantics, at);
  } else if (kind == "update_expression") {
    if (is_mutable_target(child_by_field(node, "argument"))) note(RiskKind::SharedState, at);
  } else if (kind == "member_expression") {
    if (std::optional<StaticMember> member = static_member(node, source)) {
      // In `process.env.HOME` it is the inner node `process.env` that matches; the outer member
      // has no plain identifier as its object.
      if (member->object_name == "process" && member->property == "env")
        note(RiskKind::SharedState, at);
      if (member->property == "indices" || member->property == "lastIndex")
        note(RiskKind::StringOffsets, at);
    }
  } else if (kind == "new_expression") {
    std::optional<TSNode> callee = child_by_field(node, "constructor");
    std::string_view name = identifier_name(callee, source);
    LazyArguments arguments(node);
    // For `new Intl.NumberFormat()` the constructor is a member, so `name` is empty, the name
    // tests all fail and the last branch decides.
    std::optional<StaticMember> member = callee ? static_member(*callee, source) : std::nullopt;
    if (one_of(name, {"Map", "Set"})) {
      note(RiskKind::OrderedCollections, at);
    } else if (one_of(name, {"URL", "URLSearchParams", "TextEncoder", "TextDecoder"})) {
      note(RiskKind::WebApis, at);
    } else if (name == "Date") {
      // `new Date()` reads the clock. `new Date(0)` is a fixed instant and gets no note, while
      // `new Date(text)` and `new Date(y, m)` count as DateParsing, because text and date parts
      // have to be interpreted.
      if (arguments.empty()) {
        note(RiskKind::ClockAndRandom, at);
      } else if (arguments.size() != 1 || !is_numeric_literal(arguments[0])) {
        note(RiskKind::DateParsing, at);
      }
    } else if (one_of(name, {"Proxy", "WeakRef", "FinalizationRegistry"})) {
      note(RiskKind::Reflection, at);
    } else if (name == "Promise") {
      note(RiskKind::Async, at);
    } else if (name == "Function") {
      note(RiskKind::DynamicCode, at);
    } else if (name == "RegExp") {
      ts_scan_value_text(*this, argument_at(arguments, 0), argument_at(arguments, 1), at);
    } else if (member && member->object_name == "Intl") {
      note(RiskKind::Intl, at);
    }
  } else if (kind == "call_expression") {
    std::optional<TSNode> callee = child_by_field(node, "function");
    if (!callee) return;
    LazyArguments arguments(node);
    if (node_kind(*callee) == "import") {
      // An `import("./a")` inside a type loads nothing at run time, so it leaves neither an import
      // nor a note.
      if (is_in_type(node, ancestors)) return;
      // `import("./a")` is recorded as a dynamic import; `import(path)` names no module that can
      // be read here and is noted as DynamicCode.
      if (!add_import(argument_at(arguments, 0), false, true)) note(RiskKind::DynamicCode, at);
      return;
    }
    std::string_view name = identifier_name(callee, source);
    if (name == "eval") {
      note(RiskKind::DynamicCode, at);
    } else if (name == "Date") {
      // Without `new`, `Date(...)` ignores its arguments and returns the current time as text, so
      // the arguments are not examined.
      note(RiskKind::ClockAndRandom, at);
    } else if (name == "atob" || name == "btoa") {
      note(RiskKind::WebApis, at);
    } else if (name == "require") {
      if (!add_import(argument_at(arguments, 0), false, true)) note(RiskKind::DynamicCode, at);
    } else if (name == "RegExp") {
      ts_scan_value_text(*this, argument_at(arguments, 0), argument_at(arguments, 1), at);
    } else if (name == "parseInt" || name == "parseFloat") {
      note(RiskKind::NumberSemantics, at);
    } else if (std::optional<StaticMember> member = static_member(*callee, source)) {
      if (std::optional<RiskKind> risk = member_call_risk(*member, arguments, source))
        note(*risk, at);
    }
  } else if (kind == "identifier" || kind == "type_identifier" ||
             kind == "shorthand_property_identifier") {
    std::string_view name = node_text(node, source);
    // The name is tested before `is_reference`, so the ancestors are examined only for these few
    // names and not for every identifier.
    if (!one_of(name,
                {"Buffer", "process", "__dirname", "__filename", "window", "document", "location",
                 "navigator", "HTMLElement", "localStorage", "sessionStorage", "Symbol"}) ||
        !is_reference(node, ancestors)) {
      return;
    }
    if (name == "Symbol") {
      note(RiskKind::Reflection, at);
    } else if (one_of(name, {"Buffer", "process", "__dirname", "__filename"})) {
      out.runtimes.insert(model::Runtime::Node);
    } else {
      out.runtimes.insert(model::Runtime::Browser);
    }
  } else if (kind == "predefined_type") {
    if (node_text(node, source) == "any") note(RiskKind::DynamicTyping, at);
  } else if (kind == "function_type" || kind == "method_signature") {
    note(RiskKind::Callbacks, at);
  }
}

}  // namespace zelvane::ts
