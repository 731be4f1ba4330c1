/*
 * Decides, for one identifier or attribute at a time, whether the surrounding syntax uses a
 * tracked Python value in a way that can be enumerated. Tracked values are command-line objects,
 * the environment, `sys.argv`, route constructors and methods, and django pattern lists. The work
 * is mostly a climb through parent nodes: an understood use ends quietly or records a finding, and
 * other uses push a caveat with a line and a family. py_leak_trace is the entry that picks the
 * checks. Results and memos gather in the shared PyFileContext, whose functions, classes and
 * aliases are looked up as they stand at the time of the call.
 */
#include "languages/python/obligations/leak.h"

#include <vector>

#include "languages/python/obligations/argparse.h"
#include "languages/python/obligations/ast.h"
#include "languages/python/obligations/routes/route_declarations.h"
#include "languages/python/obligations/routes/route_objects.h"
#include "languages/python/obligations/routes/routes.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::one_of;

// An absent field compares as unequal, so callers can pass the result of py_child directly and a
// missing child counts as a position that does not match.
bool same(std::optional<TSNode> a, TSNode b) {
  return a && ts_node_eq(*a, b);
}

// Turns the null node that tree-sitter returns above the root into nullopt, which lets the
// climbing loops end on a plain test.
std::optional<TSNode> parent_of(TSNode node) {
  TSNode parent = ts_node_parent(node);
  if (ts_node_is_null(parent)) return std::nullopt;
  return parent;
}

std::string display(const PyFileContext& context, TSNode node) {
  return py_short_quote(text_of(context, node));
}

// A parameter that hides a function or class of the same name defined in the file.
bool parameter_hides_definition(const PyFileContext& context, TSNode identifier) {
  // The lookup by name comes first, so the search for an enclosing parameter runs just for names
  // the file defines. With `def cli()` in the file and `def run(cli): use(cli)`, the inner `cli`
  // is the parameter and not the command.
  std::string name(text_of(context, identifier));
  if (!context.functions.contains(name) && !context.classes.contains(name)) return false;
  return py_is_enclosing_parameter(context, identifier);
}

// Whether the node, an identifier or else an attribute, reads a value: an attribute, or an
// identifier that is read and is not a parameter hiding a definition of the file.
bool is_value_use(const PyFileContext& context, TSNode node, TSNode parent, bool identifier) {
  if (!identifier) return true;
  return py_identifier_is_read(node, parent) && !parameter_hides_definition(context, node);
}

// Aliases are matched by binding key and not by spelling alone; the test for an empty set avoids
// computing a key in files that have no alias.
bool is_environ_alias(const PyFileContext& context, TSNode node, bool identifier) {
  if (!identifier || context.environ_alias_keys.empty()) return false;
  auto key = py_binding_key_of(context, node);
  return key && context.environ_alias_keys.contains(*key);
}

const std::string kWholeEnvironment = "the whole environment is read, not named variables";

void record_argv_read(PyFileContext& context, std::uint32_t line) {
  context.argv_direct_reads.push_back(line);
}

