/*
 * Finds the places where Python code fails: `raise` statements, exits with a failure status and
 * `error` calls on argparse parsers. `python_error_paths` first gathers the parsers' names from
 * the whole tree, then walks it again with a stack of open classes and functions. Each match is
 * stored with the name of its enclosing function, its text on one line and its line number. The
 * names must be complete before the second walk, because a function may use a parser that is
 * assigned further down.
 */
#include "obligations/python/error_paths.h"

#include <utility>

#include "base/text.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::node_text;

// Bounds the recursion of `collect_error_paths`, so deeply nested source cannot exhaust the stack.
constexpr int kMaxDepth = 255;

struct Scope {
  bool is_class = false;
  std::string name;
};

// `source` and `parsers` are borrowed and must outlive the walk.
struct Walk {
  std::string_view source;
  const std::set<std::string, std::less<>>& parsers;
  std::vector<Scope> scopes;
  ErrorPathReading reading;
};

// Names the innermost function, with its class only when that directly encloses it: class `C` then
// function `m` gives `C.m`, function `f` then class `C` gives `f`. A class body outside functions
// gives `(module)`.
std::string enclosing_name(const std::vector<Scope>& scopes) {
  for (std::size_t i = scopes.size(); i-- > 0;) {
    if (scopes[i].is_class) continue;
    if (i > 0 && scopes[i - 1].is_class) return scopes[i - 1].name + "." + scopes[i].name;
    return scopes[i].name;
  }
  return "(module)";
}

bool is_exit_call(TSNode function, std::string_view source) {
  std::string_view kind = node_kind(function);
  std::string_view text = node_text(function, source);
  if (kind == "identifier") return text == "exit" || text == "quit";
  return kind == "attribute" && (text == "sys.exit" || text == "os._exit");
}

// Whether an exit call's first argument asks for a failure status: anything but nothing, `None`
// and the literal `0`.
bool exits_with_failure(TSNode call, std::string_view source) {
  std::optional<TSNode> arguments = child_by_field(call, "arguments");
  if (!arguments) return false;
  std::optional<TSNode> first = syntax::first_child_node(*arguments);
  if (!first) return false;
  std::string_view kind = node_kind(*first);
  if (kind == "none") return false;
  // Only an integer literal is compared, so `sys.exit("0")` and `sys.exit(code)` both count as
  // failures.
  return !(kind == "integer" && node_text(*first, source) == "0");
}

// The object is compared by its spelling, so `self.parser.error(...)` matches only if
// `self.parser` was itself assigned a parser.
bool is_parser_error_call(TSNode function, const Walk& walk) {
  if (node_kind(function) != "attribute") return false;
  std::optional<TSNode> attribute = child_by_field(function, "attribute");
  std::optional<TSNode> object = child_by_field(function, "object");
  return attribute && object && node_text(*attribute, walk.source) == "error" &&
         walk.parsers.contains(node_text(*object, walk.source));
}

bool is_error_path(TSNode node, const Walk& walk) {
  std::string_view kind = node_kind(node);
  if (kind == "raise_statement") return true;
  if (kind != "call") return false;
  std::optional<TSNode> function = child_by_field(node, "function");
  if (!function) return false;
  if (is_exit_call(*function, walk.source)) return exits_with_failure(node, walk.source);
  return is_parser_error_call(*function, walk);
}

void collect_error_paths(TSNode node, Walk& walk, int depth) {
  if (depth > kMaxDepth) {
    // Keeps the line of the first node past the limit; that node's subtree is not read.
    if (!walk.reading.depth_hit) walk.reading.depth_hit = syntax::node_line(node);
    return;
  }
  std::string_view kind = node_kind(node);
  bool opens_scope = false;
  if (kind == "class_definition" || kind == "function_definition") {
    if (std::optional<TSNode> name = child_by_field(node, "name")) {
      walk.scopes.push_back(
          {kind == "class_definition", std::string(node_text(*name, walk.source))});
      // Set only after a push, so a definition without a name does not pop its parent's scope.
      opens_scope = true;
    }
  }
  // The walk goes on into a match's children, so an exit call nested in a `raise` is listed as
  // well, after it.
  if (is_error_path(node, walk)) {
    walk.reading.found.push_back({enclosing_name(walk.scopes),
                                  squeeze_whitespace(node_text(node, walk.source)),
                                  syntax::node_line(node)});
  }
  syntax::for_each_child(node, [&](TSNode child) {
    if (ts_node_is_named(child)) collect_error_paths(child, walk, depth + 1);
    return true;
  });
  if (opens_scope) walk.scopes.pop_back();
}

}  // namespace

std::string squeeze_whitespace(std::string_view text) {
  return join(split_whitespace(text), " ");
}

std::set<std::string, std::less<>> collect_argparse_parsers(TSNode root, std::string_view source) {
  std::set<std::string, std::less<>> parsers;
  syntax::walk_named(root, [&](TSNode node) {
    if (node_kind(node) != "assignment") return syntax::Walk::Into;
    std::optional<TSNode> left = child_by_field(node, "left");
    std::optional<TSNode> right = child_by_field(node, "right");
    if (!left || !right || node_kind(*right) != "call") return syntax::Walk::Into;
    std::optional<TSNode> function = child_by_field(*right, "function");
    if (!function) return syntax::Walk::Into;
    std::string_view callee = node_text(*function, source);
    // Matching by ending accepts `ArgumentParser`, `argparse.ArgumentParser` and subclasses named
    // alike; subparsers need the dot, as in `sub.add_parser`. Names are kept for the whole file,
    // regardless of scope.
    if (callee.ends_with("ArgumentParser") || callee.ends_with(".add_parser"))
      parsers.emplace(node_text(*left, source));
    return syntax::Walk::Into;
  });
  return parsers;
}

ErrorPathReading python_error_paths(TSNode root, std::string_view source) {
  std::set<std::string, std::less<>> parsers = collect_argparse_parsers(root, source);
  Walk walk{source, parsers, {}, {}};
  collect_error_paths(root, walk, 0);
  // A member of a local is not moved implicitly on return, hence the explicit move.
  return std::move(walk.reading);
}

}  // namespace zelvane::obligations::python
