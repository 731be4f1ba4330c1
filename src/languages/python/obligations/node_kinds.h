// The node kinds the Python readers dispatch on, as a small enum read from a node's symbol: a
// table built once from the grammar's symbol names, so a reader compares a number where it would
// compare the kind's text on every node.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "syntax/syntax.h"

namespace zelvane::obligations::python {

enum class PyKind : std::uint8_t {
  Other,
  AsPatternTarget,
  Assignment,
  Attribute,
  AugmentedAssignment,
  BooleanOperator,
  Call,
  ClassDefinition,
  ComparisonOperator,
  ConditionalExpression,
  DecoratedDefinition,
  DictionaryComprehension,
  ForInClause,
  ForStatement,
  FunctionDefinition,
  GeneratorExpression,
  GlobalStatement,
  Identifier,
  IfStatement,
  ImportFromStatement,
  ImportStatement,
  Lambda,
  ListComprehension,
  MatchStatement,
  NamedExpression,
  NonlocalStatement,
  RaiseStatement,
  ReturnStatement,
  SetComprehension,
  TryStatement,
  WhileStatement,
};

/// The fields the Python readers ask for.
enum class PyField : std::uint8_t {
  Function,
  Left,
  Right,
  Name,
  Value,
  Object,
  Arguments,
  Superclasses,
  Attribute,
  Key,
  Definition,
  Body,
  Alias,
  Type,
  Subscript,
  Parameters,
  ModuleName,
  Subject,
  Condition,
};

/// The kind a node kind's text names (a named node or a token of that text alike); `Other` for
/// any text outside the enum.
PyKind py_kind_named(std::string_view kind);

/// `py_kind_named(node_kind(node))`, read from the node's symbol.
PyKind py_kind(TSNode node);

/// `syntax::child_by_field(node, name)` for the field's name, with the field's id looked up once.
std::optional<TSNode> py_child(TSNode node, PyField field);

}  // namespace zelvane::obligations::python