// Where a `sys.argv` value goes: a parse, a name, a parameter of the file, or a direct read.
void follow_argv(PyFileContext& context, TSNode node) {
  // The line is taken before the climb, so a record points at the place where the argv value
  // appears, even if the deciding parent starts on another line.
  std::uint32_t line = syntax::node_line(node);
  TSNode current = node;
  // Each turn either moves `current` one level outward or settles the use. The bound of 64 limits
  // the work on deeply nested expressions.
  for (int climb = 0; climb < 64; ++climb) {
    auto parent = parent_of(current);
    if (!parent) break;
    std::string_view kind = node_kind(*parent);
    if (kind == "subscript") {
      if (same(py_child(*parent, PyField::Value), current)) {
        auto index = py_child(*parent, PyField::Subscript);
        // Index 0 of `sys.argv` is the program name and not an argument, so it leaves no record.
        // Other subscripts climb on: in `args = sys.argv[1:]` the next parent is the assignment,
        // and `args` is recorded as an argv name.
        if (index && node_kind(*index) == "integer" && text_of(context, *index) == "0") return;
        current = *parent;
        continue;
      }
      return record_argv_read(context, line);
    }
    // These expressions can yield the argv value itself, so the climb continues from the whole
    // expression. `args = argv or sys.argv[1:]` passes the subscript, then the boolean operator,
    // and ends as the name `args`.
    if (one_of(kind, {"boolean_operator", "conditional_expression", "parenthesized_expression"})) {
      current = *parent;
      continue;
    }
    if (kind == "assignment" && same(py_child(*parent, PyField::Right), current)) {
      auto left = py_child(*parent, PyField::Left);
      // A plain name can be followed further by name; a tuple, attribute or subscript target
      // cannot, and counts as a direct read.
      if (left && node_kind(*left) == "identifier") {
        context.argv_names.emplace_back(std::string(text_of(context, *left)), line);
        return;
      }
      return record_argv_read(context, line);
    }
    // For `def main(argv=sys.argv)` the parameter `argv` becomes the recorded name, since it holds
    // the value when the caller leaves it out.
    if (one_of(kind, {"default_parameter", "typed_default_parameter"}) &&
        same(py_child(*parent, PyField::Value), current)) {
      auto name = py_child(*parent, PyField::Name);
      if (name && node_kind(*name) == "identifier") {
        context.argv_names.emplace_back(std::string(text_of(context, *name)), line);
        return;
      }
      return record_argv_read(context, line);
    }
    if (kind == "argument_list" || kind == "keyword_argument") {
      // A keyword argument lies one level deeper than a positional one, so its argument list is
      // the parent's parent. Both forms then reach the call from the list.
      std::optional<TSNode> list = kind == "argument_list" ? parent : parent_of(*parent);
      auto call = list ? parent_of(*list) : std::nullopt;
      if (!call || node_kind(*call) != "call") return record_argv_read(context, line);
      // A call that itself parses the command line consumes the value, so neither a name nor a
      // direct read is recorded.
      if (py_call_parses_argv(context, *call)) return;
      auto function = py_child(*call, PyField::Function);
      auto defined = function ? context.functions.find(std::string(text_of(context, *function)))
                              : context.functions.end();
      // The callee is looked up by its source text. A function that is not in the file's table
      // cannot be followed into its parameters, so the use becomes a direct read.
      if (defined == context.functions.end()) return record_argv_read(context, line);
      if (kind == "keyword_argument") {
        auto name = py_child(*parent, PyField::Name);
        if (name) {
          context.argv_names.emplace_back(std::string(text_of(context, *name)), line);
          return;
        }
        return record_argv_read(context, line);
      }
      // A positional argument is matched to the parameter at the same index. For `run("x",
      // sys.argv)` with `def run(prog, argv)`, the match is at i = 1 and `argv` is recorded. An
      // argument past the end of the parameter list falls through to a direct read.
      std::vector<std::string> parameters = py_function_parameters(defined->second, context.source);
      CallArguments arguments = py_call_arguments(context, *call);
      for (std::size_t i = 0; i < arguments.positional.size(); ++i) {
        if (!ts_node_eq(arguments.positional[i], current)) continue;
        if (i < parameters.size()) {
          context.argv_names.emplace_back(parameters[i], line);
          return;
        }
        break;
      }
      return record_argv_read(context, line);
    }
    return record_argv_read(context, line);
  }
  // Reached when the parents run out or the climb limit is hit: a use that was not settled is
  // still reported.
  record_argv_read(context, line);
}

// Configuration libraries read variables the file does not name.
void check_config_library(PyFileContext& context, TSNode node, const std::string& origin) {
  std::string_view first = py_first_segment(origin);
  std::string_view last = py_last_segment(origin);
  if (!one_of(first, {"dotenv", "environ", "environs", "decouple", "envparse", "dynaconf"})) return;
  auto parent = parent_of(node);
  // Tells `config("NAME")` from passing `config` along as a value; the exceptions for `config` and
  // `Env` below apply to the called form.
  bool called =
      parent && node_kind(*parent) == "call" && same(py_child(*parent, PyField::Function), node);
  if (first == "decouple") {
    // These decouple helpers convert values or mark a missing default and read no variable. A
    // direct call of `config` gives the variable in its own arguments, so it gets no caveat
    // either.
    if (one_of(last, {"Csv", "Choices", "undefined"})) return;
    if (last == "config" && called) return;
  } else if (first == "environs") {
    if (one_of(last, {"ValidationError", "EnvError"})) return;
    if (last == "Env" && called) return;
  }
  // The library name is the key, so several uses of one library give one caveat, at the line of
  // the use traced first.
  py_push_caveat_once(
      context, std::string(first), Family::Env, syntax::node_line(node),
      "environment variables are read through " + std::string(first) + "; they are not enumerated");
}

// A route constructor of django, fastapi, starlette or aiohttp used as a value.
void check_route_constructor(PyFileContext& context, TSNode node, const std::string& origin) {
  std::string_view first = py_first_segment(origin);
  std::string_view last = py_last_segment(origin);
  // The last segment alone would be too common a name, so django also needs `.urls` in the origin
  // and aiohttp needs `.web`. `django.urls.path` and `django.conf.urls.url` both pass this test.
  bool applies = (first == "django" && one_of(last, {"url", "path", "re_path", "include"}) &&
                  origin.find(".urls") != std::string::npos) ||
                 ((first == "fastapi" || first == "starlette") &&
                  one_of(last, {"Host", "Route", "Mount", "APIRoute", "WebSocketRoute",
                                "APIWebSocketRoute"})) ||
                 (first == "aiohttp" && origin.find(".web") != std::string::npos &&
                  (route_method_kind(last) || last == "static"));
  if (!applies) return;
  auto parent = parent_of(node);
  if (!parent) return;
  std::string_view kind = node_kind(*parent);
  // Calling the constructor is its ordinary use, and taking an attribute of it does not hand it
  // on, so both end here without a caveat.
  if (kind == "call" && same(py_child(*parent, PyField::Function), node)) return;
  if (kind == "attribute" && same(py_child(*parent, PyField::Object), node)) return;
  std::optional<TSNode> above = parent;
  // Looks up to six levels outward for a type annotation or a type test. In `isinstance(r, Route)`
  // the climb meets the argument list, then the call to `isinstance`, and stops without a caveat.
  for (int climb = 0; above && climb < 6; ++climb) {
    std::string_view above_kind = node_kind(*above);
    if (above_kind == "type" || above_kind == "generic_type") return;
    if (above_kind == "call") {
      auto function = py_child(*above, PyField::Function);
      if (function && node_kind(*function) == "identifier" &&
          one_of(text_of(context, *function), {"isinstance", "issubclass"}))
        return;
    }
    above = parent_of(*above);
  }
  push_caveat(context,
              "route constructor " + display(context, node) +
                  " is used as a value; the routes it builds are not enumerated",
              syntax::node_line(node), Family::Route);
}

