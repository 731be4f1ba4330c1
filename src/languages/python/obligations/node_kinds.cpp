/*
 * Maps tree-sitter nodes to kinds and fields by number instead of by text. On first use a table
 * with one kind per grammar symbol and an array of field ids are built, then kept for the whole
 * run, so later lookups are plain indexing. Nodes of another language go through the text instead,
 * since symbol and field numbers mean something only within their own grammar. The kind table
 * pairs each name with its enum value, while the field names rely on position alone.
 */
#include "languages/python/obligations/node_kinds.h"

#include <array>
#include <iterator>
#include <vector>

#include "syntax/grammar.h"

namespace zelvane::obligations::python {
namespace {

struct KindName {
  std::string_view name;
  PyKind kind;
};
constexpr KindName kKindNames[] = {
    {"as_pattern_target", PyKind::AsPatternTarget},
    {"assignment", PyKind::Assignment},
    {"attribute", PyKind::Attribute},
    {"augmented_assignment", PyKind::AugmentedAssignment},
    {"boolean_operator", PyKind::BooleanOperator},
    {"call", PyKind::Call},
    {"class_definition", PyKind::ClassDefinition},
    {"comparison_operator", PyKind::ComparisonOperator},
    {"conditional_expression", PyKind::ConditionalExpression},
    {"decorated_definition", PyKind::DecoratedDefinition},
    {"dictionary_comprehension", PyKind::DictionaryComprehension},
    {"for_in_clause", PyKind::ForInClause},
    {"for_statement", PyKind::ForStatement},
    {"function_definition", PyKind::FunctionDefinition},
    {"generator_expression", PyKind::GeneratorExpression},
    {"global_statement", PyKind::GlobalStatement},
    {"identifier", PyKind::Identifier},
    {"if_statement", PyKind::IfStatement},
    {"import_from_statement", PyKind::ImportFromStatement},
    {"import_statement", PyKind::ImportStatement},
    {"lambda", PyKind::Lambda},
    {"list_comprehension", PyKind::ListComprehension},
    {"match_statement", PyKind::MatchStatement},
    {"named_expression", PyKind::NamedExpression},
    {"nonlocal_statement", PyKind::NonlocalStatement},
    {"raise_statement", PyKind::RaiseStatement},
    {"return_statement", PyKind::ReturnStatement},
    {"set_comprehension", PyKind::SetComprehension},
    {"try_statement", PyKind::TryStatement},
    {"while_statement", PyKind::WhileStatement},
};

// The name of each field, in the order of the enum.
constexpr std::string_view kFieldNames[] = {
    "function",     "left",       "right",       "name",       "value",     "object", "arguments",
    "superclasses", "attribute",  "key",         "definition", "body",      "alias",  "type",
    "subscript",    "parameters", "module_name", "subject",    "condition",
};

// The kind of every symbol of the Python grammar, by symbol number (aliases included).
std::vector<PyKind> python_kind_table(const TSLanguage* language) {
  // A symbol without a name, or with one outside the enum, stays `Other`. Symbols that share a
  // name, such as the `lambda` keyword and the `lambda` expression, get the same kind.
  std::vector<PyKind> kinds(ts_language_symbol_count(language), PyKind::Other);
  for (std::size_t symbol = 0; symbol < kinds.size(); ++symbol) {
    const char* name = ts_language_symbol_name(language, static_cast<TSSymbol>(symbol));
    if (name != nullptr) kinds[symbol] = py_kind_named(name);
  }
  return kinds;
}

}  // namespace

// Scans the table for an exact, case-sensitive match: "call" gives `Call`, but "Call" gives
// `Other`.
PyKind py_kind_named(std::string_view kind) {
  for (const KindName& entry : kKindNames)
    if (entry.name == kind) return entry.kind;
  return PyKind::Other;
}

PyKind py_kind(TSNode node) {
  static const TSLanguage* const python = syntax::tree_sitter_language(syntax::Grammar::Python);
  static const std::vector<PyKind> table = python_kind_table(python);
  TSSymbol symbol = ts_node_symbol(node);
  // The bound check matters for syntax errors: tree-sitter gives them a symbol number far beyond
  // the grammar's own, which would read past the table. Their text then gives `Other`.
  if (ts_node_language(node) == python && symbol < table.size()) return table[symbol];
  return py_kind_named(syntax::node_kind(node));
}

std::optional<TSNode> py_child(TSNode node, PyField field) {
  static const TSLanguage* const python = syntax::tree_sitter_language(syntax::Grammar::Python);
  static const std::array<TSFieldId, std::size(kFieldNames)> ids = [] {
    std::array<TSFieldId, std::size(kFieldNames)> found{};
    for (std::size_t i = 0; i < found.size(); ++i)
      found[i] = ts_language_field_id_for_name(python, kFieldNames[i].data(),
                                               static_cast<std::uint32_t>(kFieldNames[i].size()));
    return found;
  }();
  // A null node has no tree to ask for its language, so this test must come before the next one.
  if (ts_node_is_null(node)) return std::nullopt;
  if (ts_node_language(node) != python)
    return syntax::child_by_field(node, kFieldNames[static_cast<std::size_t>(field)]);
  TSFieldId id = ids[static_cast<std::size_t>(field)];
  // Tree-sitter answers 0 for a field name the grammar lacks.
  if (id == 0) return std::nullopt;
  TSNode child = ts_node_child_by_field_id(node, id);
  if (ts_node_is_null(child)) return std::nullopt;
  return child;
}

}  // namespace zelvane::obligations::python
