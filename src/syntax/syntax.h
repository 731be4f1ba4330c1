// The syntax-tree operations every front end shares: a cursor, a node's text and children, one
// walk of a tree without recursion, the count of syntax errors, a risk line, lines of code.
// Every child listing goes through a cursor: indexing children one by one costs time in the
// number of siblings before each, which makes a flat node of many children quadratic.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "model/file_risks.h"
#include "syntax/grammar.h"
#include "syntax/tree_steps.h"

namespace zelvane::syntax {

/// A tree-sitter cursor starting at a node, freed when it goes out of scope. It moves only
/// below its start node: `goto_parent` at the start answers false.
class Cursor {
 public:
  explicit Cursor(TSNode start) : cursor_(ts_tree_cursor_new(start)) {}
  ~Cursor() { ts_tree_cursor_delete(&cursor_); }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  /// The node the cursor stands on.
  TSNode node() const { return ts_tree_cursor_current_node(&cursor_); }
  /// The field name of the node the cursor stands on; empty when no field holds it.
  std::string_view field_name() const {
    const char* name = ts_tree_cursor_current_field_name(&cursor_);
    return name != nullptr ? std::string_view(name) : std::string_view();
  }
  /// Moves to the first child, named or anonymous; false when there is none.
  bool goto_first_child() { return ts_tree_cursor_goto_first_child(&cursor_); }
  /// Moves to the next sibling; false at the last child.
  bool goto_next_sibling() { return ts_tree_cursor_goto_next_sibling(&cursor_); }
  /// Moves to the parent; false at the start node.
  bool goto_parent() { return ts_tree_cursor_goto_parent(&cursor_); }

 private:
  TSTreeCursor cursor_;
};

/// The tree steps from a node (`syntax/tree_steps.h`), freed when they go out of scope.
struct ScopedTreeSteps {
  explicit ScopedTreeSteps(TSNode root) { tree_steps_start(&steps, root); }
  ~ScopedTreeSteps() { tree_steps_free(&steps); }
  ScopedTreeSteps(const ScopedTreeSteps&) = delete;
  ScopedTreeSteps& operator=(const ScopedTreeSteps&) = delete;

