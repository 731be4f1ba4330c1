/*
 * Answers what names, calls and expressions of one Python file stand for, using the tables kept in
 * PyFileContext. An expression is first read as an attribute chain; its root is then matched with
 * the import aliases and the scope tables, which yields either an import origin such as
 * "click.option" or a binding key such as "parser@" plus a scope id. Value resolution builds on
 * both, and calls itself through a depth counter for calls and parentheses. The scope, import and
 * binding tables must be filled before a lookup, since an absent entry reads as unknown, unbound
 * or not imported. Recent chains and method call parts are cached in the context even through
 * const references.
 */
#include "languages/python/obligations/context.h"

#include <algorithm>
#include <array>

#include "languages/python/obligations/ast.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::one_of;

// Matched against the first segment of an origin, so "http" covers everything below it. An object
// from one of these is judged not to be a web application. The array size is written out: with a
// count larger than the list, the spare entries would be empty names.
constexpr std::array<std::string_view, 33> kNonAppLibraries = {
    "requests",      "httpx",      "urllib",    "urllib3",   "http",      "socket",     "json",
    "collections",   "functools",  "itertools", "asyncio",   "os",        "sys",        "re",
    "typing",        "cachetools", "redis",     "diskcache", "responses", "respx",      "httpretty",
    "requests_mock", "pytest",     "unittest",  "logging",   "pathlib",   "subprocess", "shutil",
    "time",          "datetime",   "threading", "queue",     "sqlite3"};

constexpr std::array<std::string_view, 6> kDetectedWebFrameworks = {
    "flask", "fastapi", "starlette", "aiohttp", "django", "quart"};

// Calls into these modules are taken to build plain data, which keeps their results from counting
// as foreign values in py_is_foreign_value. This table and kNonAppLibraries overlap but answer
// different questions, so an entry added to one does not belong in the other by itself.
constexpr std::array<std::string_view, 31> kPlainStdlibModules = {
    "csv",         "json",         "io",     "re",     "os",       "sys",     "pathlib",
    "collections", "configparser", "xml",    "html",   "sqlite3",  "logging", "subprocess",
    "socket",      "http",         "urllib", "email",  "datetime", "time",    "random",
    "itertools",   "functools",    "string", "struct", "zipfile",  "tarfile", "shutil",
    "tempfile",    "threading",    "queue"};

template <std::size_t N>
bool in_table(const std::array<std::string_view, N>& table, std::string_view name) {
  return std::find(table.begin(), table.end(), name) != table.end();
}

PyValue unknown() {
  return PyValue{};
}

}  // namespace

void push_caveat(PyFileContext& context, std::string reason, std::uint32_t line, Family family) {
  context.found.notes.push_back(FamilyNote{std::move(reason), line, family});
}

void push_found(PyFileContext& context, std::string name, std::optional<std::string> command,
                std::optional<std::string> detail, std::uint32_t line, Family family) {
  context.found.facts.push_back(Fact{std::move(name), std::move(command), std::move(detail), line,
                                     static_cast<std::uint8_t>(family)});
}

void add_detector(PyFileContext& context, Family family, std::string_view name) {
  context.found.detectors.insert({family, std::string(name)});
}

// The result is a slice of the source text, not a copy, so it must not outlive that text.
std::string_view text_of(const PyFileContext& context, TSNode node) {
  if (!context.source_is_utf8) return syntax::node_text(node, context.source);
  // A node starts and ends between characters, so its slice of valid text is valid too.
  std::uint32_t start = ts_node_start_byte(node);
  std::uint32_t end = ts_node_end_byte(node);
  // Both tests guard the substr below: a start past the end of the text would throw, and an end
  // before the start would wrap the unsigned length and return far too much.
  if (start > end || end > context.source.size()) return {};
  return context.source.substr(start, end - start);
}

