// The typed view of a TypeScript/JavaScript tree-sitter tree that the obligation readers work
// on: every node kind they tell apart gets one name here (an identifier that is read apart from
// one a declaration binds, a static member apart from a computed one, the six wrappers that never
// change a value), and the parts of each kind (a call's callee and arguments, a member's object
// and property, a template's quasis with their cooked texts) are read through one accessor.
// The grammar's own spellings (`member_expression`, `subscript_expression`, `optional_chain`,
// ...) stay inside this file. Every accessor answers none or false for a node of another kind
// and never fails; none walks a whole subtree, and every climb has a stated bound.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/syntax.h"

namespace zelvane::obligations::ts {

/// The node kinds the readers tell apart. A kind the readers never ask about is `Other`; its
/// grammar spelling stays readable through `syntax::node_kind`.
enum class TsKind : std::uint8_t {
  Other,
  // Names.
  IdentifierReference,  // a name read or assigned: `x` in `f(x)`, `x = 1`, `{ x }`
  BindingIdentifier,    // a name a declaration, parameter, pattern or import binds
  IdentifierName,       // a property name after `.` or as an object key
  PrivateIdentifier,    // `#x`
  // Literals.
  StringLiteral,
  TemplateLiteral,
  TaggedTemplateExpression,
  NumericLiteral,
  BigIntLiteral,
  RegExpLiteral,
  NullLiteral,
  BooleanLiteral,
  ArrayExpression,
  ObjectExpression,
  // Calls and members.
  CallExpression,
  NewExpression,
  ImportExpression,  // `import("x")`
  StaticMemberExpression,
  ComputedMemberExpression,
  PrivateFieldExpression,
  MetaProperty,  // `import.meta`, `new.target`
  // The wrappers `ts_unwrap_expression` strips.
  ParenthesizedExpression,
  TSAsExpression,
  TSSatisfiesExpression,
  TSTypeAssertion,
  TSNonNullExpression,
  TSInstantiationExpression,
  // Other expressions.
  BinaryExpression,  // arithmetic, comparison and logical operators alike
  UnaryExpression,
  UpdateExpression,
  AssignmentExpression,  // `=` and the compound forms
  ConditionalExpression,
  SequenceExpression,
  AwaitExpression,
  YieldExpression,
  ThisExpression,
  Super,
  ArrowFunctionExpression,
  FunctionExpression,
  ClassExpression,
  SpreadElement,
  // Binding patterns.
  ObjectPattern,
  ArrayPattern,
  AssignmentPattern,  // a pattern with a default: `x = 1` in a pattern or a parameter list
  RestElement,
  // Declarations and statements.
  VariableDeclaration,
  FunctionDeclaration,
  ClassDeclaration,
  ImportDeclaration,
  ExportDeclaration,
  ExpressionStatement,
};

/// The readers' kind of `node` in the file text `source`. Telling an identifier that is read
/// apart from one that is bound looks at its parent: `ancestors` are the nodes above it a walk
/// passed through (see `syntax::ancestor_in_walk`); without them the tree is asked. A name in a
/// destructuring assignment's pattern (`({ a } = b)`) counts as bound.
TsKind ts_kind(TSNode node, std::string_view source, syntax::Ancestors ancestors = {});

/// `ts_kind` of a node whose grammar kind `kind` (`syntax::node_kind(node)`) is known already,
/// as a list of named nodes holds it.
TsKind ts_kind_spelled(TSNode node, std::string_view kind, std::string_view source,
                       syntax::Ancestors ancestors);

/// `zelvane::ts::is_reference` of `node` under `ancestors` (see `syntax::ancestor_in_walk`). While
/// a `TsPartsMemo` of the node's tree lives, the answer is kept with the node's parent and its
/// ancestor three levels up, which are all it rests on: every walk of a file asks about the same
/// names.
bool ts_is_reference(TSNode node, syntax::Ancestors ancestors);

/// The fields of the grammars' nodes the readers ask for by name.
enum class TsField : std::uint8_t {
  Alias,
  Alternative,
  Argument,
  Arguments,
  Body,
  Condition,
  Consequence,
  Constructor,
  Declaration,
  Definition,
  Function,
  Index,
  Key,
  Kind,
  Left,
  ModuleName,
  Name,
  Object,
  Operator,
  Parameter,
  Parameters,
  Pattern,
  Property,
  Right,
  Source,
  Value,
};

/// The grammar's name of `field` ("name", "module_name", ...).
std::string_view ts_field_name(TsField field);

/// `syntax::child_by_field(node, ts_field_name(field))`: the child under `field`, if present. Each
/// thread looks the field ids up once for the grammar it last asked about, instead of by name on
/// every call.
std::optional<TSNode> ts_field(TSNode node, TsField field);

/// The readers' kind name ("StaticMemberExpression", ...), for caveats and test messages.
std::string_view ts_kind_name(TsKind kind);

/// Whether `node` is one of the six wrappers: parentheses, `as`, `satisfies`, `<T>x`, `x!`,
/// `f<T>`.
bool ts_is_wrapper(TSNode node);

/// `expression` with every wrapper stripped; each step goes strictly inwards, so there is no
/// depth limit. A wrapper without an inner expression (a syntax error) is returned as it is.
TSNode ts_unwrap_expression(TSNode expression);

/// `ts_unwrap_expression`, where `parent` is the node `expression` sits in on the way in and the
/// node the stripped expression sits in on the way out: the last wrapper taken off, when any.
TSNode ts_unwrap_expression(TSNode expression, TSNode& parent);

/// The text of a name node (identifier, property name, private name with its `#`, shorthand
/// property); empty for any other node.
std::string_view ts_name_text(TSNode node, std::string_view source);

/// The name of an identifier that is read, or empty when `node` is not one (`ancestors` as for
/// `ts_kind`). `undefined` counts as a read name.
std::string_view ts_reference_name(TSNode node, std::string_view source,
                                   syntax::Ancestors ancestors = {});

/// `ts_reference_name` of `expression` with every wrapper stripped, where `parent` is the node
/// `expression` sits in: the stripped name's parent is then known without a climb of the tree.
std::string_view ts_unwrapped_reference_name(TSNode expression, TSNode parent,
                                             std::string_view source);

/// A member expression: `a.b`, `a[k]`, `a.#p`, each also with `?.`.
struct TsMember {
  TSNode node{};
  TSNode object{};
  /// The property name node (`b`, `#p`) or, for a computed member, the key expression as
  /// written (not stripped).
  TSNode property{};
  TsKind kind = TsKind::StaticMemberExpression;  // or Computed.../PrivateFieldExpression
  /// Written with `?.` right before this property.
  bool optional = false;
};

/// The member expression `node` is (not stripped); none for any other node.
std::optional<TsMember> ts_member(TSNode node);

/// The arguments of a call in source order, shared by every copy of the call's reading: a
/// reading is handed out by value many times over, and a copy then costs no allocation.
class TsArguments {
 public:
  TsArguments() = default;
  explicit TsArguments(std::vector<TSNode> nodes)
      : nodes_(nodes.empty() ? nullptr
                             : std::make_shared<const std::vector<TSNode>>(std::move(nodes))) {}

