/*
 * Records which language and platform features a TS/JS syntax tree uses: risks with their lines,
 * imports, runtimes, loop counts and JSX parse errors, gathered in the visitor's `out`. `visit`
 * handles one node at a time, with its ancestors supplied by the caller; it turns the node's
 * symbol into a rule and acts on that rule. Calls and `new` expressions go on to helpers that
 * match the callee's name and look at arguments where a rule needs them. Regex literals and
 * `RegExp` calls with a literal pattern meet in `ts_regex_checks`.
 */
#include "languages/ts/front/risk_visitor.h"

#include <algorithm>
#include <deque>

#include "languages/ts/front/scan.h"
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

// A negative number such as `-5` is a unary expression around a number in the tree, so it needs
// its own test. `+5` and `-x` do not count.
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
  const std::vector<TSNode>& list() {
    // The optional tells a list not yet read from an empty one, so a call without arguments is
    // read once too.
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

std::optional<TSNode> argument_at(LazyArguments& arguments, std::size_t i) {
  // The index operator does not check its range. This form is for rules that cannot know the
  // argument count: `RegExp("a")` has no second argument and yields none for it.
  if (i >= arguments.size()) return std::nullopt;
  return arguments[i];
}

// The name of a plain identifier node; empty for anything else.
std::string_view identifier_name(std::optional<TSNode> node, std::string_view source) {
  // A missing node and a node of another kind both give the empty name, so callers can compare the
  // result with known names without testing the node first.
  if (!node || node_kind(*node) != "identifier") return {};
  return node_text(*node, source);
}

// The object and property names of a static member `o.p`; the object name is empty when the
// object is not a plain identifier. None for computed and private members.
struct StaticMember {
  std::optional<TSNode> object;
  std::string_view object_name;
  std::string_view property;
};

std::optional<StaticMember> static_member(TSNode node, std::string_view source) {
  if (node_kind(node) != "member_expression") return std::nullopt;
  std::optional<TSNode> property = child_by_field(node, "property");
  if (!property || node_kind(*property) != "property_identifier") return std::nullopt;
  std::optional<TSNode> object = child_by_field(node, "object");
  // The member is returned even when its object is an expression, as in `list().sort()`. The
  // object name is then empty and the rules that go by the property alone still apply.
  return StaticMember{object, identifier_name(object, source), node_text(*property, source)};
}

// What the rules make of a node's kind. The kind is told by the node's symbol through a table
// of the grammar's symbol names, which costs less than comparing the name with each kind.
enum class Rule : std::uint8_t {
  None,
  Exceptions,
  ForIn,
  Loop,
  ImportOrExport,
  Class,
  Arrow,
  Function,
  Await,
  Yield,
  Regex,
  Unary,
  Binary,
  Assignment,
  Update,
  Member,
  New,
  Call,
  Identifier,
  PredefinedType,
  Callback,
  Jsx,
};

// The search is linear, which is acceptable because it runs once per grammar symbol while a table
// is built, not once per node. A kind missing from the entries gets no rule and is passed over
// without a message.
Rule rule_named(std::string_view kind) {
  struct Entry {
    std::string_view kind;
    Rule rule;
  };
  static constexpr Entry kEntries[] = {
      {"throw_statement", Rule::Exceptions},
      {"try_statement", Rule::Exceptions},
      {"for_in_statement", Rule::ForIn},
      {"for_statement", Rule::Loop},
      {"while_statement", Rule::Loop},
      {"do_statement", Rule::Loop},
      {"import_statement", Rule::ImportOrExport},
      {"export_statement", Rule::ImportOrExport},
      {"class_declaration", Rule::Class},
      {"class", Rule::Class},
      {"abstract_class_declaration", Rule::Class},
      {"arrow_function", Rule::Arrow},
      {"function_declaration", Rule::Function},
      {"function_expression", Rule::Function},
      {"generator_function_declaration", Rule::Function},
      {"generator_function", Rule::Function},
      {"method_definition", Rule::Function},
      {"await_expression", Rule::Await},
      {"yield_expression", Rule::Yield},
      {"regex", Rule::Regex},
      {"unary_expression", Rule::Unary},
      {"binary_expression", Rule::Binary},
      {"assignment_expression", Rule::Assignment},
      {"augmented_assignment_expression", Rule::Assignment},
      {"update_expression", Rule::Update},
      {"member_expression", Rule::Member},
      {"new_expression", Rule::New},
      {"call_expression", Rule::Call},
      {"identifier", Rule::Identifier},
      {"type_identifier", Rule::Identifier},
      {"shorthand_property_identifier", Rule::Identifier},
      {"predefined_type", Rule::PredefinedType},
      {"function_type", Rule::Callback},
      {"method_signature", Rule::Callback},
      {"jsx_element", Rule::Jsx},
      {"jsx_self_closing_element", Rule::Jsx},
  };
  for (const Entry& entry : kEntries) {
    // Names are compared without regard to named or anonymous symbols, so the keyword token
    // `class` shares the rule of the `class` node. The token has no children, so the class rule
    // finds nothing to record in it.
    if (entry.kind == kind) return entry.rule;
  }
  return Rule::None;
}

// The rule of each symbol of one grammar, by symbol number (aliases included).
std::vector<Rule> rule_table(const TSLanguage* language) {
  // Symbol numbers are the indexes, so the table has one slot per symbol and starts with no rule
  // in any of them.
  std::vector<Rule> rules(ts_language_symbol_count(language), Rule::None);
  for (std::size_t symbol = 0; symbol < rules.size(); ++symbol) {
    const char* name = ts_language_symbol_name(language, static_cast<TSSymbol>(symbol));
    if (name != nullptr) rules[symbol] = rule_named(name);
  }
  return rules;
}

// The rule of the kind of a node of `language` with `symbol` (`ts_node_symbol`), as
// `rule_named(node_kind(node))` says.
Rule rule_of(const TSLanguage* language, TSSymbol symbol) {
  struct Table {
    const TSLanguage* language;
    std::vector<Rule> rules;
  };
  // The plain, TypeScript and TSX grammars: a table each, per thread (a deque keeps them in
  // place), and the one the last node used.
  thread_local std::deque<Table> tables;
  thread_local const Table* last = nullptr;
  // Symbol numbers mean different kinds in different grammars, so the table must match the node's
  // language. Successive nodes of one grammar pass with a single pointer comparison; the search
  // runs when the grammar changes.
  if (last == nullptr || last->language != language) {
    auto found = std::find_if(tables.begin(), tables.end(),
                              [&](const Table& table) { return table.language == language; });
    last = found != tables.end() ? &*found
                                 : &tables.emplace_back(Table{language, rule_table(language)});
  }
  // The symbol tree-sitter gives to error nodes lies far above the symbol count. The bound check
  // turns it into no rule instead of an index past the end.
  return symbol < last->rules.size() ? last->rules[symbol] : Rule::None;
}

Rule rule_of(TSNode node) {
  return rule_of(ts_node_language(node), ts_node_symbol(node));
}

// `Math` functions left out of this list, such as `floor`, `abs`, `max` and `sqrt`, give no risk.
constexpr std::string_view kMathNumberFunctions[] = {
    "round", "sin",  "cos",   "tan",   "asin",  "acos",  "atan", "atan2",
    "sinh",  "cosh", "tanh",  "asinh", "acosh", "atanh", "exp",  "expm1",
    "log",   "log2", "log10", "log1p", "pow",   "cbrt",  "hypot"};

// The effect of a call `o.p(...)`: object rows first, then property rows.
std::optional<RiskKind> member_call_risk(const StaticMember& member, LazyArguments& arguments,
                                         std::string_view source) {
  // The first matching row decides and a call yields at most one risk. `JSON`, `Reflect`,
  // `Promise` and `Intl` match with whatever property is called, so `Promise.all(...)` is
  // asynchronous before any property row is tried.
  std::string_view object = member.object_name;
  std::string_view property = member.property;
  if (object == "JSON") return RiskKind::Json;
  if (object == "Reflect") return RiskKind::Reflection;
  if (object == "Promise") return RiskKind::Async;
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
    // `n.toString(16)` formats a number in a base and counts. `x.toString()` and
    // `x.toString(base)` do not show a number and give nothing.
    if (!arguments.empty() && is_numeric_literal(arguments[0])) return RiskKind::NumberSemantics;
    return std::nullopt;
  }
  if (property == "normalize") {
    if (arguments.empty()) return RiskKind::Intl;
    std::optional<std::string> form = ts_string_literal_text(arguments[0], source);
    // The form has to be a literal such as `"NFC"`. This keeps out unrelated methods of the same
    // name: `path.normalize(p)` has an argument that is no such literal and gives nothing.
    if (form && form->size() >= 2 && form->starts_with("NF")) return RiskKind::Intl;
    return std::nullopt;
  }
  if (one_of(property, {"localeCompare", "toLocaleString", "toLocaleLowerCase", "toLocaleUpperCase",
                        "toLocaleDateString", "toLocaleTimeString"}))
    return RiskKind::Intl;
  if (one_of(property, {"sort", "toSorted"})) {
    // Without a comparison function the built-in order applies, and that is what counts here.
    // `list.sort(byName)` gives nothing.
    if (arguments.empty()) return RiskKind::OrderedCollections;
    return std::nullopt;
  }
  if (property == "split") {
    if (!arguments.empty() && ts_string_literal_text(arguments[0], source) == "")
      return RiskKind::StringOffsets;
    return std::nullopt;
  }
  // The type of the object is not known here, so the property name alone decides: `slice` and
  // `indexOf` on an array are noted just as they are on a string.
  if (one_of(property, {"exec", "matchAll", "substring", "slice", "substr", "charAt", "charCodeAt",
                        "codePointAt", "indexOf", "lastIndexOf", "padStart", "padEnd"}))
    return RiskKind::StringOffsets;
  if (one_of(property, {"getDay", "getDate", "getYear", "setDate", "getHours", "setHours",
                        "getMonth", "setMonth", "getMinutes", "setMinutes", "getSeconds",
                        "setSeconds", "getMilliseconds", "setMilliseconds", "getFullYear",
                        "setFullYear", "toDateString", "toTimeString", "getTimezoneOffset"}))
    return RiskKind::DateParsing;
  return std::nullopt;
}

}  // namespace