// Looks through eight slots before reading the tree. Expressions without a chain are remembered
// too, so asking again about one of them costs no second read. The pointer leads into a slot that
// a later miss may overwrite, so callers take what they need before asking for another chain.
const AttributeChainView* py_chain_of(const PyFileContext& context, TSNode expr) {
  // A null node meets an empty entry, which holds no chain, as it should.
  for (const PyFileContext::ChainEntry& entry : context.recent_chains)
    if (entry.node.id == expr.id && entry.node.tree == expr.tree)
      return entry.found ? &entry.chain : nullptr;
  PyFileContext::ChainEntry& entry = context.recent_chains[context.next_chain];
  // The slots are reused in turn, 7 being followed by 0, so the entry filled longest ago goes
  // first.
  context.next_chain = (context.next_chain + 1) % context.recent_chains.size();
  entry.node = expr;
  entry.found = py_attribute_chain_view(expr, context.source, entry.chain);
  return entry.found ? &entry.chain : nullptr;
}

// Keeps the parts of one call only. The reference leads into that single entry, so asking about a
// different call replaces what it shows; a caller that resolves other calls meanwhile needs its
// own copy.
const std::optional<std::pair<TSNode, std::string>>& py_method_call_parts(
    const PyFileContext& context, TSNode call) {
  std::optional<PyFileContext::MethodCallParts>& last = context.last_method_call;
  if (!last || !ts_node_eq(last->call, call))
    last = PyFileContext::MethodCallParts{call, py_method_call_parts(call, context.source)};
  return last->parts;
}

bool imports_module(const PyFileContext& context, std::string_view name) {
  return context.imported_modules.contains(name);
}

CallArguments py_call_arguments(const PyFileContext& context, TSNode call) {
  CallArguments result;
  auto arguments = py_child(call, PyField::Arguments);
  if (!arguments) return result;
  // A lone generator, as in f(x for x in y), stands in place of the argument list. Nothing in it
  // can be matched to a parameter, so it is reported like an unpacking.
  if (node_kind(*arguments) != "argument_list") {
    result.unpacked = true;
    return result;
  }
  syntax::for_each_child(*arguments, [&](TSNode child) {
    // Parentheses and commas are unnamed nodes; comments are named ones and need the separate test
    // below, or they would count as positional arguments.
    if (!ts_node_is_named(child)) return true;
    std::string_view kind = node_kind(child);
    if (kind == "comment") return true;
    if (kind == "list_splat" || kind == "dictionary_splat") {
      // Arguments after the unpacking are still collected: f(*a, b) gives b at position 0 with
      // unpacked set. Positions can be relied on only while unpacked is false.
      result.unpacked = true;
    } else if (kind == "keyword_argument") {
      auto name = py_child(child, PyField::Name);
      auto value = py_child(child, PyField::Value);
      if (name && value) result.keywords.emplace_back(std::string(text_of(context, *name)), *value);
    } else {
      result.positional.push_back(child);
    }
    return true;
  });
  return result;
}

// The positional argument wins when both are present. For config(option='PORT') with position 0
// and name "option", there is no positional argument, so the keyword's value is returned.
std::optional<TSNode> py_call_argument(const CallArguments& arguments, std::size_t position,
                                       std::string_view name) {
  if (arguments.positional.size() > position) return arguments.positional[position];
  return py_keyword_argument(arguments, name);
}

std::optional<TSNode> py_keyword_argument(const CallArguments& arguments, std::string_view name) {
  for (const auto& [key, value] : arguments.keywords)
    if (key == name) return value;
  return std::nullopt;
}

// Climbs from the scope where the identifier stands towards the module. An empty result covers
// several cases: the name is declared global, the climb reached the module, or a scope is not in
// the tables. Callers treat them alike, as a name without a local binding.
std::optional<NodeId> py_binding_scope(const PyFileContext& context, TSNode identifier) {
  auto start = context.identifier_scopes.find(node_id(identifier));
  if (start == context.identifier_scopes.end()) return std::nullopt;
  std::string name(text_of(context, identifier));
  NodeId scope = start->second;
  for (int level = 0; level < 256 && scope != context.module_scope; ++level) {
    auto found = context.scopes.find(scope);
    if (found == context.scopes.end()) return std::nullopt;
    const PyScope& record = found->second;
    if (record.globals.contains(name)) return std::nullopt;
    // Names of a class body are seen only from the body itself, not from its methods.
    if (level == 0 || !record.is_class) {
      // A nonlocal name may also be in the bound set, because the function assigns to it. Skipping
      // it here lets the climb go on to the outer function that owns the name.
      if (!record.nonlocals.contains(name) &&
          (record.bound.contains(name) || record.imported.contains(name)))
        return scope;
    }
    if (!record.parent) return std::nullopt;
    scope = *record.parent;
  }
  return std::nullopt;
}

