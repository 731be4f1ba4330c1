// The syntax-tree operations every front end shares: parse without failing, read a node's text
// and children, walk a tree without recursion, note a risk line, and count lines of code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/file_risks.h"
#include "syntax/grammar.h"

namespace zelvane::syntax {

/// Parses `text` with `grammar`; none when the parser gives up (never throws).
std::optional<SyntaxTree> parse_tree(Grammar grammar, std::string text);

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

/// Calls `visit(node)` for `root` and every node below it, named and anonymous, in source
/// pre-order, without recursion.
template <typename Visit>
void walk_preorder(TSNode root, Visit&& visit) {
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  for (;;) {
    visit(ts_tree_cursor_current_node(&cursor));
    if (ts_tree_cursor_goto_first_child(&cursor)) continue;
    bool advanced = false;
    while (!advanced) {
      if (ts_tree_cursor_goto_next_sibling(&cursor)) {
        advanced = true;
      } else if (!ts_tree_cursor_goto_parent(&cursor)) {
        ts_tree_cursor_delete(&cursor);
        return;
      }
    }
  }
}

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