bool ModuleMutableNames::contains(std::string_view name) {
  // The names are collected at the first question and kept for the later ones. A module in which
  // no plain identifier is assigned or updated does not pay for the collection.
  if (!names_) names_ = collect_module_mutable_names(program_, source_);
  return names_->contains(name);
}

// Callers pass byte offsets and the line is worked out here, so `line_starts` must belong to the
// same text as the visited tree.
void JsApiUseVisitor::note(RiskKind kind, std::uint32_t offset) {
  model::note_risk(out, kind, line_of_offset(line_starts, offset));
}

void ts_regex_checks(JsApiUseVisitor& visitor, std::string_view pattern, std::string_view flags,
                     std::uint32_t offset) {
  // The three checks share one note: a pattern that fails several of them is still noted once by
  // this call.
  if (risks::regex_needs_fancy(pattern, flags) || risks::regex_ascii_case_fold(pattern, flags) ||
      risks::regex_unsupported_escape(pattern)) {
    visitor.note(RiskKind::RegexSyntax, offset);
  }
  // The `d` flag asks for match indices, which are offsets into the string. It is tested apart
  // from the syntax, so one expression can get both notes.
  if (flags.find('d') != std::string_view::npos) visitor.note(RiskKind::StringOffsets, offset);
}

void ts_scan_value_text(JsApiUseVisitor& visitor, std::optional<TSNode> first,
                        std::optional<TSNode> second, std::uint32_t offset) {
  std::optional<std::string> pattern = ts_string_literal_text(first, visitor.source);
  // A pattern that is not a string literal cannot be checked, so `new RegExp(p)` is noted as
  // dynamic and its flags are not looked at.
  if (!pattern) {
    visitor.note(RiskKind::DynamicRegex, offset);
    return;
  }
  std::string flags = ts_string_literal_text(second, visitor.source).value_or("");
  ts_regex_checks(visitor, *pattern, flags, offset);
}