bool py_name_shadowed_locally(const PyFileContext& context, TSNode identifier) {
  std::string name(text_of(context, identifier));
  // Names that no inner scope binds are settled here, without climbing the scopes.
  if (!context.function_bound_names.contains(name)) return false;
  auto scope = py_binding_scope(context, identifier);
  if (!scope) return false;
  auto found = context.scopes.find(*scope);
  if (found == context.scopes.end()) return false;
  // A name that the scope binds but does not import hides the outer import. If it does both, as
  // with "import os" followed by "os = x" in one function, the assignment decides and the name
  // counts as hidden.
  if (!found->second.imported.contains(name)) return true;
  return found->second.bound.contains(name);
}

std::optional<std::string> py_import_qualified_name(const PyFileContext& context, TSNode expr) {
  const AttributeChainView* chain = py_chain_of(context, expr);
  if (chain == nullptr) return std::nullopt;
  auto alias = context.import_aliases.find(chain->base);
  if (alias == context.import_aliases.end()) return std::nullopt;
  return chain->dotted(alias->second);
}

std::optional<std::string> py_object_origin(const PyFileContext& context, TSNode expr) {
  const AttributeChainView* chain = py_chain_of(context, expr);
  if (chain == nullptr) return std::nullopt;
  auto alias = context.import_aliases.find(chain->base);
  if (alias == context.import_aliases.end()) return std::nullopt;
  // The chain's base is replaced by what the import stands for: after "import os as o", o.environ
  // becomes "os.environ".
  std::string origin = chain->dotted(alias->second);
  if (py_name_shadowed_locally(context, chain->root)) return std::nullopt;
  return origin;
}

// Gives the key under which bindings are stored and looked up; both sides must build it the same
// way. A local name parser in scope 42 becomes "parser@42", so equal names in two functions stay
// apart, while a module-level name stays "parser".
std::optional<std::string> py_resolve_object_name(const PyFileContext& context, TSNode expr) {
  const AttributeChainView* chain = py_chain_of(context, expr);
  if (chain == nullptr) return std::nullopt;
  std::string dotted = chain->dotted(chain->base);
  TSNode root = chain->root;
  std::string_view name = text_of(context, root);
  // Attributes of self and cls get no scope, so a self.parser set in one method is found from
  // another, although each method binds its own self.
  if (name == "self" || name == "cls") return dotted;
  auto scope = py_binding_scope(context, root);
  if (!scope) return dotted;
  return dotted + "@" + std::to_string(*scope);
}

// A later assignment to the same key replaces the earlier value. Bindings must be added through
// here: py_binding_key_of rejects a name missing from bound_names before it looks at bindings.
void py_record_assignment(PyFileContext& context, const std::string& key, PyValue value) {
  context.bindings[key] = std::move(value);
  // Cuts "parser@42" down to "parser". Without an "@" the find gives npos and substr keeps the
  // whole key.
  context.bound_names.insert(key.substr(0, key.find('@')));
}

void py_bind_target(PyFileContext& context, NodeId scope, std::string_view name) {
  if (name.empty()) return;
  if (scope != context.module_scope) context.function_bound_names.insert(std::string(name));
  auto found = context.scopes.find(scope);
  if (found != context.scopes.end()) found->second.bound.insert(std::string(name));
}

