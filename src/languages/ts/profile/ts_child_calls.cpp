#include "languages/ts/profile/ts_child_calls.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "languages/ts/front/syntax.h"
#include "syntax/grammar.h"

namespace zelvane::profile {
namespace {

using syntax::node_kind;
using syntax::node_text;

bool is_function_node(std::string_view kind) {
  return syntax::one_of(
      kind, {"function_declaration", "generator_function_declaration", "function_expression",
             "generator_function", "method_definition", "arrow_function"});
}

// A function that may be a callback: an arrow function, or a function expression without a name.
bool is_callback_candidate(TSNode node) {
  std::string_view kind = node_kind(node);
  if (kind == "arrow_function") return true;
  return (kind == "function_expression" || kind == "generator_function") &&
         !syntax::child_by_field(node, "name");
}

// The callee's name: a plain identifier, or the fixed property of a member access.
std::optional<std::string_view> callee_name(TSNode call, std::string_view source) {
  std::optional<TSNode> callee = syntax::child_by_field(call, "function");
  if (!callee) return std::nullopt;
  std::string_view kind = node_kind(*callee);
  if (kind == "identifier") return node_text(*callee, source);
  if (kind == "member_expression") {
    std::optional<TSNode> property = syntax::child_by_field(*callee, "property");
    if (property && node_kind(*property) == "property_identifier")
      return node_text(*property, source);
  }
  return std::nullopt;
}

// The text of a launch's first argument and whether it was interpolated: the value of a string
// or of a template without substitutions (escapes decoded); for a template with substitutions,
// the text before the first one as written in the source.
std::optional<std::pair<std::string, bool>> first_argument_text(TSNode argument,
                                                                std::string_view source) {
  std::string_view kind = node_kind(argument);
  if (kind == "string") {
    std::optional<std::string> value = ts::string_value(argument, source);
    if (!value) return std::nullopt;
    return std::pair(std::move(*value), false);
  }
  if (kind != "template_string") return std::nullopt;
  if (std::optional<std::string> value = ts::template_value(argument, source))
    return std::pair(std::move(*value), false);
  uint32_t start = ts_node_start_byte(argument) + 1;  // after the backquote
  uint32_t end = ts_node_end_byte(argument);
  bool interpolated = false;
  syntax::for_each_child(argument, [&](TSNode child) {
    if (node_kind(child) != "template_substitution") return true;
    interpolated = true;
    end = ts_node_start_byte(child);
    return false;
  });
  if (!interpolated) return std::nullopt;  // a template the decoder refused
  if (end < start || end > source.size()) return std::nullopt;
  return std::pair(std::string(source.substr(start, end - start)), true);
}

}  // namespace

std::vector<ChildCall> scan_ts_child_calls(std::string_view text, std::string_view path) {
  std::optional<syntax::SyntaxTree> tree;
  try {
    tree.emplace(syntax::parse_source(ts::ts_grammar(path), std::string(text)));
  } catch (const std::exception&) {
    return {};
  }
  std::string_view source = tree->source();
  TSNode root = tree->root();
  if (ts_node_is_null(root)) return {};

  std::set<uint32_t> callback_starts;
  // Whether each function met so far is named, decided when the walk enters it.
  std::map<std::pair<uint32_t, uint32_t>, bool> named_functions;
  auto span = [](TSNode node) {
    return std::pair(ts_node_start_byte(node), ts_node_end_byte(node));
  };
  std::vector<ChildCall> calls;

  syntax::walk_named(root, [&](TSNode node, syntax::Ancestors ancestors) {
    std::string_view kind = node_kind(node);
    if (is_function_node(kind)) {
      bool own_name = kind != "arrow_function" && syntax::child_by_field(node, "name");
      named_functions[span(node)] = own_name || !callback_starts.contains(ts_node_start_byte(node));
      return syntax::Walk::Into;
    }
    if (kind != "call_expression") return syntax::Walk::Into;
    std::optional<TSNode> arguments = syntax::child_by_field(node, "arguments");
    if (!arguments || node_kind(*arguments) != "arguments")
      return syntax::Walk::Into;  // a tagged template
    std::vector<TSNode> args = ts::call_arguments(node);
    for (TSNode argument : args) {
      if (is_callback_candidate(argument)) callback_starts.insert(ts_node_start_byte(argument));
    }
    std::optional<std::string_view> name = callee_name(node, source);
    if (!name || !syntax::one_of(*name, {"execSync", "execFileSync", "spawnSync"}))
      return syntax::Walk::Into;

    ChildCall call;
    if (!args.empty()) {
      if (auto argument = first_argument_text(args.front(), source)) {
        auto& [value, interpolated] = *argument;
        if (*name == "execSync")
          call.command = shell_program_word(value, interpolated);
        else if (!interpolated)
          call.command = plain_program_name(value);
      }
    }
    std::optional<uint32_t> innermost;
    for (TSNode ancestor : ancestors) {
      if (!is_function_node(node_kind(ancestor))) continue;
      uint32_t line = syntax::node_line(ancestor);
      call.scopes.push_back(line);
      innermost = line;
      auto named = named_functions.find(span(ancestor));
      if (named != named_functions.end() && named->second) call.def_line = line;
    }
    if (!call.def_line) call.def_line = innermost;
    call.line = syntax::node_line(node);
    calls.push_back(std::move(call));
    return syntax::Walk::Into;
  });
  return calls;
}

}  // namespace zelvane::profile