namespace {

// Adds the import a module specifier names; false when there is none or it is not a string.
bool add_import(JsApiUseVisitor& visitor, std::optional<TSNode> specifier, bool type_only,
                bool by_call) {
  // False leaves the decision to the caller: `require(name)` and `import(name)` become dynamic
  // code, while import and export statements ignore the result.
  if (!specifier) return false;
  std::optional<std::string> text = string_value(*specifier, visitor.source);
  if (!text) return false;
  // `dynamic` marks an import made by a call, so `require("fs")` carries it just as `import("fs")`
  // does.
  visitor.out.imports.push_back(
      model::ImportRef{.specifier = std::move(*text), .type_only = type_only, .dynamic = by_call});
  return true;
}

// `new X(...)`: ordered collections, web APIs, dates, reflection, promises, dynamic code,
// regular expressions and Intl.
void visit_new(JsApiUseVisitor& visitor, TSNode node, std::uint32_t at) {
  std::optional<TSNode> callee = child_by_field(node, "constructor");
  std::string_view name = identifier_name(callee, visitor.source);
  LazyArguments arguments(node);
  // For `new Intl.NumberFormat()` the callee is a member, so `name` is empty, the identifier
  // branches all fail and the last branch tests the object's name.
  std::optional<StaticMember> member =
      callee ? static_member(*callee, visitor.source) : std::nullopt;
  if (one_of(name, {"Map", "Set"})) {
    visitor.note(RiskKind::OrderedCollections, at);
  } else if (one_of(name, {"URL", "URLSearchParams", "TextEncoder", "TextDecoder"})) {
    visitor.note(RiskKind::WebApis, at);
  } else if (name == "Date") {
    // `new Date()` reads the clock. `new Date(0)` is a fixed instant and gives nothing, whereas
    // `new Date(text)` and `new Date(2020, 0)` are noted as date parsing.
    if (arguments.empty()) {
      visitor.note(RiskKind::ClockAndRandom, at);
    } else if (arguments.size() != 1 || !is_numeric_literal(arguments[0])) {
      visitor.note(RiskKind::DateParsing, at);
    }
  } else if (one_of(name, {"Proxy", "WeakRef", "FinalizationRegistry"})) {
    visitor.note(RiskKind::Reflection, at);
  } else if (name == "Promise") {
    visitor.note(RiskKind::Async, at);
  } else if (name == "Function") {
    visitor.note(RiskKind::DynamicCode, at);
  } else if (name == "RegExp") {
    ts_scan_value_text(visitor, argument_at(arguments, 0), argument_at(arguments, 1), at);
  } else if (member && member->object_name == "Intl") {
    visitor.note(RiskKind::Intl, at);
  }
}

// A call: dynamic imports and `require`, eval, dates, web APIs, regular expressions, number
// parsing and the calls of static members.
void visit_call(JsApiUseVisitor& visitor, TSNode node, syntax::Ancestors ancestors,
                std::uint32_t at) {
  std::optional<TSNode> callee = child_by_field(node, "function");
  if (!callee) return;
  LazyArguments arguments(node);
  if (node_kind(*callee) == "import") {
    // An `import("./a")` inside a type names a module for the type checker and loads nothing at
    // run time, so it is neither an import nor dynamic code here.
    if (is_in_type(node, ancestors)) return;
    if (!add_import(visitor, argument_at(arguments, 0), false, true))
      visitor.note(RiskKind::DynamicCode, at);
    return;
  }
  std::string_view name = identifier_name(callee, visitor.source);
  if (name == "eval") {
    // The names below match only a plain identifier as callee. `require.resolve("x")` is a member
    // call, so it adds no import and goes to the member rules at the end.
    visitor.note(RiskKind::DynamicCode, at);
  } else if (name == "Date") {
    // Called without `new`, `Date` ignores its arguments and returns the current time as text, so
    // the arguments are not examined as they are for `new Date(...)`.
    visitor.note(RiskKind::ClockAndRandom, at);
  } else if (name == "atob" || name == "btoa") {
    visitor.note(RiskKind::WebApis, at);
  } else if (name == "require") {
    if (!add_import(visitor, argument_at(arguments, 0), false, true))
      visitor.note(RiskKind::DynamicCode, at);
  } else if (name == "RegExp") {
    ts_scan_value_text(visitor, argument_at(arguments, 0), argument_at(arguments, 1), at);
  } else if (name == "parseInt" || name == "parseFloat") {
    visitor.note(RiskKind::NumberSemantics, at);
  } else if (std::optional<StaticMember> member = static_member(*callee, visitor.source)) {
    if (std::optional<RiskKind> risk = member_call_risk(*member, arguments, visitor.source))
      visitor.note(*risk, at);
  }
}

// A reference to a global of Node or the browser, or to `Symbol`.
void visit_identifier(JsApiUseVisitor& visitor, TSNode node, syntax::Ancestors ancestors,
                      std::uint32_t at) {
  // The names are ASCII, so the node's bytes are compared as they are: a slice that is not
  // UTF-8 (which `node_text` turns into the empty text) matches none of them either.
  const std::uint32_t end = ts_node_end_byte(node);
  // The range is checked before the slice, since `substr` throws when the start lies past the end.
  // A range outside the source becomes the empty name, which the length test then drops.
  std::string_view name = at <= end && end <= visitor.source.size()
                              ? visitor.source.substr(at, end - at)
                              : std::string_view();
  // The bounds are the lengths of the shortest and longest names below: `Buffer` has 6 letters and
  // `sessionStorage` has 14. A new name outside this range needs the bounds moved as well, or it
  // is dropped here.
  if (name.size() < 6 || name.size() > 14) return;
  // The name is compared first, so `is_reference` has to examine the ancestors for matching names
  // alone.
  if (!one_of(name,
              {"Buffer", "process", "__dirname", "__filename", "window", "document", "location",
               "navigator", "HTMLElement", "localStorage", "sessionStorage", "Symbol"}) ||
      !is_reference(node, ancestors)) {
    return;
  }
  if (name == "Symbol") {
    visitor.note(RiskKind::Reflection, at);
  } else if (one_of(name, {"Buffer", "process", "__dirname", "__filename"})) {
    // Runtimes are recorded for the file as a whole, without a line, unlike the note for `Symbol`.
    visitor.out.runtimes.insert(model::Runtime::Node);
  } else {
    visitor.out.runtimes.insert(model::Runtime::Browser);
  }
}

}  // namespace

