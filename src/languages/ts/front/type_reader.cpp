/*
 * Turns the text of a TypeScript type into a tree of TsType values by parsing it as a program of
 * one statement and walking the syntax nodes. An interface text is parsed as it stands and its
 * body goes to object_of; other text is wrapped in a type alias and the alias's value goes to
 * read. read and its helpers call one another down the tree and pass the depth along, sharing no
 * state but the view of the source. A form they don't recognise comes back as a default TsType,
 * which stands for Unknown, and mostly replaces just that spot in the tree.
 */
#include "languages/ts/front/type_reader.h"

#include <optional>
#include <utility>

#include "base/error.h"
#include "languages/ts/front/syntax.h"
#include "syntax/grammar.h"
#include "syntax/syntax.h"

namespace zelvane::ts {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::node_text;

// Bounds the recursion of read, so a deeply nested type cannot use up the stack: depths 0 to 64
// are read, and a node at 65 becomes Unknown inside an otherwise complete result.
constexpr int kMaxDepth = 64;

TsType of_kind(TsTypeKind kind, std::string text = {}) {
  TsType type;
  type.kind = kind;
  type.text = std::move(text);
  return type;
}

// Holds a view, not a copy, so the parsed text must outlive the reader, and the nodes passed in
// must come from the tree of that same text.
class TypeReader {
 public:
  explicit TypeReader(std::string_view source) : source_(source) {}

  // Chooses by node kind and adds one to the depth for each step down, wrappers included.
  // `string[][]` gives an Array holding an Array holding a String.
  TsType read(TSNode node, int depth) const {
    if (depth > kMaxDepth) return {};
    std::string_view kind = node_kind(node);
    if (kind == "predefined_type") return predefined(node_text(node, source_));
    if (kind == "literal_type") return literal(node);
    // These wrappers leave no trace in the result: `readonly string[]` reads the same as
    // `string[]`, and a member's annotation yields the type inside it.
    if (kind == "parenthesized_type" || kind == "readonly_type" || kind == "type_annotation") {
      std::vector<TSNode> inner = code_children(node);
      if (inner.size() != 1) return {};
      return read(inner.front(), depth + 1);
    }
    if (kind == "array_type") {
      std::vector<TSNode> inner = code_children(node);
      if (inner.size() != 1) return {};
      TsType array = of_kind(TsTypeKind::Array);
      array.items.push_back(read(inner.front(), depth + 1));
      return array;
    }
    if (kind == "union_type") return union_of(node, depth);
    if (kind == "object_type") return object_of(node, depth);
    if (kind == "tuple_type") {
      TsType tuple = of_kind(TsTypeKind::Tuple);
      // An element of an unrecognised form is still added, as Unknown, so the positions of the
      // others stay right.
      for (TSNode item : code_children(node))
        tuple.items.push_back(read(item, depth + 1));
      return tuple;
    }
    // Names are not looked up here; a qualified name such as `ns.Item` is kept whole as the
    // reference's text.
    if (kind == "type_identifier" || kind == "nested_type_identifier")
      return of_kind(TsTypeKind::Reference, std::string(node_text(node, source_)));
    if (kind == "generic_type") {
      std::optional<TSNode> name = child_by_field(node, "name");
      std::optional<TSNode> arguments = child_by_field(node, "type_arguments");
      if (!name) return {};
      // `Array<string>` therefore becomes a Reference named "Array" with one String item, not the
      // Array kind that `string[]` gives.
      TsType reference = of_kind(TsTypeKind::Reference, std::string(node_text(*name, source_)));
      if (arguments) {
        for (TSNode argument : code_children(*arguments))
          reference.items.push_back(read(argument, depth + 1));
      }
      return reference;
    }
    return {};
  }

  /// The members of an object type or interface body; `Unknown` for a body with call or
  /// construct signatures, mapped types or computed keys.
  TsType object_of(TSNode body, int depth) const {
    TsType object = of_kind(TsTypeKind::Object);
    for (TSNode member : code_children(body)) {
      std::string_view kind = node_kind(member);
      if (kind == "property_signature" || kind == "method_signature") {
        std::optional<TSNode> name_node = child_by_field(member, "name");
        std::optional<std::string> name =
            name_node ? ts_key_static_name(*name_node, source_) : std::nullopt;
        // One member that cannot be named makes the whole body Unknown instead of being left out,
        // so a caller does not mistake a partial list of members for the full shape.
        if (!name) return {};
        TsMember entry{*name, has_token(member, "?"), {}};
        // A method keeps the Unknown type it was created with: its name and "?" are recorded, its
        // signature is not.
        if (kind == "property_signature") {
          std::optional<TSNode> type = child_by_field(member, "type");
          entry.type = type ? read(*type, depth + 1) : TsType{};
        }
        object.members.push_back(std::move(entry));
      } else if (kind == "index_signature") {
        std::optional<TSNode> key = child_by_field(member, "index_type");
        std::optional<TSNode> value = child_by_field(member, "type");
        // There is room for one index signature; a second one makes the body Unknown.
        if (!key || !value || !object.index.empty()) return {};
        TsType key_type = read(*key, depth + 1);
        // `{ [k: string]: number }` passes and stores Number. The key's own kind is not kept, and
        // a key typed by an alias reads as a Reference and so gives Unknown.
        if (key_type.kind != TsTypeKind::String && key_type.kind != TsTypeKind::Number) return {};
        object.index.push_back(read(*value, depth + 1));
      } else {
        return {};
      }
    }
    return object;
  }