void check_undetected_framework(PyFileContext& context, TSNode node, std::string_view first) {
  if (!one_of(first, {"hug", "sanic", "pecan", "bottle", "falcon", "tornado", "pyramid", "cherrypy",
                      "litestar", "responder", "connexion"}))
    return;
  // Shares the set of keys with the configuration libraries; the two name lists have no entry in
  // common, so one cannot suppress the other.
  py_push_caveat_once(context, std::string(first), Family::Route, syntax::node_line(node),
                      "requests are handled by " + std::string(first) + ", which has no detector");
}

// A django URL pattern list used where its patterns may change.
void check_pattern_list(PyFileContext& context, TSNode node, bool identifier) {
  if (!identifier || !imports_module(context, "django")) return;
  std::string name(text_of(context, node));
  if (!django_is_patterns_name(context, name)) return;
  auto parent = parent_of(node);
  if (!parent) return;
  std::string_view parent_kind = node_kind(*parent);
  // The tests up to the climb below drop places where the name is declared, imported or used as a
  // label, since there the list itself is not touched.
  if (parent_kind == "attribute" && same(py_child(*parent, PyField::Attribute), node)) return;
  if (one_of(parent_kind, {"keyword_argument", "class_definition", "function_definition"}) &&
      same(py_child(*parent, PyField::Name), node))
    return;
  if (one_of(parent_kind, {"parameters", "dotted_name", "aliased_import", "typed_parameter",
                           "default_parameter", "global_statement", "nonlocal_statement"}))
    return;
  TSNode child = node;
  bool direct = true;
  std::optional<TSNode> above = parent;
  // Climbs out of expressions that build a new list from this one. `child` stays the outermost
  // such expression, for comparison with the fields of its parent, and `direct` turns false
  // because the list is then just a part of the value.
  while (above && one_of(node_kind(*above),
                         {"list", "list_splat", "binary_operator", "parenthesized_expression"})) {
    child = *above;
    direct = false;
    above = parent_of(*above);
  }
  if (!above) return;
  TSNode a = *above;
  std::string_view kind = node_kind(a);
  // A method called on the list itself, as in `urlpatterns.append(x)`, gets no caveat here. Taking
  // the method without calling it does.
  if (kind == "attribute" && direct && same(py_child(a, PyField::Object), node)) {
    auto call = parent_of(a);
    if (call && node_kind(*call) == "call" && same(py_child(*call, PyField::Function), a)) return;
  }
  // Reading an element, as in `x = urlpatterns[0]`, changes nothing and returns. `urlpatterns[0] =
  // x` and `del urlpatterns[0]` pass the target test and go on to the caveat.
  if (kind == "subscript" && direct) {
    auto statement = parent_of(a);
    if (!statement || !py_is_assignment_target(a, *statement)) return;
  }
  if (one_of(kind, {"for_statement", "for_in_clause"}) && direct &&
      same(py_child(a, PyField::Right), node))
    return;
  if (kind == "comparison_operator" && direct) return;
  if (one_of(kind, {"assignment", "augmented_assignment"})) {
    // Binding the name itself is a declaration. On the right side the use is accepted if the
    // target is a patterns name too: in `urlpatterns = urlpatterns + extra`, `child` is the binary
    // operator, which is the right field, and the left text is `urlpatterns`.
    if (direct && same(py_child(a, PyField::Left), child)) return;
    if (same(py_child(a, PyField::Right), child)) {
      auto left = py_child(a, PyField::Left);
      auto dotted = left ? py_dotted_text(*left, context.source) : std::nullopt;
      if (dotted && django_is_patterns_name(context, *dotted)) return;
    }
  }
  if (one_of(kind, {"tuple", "argument_list", "keyword_argument"})) {
    // Three nodes, counting the start, are enough for a tuple inside a call. For
    // `include((urlpatterns, "app"))` the search sees the tuple, the argument list and then the
    // call.
    auto call = py_nearest_call(a, 3);
    if (call && django_harmless_call(context, *call)) return;
  }
  push_caveat(context,
              name +
                  " is used where its patterns may change; the routes added or removed there are "
                  "not enumerated",
              syntax::node_line(node), Family::Route);
}