  const std::vector<TSNode>& nodes() const { return nodes_ ? *nodes_ : kNone; }
  operator const std::vector<TSNode>&() const { return nodes(); }
  std::vector<TSNode>::const_iterator begin() const { return nodes().begin(); }
  std::vector<TSNode>::const_iterator end() const { return nodes().end(); }
  std::size_t size() const { return nodes().size(); }
  bool empty() const { return nodes().empty(); }
  const TSNode& front() const { return nodes().front(); }
  const TSNode& back() const { return nodes().back(); }
  const TSNode& operator[](std::size_t i) const { return nodes()[i]; }

 private:
  static inline const std::vector<TSNode> kNone;
  std::shared_ptr<const std::vector<TSNode>> nodes_;
};

/// A call: `f(a)`, `new F(a)`, `f?.(a)`, and a tagged template (`` tag`x` ``), whose argument
/// list is empty. `import("x")` is not a call here (see `ts_import_source`).
struct TsCall {
  TSNode node{};
  TSNode callee{};
  /// The arguments without comments, in source order; a spread argument is a `SpreadElement`.
  TsArguments arguments;
  bool is_new = false;
  /// Written with `?.` before the argument list.
  bool optional = false;
  bool tagged = false;
};

/// The call `node` is (not stripped); none for any other node. A `new` without an argument list
/// has no arguments.
std::optional<TsCall> ts_call(TSNode node);

/// While it lives, `ts_call`, `ts_member`, `ts_assignment` and `ts_is_reference` on this thread
/// keep what they read of each node of `tree` and answer again from it: the readers of a file ask
/// about the same calls and members many times over. What it keeps goes with it; one made while
/// another lives stands in for it until it goes.
class TsPartsMemo {
 public:
  explicit TsPartsMemo(const TSTree* tree);
  ~TsPartsMemo();
  TsPartsMemo(const TsPartsMemo&) = delete;
  TsPartsMemo& operator=(const TsPartsMemo&) = delete;