  TreeSteps steps;
};

/// Calls `visit(node, depth, named, symbol)` for each node that `tree_steps_next_entered` stands
/// on below `root`: every node, in pre-order, but the tokens.
template <typename Visit>
void for_each_entered(TSNode root, Visit&& visit) {
  ScopedTreeSteps walk(root);
  TSNode node;
  std::uint32_t depth = 0;
  bool named = false;
  TSSymbol symbol = 0;
  while (tree_steps_next_entered(&walk.steps, &node, &depth, &named, &symbol))
    visit(node, depth, named, symbol);
}

/// Calls `visit(child)`, or `visit(child, field)` with the name of the field that holds it (empty
/// when none does), for every child of `node`, named and anonymous, in source order. A visit
/// answering `false` ends the listing. The field name costs a climb through the hidden nodes
/// above the child, so it is looked up only for a visit that takes it.
template <typename Visit>
void for_each_child(TSNode node, Visit&& visit) {
  if constexpr (std::is_invocable_v<Visit&, TSNode, std::string_view>) {
    Cursor cursor(node);
    if (!cursor.goto_first_child()) return;
    do {
      if (!visit(cursor.node(), cursor.field_name())) return;
    } while (cursor.goto_next_sibling());
  } else {
    // Without field names, the steps of a walk that never goes below the children will do.
    ScopedTreeSteps walk(node);
    TreeSteps& steps = walk.steps;
    TSNode child;
    std::uint32_t depth = 0;
    while (tree_steps_next(&steps, &child, &depth)) {
      if (!visit(child)) return;
    }
  }
}

/// The source slice of `node`; the empty text when the slice is not valid UTF-8.
std::string_view node_text(TSNode node, std::string_view source);

/// The named children of `node`, in source order.
std::vector<TSNode> node_children(TSNode node);

/// The first named child of `node`, if any.
std::optional<TSNode> first_child_node(TSNode node);

/// The first named child of `node` of kind `kind`, if any.
std::optional<TSNode> first_child_of_kind(TSNode node, std::string_view kind);

/// Whether `value` is one of `list` (a node kind, a name).
inline bool one_of(std::string_view value, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

/// The child under `field`, if present.
std::optional<TSNode> child_by_field(TSNode node, std::string_view field);

/// The text of the child under `field`; the empty text when there is none.
std::string_view field_text(TSNode node, std::string_view field, std::string_view source);

/// Every child (named or not) under `field`, in source order.
std::vector<TSNode> children_by_field(TSNode node, std::string_view field);

/// One child of a node with the name of the field that holds it (empty when none does).
struct FieldChild {
  TSNode node;
  std::string_view field;
};

/// Every child of `node`, named and anonymous, in source order, with its field name.
std::vector<FieldChild> children_with_fields(TSNode node);

/// The kind of `node` ("call", "identifier", ...).
inline std::string_view node_kind(TSNode node) {
  return ts_node_type(node);
}

/// The 1-based line of `node`'s start, saturating at the largest u32.
inline std::uint32_t node_line(TSNode node) {
  return model::line_of_row(ts_node_start_point(node).row);
}

/// What a walk does after visiting a node: go into its children, leave them out, or end.
enum class Walk { Into, Skip, Stop };

/// The nodes above the one a walk visits, from the walk's root down to its parent; empty for
/// the walk's root.
using Ancestors = std::span<const TSNode>;

/// The node `up` levels above a node a walk visits (0: its parent): from its `ancestors`, then
/// through the tree past the walk's root; a null node above the tree's root. Asking the tree
/// costs time in the depth and the width of the nodes on the way, so readers ask the walk.
inline TSNode ancestor_in_walk(TSNode node, Ancestors ancestors, std::size_t up = 0) {
  if (up < ancestors.size()) return ancestors[ancestors.size() - 1 - up];
  TSNode above = ancestors.empty() ? node : ancestors.front();
  for (std::size_t i = ancestors.size(); i <= up && !ts_node_is_null(above); ++i)
    above = ts_node_parent(above);
  return above;
}

/// Calls `visit(node)` or `visit(node, ancestors)` for `root` and every node below it, named and
/// anonymous, in source pre-order, without recursion. A visit may answer `Walk::Skip` to leave
/// that node's children out or `Walk::Stop` to end the walk; a visit answering nothing walks
/// into every node.
template <typename Visit>
void walk_preorder(TSNode root, Visit&& visit) {
  constexpr bool kWithAncestors = std::is_invocable_v<Visit&, TSNode, Ancestors>;
  std::vector<TSNode> ancestors;
  auto step = [&](TSNode node) {
    if constexpr (kWithAncestors) {
      using Answer = std::invoke_result_t<Visit&, TSNode, Ancestors>;
      if constexpr (std::is_void_v<Answer>) {
        visit(node, Ancestors(ancestors));
        return Walk::Into;
      } else {
        return visit(node, Ancestors(ancestors));
      }
    } else {
      using Answer = std::invoke_result_t<Visit&, TSNode>;
      if constexpr (std::is_void_v<Answer>) {
        visit(node);
        return Walk::Into;
      } else {
        return visit(node);
      }
    }
  };
  if (step(root) != Walk::Into) return;
  if constexpr (kWithAncestors) ancestors.push_back(root);
  ScopedTreeSteps walk(root);
  TreeSteps& steps = walk.steps;
  TSNode node;
  std::uint32_t depth = 0;
  while (tree_steps_next(&steps, &node, &depth)) {
    if constexpr (kWithAncestors) ancestors.resize(depth);
    const Walk next = step(node);
    if (next == Walk::Stop) return;
    if (next == Walk::Into) {
      if constexpr (kWithAncestors) ancestors.push_back(node);
      tree_steps_enter(&steps);
    }
  }
}

/// How `walk_named` passes an anonymous node: into its children when it has any (a token has
/// none, so the walk need not look).
inline Walk anonymous_walk(TSNode node) {
  return ts_node_child_count(node) == 0 ? Walk::Skip : Walk::Into;
}

/// `walk_preorder` over the named nodes only: anonymous nodes below the root are walked through
/// without a visit (and stay among the ancestors the visits see).
template <typename Visit>
void walk_named(TSNode root, Visit&& visit) {
  bool at_root = true;
  if constexpr (std::is_invocable_v<Visit&, TSNode, Ancestors>) {
    walk_preorder(root, [&](TSNode node, Ancestors ancestors) {
      if (!at_root && !ts_node_is_named(node)) return anonymous_walk(node);
      at_root = false;
      return visit(node, ancestors);
    });
  } else {
    walk_preorder(root, [&](TSNode node) {
      if (!at_root && !ts_node_is_named(node)) return anonymous_walk(node);
      at_root = false;
      return visit(node);
    });
  }
}

/// The number of error and missing nodes below `root` (0 for a tree without syntax errors).
std::uint64_t count_syntax_errors(TSNode root);

/// Where the first error or missing node below `root` starts, in source order; none for a tree
/// without syntax errors.
std::optional<TSPoint> first_syntax_error(TSNode root);

/// Appends `node`'s line to the lines of `kind` in `risks`.
inline void note_risk_line(model::FileRisks& risks, model::RiskKind kind, TSNode node) {
  model::note_risk(risks, kind, node_line(node));
}

/// The comment markers of `count_code_lines` for Python.
inline const std::vector<std::string_view> kPythonCommentMarkers = {"#"};
/// The comment markers of the C-like languages.
inline const std::vector<std::string_view> kSlashCommentMarkers = {"//", "/*", "* ", "*/"};

/// The lines of code of `text`: lines that are neither blank nor comments under `markers`
/// (block comments are followed for "/*" and "=begin"; "<#" selects PowerShell's comment and
/// string rules).
std::uint64_t count_code_lines(std::string_view text, const std::vector<std::string_view>& markers);

/// `text` with every XML comment removed; an unclosed "<!--" removes the rest.
std::string strip_xml_comments(std::string_view text);

}  // namespace zelvane::syntax