// A route-declaring method of a web object used as a value: the routes it declares there are
// not seen.
void check_route_method(PyFileContext& context, TSNode node, bool identifier) {
  bool applies = false;
  if (identifier) {
    // For a bare name the binding key decides; for an attribute, the method name together with the
    // kind of its object does.
    if (!context.route_aliases.empty()) {
      auto key = py_binding_key_of(context, node);
      applies = key && context.route_aliases.contains(*key);
    }
  } else {
    std::optional<TSNode> attribute = py_child(node, PyField::Attribute);
    std::string_view name =
        attribute ? syntax::node_text(*attribute, context.source) : std::string_view();
    auto object = py_child(node, PyField::Object);
    // The name is tested before the object is resolved, so the resolution runs just for methods
    // that can declare routes. An attribute of the same name on an object that is not a web app
    // does not apply.
    applies =
        object &&
        (route_method_kind(name) ||
         one_of(name, {"mount", "add_route", "add_url_rule", "add_api_route", "include_router",
                       "register_blueprint", "add_websocket_route", "add_api_websocket_route"})) &&
        py_resolve_value_guarded(context, *object) == PyObjectKind::WebApp;
  }
  if (!applies) return;
  auto parent = parent_of(node);
  if (!parent) return;
  std::string_view parent_kind = node_kind(*parent);
  if (one_of(parent_kind, {"keyword_argument", "class_definition", "function_definition"}) &&
      same(py_child(*parent, PyField::Name), node))
    return;
  // As part of a longer attribute the node is not the final value, and as the function of a call,
  // tested next, the method is used in the ordinary way.
  if (parent_kind == "attribute" && (same(py_child(*parent, PyField::Attribute), node) ||
                                     same(py_child(*parent, PyField::Object), node)))
    return;
  if (parent_kind == "call" && same(py_child(*parent, PyField::Function), node)) return;
  if (parent_kind == "assignment") {
    auto left = py_child(*parent, PyField::Left);
    if (same(left, node)) return;
    // An assignment to a plain name that route_alias_of recognises keeps the method traceable
    // under that name, so it is not a caveat.
    if (left && node_kind(*left) == "identifier" && route_alias_of(context, node)) return;
  }
  push_caveat(context,
              "route method " + display(context, node) +
                  " is used as a value; the routes it declares are not enumerated",
              syntax::node_line(node), Family::Route);
}

// The function node stays empty, because an escape has no function to look into; the callers here
// test the kind before they use it.
EscapeOutcome escape(std::string reason) {
  return EscapeOutcome{EscapeOutcome::Kind::Escape, std::move(reason), TSNode{}};
}

// Makes a syntax kind readable in a message: `list_comprehension` becomes `list comprehension`.
std::string spaced(std::string_view kind) {
  std::string text(kind);
  for (char& c : text)
    if (c == '_') c = ' ';
  return text;
}

}  // namespace

void py_push_caveat_once(PyFileContext& context, const std::string& key, Family family,
                         std::uint32_t line, std::string text) {
  // insert reports false for a key already present, so the first text and line for a key stand and
  // later ones are dropped.
  if (!context.caveat_keys.insert(key).second) return;
  push_caveat(context, std::move(text), line, family);
}

// Handles one node; `parent` serves the test for a value use. The command-line check falls through
// to the route checks, while the environment and argv branches return, so one such use is not
// judged again as a route constructor or a configuration library.
void py_leak_trace(PyFileContext& context, TSNode node, TSNode parent) {
  std::string_view kind = node_kind(node);
  if (kind != "identifier" && kind != "attribute") return;
  bool identifier = kind == "identifier";
  bool value_use = is_value_use(context, node, parent, identifier);

  // Command-line objects that escape.
  if (value_use) {
    if (const PyValue* value = py_context_resolve_alias(context, node)) {
      PyValue::Kind object = value->kind;
      if (object == PyValue::Kind::ArgparseParser || object == PyValue::Kind::ArgparseSubparsers ||
          object == PyValue::Kind::ClickCommandRow || object == PyValue::Kind::TyperAppKey) {
        py_cli_object_escape(context, node, object,
                             py_dotted_text(node, context.source).value_or(""));
      }
    }
  }

  // These two run before the test of `value_use` below, because they do their own filtering by
  // position.
  check_route_method(context, node, identifier);
  check_pattern_list(context, node, identifier);

  // A known alias is treated like `os.environ` itself and is settled before the origin is looked
  // up.
  if (value_use && is_environ_alias(context, node, identifier)) {
    py_environ_use(context, node);
    return;
  }
  auto origin = py_object_origin(context, node);
  if (!origin || !value_use) return;
  if (py_is_os_environ(*origin)) {
    py_environ_use(context, node);
    return;
  }
  if (*origin == "os.getenv" || *origin == "os.getenvb") {
    auto parent = parent_of(node);
    bool called =
        parent && node_kind(*parent) == "call" && same(py_child(*parent, PyField::Function), node);
    // A call to getenv adds nothing at this point; the caveat is for the function handed on as a
    // value, where the names are chosen elsewhere.
    if (!called)
      push_caveat(context, "os.getenv is passed as a value; the names it reads are not enumerated",
                  syntax::node_line(node), Family::Env);
    return;
  }
  if (*origin == "sys.argv") {
    follow_argv(context, node);
    return;
  }
  check_route_constructor(context, node, *origin);
  // An origin without a dot is the bare module, as in `bottle`, and stops here. `bottle.Bottle`
  // goes on with `bottle` as its first segment.
  if (origin->find('.') == std::string::npos) return;
  std::string_view first = py_first_segment(*origin);
  check_undetected_framework(context, node, first);
  check_config_library(context, node, *origin);
}