  struct Parts;

 private:
  std::unique_ptr<Parts> parts_;
  Parts* outer_ = nullptr;
};

/// The source expression of `import(x)` (not stripped); none for any other node or an empty
/// argument list.
std::optional<TSNode> ts_import_source(TSNode node);

/// Whether `node` (a call or member) is part of an optional chain: it, or an object or callee
/// below it, is written with `?.`. Looks at most 256 links down; deeper counts as no chain.
bool ts_in_optional_chain(TSNode node);

/// Whether `node` is `import.meta`.
bool ts_is_import_meta(TSNode node, std::string_view source);

/// The value of a string literal with its escapes decoded; none for any other node and for a
/// value holding a lone surrogate (which no text can carry).
std::optional<std::string> ts_string_value(TSNode node, std::string_view source);

/// A template literal (also the template of a tagged template).
struct TsTemplate {
  TSNode node{};
  /// The cooked text of each quasi, in source order, one more than the substitutions; a quasi
  /// with an invalid escape (allowed in a tagged template) or a lone surrogate has none.
  std::vector<std::optional<std::string>> quasis;
  /// The expressions of the `${...}` substitutions, in source order.
  std::vector<TSNode> substitutions;
};

/// The template literal `node` is; none for any other node.
std::optional<TsTemplate> ts_template(TSNode node, std::string_view source);

/// The cooked text of a template literal without substitutions; none otherwise (and when the
/// quasi has none).
std::optional<std::string> ts_template_text(TSNode node, std::string_view source);

/// A binary or logical expression.
struct TsBinary {
  TSNode node{};
  TSNode left{};
  TSNode right{};
  std::string_view op;  // "+", "===", "&&", "??", "in", "instanceof", ...
};

/// The binary expression `node` is; none for any other node.
std::optional<TsBinary> ts_binary(TSNode node, std::string_view source);

/// A unary expression: `!x`, `typeof x`, `delete x`, `void x`, `-x`, ...
struct TsUnary {
  TSNode node{};
  TSNode argument{};
  std::string_view op;
};

/// The unary expression `node` is; none for any other node.
std::optional<TsUnary> ts_unary(TSNode node, std::string_view source);

/// An assignment: `a = b`, `a += b`, `a ??= b`.
struct TsAssignment {
  TSNode node{};
  TSNode target{};  // an identifier, member or pattern
  TSNode value{};
  std::string_view op;  // "=", "+=", ...
};

/// The assignment `node` is; none for any other node.
std::optional<TsAssignment> ts_assignment(TSNode node, std::string_view source);

/// The conditional expression's parts.
struct TsConditional {
  TSNode test{};
  TSNode consequent{};
  TSNode alternate{};
};

/// The conditional expression `node` is; none for any other node.
std::optional<TsConditional> ts_conditional(TSNode node);

/// The inner expression of `await x`, `...x`, `yield x` or of a wrapper; none for any other node
/// (and for a bare `yield`).
std::optional<TSNode> ts_argument(TSNode node);

/// The elements of an array literal or array pattern in source order; a hole (`[a, , b]`) is
/// none, a spread is its `SpreadElement` or `RestElement` node. Empty for any other node.
std::vector<std::optional<TSNode>> ts_array_elements(TSNode node);

/// One property of an object literal or object pattern.
struct TsProperty {
  enum class Form : std::uint8_t {
    KeyValue,   // `k: v` (also a pattern's `k: target`)
    Shorthand,  // `{ x }`, in a literal or a pattern; `{ x = 1 }` in a pattern
    Spread,     // `...x` in a literal, `...rest` in a pattern
    Method,     // `m() {}`, `get m() {}`, `set m(v) {}`, `async m() {}`
  };
  TSNode node{};
  Form form = Form::KeyValue;
  /// The key as written: a name, string, number, or a computed key with its brackets (with
  /// `computed` set; `ts_computed_key` gives the expression inside). The name node for a
  /// shorthand; none for a spread.
  std::optional<TSNode> key;
  bool computed = false;
  /// The value: the expression of `k: v`, the name of a shorthand, the target pattern of a
  /// pattern property, the argument of a spread, the method node itself.
  TSNode value{};
  /// A pattern shorthand's default (`{ x = 1 }`); none otherwise.
  std::optional<TSNode> default_value;
};

/// The properties of an object literal or object pattern, comments left out; empty for any
/// other node.
std::vector<TsProperty> ts_object_properties(TSNode node);

/// The value of a numeric literal (decimal, hex, octal, binary, legacy octal, with separators);
/// none for any other node and for a bigint.
std::optional<double> ts_number_value(TSNode node, std::string_view source);

/// The expression inside the brackets of a computed key; none for any other key.
std::optional<TSNode> ts_computed_key(TSNode key);

/// The static name of a property key: an identifier key's name, a string's value, a template
/// without substitutions its cooked text, a number the value in shortest round-trip decimal
/// form without exponent (`1.0` gives "1"), a bigint its digits, a regular expression
/// `/source/flags`, `null` "null". None for a private name, a boolean, another computed key and
/// for a value holding a lone surrogate. `key` is a `TsProperty::key` (a computed key with its
/// brackets, or a class member's name).
std::optional<std::string> ts_property_key_name(TSNode key, std::string_view source);

/// The static property name of a member expression: a static member's property name; for a
/// computed member, a string key's value, a one-quasi template key's cooked text, a regular
/// expression key as written (`/a/g`). None for a private field, another key and any node that
/// is no member expression.
std::optional<std::string> ts_member_static_name(TSNode node, std::string_view source);

/// A binding with a default: `x = 1` in a pattern or parameter list, `{ x = 1 }`.
struct TsDefaulted {
  TSNode target{};
  TSNode default_value{};
};

/// The binding with a default `node` is (an `AssignmentPattern` or a pattern shorthand with a
/// default); none for any other node.
std::optional<TsDefaulted> ts_defaulted(TSNode node);

/// The names a binding pattern binds, in source order (identifier nodes), through nested
/// object, array, rest and defaulted patterns and TypeScript parameter wrappers; at most 256
/// levels deep, deeper parts are left out and `complete` answers false.
struct TsBoundNames {
  std::vector<TSNode> names;
  bool complete = true;
};
TsBoundNames ts_bound_names(TSNode pattern);

/// One declarator of `var`/`let`/`const` or of `using`.
struct TsDeclarator {
  TSNode node{};
  TSNode target{};  // an identifier or pattern
  std::optional<TSNode> init;
};

/// The declarators of a variable declaration; empty for any other node.
std::vector<TsDeclarator> ts_declarators(TSNode declaration);

/// The declaration keyword of a variable declaration: "var", "let", "const" (empty otherwise).
std::string_view ts_declaration_keyword(TSNode declaration, std::string_view source);

/// The start offset of `node` in the source, in bytes.
inline std::uint32_t ts_start(TSNode node) {
  return ts_node_start_byte(node);
}

/// Whether two nodes are the same node.
inline bool ts_same_node(TSNode a, TSNode b) {
  return ts_node_eq(a, b);
}

}  // namespace zelvane::obligations::ts
