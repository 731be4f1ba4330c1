#include "languages/ts/obligations/expression.h"

namespace zelvane::obligations::ts {
namespace {

using syntax::node_kind;

constexpr int kChainSteps = 256;
constexpr int kDepthLimit = 256;

// The name of a plain identifier node; empty for any other node.
std::string_view identifier_name(TSNode node, std::string_view source) {
  if (ts_node_is_null(node) || node_kind(node) != "identifier") return {};
  return syntax::node_text(node, source);
}

// The member expression `node` is after stripping, as its view.
std::optional<TsMember> stripped_member(TSNode node) {
  return ts_member(ts_unwrap_expression(node));
}

}  // namespace

std::optional<std::string> ts_string_literal_value(TSNode expression, std::string_view source) {
  TSNode node = ts_unwrap_expression(expression);
  if (ts_node_is_null(node)) return std::nullopt;
  std::string_view kind = node_kind(node);
  if (kind == "string") return ts_string_value(node, source);
  if (kind == "template_string") return ts_template_text(node, source);
  return std::nullopt;
}

std::optional<std::vector<std::string>> ts_string_list_value(TSNode expression,
                                                             std::string_view source) {
  TSNode node = ts_unwrap_expression(expression);
  if (!ts_node_is_null(node) && node_kind(node) == "array") {
    std::vector<std::string> texts;
    for (const std::optional<TSNode>& element : ts_array_elements(node)) {
      if (!element) return std::nullopt;
      std::optional<std::string> text = ts_string_literal_value(*element, source);
      if (!text) return std::nullopt;
      texts.push_back(std::move(*text));
    }
    return texts;
  }
  std::optional<std::string> text = ts_string_literal_value(node, source);
  if (!text) return std::nullopt;
  return std::vector<std::string>{std::move(*text)};
}

bool ts_is_string_expression(TSNode expression, std::string_view source, int depth) {
  // Only the right operand recurses; a left-leaning chain of `+` is followed by the loop.
  for (;;) {
    if (depth > kDepthLimit) return true;
    TSNode node = ts_unwrap_expression(expression);
    if (ts_node_is_null(node)) return false;
    std::string_view kind = node_kind(node);
    if (kind == "string" || kind == "template_string") return true;
    std::optional<TsBinary> binary = ts_binary(node, source);
    if (!binary || binary->op != "+") return false;
    if (ts_is_string_expression(binary->left, source, depth + 1)) return true;
    expression = binary->right;
    ++depth;
  }
}

std::optional<std::string> ts_member_property_name(TSNode call, std::string_view source) {
  if (ts_node_is_null(call)) return std::nullopt;
  std::optional<TsCall> view = ts_call(call);
  TSNode callee{};
  if (view) {
    callee = view->callee;
  } else {
    // Another node whose first named child is the expression.
    callee = ts_node_named_child(call, 0);
  }
  if (ts_node_is_null(callee)) return std::nullopt;
  return ts_member_static_name(ts_unwrap_expression(callee), source);
}

std::optional<std::string> ts_callee_name(TSNode expression, std::string_view source) {
  TSNode node = ts_unwrap_expression(expression);
  std::string_view name = identifier_name(node, source);
  if (!name.empty()) return std::string(name);
  return ts_member_static_name(node, source);
}

bool ts_call_is_named(TSNode call, std::string_view name, std::string_view source) {
  std::optional<TsCall> view = ts_call(call);
  if (!view) return false;
  std::optional<std::string> callee = ts_callee_name(view->callee, source);
  return callee && *callee == name;
}

TsSpan ts_call_name_position(TSNode call, std::string_view source) {
  TsSpan whole{ts_node_start_byte(call), ts_node_end_byte(call)};
  std::optional<TsCall> view = ts_call(call);
  if (!view) return whole;
  std::optional<TsMember> member = stripped_member(view->callee);
  if (!member || !ts_member_static_name(member->node, source)) return whole;
  return {ts_node_start_byte(member->property), ts_node_end_byte(member->property)};
}

std::optional<TSNode> ts_as_call(TSNode expression) {
  TSNode node = ts_unwrap_expression(expression);
  std::optional<TsCall> call = ts_call(node);
  if (!call || call->is_new || call->tagged) return std::nullopt;
  return node;
}

std::optional<TSNode> ts_as_member(TSNode expression) {
  std::optional<TsMember> member = stripped_member(expression);
  if (!member) return std::nullopt;
  return member->node;
}

std::optional<TSNode> ts_call_receiver(TSNode call) {
  std::optional<TsCall> view = ts_call(call);
  if (!view) return std::nullopt;
  std::optional<TsMember> member = stripped_member(view->callee);
  if (!member) return std::nullopt;
  return member->object;
}

TSNode ts_call_chain_base(TSNode expression) {
  TSNode node = expression;
  for (int step = 0; step < kChainSteps; ++step) {
    node = ts_unwrap_expression(node);
    std::optional<TSNode> call = ts_as_call(node);
    if (!call) break;
    std::optional<TsMember> member = stripped_member(ts_call(*call)->callee);
    if (!member) break;
    node = member->object;
  }
  return ts_unwrap_expression(node);
}

TSNode ts_chain_root(TSNode expression) {
  TSNode node = ts_unwrap_expression(expression);
  for (int step = 0; step < kChainSteps; ++step) {
    std::optional<TsMember> member;
    if (std::optional<TSNode> call = ts_as_call(node)) {
      member = stripped_member(ts_call(*call)->callee);
    } else {
      member = ts_member(node);
    }
    if (!member) return node;
    node = ts_unwrap_expression(member->object);
  }
  return node;
}

std::optional<TSNode> ts_object_property_value(TSNode object, std::string_view key,
                                               std::string_view source) {
  for (const TsProperty& property : ts_object_properties(ts_unwrap_expression(object))) {
    if (property.form == TsProperty::Form::Spread || property.form == TsProperty::Form::Method ||
        !property.key)
      continue;
    std::optional<std::string> name = ts_property_key_name(*property.key, source);
    if (name && *name == key) return property.value;
  }
  return std::nullopt;
}

std::optional<std::string> ts_key_static_name_opt(TSNode key, std::string_view source) {
  return ts_property_key_name(key, source);
}

std::optional<std::string> binding_default_note(TSNode pattern, std::string_view source) {
  std::optional<TsDefaulted> defaulted = ts_defaulted(pattern);
  if (!defaulted) return std::nullopt;
  std::optional<std::string> text = ts_string_literal_value(defaulted->default_value, source);
  if (!text) return std::nullopt;
  return "default " + *text;
}

bool is_process_object(TSNode expression, const TsNameSet& aliases, std::string_view source,
                       int depth) {
  for (;;) {
    if (depth > kDepthLimit) return false;
    TSNode node = ts_unwrap_expression(expression);
    if (ts_node_is_null(node)) return false;
    std::string_view name = identifier_name(node, source);
    if (!name.empty()) return name == "process" || aliases.contains(name);
    if (std::optional<TSNode> call = ts_as_call(node)) {
      std::optional<TsCall> view = ts_call(*call);
      if (identifier_name(ts_unwrap_expression(view->callee), source) != "require" ||
          view->arguments.size() != 1 || node_kind(view->arguments[0]) != "string")
        return false;
      std::optional<std::string> specifier = ts_string_value(view->arguments[0], source);
      return specifier && package_of_specifier(*specifier) == "process";
    }
    if (node_kind(node) == "await_expression") {
      std::optional<TSNode> argument = ts_argument(node);
      if (!argument) return false;
      std::optional<TSNode> import_source = ts_import_source(ts_unwrap_expression(*argument));
      if (!import_source) return false;
      std::optional<std::string> specifier = ts_string_literal_value(*import_source, source);
      return specifier && package_of_specifier(*specifier) == "process";
    }
    std::optional<TsMember> member = ts_member(node);
    if (!member) return false;
    std::optional<std::string> property = ts_member_static_name(node, source);
    if (!property) return false;
    if (*property == "process") {
      std::string_view object = identifier_name(ts_unwrap_expression(member->object), source);
      return object == "global" || object == "globalThis";
    }
    if (*property != "default") return false;
    expression = member->object;
    ++depth;
  }
}

bool is_env_member(TSNode member, const TsNameSet& aliases, std::string_view source) {
  std::optional<TsMember> view = stripped_member(member);
  if (!view) return false;
  std::optional<std::string> property = ts_member_static_name(view->node, source);
  if (!property || *property != "env") return false;
  if (is_process_object(view->object, aliases, source, 0)) return true;
  TSNode object = ts_unwrap_expression(view->object);
  return identifier_name(object, source) == "Bun" || ts_is_import_meta(object, source);
}

bool is_env_object(TSNode expression, const TsNameSet& names, std::string_view source) {
  TSNode node = ts_unwrap_expression(expression);
  std::string_view name = identifier_name(node, source);
  if (!name.empty()) return names.contains(name);
  std::optional<TsMember> member = ts_member(node);
  if (!member) return false;
  std::optional<std::string> property = ts_member_static_name(node, source);
  return property && *property == "env" &&
         ts_is_import_meta(ts_unwrap_expression(member->object), source);
}

bool is_call_to_tracked_name(TSNode expression, const TsNameSet& names, std::string_view source) {
  std::optional<TSNode> call = ts_as_call(expression);
  if (!call) return false;
  std::string_view name = identifier_name(ts_unwrap_expression(ts_call(*call)->callee), source);
  return !name.empty() && names.contains(name);
}

std::string package_of_specifier(std::string_view specifier) {
  if (specifier.size() > 4 && specifier.starts_with("node:")) specifier.remove_prefix(5);
  std::size_t slash = specifier.find('/');
  if (slash == std::string_view::npos) return std::string(specifier);
  std::string_view first = specifier.substr(0, slash);
  if (!first.empty() && first.front() == '@') {
    std::size_t next = specifier.find('/', slash + 1);
    return std::string(specifier.substr(0, next));
  }
  return std::string(first);
}

}  // namespace zelvane::obligations::ts