// Sorts a use of the environment by its parent: a method, a subscript, an assignment or a
// comparison has its own rule, and what is left counts as a read of the whole environment.
void py_environ_use(PyFileContext& context, TSNode node) {
  auto parent = parent_of(node);
  if (!parent) return;
  std::uint32_t line = syntax::node_line(node);
  std::string_view kind = node_kind(*parent);
  if (kind == "attribute" && same(py_child(*parent, PyField::Object), node))
    return py_environ_method(context, *parent, line);
  if (kind == "subscript" && same(py_child(*parent, PyField::Value), node))
    return py_environ_subscript(context, *parent, line);
  if (kind == "assignment") {
    // Being the assignment target is no read. Binding the environment to a plain name is not
    // reported here either, but storing it in an attribute, a subscript or a tuple counts as
    // reading the whole.
    if (same(py_child(*parent, PyField::Left), node)) return;
    auto left = py_child(*parent, PyField::Left);
    if (left && node_kind(*left) == "identifier") return;
    return py_whole_environment_read(context, node, line);
  }
  if (kind == "comparison_operator") {
    // The nearest sibling, named or not, is the operator, and the nearest named one is the left
    // operand. For `"HOME" in os.environ` these are `in` and the string, so HOME is recorded as a
    // variable read with no default.
    TSNode before = ts_node_prev_sibling(node);
    TSNode key = ts_node_prev_named_sibling(node);
    if (!ts_node_is_null(before) && !ts_node_is_null(key) &&
        one_of(node_kind(before), {"in", "not in"}))
      return py_record_env_read(context, key, std::nullopt, line);
    return py_whole_environment_read(context, node, line);
  }
  // An update in place, such as `os.environ |= extra`, writes to the environment and is not
  // reported.
  if (kind == "augmented_assignment" && same(py_child(*parent, PyField::Left), node)) return;
  py_whole_environment_read(context, node, line);
}

void py_environ_subscript(PyFileContext& context, TSNode subscript, std::uint32_t line) {
  // Setting or deleting a variable is not a read; other subscripts name the variable by their
  // index and have no default.
  if (py_subscript_is_write_target(subscript)) return;
  py_record_env_read(context, py_child(subscript, PyField::Subscript), std::nullopt, line);
}

void py_environ_method(PyFileContext& context, TSNode attribute, std::uint32_t line) {
  auto name_node = py_child(attribute, PyField::Attribute);
  if (!name_node) return;
  std::string_view method = text_of(context, *name_node);
  auto parent = parent_of(attribute);
  if (parent && node_kind(*parent) == "call" &&
      same(py_child(*parent, PyField::Function), attribute)) {
    // These methods name one variable and may carry a default. `os.environ.get("PORT", "80")`
    // gives the key from argument 0 and the default from argument 1; both can also come as the
    // keywords `key` and `default`.
    if (one_of(method, {"get", "pop", "setdefault"})) {
      CallArguments arguments = py_call_arguments(context, *parent);
      return py_record_env_read(context, py_call_argument(arguments, 0, "key"),
                                py_call_argument(arguments, 1, "default"), line);
    }
    // Passes the call and not the attribute, because the check for a process launch starts from
    // the parent of the node it gets. In `env=os.environ.copy()` the parent of the call is the
    // keyword argument; the parent of the attribute would be the call, and the check would fail.
    if (method == "copy") return py_whole_environment_read(context, *parent, line);
    // These calls change the environment and get no caveat. If one of them is taken without being
    // called, the branch is skipped and the use counts as a read of the whole.
    if (one_of(method, {"clear", "update", "popitem", "__setitem__", "__delitem__"})) return;
  }
  py_whole_environment_read(context, attribute, line);
}

void py_whole_environment_read(PyFileContext& context, TSNode node, std::uint32_t line) {
  // The detector is added before the early return, so the use counts as seen even if the
  // environment merely goes to a child process.
  add_detector(context, Family::Env, "os");
  if (py_env_passed_to_process(context, node)) return;
  push_caveat(context, kWholeEnvironment, line, Family::Env);
}

