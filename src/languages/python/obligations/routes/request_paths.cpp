/*
 * Finds places where Python code tests the raw request path itself and records a route caveat for
 * them. One bounded search decides whether an expression contains the path, and the checks for
 * calls, comparisons and `match` statements all rely on it. Assignments feed that search by adding
 * names to `context.path_names`, so an assignment has to be visited before the tests that use its
 * name. Nothing here removes a name again, even when it is later given another value.
 */
#include "languages/python/obligations/routes/request_paths.h"

#include <vector>

#include "languages/python/obligations/ast.h"
#include "languages/python/obligations/surface.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::one_of;

// A key whose string value cannot be read, such as a variable, does not count.
bool is_path_key(const PyFileContext& context, TSNode node) {
  auto text = py_string_value(node, context.source);
  return text &&
         one_of(*text, {"path", "RAW_URI", "raw_path", "PATH_INFO", "REQUEST_URI", "REQUEST_PATH"});
}

// Matches a bare name only; an attribute such as `request.environ` is not taken for the
// environment.
bool is_environment_name(const PyFileContext& context, TSNode node) {
  return node_kind(node) == "identifier" &&
         one_of(text_of(context, node), {"scope", "environ", "env"});
}

// `self.path` inside a class deriving from a raw server's request handler.
bool is_handler_path(const PyFileContext& context, TSNode attribute) {
  // The whole attribute text must match. For `self.path.lower` the outer attribute fails here, and
  // the search reaches the inner `self.path` as a child.
  if (text_of(context, attribute) != "self.path") return false;
  TSNode above = ts_node_parent(attribute);
  for (int level = 0; level < 256 && !ts_node_is_null(above); ++level) {
    if (node_kind(above) == "class_definition") {
      auto bases = py_child(above, PyField::Superclasses);
      // The nearest enclosing class decides, so a handler class further out does not count. A
      // class without a base list gives false.
      return bases && py_is_http_request_handler(context, syntax::node_children(*bases));
    }
    above = ts_node_parent(above);
  }
  return false;
}

}  // namespace

bool py_refers_to_request_path(const PyFileContext& context, TSNode node) {
  // Until a name is found to hold the path, every way to reach it spells `env`, `scope` or
  // `self.path` in the expression's text.
  if (context.path_names.empty()) {
    std::uint32_t start = ts_node_start_byte(node);
    std::uint32_t end = ts_node_end_byte(node);
    if (start <= end && end <= context.source.size()) {
      // A plain substring test, so "env" also covers `environ`. An unrelated word containing it
      // merely leads to the full walk, and a byte range that does not fit the source skips this
      // shortcut.
      std::string_view text = context.source.substr(start, end - start);
      if (text.find("env") == std::string_view::npos &&
          text.find("scope") == std::string_view::npos &&
          text.find("self.path") == std::string_view::npos)
        return false;
    }
  }
  // An explicit stack replaces recursion, so deeply nested expressions do not use up the call
  // stack.
  std::vector<TSNode> stack = {node};
  int examined = 0;
  while (!stack.empty()) {
    // Past 400 nodes the answer is no, so a very large expression may hold the path without being
    // reported.
    if (examined >= 400) return false;
    ++examined;
    TSNode current = stack.back();
    stack.pop_back();
    std::string_view kind = node_kind(current);
    // Names match by spelling alone, without regard to the function they were assigned in.
    if (kind == "identifier" && context.path_names.contains(std::string(text_of(context, current))))
      return true;
    if (kind == "attribute" && is_handler_path(context, current)) return true;
    if (kind == "subscript") {
      auto value = py_child(current, PyField::Value);
      auto key = py_child(current, PyField::Subscript);
      // Matches forms such as `environ['PATH_INFO']` and `scope['path']`.
      if (value && key && is_environment_name(context, *value) && is_path_key(context, *key))
        return true;
    }
    if (kind == "call") {
      auto parts = py_method_call_parts(context, current);
      auto arguments = py_child(current, PyField::Arguments);
      auto first = arguments ? syntax::first_child_node(*arguments) : std::nullopt;
      // Matches `environ.get('PATH_INFO', '')`. Only the first argument is the key; a default
      // value is not examined as one.
      if (parts && parts->second == "get" && is_environment_name(context, parts->first) && first &&
          is_path_key(context, *first))
        return true;
    }
    // Going into the children finds the path inside larger expressions, such as
    // `self.path.split('?')[0]`.
    std::vector<TSNode> children = syntax::node_children(current);
    for (TSNode child : children)
      stack.push_back(child);
  }
  return false;
}

void py_matched_by_hand_note(PyFileContext& context, TSNode node) {
  // The check comes first so that further tests in the same function add no second caveat.
  if (!py_first_note_in_scope(context, node)) return;
  push_caveat(context, "the path is matched by hand", syntax::node_line(node), Family::Route);
}

// Covers both ways round: the path as receiver, as in `path.startswith('/api')`, and as argument,
// as in `re.match(pattern, self.path)`. A bare `match(...)` is passed over because the function
// must be an attribute.
void py_check_hand_matched_call(PyFileContext& context, TSNode call) {
  auto function = py_child(call, PyField::Function);
  if (!function || node_kind(*function) != "attribute") return;
  auto attribute = syntax::field_text(*function, "attribute", context.source);
  if (!one_of(attribute,
              {"match", "search", "endswith", "fullmatch", "startswith", "removeprefix"}))
    return;
  auto object = py_child(*function, PyField::Object);
  if (object && py_refers_to_request_path(context, *object))
    return py_matched_by_hand_note(context, call);
  auto arguments = py_child(call, PyField::Arguments);
  if (!arguments) return;
  for (TSNode argument : syntax::node_children(*arguments)) {
    if (py_refers_to_request_path(context, argument)) return py_matched_by_hand_note(context, call);
  }
}

void py_check_request_path_node(PyFileContext& context, TSNode node, PyKind kind) {
  if (kind == PyKind::Assignment || kind == PyKind::AugmentedAssignment) {
    auto right = py_child(node, PyField::Right);
    auto left = py_child(node, PyField::Left);
    // Copying the path is not a test, so this records the name without a caveat. After `p =
    // self.path`, a later `p == '/users'` is recognised through `p`. Tuple and attribute targets
    // are not recorded.
    if (right && left && node_kind(*left) == "identifier" &&
        py_refers_to_request_path(context, *right))
      context.path_names.insert(std::string(text_of(context, *left)));
  } else if (kind == PyKind::MatchStatement) {
    auto subject = py_child(node, PyField::Subject);
    if (subject && py_refers_to_request_path(context, *subject))
      py_matched_by_hand_note(context, *subject);
  } else if (kind == PyKind::ComparisonOperator) {
    std::vector<TSNode> operands = syntax::node_children(node);
    for (TSNode operand : operands) {
      if (!py_refers_to_request_path(context, operand)) continue;
      for (TSNode other : operands) {
        // The path and the literal must be different operands, in either order, so `'/users' ==
        // self.path` counts too. Comparing the path with something other than a path literal
        // leaves no caveat.
        if (ts_node_eq(other, operand) || !py_is_path_literal(context, other)) continue;
        py_matched_by_hand_note(context, operand);
        return;
      }
    }
  }
}

}  // namespace zelvane::obligations::python
