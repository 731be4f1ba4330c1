/*
 * Turns a walk of a Python syntax tree into a list of deliberate failures, each labelled with its
 * enclosing function. The collector keeps a stack of open classes and functions, trimmed by node
 * depth, and takes the label from it on meeting a raise, an exit call or an `error` call. An
 * `error` call stays provisional, stored with its receiver's text, until the walk is over and the
 * file's parser targets are known. Nodes must therefore arrive in document order, and finishing
 * comes last.
 */
#include "languages/python/obligations/error_paths.h"

#include <utility>

#include "base/text.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::node_text;

constexpr std::size_t kMaxDepth = 255;

// The callee is compared as written, so `sys.exit` matches but an aliased import such as `s.exit`
// does not.
bool is_exit_call(TSNode function, std::string_view source) {
  std::string_view kind = node_kind(function);
  std::string_view text = node_text(function, source);
  if (kind == "identifier") return text == "exit" || text == "quit";
  return kind == "attribute" && (text == "sys.exit" || text == "os._exit");
}

// Whether an exit call's first argument asks for a failure status: anything but nothing, `None`
// and the literal `0`.
bool exits_with_failure(TSNode call, std::string_view source) {
  std::optional<TSNode> arguments = py_child(call, PyField::Arguments);
  if (!arguments) return false;
  std::optional<TSNode> first = syntax::first_child_node(*arguments);
  if (!first) return false;
  std::string_view kind = node_kind(*first);
  if (kind == "none") return false;
  // Among integers only the spelling `0` means success; `exit(1)`, `exit(code)` and `exit("bad
  // input")` all count as failures.
  return !(kind == "integer" && node_text(*first, source) == "0");
}

// The receiver of an `error` method call; none for any other call.
std::optional<std::string_view> error_call_receiver(TSNode function, std::string_view source) {
  if (node_kind(function) != "attribute") return std::nullopt;
  std::optional<TSNode> attribute = py_child(function, PyField::Attribute);
  std::optional<TSNode> object = py_child(function, PyField::Object);
  if (!attribute || !object || node_text(*attribute, source) != "error") return std::nullopt;
  // For `self.cmd.error("x")` this is `self.cmd`, the same text an assignment to `self.cmd`
  // yields, so the two can be matched as strings.
  return node_text(*object, source);
}

// The text of the target that receives an argparse parser in an assignment; none otherwise.
std::optional<std::string_view> parser_target(TSNode assignment, std::string_view source) {
  std::optional<TSNode> left = py_child(assignment, PyField::Left);
  std::optional<TSNode> right = py_child(assignment, PyField::Right);
  if (!left || !right || node_kind(*right) != "call") return std::nullopt;
  std::optional<TSNode> function = py_child(*right, PyField::Function);
  if (!function) return std::nullopt;
  std::string_view callee = node_text(*function, source);
  // The suffix test accepts `ArgumentParser()`, `argparse.ArgumentParser()` and a class named like
  // `MyArgumentParser`, while `add_parser` needs a dot before it.
  if (!callee.ends_with("ArgumentParser") && !callee.ends_with(".add_parser")) return std::nullopt;
  return node_text(*left, source);
}

}  // namespace

std::string squeeze_whitespace(std::string_view text) {
  return join(split_whitespace(text), " ");
}

std::set<std::string, std::less<>> collect_argparse_parsers(TSNode root, std::string_view source) {
  std::set<std::string, std::less<>> parsers;
  syntax::walk_named(root, [&](TSNode node) {
    if (node_kind(node) == "assignment") {
      if (std::optional<std::string_view> target = parser_target(node, source))
        parsers.emplace(*target);
    }
    return syntax::Walk::Into;
  });
  return parsers;
}

void ErrorPathCollector::visit(TSNode node, std::size_t depth, PyKind kind) {
  // Parsers count wherever they are made, however deep.
  if (kind == PyKind::Assignment) {
    if (std::optional<std::string_view> target = parser_target(node, source_))
      parsers_.emplace(*target);
  }
  // Depth 255 is still read; 256 is the first to be skipped.
  if (depth > kMaxDepth) {
    if (!depth_hit_) depth_hit_ = syntax::node_line(node);
    return;
  }
  // A scope at the same or a greater depth cannot contain this node, so it has ended. A function
  // at depth 1 stays open through its deeper body and is closed by the next node at depth 1. This
  // must run before the push below, or a definition would seem to sit inside the sibling before
  // it.
  while (!scopes_.empty() && scopes_.back().depth >= depth)
    scopes_.pop_back();
  if (kind == PyKind::ClassDefinition || kind == PyKind::FunctionDefinition) {
    if (std::optional<TSNode> name = py_child(node, PyField::Name))
      scopes_.push_back(
          {kind == PyKind::ClassDefinition, std::string(node_text(*name, source_)), depth});
  }
  std::optional<std::string> parser;
  if (kind == PyKind::Call) {
    std::optional<TSNode> function = py_child(node, PyField::Function);
    if (!function) return;
    if (is_exit_call(*function, source_)) {
      if (!exits_with_failure(node, source_)) return;
    } else if (std::optional<std::string_view> receiver = error_call_receiver(*function, source_)) {
      parser = std::string(*receiver);
    } else {
      return;
    }
  } else if (kind != PyKind::RaiseStatement) {
    return;
  }
  std::string name = "(module)";
  // The innermost function gives the name, prefixed by a class only when that class directly
  // encloses it: method `m` of `C` gives `C.m`, a function `g` nested in `m` gives `g`, and a
  // raise in a class body outside any function stays `(module)`.
  for (std::size_t i = scopes_.size(); i-- > 0;) {
    if (scopes_[i].is_class) continue;
    name = i > 0 && scopes_[i - 1].is_class ? scopes_[i - 1].name + "." + scopes_[i].name
                                            : scopes_[i].name;
    break;
  }
  found_.push_back(
      {{std::move(name), squeeze_whitespace(node_text(node, source_)), syntax::node_line(node)},
       std::move(parser)});
}

ErrorPathReading ErrorPathCollector::finish() && {
  ErrorPathReading reading;
  reading.depth_hit = depth_hit_;
  for (Found& found : found_) {
    // The test waits until now because a method that calls `self.cmd.error` may stand above the
    // one that assigns `self.cmd`. Raises and exits carry no receiver and pass unconditionally.
    if (!found.parser || parsers_.contains(*found.parser))
      reading.found.push_back(std::move(found.site));
  }
  return reading;
}

ErrorPathReading python_error_paths(TSNode root, std::string_view source) {
  ErrorPathCollector collector(source);
  syntax::walk_named(root, [&](TSNode node, syntax::Ancestors ancestors) {
    collector.visit(node, ancestors.size(), py_kind(node));
    return syntax::Walk::Into;
  });
  return std::move(collector).finish();
}

}  // namespace zelvane::obligations::python
