// The Python risk scan: one parse, an alias pass, then a pre-order walk noting risks, imports
// and loops.
#include <unicode/uchar.h>

#include <unordered_map>

#include "effects/blank.h"
#include "languages/python/front/front_end.h"
#include "risks/regex_checks.h"

namespace zelvane::front_end {
namespace {

using model::FileRisks;
using model::RiskKind;
using Aliases = std::unordered_map<std::string, std::string>;

// Maps the local names that imports bind to full dotted names: `import numpy as np` gives `np` ->
// `numpy`. It covers the whole tree before the risk walk starts, so a call written above its
// import is still resolved. Scope is ignored: an import inside a function counts for the whole
// file, and the last binding of a name wins.
void collect_aliases(TSNode root, std::string_view source, Aliases& aliases) {
  syntax::walk_preorder(root, [&](TSNode node) {
    std::string_view kind = syntax::node_kind(node);
    if (kind == "import_statement") {
      for (TSNode child : syntax::node_children(node)) {
        // A plain `import os` needs no entry, since its calls are already written with the
        // module's full name.
        if (syntax::node_kind(child) != "aliased_import") continue;
        auto name = syntax::child_by_field(child, "name");
        auto alias = syntax::child_by_field(child, "alias");
        if (name && alias)
          aliases[std::string(syntax::node_text(*alias, source))] =
              std::string(syntax::node_text(*name, source));
      }
    } else if (kind == "import_from_statement") {
      auto module = syntax::child_by_field(node, "module_name");
      if (!module) return;
      std::string_view module_text = syntax::node_text(*module, source);
      // A relative module has no absolute name to resolve to, so names imported from it stay as
      // they are written in calls.
      if (module_text.starts_with(".")) return;
      for (TSNode child : syntax::children_by_field(node, "name")) {
        std::string_view key;
        std::string_view name;
        if (syntax::node_kind(child) == "aliased_import") {
          auto n = syntax::child_by_field(child, "name");
          auto a = syntax::child_by_field(child, "alias");
          if (!n || !a) continue;
          key = syntax::node_text(*a, source);
          name = syntax::node_text(*n, source);
        } else {
          key = name = syntax::node_text(child, source);
        }
        // `from os import getenv` stores `getenv` -> `os.getenv`, and `from time import time as
        // now` stores `now` -> `time.time`.
        aliases[std::string(key)] = std::string(module_text) + "." + std::string(name);
      }
    }
  });
}

// Looks up the part before the first dot, once, and puts the rest back: with `np` -> `numpy`,
// `np.random.rand` becomes `numpy.random.rand`. A name whose first part is no alias comes back
// unchanged.
std::string call_name(std::string_view text, const Aliases& aliases) {
  if (aliases.empty()) return std::string(text);
  std::size_t dot = text.find('.');
  std::string_view first = text.substr(0, dot);
  auto found = aliases.find(std::string(first));
  if (found == aliases.end()) return std::string(text);
  // Without a dot the rest must be set to empty by hand: `npos + 1` wraps to 0, and `substr` would
  // return the whole name again.
  std::string_view rest = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  return rest.empty() ? found->second : found->second + "." + std::string(rest);
}

// Expects a name already resolved by `call_name`. The first group that matches settles the call,
// so a call gets at most one kind. Resolving first matters: after `from re import compile`, a call
// of `compile` arrives as `re.compile` and is treated as a regex, not as dynamic code.
void apply_call_rules(TSNode call, std::string_view name, std::string_view source,
                      FileRisks& risks) {
  auto note = [&](RiskKind kind) { syntax::note_risk_line(risks, kind, call); };
  if (syntax::one_of(name, {"eval", "exec", "compile", "__import__", "importlib.import_module"}))
    return note(RiskKind::DynamicCode);
  if (syntax::one_of(name, {"type", "getattr", "setattr", "hasattr", "delattr", "isinstance"})) {
    return note(RiskKind::DynamicTyping);
  }
  if (syntax::one_of(name, {"vars", "locals", "globals"})) return note(RiskKind::Reflection);
  // Short and full spellings are both listed, because `datetime.now` stays short when the file has
  // no alias entry for `datetime` and becomes `datetime.datetime.now` when it has one.
  if (syntax::one_of(name,
                     {"time.time", "time.time_ns", "date.today", "datetime.now", "datetime.today",
                      "datetime.utcnow", "datetime.date.today", "datetime.datetime.now",
                      "datetime.datetime.utcnow", "uuid.uuid4", "os.urandom"}) ||
      name.starts_with("random.") || name.starts_with("secrets.")) {
    return note(RiskKind::ClockAndRandom);
  }
  if (syntax::one_of(name, {"set", "frozenset"})) return note(RiskKind::UnorderedIteration);
  if (syntax::one_of(name, {"Thread", "threading.Thread", "ThreadPoolExecutor",
                            "ProcessPoolExecutor", "asyncio.gather"})) {
    return note(RiskKind::Concurrency);
  }
  if (syntax::one_of(name, {"getenv", "os.getenv", "os.getcwd", "os.environ.get"}))
    return note(RiskKind::SharedState);
  if (syntax::one_of(name, {"re.compile", "re.match", "re.search", "re.fullmatch", "re.sub",
                            "re.subn", "re.split", "re.findall", "re.finditer"})) {
    std::optional<TSNode> first;
    // The first argument is taken as the pattern. A variable, a keyword argument, an f-string with
    // interpolation or no argument at all yields no literal, and the call is noted as a dynamic
    // regex.
    if (auto arguments = syntax::child_by_field(call, "arguments"))
      first = syntax::first_child_node(*arguments);
    std::optional<TSNode> literal = plain_string_node(first);
    if (!literal) return note(RiskKind::DynamicRegex);
    // This is the literal as written in the source, with its quotes and any prefix, not the string
    // value Python would compute.
    std::string_view pattern = syntax::node_text(*literal, source);
    // `\d`, `\w`, `\s` and `\b` of a str pattern are Unicode-aware in `re` as in the crate: only
    // what the crate lacks is noted.
    if (risks::regex_needs_fancy(pattern, "")) note(RiskKind::RegexSyntax);
    return;
  }
  // The receiver's type is unknown here, so `items.index(x)` on a list is noted just like
  // `text.index(x)` on a string.
  if (name.ends_with(".find") || name.ends_with(".index") || name.ends_with(".rfind"))
    note(RiskKind::StringOffsets);
}

// Serves binary operators and augmented assignments alike, as both carry an `operator` field.
// Operators in none of the groups, such as `+` or `/`, add no note.
void apply_operator_rules(TSNode node, std::string_view source, FileRisks& risks) {
  auto op = syntax::child_by_field(node, "operator");
  if (!op) return;
  std::string_view text = syntax::node_text(*op, source);
  if (text == "%") {
    // `%` after a string is formatting, not a remainder: `"%d" % n` is passed over and `n % 2` is
    // noted. `template % n` is noted too, since a bare name does not show its type.
    auto left = syntax::child_by_field(node, "left");
    if (!(left && py_is_string_expr(*left)))
      syntax::note_risk_line(risks, RiskKind::DivisionSemantics, node);
  } else if (syntax::one_of(text, {"//", "%=", "//="})) {
    // Python rounds the quotient down where many languages truncate: `-7 // 2` is -4 rather than
    // -3, and `-7 % 3` is 2 rather than -1.
    syntax::note_risk_line(risks, RiskKind::DivisionSemantics, node);
  } else if (syntax::one_of(text, {"**", "<<", "**=", "<<="})) {
    // These results can outgrow a fixed width: `1 << 70` is an ordinary int in Python but does not
    // fit in 64 bits.
    syntax::note_risk_line(risks, RiskKind::IntegerSemantics, node);
  } else if (syntax::one_of(text, {"&", "|", "^", ">>", "&=", "|=", "^=", ">>="})) {
    // Bitwise operators act on ints of any size, as if of infinite two's complement: what is at
    // risk is the width a port picks, not JS's 32-bit truncation.
    syntax::note_risk_line(risks, RiskKind::IntegerSemantics, node);
  }
}

// The empty test has to come first, since there is no character at 0 to read otherwise. The
// Unicode property is used, so capitals outside ASCII count as well.
bool starts_uppercase(std::string_view text) {
  return !text.empty() && u_isUUppercase(static_cast<UChar32>(effects::char_at(text, 0)));
}

// A node takes at most one branch, but its children are visited in turn, so an `await` inside an
// `async def` adds a note of its own. The walk is in source order, and so are the imports it
// collects. `aliases` must be complete before the call.
void python_risk_walk(TSNode root, std::string_view source, const Aliases& aliases,
                      FileRisks& risks) {
  syntax::walk_preorder(root, [&](TSNode node) {
    std::string_view kind = syntax::node_kind(node);
    if (kind == "call") {
      if (auto function = syntax::child_by_field(node, "function")) {
        apply_call_rules(node, call_name(syntax::node_text(*function, source), aliases), source,
                         risks);
      }
    } else if (kind == "set" || kind == "set_comprehension") {
      syntax::note_risk_line(risks, RiskKind::UnorderedIteration, node);
    } else if (kind == "yield") {
      syntax::note_risk_line(risks, RiskKind::Generators, node);
    } else if (kind == "await") {
      syntax::note_risk_line(risks, RiskKind::Async, node);
    } else if (kind == "subscript") {
      // A slice such as `s[1:3]` is noted, a plain index `s[0]` is not. The break keeps `m[1:2,
      // 3:4]` to one note.
      for (TSNode child : syntax::node_children(node)) {
        if (syntax::node_kind(child) == "slice") {
          syntax::note_risk_line(risks, RiskKind::StringOffsets, node);
          break;
        }
      }
    } else if (kind == "decorator") {
      if (risks::native_extension_note(syntax::node_text(node, source)))
        syntax::note_risk_line(risks, RiskKind::AlreadyCompiled, node);
    } else if (kind == "assignment") {
      if (auto left = syntax::child_by_field(node, "left")) {
        std::string_view text = syntax::node_text(*left, source);
        // Takes an attribute target that starts with a capital as a change to a class:
        // `Config.debug = True` is noted, while `self.x = 1` and `config.debug = True` are not.
        if (text.find('.') != std::string_view::npos && !text.starts_with("self.") &&
            starts_uppercase(text)) {
          syntax::note_risk_line(risks, RiskKind::Monkeypatching, node);
        }
      }
    } else if (kind == "try_statement" || kind == "raise_statement") {
      syntax::note_risk_line(risks, RiskKind::Exceptions, node);
    } else if (kind == "global_statement") {
      syntax::note_risk_line(risks, RiskKind::SharedState, node);
    } else if (kind == "class_definition") {
      // The argument list alone decides, so `class A(metaclass=M)` is noted and `class A:` is not.
      if (syntax::child_by_field(node, "superclasses"))
        syntax::note_risk_line(risks, RiskKind::ClassInheritance, node);
    } else if (kind == "function_definition") {
      // The grammar has no separate node kind for coroutines: `async` is the start of the
      // definition's own text. A decorator does not get in the way, as it belongs to the enclosing
      // `decorated_definition`.
      if (syntax::node_text(node, source).starts_with("async"))
        syntax::note_risk_line(risks, RiskKind::Async, node);
      if (auto parameters = syntax::child_by_field(node, "parameters")) {
        for (TSNode p : syntax::node_children(*parameters)) {
          // A bare identifier is a parameter with neither annotation nor default. `def f(a, b)`
          // gets one note for the function, not one for each parameter, and `def f(self, x: int)`
          // gets none.
          if (syntax::node_kind(p) != "identifier") continue;
          std::string_view name = syntax::node_text(p, source);
          if (name != "self" && name != "cls") {
            syntax::note_risk_line(risks, RiskKind::DynamicTyping, node);
            break;
          }
        }
      }
    } else if (kind == "typed_parameter" || kind == "typed_default_parameter") {
      if (auto type = syntax::child_by_field(node, "type")) {
        std::string_view text = syntax::node_text(*type, source);
        // A text search also finds the names inside longer types, such as `np.ndarray` or
        // `Optional[NDArray]`.
        if (text.find("ndarray") != std::string_view::npos ||
            text.find("NDArray") != std::string_view::npos) {
          syntax::note_risk_line(risks, RiskKind::ArrayParameters, node);
        }
      }
    } else if (kind == "binary_operator" || kind == "augmented_assignment") {
      apply_operator_rules(node, source, risks);
    } else if (kind == "for_statement" || kind == "while_statement" ||
               kind == "list_comprehension" || kind == "generator_expression" ||
               kind == "dictionary_comprehension") {
      // Counts nodes, not `for` clauses: `[x for row in rows for x in row]` adds one, while two
      // nested `for` statements add two.
      ++risks.loops;
    } else if (kind == "import_statement" || kind == "import_from_statement") {
      python_statement_imports(node, source, risks.imports);
    }
  });
}

}  // namespace

// Returns the string node itself, or nothing when its text is not fixed. An f-string without
// interpolation passes; adjacent literals such as `"a" "b"` form another node kind and do not.
std::optional<TSNode> plain_string_node(std::optional<TSNode> node) {
  if (!node || syntax::node_kind(*node) != "string") return std::nullopt;
  for (TSNode child : syntax::node_children(*node)) {
    if (syntax::node_kind(child) == "interpolation") return std::nullopt;
  }
  return node;
}

// Peels parentheses one pair per turn: `(("%d"))` takes two turns to reach the string. The bound
// allows 64 pairs; anything nested deeper counts as not a string.
bool py_is_string_expr(TSNode node) {
  for (int depth = 0; depth <= 64; ++depth) {
    std::string_view kind = syntax::node_kind(node);
    if (kind == "string" || kind == "concatenated_string") return true;
    if (kind != "parenthesized_expression") return false;
    std::optional<TSNode> only;
    int count = 0;
    for (TSNode child : syntax::node_children(node)) {
      // Comments inside the parentheses are extra nodes; counting them would make a commented
      // string look like more than one expression.
      if (ts_node_is_extra(child)) continue;
      only = child;
      ++count;
    }
    // Also guards the dereference below: with no child at all, `only` is still empty.
    if (count != 1) return false;
    node = *only;
  }
  return false;
}

model::FileRisks python_scan_file(std::string_view text) {
  return python_scan_file(syntax::parse_source(syntax::Grammar::Python, std::string(text)));
}

model::FileRisks python_scan_file(const syntax::SyntaxTree& tree) {
  std::string_view text = tree.source();
  FileRisks risks;
  risks.loc = syntax::count_code_lines(text, syntax::kPythonCommentMarkers);
  TSNode root = tree.root();
  // A flag rather than a count of errors. The scan goes on either way, because the parser yields a
  // tree for broken source too.
  risks.parse_errors = ts_node_has_error(root) ? 1 : 0;
  Aliases aliases;
  collect_aliases(root, tree.source(), aliases);
  python_risk_walk(root, tree.source(), aliases, risks);
  return risks;
}

// The risk scan and `python_scan_imports` both go through here, so they list the same imports. It
// looks at the given node without searching below it for further statements, appends without
// removing repeats, and does nothing for other node kinds.
void python_statement_imports(TSNode node, std::string_view source,
                              std::vector<model::ImportRef>& imports) {
  std::string_view kind = syntax::node_kind(node);
  if (kind == "import_statement") {
    for (TSNode child : syntax::node_children(node)) {
      // An aliased child keeps its module in the `name` field, and a plain one is the name itself:
      // `import a.b as c, d` gives `a.b` and `d`.
      auto name = syntax::child_by_field(child, "name");
      imports.push_back(
          {.specifier = std::string(syntax::node_text(name ? *name : child, source))});
    }
    return;
  }
  if (kind != "import_from_statement") return;
  auto module = syntax::child_by_field(node, "module_name");
  if (!module) return;
  std::string module_text(syntax::node_text(*module, source));
  // The module comes first, then each name joined to it: `from pkg import mod` gives `pkg` and
  // `pkg.mod`. Syntax cannot tell a submodule from a function or class, so the joined entries are
  // marked with `from_name`.
  imports.push_back({.specifier = module_text});
  // A module of dots alone already ends in the separator: `from . import x` gives `.x`, and `from
  // .a import b` gives `.a.b`.
  std::string_view separator = module_text.ends_with(".") ? "" : ".";
  for (TSNode child : syntax::children_by_field(node, "name")) {
    auto name = syntax::child_by_field(child, "name");
    imports.push_back({.specifier = module_text + std::string(separator) +
                                    std::string(syntax::node_text(name ? *name : child, source)),
                       .from_name = true});
  }
}

// Walks the whole tree, so imports inside functions and `try` blocks are listed too, in source
// order.
std::vector<model::ImportRef> python_scan_imports(const syntax::SyntaxTree& tree) {
  std::vector<model::ImportRef> imports;
  std::string_view source = tree.source();
  syntax::walk_preorder(tree.root(),
                        [&](TSNode node) { python_statement_imports(node, source, imports); });
  return imports;
}

}  // namespace zelvane::front_end