// Walks the target with its own stack rather than by recursion, so deep nesting cannot exhaust the
// call stack, and stops after 19999 nodes. Names beyond that limit stay unbound.
void py_pattern_targets(PyFileContext& context, NodeId scope, TSNode target) {
  std::vector<TSNode> stack = {target};
  std::size_t visited = 0;
  while (!stack.empty() && visited < 19999) {
    TSNode node = stack.back();
    stack.pop_back();
    ++visited;
    std::string_view kind = node_kind(node);
    if (kind == "identifier") {
      py_bind_target(context, scope, text_of(context, node));
      continue;
    }
    // Attribute and subscript targets bind no name; nor does what stands inside them.
    if (one_of(kind, {"attribute", "subscript", "call"})) continue;
    // In a pattern such as Point(x=a), x names an attribute and only a is bound, so just the value
    // is followed.
    if (kind == "keyword_pattern") {
      if (auto value = py_child(node, PyField::Value)) stack.push_back(*value);
      continue;
    }
    std::vector<TSNode> children = syntax::node_children(node);
    // Pushed in reverse so that the leftmost child is popped first and names are bound in source
    // order.
    for (auto child = children.rbegin(); child != children.rend(); ++child)
      stack.push_back(*child);
  }
}

CallSite py_call_site(const PyFileContext& context, TSNode call) {
  CallSite position;
  position.start = ts_node_start_byte(call);
  position.line = syntax::node_line(call);
  auto found = context.call_scopes.find(node_id(call));
  // A call without an entry is reported as conditional, so that nobody takes it for one that
  // surely runs.
  if (found == context.call_scopes.end()) {
    position.scope = context.module_scope;
    position.conditional = true;
  } else {
    position.scope = found->second.first;
    position.conditional = found->second.second;
  }
  return position;
}

std::optional<std::string> py_binding_key_of(const PyFileContext& context, TSNode expr) {
  // Most names are bound nowhere: the check builds the dotted name in room kept per thread.
  thread_local std::string dotted;
  if (context.bound_names.empty()) return std::nullopt;
  const AttributeChainView* chain = py_chain_of(context, expr);
  if (chain == nullptr) return std::nullopt;
  chain->dotted_into(chain->base, dotted);
  if (!context.bound_names.contains(dotted)) return std::nullopt;
  return py_resolve_object_name(context, expr);
}

// The pointer leads into the bindings table, so a later assignment to the same key changes the
// value behind it. Null means either no binding key or no value under it.
const PyValue* py_context_resolve_alias(const PyFileContext& context, TSNode expr) {
  if (context.bindings.empty()) return nullptr;
  auto key = py_binding_key_of(context, expr);
  if (!key) return nullptr;
  auto found = context.bindings.find(*key);
  return found != context.bindings.end() ? &found->second : nullptr;
}

// Recursion between py_resolve_value and py_call_value goes through here, which bounds long call
// chains and nested parentheses. At depth 63 one more level is read; at 64 the answer is Unknown.
PyValue py_resolve_value_nested(PyFileContext& context, TSNode expr) {
  if (context.depth >= kMaxResolutionDepth) return unknown();
  ++context.depth;
  PyValue value = py_resolve_value(context, expr);
  --context.depth;
  return value;
}

PyValue py_resolve_value(PyFileContext& context, TSNode expr) {
  std::string_view kind = node_kind(expr);
  if (kind == "call") return py_call_value(context, expr);
  // Must come before the lookup of bindings: a parameter's value comes from the caller, so a name
  // that is both parameter and assigned still resolves to Parameter.
  if (kind == "identifier" && py_is_enclosing_parameter(context, expr))
    return PyValue{.kind = PyValue::Kind::Parameter};
  if (kind == "identifier" || kind == "attribute") {
    const PyValue* value = py_context_resolve_alias(context, expr);
    return value != nullptr ? *value : unknown();
  }
  if (kind == "parenthesized_expression") {
    auto inner = syntax::first_child_node(expr);
    if (!inner) return unknown();
    return py_resolve_value_nested(context, *inner);
  }
  return unknown();
}