void JsApiUseVisitor::visit(TSNode node, syntax::Ancestors ancestors) {
  visit(node, ts_node_symbol(node), ancestors);
}

// The caller that already has the node's symbol passes it in. It must be the symbol of this very
// node, as the rule is chosen from it while the handlers read the node.
void JsApiUseVisitor::visit(TSNode node, TSSymbol symbol, syntax::Ancestors ancestors) {
  const std::uint32_t at = start_of(node);
  // Only a plain identifier can be a target: `count = 1` asks about `count`, while `state.count =
  // 1` and `[count] = pair` have no identifier there and give false.
  auto is_mutable_target = [&](std::optional<TSNode> target) {
    std::string_view name = identifier_name(target, source);
    return !name.empty() && module_mutable_names.contains(name);
  };

  switch (rule_of(ts_node_language(node), symbol)) {
    case Rule::None:
      return;
    case Rule::Jsx:
      // Only the outermost JSX node counts: `<a><b/></a>` adds one error, because `b` has a JSX
      // ancestor.
      if (jsx_errors && std::none_of(ancestors.begin(), ancestors.end(), is_jsx_node))
        ++out.parse_errors;
      return;
    case Rule::Exceptions:
      note(RiskKind::Exceptions, at);
      return;
    case Rule::ForIn:
      ++out.loops;
      // The grammar uses one node kind for `for...in` and `for...of`. Both count as loops, but
      // only `for...in` is noted for the order of its keys.
      if (!is_for_of(node)) note(RiskKind::OrderedCollections, at);
      return;
    case Rule::Loop:
      ++out.loops;
      return;
    case Rule::ImportOrExport:
      // Most exports name no module: only one that does is looked at for a type-only mark.
      if (std::optional<TSNode> from = child_by_field(node, "source")) {
        add_import(*this, from, is_type_only_statement(node, source), false);
      }
      return;
    case Rule::Class:
      for (TSNode child : code_children(node)) {
        if (node_kind(child) != "class_heritage") continue;
        for (TSNode clause : code_children(child)) {
          // The heritage node also holds `implements` clauses, so the clause kind is tested:
          // `class A implements B {}` gives no note. The note is placed at the start of the class,
          // not at the clause.
          if (node_kind(clause) == "extends_clause") note(RiskKind::ClassInheritance, at);
        }
      }
      return;
    case Rule::Arrow:
      if (has_token(node, "async")) note(RiskKind::Async, at);
      return;
    case Rule::Function: {
      // The generator and async marks as `function_view` tells them, in one look at the tokens.
      bool star = false;
      bool async = false;
      // Only the function's own tokens are looked at, not its body, so an `async` function nested
      // inside does not mark the outer one.
      syntax::for_each_child(node, [&](TSNode child) {
        if (!ts_node_is_named(child)) {
          std::string_view token = node_kind(child);
          star = star || token == "*";
          async = async || token == "async";
        }
        return true;
      });
      // A generator method shows its `*` as a token, while generator functions are also told by
      // their kind. An `async *items() {}` method gets both notes.
      if (star || node_kind(node).starts_with("generator_")) note(RiskKind::Generators, at);
      if (async) note(RiskKind::Async, at);
      return;
    }
    case Rule::Await:
      note(RiskKind::Async, at);
      return;
    case Rule::Yield:
      note(RiskKind::Generators, at);
      return;
    case Rule::Regex: {
      std::optional<TSNode> pattern = child_by_field(node, "pattern");
      std::optional<TSNode> flags = child_by_field(node, "flags");
      // A missing pattern or flags node is passed on as an empty view, so a literal such as `/a/`
      // goes through the same checks as one with flags.
      ts_regex_checks(*this, pattern ? node_text(*pattern, source) : std::string_view(),
                      flags ? node_text(*flags, source) : std::string_view(), at);
      return;
    }
    case Rule::Unary:
      if (field_token(node, "operator") == "~") note(RiskKind::NumberSemantics, at);
      return;
    case Rule::Binary: {
      std::string_view op = field_token(node, "operator");
      // `===` and `!==` are left out because they compare without converting their operands.
      if (one_of(op, {"==", "!=", "in"})) note(RiskKind::DynamicTyping, at);
      if (one_of(op, {"<<", ">>", ">>>", "|", "^", "&"})) note(RiskKind::NumberSemantics, at);
      return;
    }
    case Rule::Assignment:
      if (is_mutable_target(child_by_field(node, "left"))) note(RiskKind::SharedState, at);
      // This test is independent of the one above: `mask |= 1` on a mutable module variable is
      // noted both as shared state and for its number semantics. `+=` gets no number note.
      if (one_of(field_token(node, "operator"), {"<<=", ">>=", ">>>=", "|=", "^=", "&="}))
        note(RiskKind::NumberSemantics, at);
      return;
    case Rule::Update:
      if (is_mutable_target(child_by_field(node, "argument"))) note(RiskKind::SharedState, at);
      return;
    case Rule::Member: {
      // The rules name the property first: the object is read only for `env`.
      std::optional<TSNode> property = child_by_field(node, "property");
      if (!property || node_kind(*property) != "property_identifier") return;
      const std::string_view name = node_text(*property, source);
      if (name == "env" && identifier_name(child_by_field(node, "object"), source) == "process")
        note(RiskKind::SharedState, at);
      // These two are matched on any object, since the tree does not tell whether it is a regular
      // expression or a match result.
      if (name == "indices" || name == "lastIndex") note(RiskKind::StringOffsets, at);
      return;
    }
    case Rule::New:
      visit_new(*this, node, at);
      return;
    case Rule::Call:
      visit_call(*this, node, ancestors, at);
      return;
    case Rule::Identifier:
      visit_identifier(*this, node, ancestors, at);
      return;
    case Rule::PredefinedType:
      // The same node kind covers `string`, `number` and the other built-in type names, so the
      // text has to be compared.
      if (node_text(node, source) == "any") note(RiskKind::DynamicTyping, at);
      return;
    case Rule::Callback:
      note(RiskKind::Callbacks, at);
      return;
  }
}

bool is_jsx_node(TSNode node) {
  // Going through the rule table keeps this test in step with `visit`: a kind added under the JSX
  // rule is recognised in both places.
  return rule_of(node) == Rule::Jsx;
}

}  // namespace zelvane::ts