void py_record_env_read(PyFileContext& context, std::optional<TSNode> key,
                        std::optional<TSNode> fallback, std::uint32_t line) {
  add_detector(context, Family::Env, "os");
  // A missing key and a key that is not a literal end the same way, in a caveat, because no
  // variable name can be reported.
  auto name = key ? py_literal_string(*key, context.source) : std::nullopt;
  if (!name) {
    push_caveat(context, "environment variable name is not a string literal", line, Family::Env);
    return;
  }
  std::optional<std::string> detail;
  if (fallback) detail = "default " + display(context, *fallback);
  push_found(context, std::move(*name), std::nullopt, std::move(detail), line, Family::Env);
}

// The left side of a plain or augmented assignment counts as a write, so `os.environ["X"] += "y"`
// is not recorded as a read.
bool py_subscript_is_write_target(TSNode subscript) {
  auto parent = parent_of(subscript);
  if (!parent) return false;
  std::string_view kind = node_kind(*parent);
  if (kind == "assignment" || kind == "augmented_assignment")
    return same(py_child(*parent, PyField::Left), subscript);
  if (kind == "delete_statement") return true;
  // `del a["X"], a["Y"]` puts an expression list between the subscripts and the statement, so the
  // grandparent has to be tested.
  if (kind == "expression_list") {
    auto above = parent_of(*parent);
    return above && node_kind(*above) == "delete_statement";
  }
  return false;
}

// Follows the environment through copies into an `env=` argument. `env={**os.environ, "A": "1"}`
// takes three steps: the splat, the dictionary and the keyword argument. `env=dict(os.environ)`
// takes two. Four steps without reaching the keyword give false, and so a caveat.
bool py_env_passed_to_process(PyFileContext& context, TSNode node) {
  TSNode child = node;
  for (int step = 0; step < 4; ++step) {
    auto parent = parent_of(child);
    if (!parent) return false;
    std::string_view kind = node_kind(*parent);
    if (kind == "dictionary" || kind == "dictionary_splat") {
      child = *parent;
      continue;
    }
    if (kind == "argument_list") {
      auto call = parent_of(*parent);
      if (!call || node_kind(*call) != "call") return false;
      auto function = py_child(*call, PyField::Function);
      // Of the calls that take the environment as an argument, just a bare `dict` is seen through,
      // since its result is a copy of the mapping.
      if (!function || node_kind(*function) == "attribute" || text_of(context, *function) != "dict")
        return false;
      child = *call;
      continue;
    }
    if (kind == "keyword_argument") {
      auto name = py_child(*parent, PyField::Name);
      if (!same(py_child(*parent, PyField::Value), child) || !name ||
          text_of(context, *name) != "env")
        return false;
      // The keyword name alone is not enough: the call that takes `env` must be one that starts a
      // process.
      auto list = parent_of(*parent);
      auto call = list ? parent_of(*list) : std::nullopt;
      return call && py_launches_process(context, *call);
    }
    return false;
  }
  return false;
}

bool py_launches_process(PyFileContext& context, TSNode call) {
  if (node_kind(call) != "call") return false;
  // Event loop methods are matched by name alone, because the origin of the loop object is often
  // not known.
  if (auto parts = py_method_call_parts(context, call)) {
    if (one_of(parts->second, {"subprocess_exec", "subprocess_shell", "create_subprocess_exec",
                               "create_subprocess_shell"}))
      return true;
  }
  auto function = py_child(call, PyField::Function);
  auto origin = function ? py_object_origin(context, *function) : std::nullopt;
  if (!origin) return false;
  std::string_view first = py_first_segment(*origin);
  std::string_view last = py_last_segment(*origin);
  // Prefixes cover the families of os functions, such as `execve` and `spawnlpe`. For
  // `subprocess`, tested last, the module is enough.
  if (first == "os")
    return last.starts_with("exec") || last.starts_with("spawn") || last.starts_with("posix_spawn");
  if (first == "asyncio") return last.starts_with("create_subprocess");
  return first == "subprocess";
}

bool py_call_parses_argv(PyFileContext& context, TSNode call) {
  auto parts = py_method_call_parts(context, call);
  // The parse method is recognised by its name, without resolving the object it is called on.
  if (parts && is_argparse_parse_method(parts->second)) return true;
  auto function = py_child(call, PyField::Function);
  if (!function) return false;
  PyValue value = py_resolve_value_nested(context, *function);
  // Covers a command or app called directly, as in `cli(sys.argv[1:])`. The form
  // `cli.main(sys.argv[1:])` is tested below and needs its object to resolve to a click command,
  // because `main` is a common name.
  if (value.kind == PyValue::Kind::ClickCommandRow || value.kind == PyValue::Kind::TyperAppKey)
    return true;
  if (parts && parts->second == "main")
    return py_resolve_value_nested(context, parts->first).kind == PyValue::Kind::ClickCommandRow;
  return false;
}