PyObjectKind py_resolve_value_guarded(PyFileContext& context, TSNode expr) {
  PyValue value = py_resolve_value_nested(context, expr);
  switch (value.kind) {
    case PyValue::Kind::WebApp:
      return PyObjectKind::WebApp;
    case PyValue::Kind::Parameter:
      return PyObjectKind::Unknown;
    case PyValue::Kind::Unknown:
      // Unknown alone proves nothing, so the expression gets a second look. The imported name
      // requests, for example, has no binding but comes from a listed library and is NotAnApp; a
      // name with no such evidence stays Unknown.
      return py_is_plain_value(context, expr) ? PyObjectKind::NotAnApp : PyObjectKind::Unknown;
    case PyValue::Kind::ArgparseParser:
    case PyValue::Kind::ArgparseSubparsers:
    case PyValue::Kind::ClickCommandRow:
    case PyValue::Kind::TyperAppKey:
      return PyObjectKind::NotAnApp;
  }
  return PyObjectKind::Unknown;
}

bool py_is_enclosing_parameter(const PyFileContext& context, TSNode identifier) {
  std::string name(text_of(context, identifier));
  if (name == "self" || name == "cls") return false;
  // The set holds parameter names of the file without their scopes, so a hit only means that the
  // scopes have to be asked.
  if (context.parameter_names.empty() || !context.parameter_names.contains(name)) return false;
  // The scope table knows the enclosing definitions: climbing it beats climbing the tree, whose
  // every parent step starts again from the root.
  std::optional<NodeId> scope;
  // The name in a def line is looked up from the def's own scope, so its own parameters count as
  // enclosing. The tree climb further down gives the same result, since there the definition is
  // the name's parent.
  if (auto own = context.def_name_scopes.find(node_id(identifier));
      own != context.def_name_scopes.end()) {
    scope = own->second;
  } else if (auto found = context.identifier_scopes.find(node_id(identifier));
             found != context.identifier_scopes.end()) {
    scope = found->second;
  }
  if (scope) {
    // Outer functions count too: with app a parameter of f, a use of app in a function nested in f
    // is found one step up. Once a starting scope is known its answer is final, and the tree is
    // not climbed.
    while (scope) {
      auto record = context.scopes.find(*scope);
      if (record == context.scopes.end()) break;
      const std::vector<std::string>& parameters = record->second.parameters;
      if (std::find(parameters.begin(), parameters.end(), name) != parameters.end()) return true;
      scope = record->second.parent;
    }
    return false;
  }
  TSNode node = ts_node_parent(identifier);
  for (int level = 0; level < 256 && !ts_node_is_null(node); ++level) {
    if (node_kind(node) == "function_definition") {
      auto parameters = py_function_parameters(node, context.source);
      if (std::find(parameters.begin(), parameters.end(), name) != parameters.end()) return true;
    }
    node = ts_node_parent(node);
  }
  return false;
}

// Finds the function by its bare name and takes the first returned name or attribute that has a
// recorded value. A call returned directly is not followed. Web applications are passed over, so
// calling a factory that returns one gives Unknown here, not WebApp.
PyValue py_function_return_value(const PyFileContext& context, TSNode callee) {
  if (node_kind(callee) != "identifier") return unknown();
  auto found = context.returns.find(std::string(text_of(context, callee)));
  if (found == context.returns.end()) return unknown();
  for (TSNode returned : found->second) {
    if (!one_of(node_kind(returned), {"identifier", "attribute"})) continue;
    const PyValue* value = py_context_resolve_alias(context, returned);
    if (value != nullptr && value->kind != PyValue::Kind::WebApp) return *value;
  }
  return unknown();
}

// An entry without a name means the call runs at import by itself. With a name, it does so only if
// that name is among those called at module level. A call with no entry counts as not running.
bool py_call_runs_at_import(const PyFileContext& context, NodeId call) {
  auto found = context.call_sites.find(call);
  if (found == context.call_sites.end()) return false;
  if (!found->second) return true;
  return context.module_called_names.contains(*found->second);
}