 private:
  // Words outside this list, such as `any` or `never`, become Unknown; `void` and `undefined` are
  // treated as one type.
  static TsType predefined(std::string_view word) {
    if (word == "string") return of_kind(TsTypeKind::String);
    if (word == "number") return of_kind(TsTypeKind::Number);
    if (word == "boolean") return of_kind(TsTypeKind::Boolean);
    if (word == "void" || word == "undefined") return of_kind(TsTypeKind::Undefined);
    if (word == "null") return of_kind(TsTypeKind::Null);
    return {};
  }

  TsType literal(TSNode node) const {
    std::vector<TSNode> inner = code_children(node);
    if (inner.size() != 1) return {};
    TSNode value = inner.front();
    std::string_view kind = node_kind(value);
    if (kind == "null") return of_kind(TsTypeKind::Null);
    if (kind == "undefined") return of_kind(TsTypeKind::Undefined);
    if (kind == "true" || kind == "false")
      return of_kind(TsTypeKind::BooleanLiteral, std::string(kind));
    // A negative number arrives as a unary expression. The text is kept as written and not
    // evaluated, so `-1` stays "-1".
    if (kind == "number" || kind == "unary_expression")
      return of_kind(TsTypeKind::NumberLiteral, std::string(node_text(value, source_)));
    if (kind == "string") {
      std::optional<std::string> text = string_value(value, source_);
      if (text) return of_kind(TsTypeKind::StringLiteral, std::move(*text));
    }
    return {};
  }

  // A union parses as a chain nested to the left (`a | b | c` is `(a | b) | c`); it is walked
  // with a list of its own, so a long union costs no stack.
  TsType union_of(TSNode node, int depth) const {
    TsType merged = of_kind(TsTypeKind::Union);
    std::vector<TSNode> pending{node};
    while (!pending.empty()) {
      TSNode current = pending.back();
      pending.pop_back();
      if (node_kind(current) != "union_type") {
        // Members are read one level below the union however many come before them. A union in
        // parentheses is not flattened: it is read as one item, itself a Union.
        merged.items.push_back(read(current, depth + 1));
        continue;
      }
      std::vector<TSNode> parts = code_children(current);
      // Pushing in reverse makes the leftmost part come off first. For `a | b | c` the stack holds
      // c and `a | b`, then c, b and a, so the items come out as a, b, c.
      for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        pending.push_back(*it);
    }
    return merged;
  }

  std::string_view source_;
};

// The single statement of a parsed text when the text parsed without errors.
std::optional<TSNode> lone_statement(const syntax::SyntaxTree& tree) {
  // The parser also builds a tree for broken text, so errors have to be counted before the nodes
  // can be relied on.
  if (syntax::count_syntax_errors(tree.root()) > 0) return std::nullopt;
  std::vector<TSNode> statements = code_children(tree.root());
  if (statements.size() != 1) return std::nullopt;
  return statements.front();
}

syntax::SyntaxTree parse_ts(std::string text) {
  return syntax::parse_source(ts_grammar(SourceKind{}), std::move(text));
}

// Lets an Error from the parser pass to the caller, unlike alias_value_type. The declaration must
// be the bare statement.
TsType interface_type(std::string_view text) {
  syntax::SyntaxTree tree = parse_ts(std::string(text));
  std::optional<TSNode> statement = lone_statement(tree);
  if (!statement || node_kind(*statement) != "interface_declaration") return {};
  // With type parameters or an `extends` clause the body alone does not give the full shape, so
  // both lead to Unknown.
  if (child_by_field(*statement, "type_parameters")) return {};
  for (TSNode child : code_children(*statement)) {
    if (node_kind(child) == "extends_type_clause") return {};
  }
  std::optional<TSNode> body = child_by_field(*statement, "body");
  if (!body) return {};
  return TypeReader(tree.source()).object_of(*body, 1);
}

// The type of a type alias's right-hand side `text`; `Unknown` when it does not read as one.
TsType alias_value_type(std::string_view text) {
  try {
    // The wrapper puts the text where a type is expected; on its own, `{ a: string }` would parse
    // as a block. Text that closes the alias early and adds a statement fails the check for a
    // single one.
    syntax::SyntaxTree tree = parse_ts("type __T = " + std::string(text) + ";");
    std::optional<TSNode> statement = lone_statement(tree);
    if (!statement || node_kind(*statement) != "type_alias_declaration") return {};
    std::optional<TSNode> value = child_by_field(*statement, "value");
    if (!value) return {};
    return TypeReader(tree.source()).read(*value, 0);
  } catch (const Error&) {
    return {};
  }
}

}  // namespace

TsType read_ts_type_text(std::string_view text, TypeTextForm form) {
  return form == TypeTextForm::Interface ? interface_type(text) : alias_value_type(text);
}

}  // namespace zelvane::ts