void py_cli_object_escape(PyFileContext& context, TSNode node, PyValue::Kind kind,
                          const std::string& name) {
  EscapeOutcome outcome = py_value_escape(context, node);
  std::string reason;
  if (outcome.kind == EscapeOutcome::Kind::None) return;
  if (outcome.kind == EscapeOutcome::Kind::Escape) {
    reason = std::move(outcome.text);
  } else {
    // The object went to a function of this file, so its body is searched from depth 0. If the
    // parameter goes no further there, nothing is reported.
    if (!py_function_hands_on(context, outcome.function, outcome.text, 0)) return;
    reason = "passed to " +
             std::string(syntax::field_text(outcome.function, "name", context.source)) +
             ", which hands it on to code outside this file";
  }
  std::uint32_t line = syntax::node_line(node);
  // The key is the name and line, so a command mentioned twice on one line gives one report.
  if (!context.reported_escapes.insert({name, line}).second) return;
  bool argparse =
      kind == PyValue::Kind::ArgparseParser || kind == PyValue::Kind::ArgparseSubparsers;
  std::string subject = argparse                                 ? "argparse parser "
                        : kind == PyValue::Kind::ClickCommandRow ? "click command "
                                                                 : "typer app ";
  std::string text =
      subject + name + " is " + reason + "; what is added to it there is not enumerated";
  // Code that receives the object may add commands as well as flags, so the same text is pushed
  // for both families, with the object's own family first: Flag for argparse, Command for click
  // and typer.
  push_caveat(context, text, line, argparse ? Family::Flag : Family::Command);
  push_caveat(context, text, line, argparse ? Family::Command : Family::Flag);
}

EscapeOutcome py_value_escape(PyFileContext& context, TSNode node) {
  TSNode child = node;
  auto parent = parent_of(child);
  if (!parent) return {};
  int looked = 1;
  // These wrappers pass the same object outward. `looked` starts at 1 and grows with each wrapper,
  // so seven are followed and an eighth is reported as an escape.
  while (
      one_of(node_kind(*parent), {"parenthesized_expression", "conditional_expression", "await"})) {
    if (looked >= 8) return escape("used in an expression that is not followed");
    child = *parent;
    parent = parent_of(child);
    if (!parent) return {};
    ++looked;
  }
  TSNode p = *parent;
  std::string_view kind = node_kind(p);
  // In these positions the object is called, inspected or used through a member, or leaves by
  // return or yield, and none of them counts as an escape.
  if (one_of(kind,
             {"call", "attribute", "subscript", "not_operator", "boolean_operator",
              "comparison_operator", "if_statement", "elif_clause", "while_statement",
              "interpolation", "return_statement", "yield", "assert_statement", "delete_statement",
              "global_statement", "nonlocal_statement", "expression_statement"}))
    return {};
  // Just the assigned value can escape; where it goes depends on the target, which
  // py_assignment_escape judges.
  if (kind == "assignment")
    return same(py_child(p, PyField::Right), child) ? py_assignment_escape(context, p)
                                                    : EscapeOutcome{};
  if (kind == "augmented_assignment")
    return same(py_child(p, PyField::Right), child)
               ? escape("used in an expression of kind augmented assignment")
               : EscapeOutcome{};
  // A list or tuple given as `parents=[base]` is how argparse takes parent parsers, so it is not
  // treated as storage.
  if (kind == "list" || kind == "tuple")
    return py_parents_keyword(context, p) ? EscapeOutcome{} : escape("stored in a collection");
  if (one_of(kind, {"set", "pair", "dictionary", "expression_list"}))
    return escape("stored in a collection");
  if (kind == "argument_list") return py_argument_escape(context, p, child, std::nullopt);
  if (kind == "keyword_argument") {
    if (!same(py_child(p, PyField::Value), child))
      return escape("used in an expression of kind keyword argument");
    // The keyword's name is handed over, so that a function of this file can be searched for that
    // parameter without counting positions.
    auto list = parent_of(p);
    if (!list) return {};
    return py_argument_escape(context, *list, child,
                              std::string(syntax::field_text(p, "name", context.source)));
  }
  // Kinds that are not listed count as escapes, so syntax the rules do not know leads to a caveat
  // and not to silence.
  return escape("used in an expression of kind " + spaced(kind));
}

EscapeOutcome py_argument_escape(PyFileContext& context, TSNode argument_list, TSNode child,
                                 std::optional<std::string> keyword) {
  auto call = parent_of(argument_list);
  // An argument list whose parent is not a call belongs, for instance, to the bases of a class,
  // where there is no parameter to follow.
  if (!call || node_kind(*call) != "call") return escape("used in a class or decorator argument");
  // These methods attach the object to another click or typer object, which is a normal way to
  // build the command tree.
  if (auto parts = py_method_call_parts(context, *call))
    if (parts->second == "add_typer" || parts->second == "add_command") return {};
  auto function = py_child(*call, PyField::Function);
  if (!function) return escape("passed to ");
  if (node_kind(*function) == "identifier") {
    std::string_view callee = text_of(context, *function);
    if (one_of(callee, {"id", "str", "len", "repr", "type", "bool", "print", "hasattr", "getattr",
                        "callable", "isinstance", "issubclass"}))
      return {};
    auto defined = context.functions.find(std::string(callee));
    if (defined != context.functions.end()) {
      // A keyword names the parameter directly. Positional arguments are matched by index below,
      // and one past the end of the parameter list falls through to the general escape.
      if (keyword)
        return EscapeOutcome{EscapeOutcome::Kind::PassedToParameter, *keyword, defined->second};
      std::vector<std::string> parameters = py_function_parameters(defined->second, context.source);
      CallArguments arguments = py_call_arguments(context, *call);
      for (std::size_t i = 0; i < arguments.positional.size(); ++i) {
        if (!ts_node_eq(arguments.positional[i], child)) continue;
        if (i < parameters.size())
          return EscapeOutcome{EscapeOutcome::Kind::PassedToParameter, parameters[i],
                               defined->second};
        break;
      }
    }
  }
  return escape("passed to " + display(context, *function));
}

