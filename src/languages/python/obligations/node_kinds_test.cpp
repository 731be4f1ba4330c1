#include "languages/python/obligations/node_kinds.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "syntax/grammar.h"

namespace zelvane::obligations::python {
namespace {

// Every kind the enum names, and the soft keywords the grammar aliases to identifiers, a
// `lambda` keyword token beside the `lambda` expression, and a syntax error.
constexpr const char* kEveryKind = R"py(import os
from sys import argv
global g
def outer(a, b=1):
    nonlocal_name = 0
    def inner():
        nonlocal nonlocal_name
    return lambda x: x
@decorate
class C(object):
    pass
x = os.environ.get("A") if a else None
x += 1
if (y := 2) and x < 3:
    raise ValueError("no")
for i in [j for j in range(3)]:
    pass
while False:
    pass
try:
    with open("f") as f:
        pass
except Exception:
    pass
s = {k for k in x}
d = {k: k for k in x}
gen = (k for k in x)
match x:
    case [1, *rest] as whole:
        pass
match = 1
type = 2
print(match, type)
import os.path as osp
def typed(p: int, q: str = "") -> None:
    return {1: p}[1]
def broken(:
)py";

TEST(PyKind, SymbolTableAgreesWithKindTextOnEveryNode) {
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Python, kEveryKind);
  std::set<PyKind> seen;
  std::size_t lambda_tokens = 0;
  syntax::walk_preorder(tree.root(), [&](TSNode node) {
    std::string kind(syntax::node_kind(node));
    EXPECT_EQ(py_kind(node), py_kind_named(kind)) << kind;
    seen.insert(py_kind(node));
    if (kind == "lambda" && !ts_node_is_named(node)) ++lambda_tokens;
  });
  EXPECT_EQ(lambda_tokens, 1u);
  // Each name in the table is one the grammar spells: the snippet reaches every kind.
  for (int k = 0; k <= static_cast<int>(PyKind::WhileStatement); ++k)
    EXPECT_TRUE(seen.contains(static_cast<PyKind>(k))) << k;
}

// A field read through its id gives the child a lookup by its name gives, and each field the
// readers ask for is one the grammar has.
TEST(PyField, ChildrenMatchTheLookupByName) {
  const std::pair<PyField, const char*> kFields[] = {
      {PyField::Function, "function"},
      {PyField::Left, "left"},
      {PyField::Right, "right"},
      {PyField::Name, "name"},
      {PyField::Value, "value"},
      {PyField::Object, "object"},
      {PyField::Arguments, "arguments"},
      {PyField::Superclasses, "superclasses"},
      {PyField::Attribute, "attribute"},
      {PyField::Key, "key"},
      {PyField::Definition, "definition"},
      {PyField::Body, "body"},
      {PyField::Alias, "alias"},
      {PyField::Type, "type"},
      {PyField::Subscript, "subscript"},
      {PyField::Parameters, "parameters"},
      {PyField::ModuleName, "module_name"},
      {PyField::Subject, "subject"},
      {PyField::Condition, "condition"},
  };
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Python, kEveryKind);
  std::set<PyField> found;
  syntax::walk_preorder(tree.root(), [&](TSNode node) {
    for (auto [field, name] : kFields) {
      std::optional<TSNode> by_id = py_child(node, field);
      std::optional<TSNode> by_name = syntax::child_by_field(node, name);
      ASSERT_EQ(by_id.has_value(), by_name.has_value()) << name;
      if (!by_id) continue;
      EXPECT_TRUE(ts_node_eq(*by_id, *by_name)) << name;
      found.insert(field);
    }
  });
  EXPECT_EQ(found.size(), std::size(kFields));
  EXPECT_FALSE(py_child(TSNode{}, PyField::Name));
}

TEST(PyKind, TextsOutsideTheEnumAreOther) {
  for (const char* text : {"", "module", "ERROR", "Call", "call ", "string"})
    EXPECT_EQ(py_kind_named(text), PyKind::Other) << text;
  EXPECT_EQ(py_kind_named("lambda"), PyKind::Lambda);
}

}  // namespace
}  // namespace zelvane::obligations::python