bool py_is_plain_value(const PyFileContext& context, TSNode expr) {
  std::string_view kind = node_kind(expr);
  if (one_of(kind, {"string", "integer", "float", "true", "false", "none", "list", "tuple", "set",
                    "dictionary", "concatenated_string", "list_comprehension", "set_comprehension",
                    "dictionary_comprehension"}))
    return true;
  if (kind == "call") {
    auto function = py_child(expr, PyField::Function);
    return function && py_call_builds_plain_value(context, *function);
  }
  if (kind == "identifier" || kind == "attribute") {
    if (py_origin_is_library(context, expr)) return true;
    auto dotted = py_dotted_text(expr, context.source);
    // Looked up by dotted text alone, without the scope suffix that binding keys carry.
    return dotted && context.plain_data_names.contains(*dotted);
  }
  return false;
}

bool py_call_builds_plain_value(const PyFileContext& context, TSNode callee) {
  // The builtins are recognised by spelling, before any import or local binding is considered.
  if (node_kind(callee) == "identifier" &&
      one_of(text_of(context, callee),
             {"dict", "set", "str", "list", "tuple", "bytes", "frozenset"}))
    return true;
  return py_origin_is_library(context, callee);
}

bool py_origin_is_library(const PyFileContext& context, TSNode expr) {
  auto origin = py_object_origin(context, expr);
  return origin && in_table(kNonAppLibraries, py_first_segment(*origin));
}

// True the first time a function asks, false afterwards. The key is the innermost enclosing
// function and says nothing of the kind of note, so different notes asked about through this set
// share one turn per function.
bool py_first_note_in_scope(PyFileContext& context, TSNode node) {
  std::uint64_t key = 0;
  TSNode above = ts_node_parent(node);
  for (int level = 0; level < 256 && !ts_node_is_null(above); ++level) {
    if (node_kind(above) == "function_definition") {
      // Adding one keeps 0 free for code outside every function.
      key = node_id(above) + 1;
      break;
    }
    above = ts_node_parent(above);
  }
  return context.reported_scopes.insert(key).second;
}

bool py_detect_web_framework(const PyFileContext& context) {
  return std::any_of(kDetectedWebFrameworks.begin(), kDetectedWebFrameworks.end(),
                     [&](std::string_view name) { return imports_module(context, name); });
}

// Tries three readings in order: an imported constructor, then an argparse method on a resolved
// receiver, then the return value of a function of the file. For a parser p, p.add_subparsers()
// has no command; add_parser('remote') on it gives "remote"; a further add_subparsers() and
// add_parser('add') give "remote add".
PyValue py_call_value(PyFileContext& context, TSNode call) {
  auto function = py_child(call, PyField::Function);
  if (!function) return unknown();
  if (auto origin = py_object_origin(context, *function)) {
    if (auto kind = py_app_object_kind(*origin, call)) {
      switch (kind->kind) {
        case AppObjectKind::Web:
          return PyValue{.kind = PyValue::Kind::WebApp, .text = kind->framework};
        case AppObjectKind::Typer:
          return PyValue{.kind = PyValue::Kind::TyperAppKey};
        case AppObjectKind::Argparse:
          return PyValue{
              .kind = PyValue::Kind::ArgparseParser, .command_known = true, .node = node_id(call)};
      }
    }
  }
  // Declared with plain auto, this is a copy of the cached parts. Resolving the receiver below may
  // read another call and replace the cache entry, which would change receiver and method under a
  // reference.
  if (auto parts = py_method_call_parts(context, call)) {
    const auto& [receiver, method] = *parts;
    if (method == "add_parser") {
      auto [parent, known] = argparse_command_of(context, receiver);
      CallArguments arguments = py_call_arguments(context, call);
      std::optional<std::string> name;
      if (auto argument = py_call_argument(arguments, 0, "name"))
        name = py_string_value(*argument, context.source);
      auto [command, command_known] = subparser_command_path(name, parent, known);
      return PyValue{.kind = PyValue::Kind::ArgparseParser,
                     .command = std::move(command),
                     .command_known = command_known,
                     .node = node_id(call)};
    }
    if (method == "add_subparsers") {
      auto [command, known] = argparse_command_of(context, receiver);
      return PyValue{.kind = PyValue::Kind::ArgparseSubparsers,
                     .command = std::move(command),
                     .command_known = known};
    }
    // A group resolves to the parser it belongs to, with the same creating call in node, so what
    // is added to the group can be credited to that parser.
    if (method == "add_argument_group" || method == "add_mutually_exclusive_group")
      return py_resolve_value_nested(context, receiver);
  }
  return py_function_return_value(context, *function);
}