bool py_parents_keyword(const PyFileContext& context, TSNode collection) {
  auto parent = parent_of(collection);
  return parent && node_kind(*parent) == "keyword_argument" &&
         syntax::field_text(*parent, "name", context.source) == "parents";
}

EscapeOutcome py_assignment_escape(PyFileContext& context, TSNode assignment) {
  auto left = py_child(assignment, PyField::Left);
  // A plain name as target, or no target, is no escape.
  if (!left || node_kind(*left) == "identifier") return {};
  if (node_kind(*left) == "attribute") {
    auto dotted = py_dotted_text(*left, context.source);
    // `self.parser = parser` keeps the object within the class and is accepted; `app.parser =
    // parser` stores it elsewhere and escapes.
    if (dotted && dotted->size() > 4 && dotted->starts_with("self.")) return {};
  }
  return escape("stored in " + display(context, *left));
}

// Answers whether a function passes the given parameter on to a place that cannot be followed. It
// judges each read of the parameter with py_value_escape and recurses when the value goes to
// another function of the file.
bool py_function_hands_on(PyFileContext& context, TSNode function, const std::string& parameter,
                          int depth) {
  std::pair<NodeId, std::string> key{node_id(function), parameter};
  if (auto known = context.escape_memo.find(key); known != context.escape_memo.end())
    return known->second;
  // A provisional answer goes in before the body is searched, so functions that call each other
  // end. With `def f(p): f(p)`, the inner query finds false in the memo and does not recurse
  // again.
  context.escape_memo[key] = false;
  bool answer = false;
  // Depths 0 to 3 are searched. At depth 4 the answer is yes without looking, so a long chain
  // leads to a caveat.
  if (depth > 3) {
    answer = true;
  } else if (auto body = py_child(function, PyField::Body)) {
    std::vector<TSNode> stack = {*body};
    std::size_t seen = 0;
    while (!stack.empty() && !answer) {
      TSNode node = stack.back();
      stack.pop_back();
      // The same caution applies to size: past 5000 nodes the search stops and assumes the
      // parameter is handed on.
      if (++seen > 5000) {
        answer = true;
        break;
      }
      // The parameter is found by spelling, and just where it is read, so assigning to that name
      // is not a use.
      if (node_kind(node) == "identifier" && text_of(context, node) == parameter &&
          py_identifier_is_read(node)) {
        EscapeOutcome outcome = py_value_escape(context, node);
        if (outcome.kind == EscapeOutcome::Kind::Escape) {
          answer = true;
        } else if (outcome.kind == EscapeOutcome::Kind::PassedToParameter) {
          answer = py_function_hands_on(context, outcome.function, outcome.text, depth + 1);
        }
      }
      std::vector<TSNode> children = syntax::node_children(node);
      // Pushing the children in reverse makes the stack yield them in source order, and the search
      // stops at the first use that decides.
      for (auto it = children.rbegin(); it != children.rend(); ++it)
        stack.push_back(*it);
    }
  }
  // Replaces the provisional false with the result, which later queries for the same function and
  // parameter reuse.
  context.escape_memo[key] = answer;
  return answer;
}

bool django_is_patterns_name(const PyFileContext& context, std::string_view name) {
  return name == "urlpatterns" || context.included_list_names.contains(std::string(name));
}

bool py_is_assignment_target(TSNode node, TSNode statement) {
  std::string_view kind = node_kind(statement);
  if (kind == "delete_statement") return true;
  if (kind != "assignment" && kind != "augmented_assignment") return false;
  auto left = py_child(statement, PyField::Left);
  // An assignment without a left field counts as a match, so the caller takes the careful path.
  return !left || ts_node_eq(*left, node);
}

// An include call takes the list as django intends, and the listed builtins read it without
// changing it.
bool django_harmless_call(const PyFileContext& context, TSNode call) {
  if (django_include_call(context, call)) return true;
  auto function = py_child(call, PyField::Function);
  return function && node_kind(*function) == "identifier" &&
         one_of(text_of(context, *function),
                {"len", "str", "repr", "bool", "iter", "print", "enumerate"});
}

// `count` includes the starting node: with 3, the node, its parent and its grandparent are
// examined.
std::optional<TSNode> py_nearest_call(TSNode node, int count) {
  std::optional<TSNode> current = node;
  for (int looked = 0; current && looked < count; ++looked) {
    if (node_kind(*current) == "call") return current;
    current = parent_of(*current);
  }
  return std::nullopt;
}

}  // namespace zelvane::obligations::python
