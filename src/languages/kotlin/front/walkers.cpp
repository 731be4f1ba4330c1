// The walks over a Kotlin declaration that the function reader needs: names, modifiers, the
// file's JVM name, and whether a function reads state that lives outside its arguments.
#include <fmt/format.h>

#include <algorithm>

#include "languages/kotlin/front/front_end.h"

namespace zelvane::front_end {
namespace {

bool is_identifier(TSNode node) {
  std::string_view kind = syntax::node_kind(node);
  return kind == "identifier" || kind == "simple_identifier";
}

// Looks at direct children only, so an identifier deeper down, in a type or an initializer, is not
// found.
std::optional<TSNode> first_named_identifier(TSNode node) {
  for (TSNode child : syntax::node_children(node)) {
    if (is_identifier(child)) return child;
  }
  return std::nullopt;
}

// In `load(x)` the name `load` is a function, not a read of state. Nodes are compared by identity,
// so the same name used as an argument still counts as a read.
bool is_call_callee(TSNode node, TSNode parent) {
  if (ts_node_is_null(parent) || syntax::node_kind(parent) != "call_expression") return false;
  auto first = syntax::first_child_node(parent);
  return first && ts_node_eq(*first, node);
}

// Whether `node` (under `parent`) is the name a parameter, function or variable declares. This
// grammar gives a parameter no `name` field, so its first identifier is its name.
bool is_declared_name(TSNode node, TSNode parent) {
  // The top node of a walk has no parent to be judged by.
  if (ts_node_is_null(parent)) return false;
  std::string_view kind = syntax::node_kind(parent);
  if (kind == "parameter" || kind == "function_declaration") {
    std::optional<TSNode> name = syntax::child_by_field(parent, "name");
    // Only a parameter falls back to its first identifier; a function without a `name` field
    // declares nothing here.
    if (!name && kind == "parameter") name = first_named_identifier(parent);
    return name && ts_node_eq(*name, node);
  }
  if (kind == "variable_declaration") {
    auto first = first_named_identifier(parent);
    return first && ts_node_eq(*first, node);
  }
  return false;
}

// The second child is taken as the member. In `a.b.c` each level has its own second child, so only
// `a` is left to be judged as a bare name.
bool is_member_after_dot(TSNode node, TSNode parent) {
  if (ts_node_is_null(parent) || syntax::node_kind(parent) != "navigation_expression") return false;
  std::vector<TSNode> children = syntax::node_children(parent);
  return children.size() >= 2 && ts_node_eq(children[1], node);
}

// Lets a chain broken over several lines compare equal to a stored path: `Config`, a line break
// and `.limit` become `Config.limit`.
std::string without_white_space(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') out += c;
  }
  return out;
}

// A parameter hides a name throughout the function, a local only after its own byte offset: one
// recorded at 120 hides a read at 200 but not one at 80.
bool hidden(std::string_view name, std::uint32_t at, const std::vector<std::string>& params,
            const std::vector<LocalName>& locals) {
  if (std::find(params.begin(), params.end(), name) != params.end()) return true;
  return std::any_of(locals.begin(), locals.end(), [&](const LocalName& local) {
    return local.first == name && local.second < at;
  });
}

// Rules out the positions where an identifier is not a read, then names hidden by a parameter or
// local, and only then looks at the state.
std::optional<std::string> identifier_read(TSNode node, TSNode parent, std::string_view source,
                                           const std::vector<StateName>& state,
                                           const std::optional<std::string>& owner,
                                           const std::vector<std::string>& params,
                                           const std::vector<LocalName>& locals) {
  if (is_declared_name(node, parent) || is_call_callee(node, parent) ||
      is_member_after_dot(node, parent))
    return std::nullopt;
  std::string_view name = syntax::node_text(node, source);
  if (hidden(name, ts_node_start_byte(node), params, locals)) return std::nullopt;
  for (const StateName& entry : state) {
    // State without an owner matches from any function; state with one matches only when the
    // function has the same owner, since a bare name reaches a member only from inside.
    if (entry.name == name && (!entry.owner || (owner && entry.owner == owner)))
      return fmt::format("reads app state (`{}`)", entry.name);
  }
  return std::nullopt;
}

// Compares the whole chain, not a prefix. A longer one such as `Config.limit.size` does not match
// the path `Config.limit` itself, but the walk goes on to the inner expression, which does.
std::optional<std::string> navigation_read(TSNode node, std::string_view source,
                                           const std::vector<StateName>& state,
                                           const std::optional<std::string>& owner,
                                           const std::vector<std::string>& params,
                                           const std::vector<LocalName>& locals) {
  std::string text = without_white_space(syntax::node_text(node, source));
  std::size_t dot = text.find('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string_view head = std::string_view(text).substr(0, dot);
  std::string_view rest = std::string_view(text).substr(dot + 1);
  // This comes before the `hidden` test because a parameter or local with the member's name does
  // not hide it behind `this.`.
  if (head == "this" && owner) {
    for (const StateName& entry : state) {
      if (entry.name == rest && entry.owner == owner)
        return fmt::format("reads app state (`{}`)", entry.path);
    }
  }
  // Here the head decides: with a parameter called `config`, `config.limit` reads the argument and
  // not the state.
  if (hidden(head, ts_node_start_byte(node), params, locals)) return std::nullopt;
  for (const StateName& entry : state) {
    if (entry.path == text) return fmt::format("reads app state (`{}`)", entry.path);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> kotlin_first_identifier(TSNode node, std::string_view source) {
  // Annotations are passed over whole: their arguments name no declaration.
  std::optional<std::string> found;
  // Pre-order makes the match the first in source order. `Skip` passes over a subtree, `Into` goes
  // on to the children and `Stop` ends the walk; without `Stop` a later identifier would overwrite
  // the result.
  syntax::walk_preorder(node, [&](TSNode current) {
    if (syntax::node_kind(current) == "annotation") return syntax::Walk::Skip;
    if (!is_identifier(current)) return syntax::Walk::Into;
    found = std::string(syntax::node_text(current, source));
    return syntax::Walk::Stop;
  });
  return found;
}

// Looks only at the nodes given, not below them. A `modifiers` node yields a single text with all
// its modifiers, such as `private suspend`, so a caller must search within the texts rather than
// compare them whole.
std::vector<std::string> kotlin_modifier_texts(const std::vector<TSNode>& nodes,
                                               std::string_view source) {
  std::vector<std::string> texts;
  for (TSNode node : nodes) {
    if (syntax::one_of(syntax::node_kind(node),
                       {"modifiers", "annotation", "class_modifier", "member_modifier",
                        "function_modifier", "parameter_modifier", "visibility_modifier"})) {
      texts.emplace_back(syntax::node_text(node, source));
    }
  }
  return texts;
}

// Gives the first name found; an annotation without a complete quoted string is passed over and
// the next one tried.
std::optional<std::string> kotlin_jvm_name(const std::vector<TSNode>& nodes,
                                           std::string_view source) {
  for (TSNode node : nodes) {
    if (syntax::node_kind(node) != "file_annotation") continue;
    std::string_view text = syntax::node_text(node, source);
    std::size_t at = text.find("JvmName");
    if (at == std::string_view::npos) continue;
    // The search for the quote starts at `JvmName`, so a string belonging to an earlier annotation
    // in the same node is not taken.
    std::size_t open = text.find('"', at);
    if (open == std::string_view::npos) continue;
    std::size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos) continue;
    // In `@file:JvmName("Util")` the quotes are at 14 and 19, which leaves 4 characters from 15.
    return std::string(text.substr(open + 1, close - open - 1));
  }
  return std::nullopt;
}

// Goes from the surest source to the loosest: the node's own `name` field, then each child's field
// or the child itself, then the first identifier anywhere below.
std::optional<std::string> kotlin_property_name(TSNode node, std::string_view source) {
  if (auto name = syntax::child_by_field(node, "name"))
    return std::string(syntax::node_text(*name, source));
  for (TSNode child : syntax::node_children(node)) {
    std::string_view kind = syntax::node_kind(child);
    // Modifiers and annotations stand before the name and can hold identifiers of their own.
    if (kind == "modifiers" || kind == "annotation") continue;
    if (auto name = syntax::child_by_field(child, "name"))
      return std::string(syntax::node_text(*name, source));
    if (is_identifier(child)) return std::string(syntax::node_text(child, source));
  }
  return kotlin_first_identifier(node, source);
}

std::optional<std::string> kotlin_declared_variable_name(TSNode node, std::string_view source) {
  for (TSNode child : syntax::node_children(node)) {
    if (syntax::node_kind(child) != "variable_declaration") continue;
    auto name = first_named_identifier(child);
    // Once a `variable_declaration` is found its answer is final; the wider search below is for
    // nodes that have none.
    if (!name) return std::nullopt;
    return std::string(syntax::node_text(*name, source));
  }
  return kotlin_first_identifier(node, source);
}

// The walk covers the whole subtree, so parameters of functions nested inside are listed too, in
// source order.
std::vector<std::string> kotlin_collect_param_names(TSNode node, std::string_view source) {
  std::vector<std::string> names;
  syntax::walk_preorder(node, [&](TSNode n) {
    if (syntax::node_kind(n) != "parameter") return;
    if (auto name = kotlin_property_name(n, source)) names.push_back(std::move(*name));
  });
  return names;
}

// Pairs each name with a byte offset, which `hidden` compares with the offset of a read. Both must
// therefore come from the same source text.
std::vector<LocalName> kotlin_collect_locals(TSNode node, std::string_view source) {
  std::vector<LocalName> locals;
  syntax::walk_preorder(node, [&](TSNode n) {
    std::string_view kind = syntax::node_kind(n);
    if (kind == "lambda_parameters") {
      syntax::walk_preorder(n, [&](TSNode inner) {
        if (syntax::node_kind(inner) == "identifier")
          locals.emplace_back(std::string(syntax::node_text(inner, source)),
                              ts_node_start_byte(inner));
      });
    } else if (kind == "property_declaration") {
      if (auto name = kotlin_declared_variable_name(n, source))
        locals.emplace_back(std::move(*name), ts_node_start_byte(n));
    }
  });
  return locals;
}

// Reports the first read in pre-order. A navigation expression is visited before the identifiers
// inside it, so `this.count` is tried as a whole before its parts.
std::optional<std::string> kotlin_app_state_read(TSNode function, std::string_view source,
                                                 const std::vector<StateName>& state,
                                                 const std::optional<std::string>& owner,
                                                 const std::vector<std::string>& params,
                                                 const std::vector<LocalName>& locals) {
  std::optional<std::string> note;
  syntax::walk_preorder(function, [&](TSNode node, syntax::Ancestors ancestors) {
    // This callback cannot end the walk, so the remaining nodes are passed over; otherwise a later
    // node would overwrite the note.
    if (note) return;
    std::string_view kind = syntax::node_kind(node);
    if (kind == "identifier") {
      // An identifier's role depends on its parent, so the parent is looked up from the walk's
      // ancestors.
      note = identifier_read(node, syntax::ancestor_in_walk(node, ancestors), source, state, owner,
                             params, locals);
    } else if (kind == "navigation_expression") {
      note = navigation_read(node, source, state, owner, params, locals);
    }
  });
  return note;
}

}  // namespace zelvane::front_end