std::pair<std::optional<std::string>, bool> argparse_command_of(PyFileContext& context,
                                                                TSNode expr) {
  PyValue value = py_resolve_value_nested(context, expr);
  if (value.kind == PyValue::Kind::ArgparseParser ||
      value.kind == PyValue::Kind::ArgparseSubparsers)
    return {std::move(value.command), value.command_known};
  // A receiver that is no parser has no readable path, so every command derived from it is marked
  // as not fully known.
  return {std::nullopt, false};
}

std::pair<std::optional<std::string>, bool> subparser_command_path(
    std::optional<std::string> name, std::optional<std::string> parent_command, bool parent_known) {
  // A name that is missing or no literal leaves the parent's path, marked incomplete. With a
  // literal name, completeness is inherited: 'x' under an unresolved parent gives "x" with known
  // false.
  if (!name) return {std::move(parent_command), false};
  if (!parent_command) return {std::move(name), parent_known};
  return {*parent_command + " " + *name, parent_known};
}

// Calls and names are judged differently. json.loads(s) is not foreign, because json is listed as
// plain, but the name json itself is, since any import origin other than argparse counts. A name
// without an origin is foreign only if its binding key was recorded as such.
bool py_is_foreign_value(const PyFileContext& context, TSNode expr) {
  std::string_view kind = node_kind(expr);
  if (kind == "call") {
    auto function = py_child(expr, PyField::Function);
    if (!function) return false;
    auto origin = py_object_origin(context, *function);
    if (!origin) return false;
    std::string_view first = py_first_segment(*origin);
    return first != "argparse" && !in_table(kPlainStdlibModules, first);
  }
  if (kind == "attribute" || kind == "identifier") {
    auto origin = py_object_origin(context, expr);
    if (origin && py_first_segment(*origin) != "argparse") return true;
    auto key = py_resolve_object_name(context, expr);
    return key && context.foreign_value_keys.contains(*key);
  }
  return false;
}

bool py_mentions_cli_context(const PyFileContext& context, TSNode root) {
  bool found = false;
  if (ts_node_is_null(root)) return false;
  syntax::walk_preorder(root, [&](TSNode node) {
    // The walk goes on after a hit, so this test keeps a later node from resetting the answer.
    if (found || !one_of(node_kind(node), {"identifier", "attribute"})) return;
    auto origin = py_object_origin(context, node);
    if (!origin) return;
    std::string_view first = py_first_segment(*origin);
    // Compares the origin, so an alias made by "from typer import Context as C" is recognised as
    // well.
    found = (first == "click" || first == "typer") && py_last_segment(*origin) == "Context";
  });
  return found;
}

bool py_annotation_is_collection(const PyFileContext& context, TSNode root) {
  bool found = false;
  if (ts_node_is_null(root)) return false;
  syntax::walk_preorder(root, [&](TSNode node) {
    if (found || node_kind(node) != "identifier") return;
    // Goes by spelling alone, wherever the name was imported from. In typing.List[str] the
    // identifier List inside the attribute is enough.
    found = one_of(text_of(context, node),
                   {"Set", "set", "List", "list", "Tuple", "tuple", "Sequence", "Iterable"});
  });
  return found;
}

bool py_is_plain_stdlib_module(std::string_view name) {
  return in_table(kPlainStdlibModules, name);
}

}  // namespace zelvane::obligations::python
