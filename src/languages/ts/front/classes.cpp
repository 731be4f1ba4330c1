/*
 * Turns the syntax tree of a TypeScript or JavaScript module into two lists: its exported classes,
 * and the interfaces and type aliases at its top level. The overloads that take text parse it and
 * pass the tree to the overloads that take a tree, which look only at top-level statements. For a
 * class, `read_class` gathers the constructor, the instance methods and notes on features that
 * stand in the way. The joined notes become the class's `blocker`, so such a class is still
 * returned, with its reasons attached.
 */
#include "languages/ts/front/classes.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "effects/effect_notes.h"
#include "languages/ts/front/exports.h"
#include "languages/ts/front/syntax.h"
#include "languages/ts/front/words.h"

namespace zelvane::ts {
namespace {

using model::ExportedClass;
using model::ExportedFn;
using model::Param;
using syntax::child_by_field;
using syntax::node_kind;
using syntax::node_text;

std::uint32_t line_of(TSNode node) {
  return syntax::node_line(node);
}

// Parameters of a constructor or method: annotation types only, the rest parameter left out.
struct MemberParams {
  std::vector<Param> params;
  bool rest = false;
  bool public_properties = false;
};

// `position` counts only the parameters that are kept, so `this` does not shift the made-up names:
// `(this: T, {a}, b, [c])` gives `arg0`, `b`, `arg2`. A member without a parameter list gives an
// empty result.
MemberParams member_params(std::optional<TSNode> parameters, std::string_view source) {
  MemberParams out;
  if (!parameters) return out;
  std::size_t position = 0;
  for (const ParamView& view : parameters_of(*parameters)) {
    if (view.is_this) continue;
    if (view.rest) {
      out.rest = true;
      continue;
    }
    Param param;
    param.name = node_kind(view.pattern) == "identifier"
                     ? std::string(node_text(view.pattern, source))
                     : fmt::format("arg{}", position);
    ++position;
    param.ts_type = view.type ? annotation_text(*view.type, source) : "unknown";
    // A default value lets the caller leave the argument out, so `n = 5` counts as optional just
    // like `n?`.
    param.optional = view.optional || view.value.has_value();
    out.public_properties = out.public_properties || view.public_property;
    out.params.push_back(std::move(param));
  }
  return out;
}

// Whole words are compared, so for a class `Foo` the return type `Foo | null` counts and `FooBar`
// does not.
bool returns_instance(std::string_view returns, std::string_view class_name) {
  return any_word(returns, false,
                  [&](std::string_view word) { return word == class_name || word == "this"; });
}

// Notes are added in a fixed order: heritage, then members in source order, then what the kept
// methods return. A note does not stop the reading, so `blocker` can name several reasons at once.
ExportedClass read_class(std::string_view path, TSNode node, std::string_view name,
                         std::string_view source) {
  ExportedClass cls{.name = std::string(name), .file = std::string(path), .line = line_of(node)};
  std::vector<std::string> notes;
  for (TSNode child : code_children(node)) {
    if (node_kind(child) != "class_heritage") continue;
    // TypeScript's heritage holds clauses; JavaScript's is `extends` and the base itself.
    bool clauses = false;
    // `implements` has no effect at run time, so `class A implements B` adds no note. `class A
    // extends B` adds one by either route: TypeScript's tree has an `extends_clause`, while
    // JavaScript's has no clause node, which leaves `clauses` false.
    bool extends = false;
    for (TSNode clause : code_children(child)) {
      const std::string_view clause_kind = node_kind(clause);
      clauses = clauses || clause_kind == "extends_clause" || clause_kind == "implements_clause";
      extends = extends || clause_kind == "extends_clause";
    }
    if (extends || !clauses) notes.emplace_back("extends another class");
  }
  std::optional<TSNode> body = child_by_field(node, "body");
  for (TSNode member : body ? code_children(*body) : std::vector<TSNode>{}) {
    std::string_view kind = node_kind(member);
    std::optional<TSNode> key = child_by_field(member, "name");
    std::string key_name = key ? ts_key_static_name(*key, source).value_or("") : "";
    if (kind == "class_static_block") {
      notes.emplace_back("static block");
    } else if (kind == "method_definition" || kind == "method_signature") {
      bool getter = has_token(member, "get");
      bool setter = has_token(member, "set");
      // The test of the key's kind keeps out a computed key: `["constructor"]() {}` is an ordinary
      // method in JavaScript, not the constructor.
      if (!getter && !setter && key && node_kind(*key) == "property_identifier" &&
          key_name == "constructor") {
        MemberParams params = member_params(child_by_field(member, "parameters"), source);
        // A later constructor entry replaces the parameters of an earlier one. With overload
        // signatures the implementation, which TypeScript requires to come last, is the one that
        // stays.
        cls.constructor = std::move(params.params);
        if (params.rest) notes.emplace_back("the constructor takes a rest parameter");
        if (params.public_properties) notes.emplace_back("public parameter properties");
        continue;
      }
      // This comes before the accessor, static and computed-name tests, so a private member of
      // those kinds adds no note and does not block the class.
      if (is_private_member(member)) continue;
      if (getter || setter) {
        notes.push_back(fmt::format("accessor `{}`", key_name));
      } else if (has_token(member, "static")) {
        notes.push_back(fmt::format("static method `{}`", key_name));
      } else if (!key || !ts_key_static_name(*key, source)) {
        notes.emplace_back("computed method name");
      } else {
        std::optional<FunctionView> function = function_view(member);
        MemberParams params = member_params(function->parameters, source);
        if (params.rest)
          notes.push_back(fmt::format("method `{}` takes a rest parameter", key_name));
        std::string_view text = node_text(member, source);
        ExportedFn method{.name = key_name, .file = std::string(path), .line = line_of(member)};
        method.params = std::move(params.params);
        method.returns =
            function->return_type ? annotation_text(*function->return_type, source) : "unknown";
        method.is_async = function->is_async;
        method.is_generator = function->is_generator;
        std::vector<std::string> names;
        for (const Param& p : method.params)
          names.push_back(p.name);
        // An effect found here blocks this method alone: it is kept on the method and is not
        // copied into the class's notes.
        method.blocker = effects::effect_blocker_note(Language::Ts, names, text, false);
        method.uses_instanceof = mentions_instanceof(text);
        cls.methods.push_back(std::move(method));
      }
    } else if (kind == "public_field_definition") {
      if (has_token(member, "accessor")) {
        notes.emplace_back("accessor property");
      } else if (!is_private_member(member)) {
        notes.push_back(fmt::format("public field `{}`", key_name));
      }
    }
  }
  // Only the methods kept above are looked at here. One method can add two notes: in class `Foo`,
  // `async copy(): Promise<Foo>` is both async and returns an instance.
  for (const ExportedFn& method : cls.methods) {
    if (method.is_async || method.is_generator)
      notes.push_back(fmt::format("async or generator method `{}`", method.name));
    if (returns_instance(method.returns, cls.name))
      notes.push_back(fmt::format("method `{}` returns an instance", method.name));
  }
  if (!notes.empty()) cls.blocker = join(notes, ", ");
  return cls;
}

bool is_class_declaration(TSNode node) {
  return node_kind(node) == "class_declaration" || node_kind(node) == "abstract_class_declaration";
}

}  // namespace

std::vector<ExportedClass> read_ts_unit_exports(std::string_view path, std::string_view text) {
  return read_ts_unit_exports(path, syntax::parse_source(ts_grammar(path), std::string(text)));
}

std::vector<ExportedClass> read_ts_unit_exports(std::string_view path,
                                                const syntax::SyntaxTree& tree) {
  std::vector<ExportedClass> classes;
  for (TSNode statement : code_children(tree.root())) {
    if (node_kind(statement) != "export_statement") continue;
    std::optional<TSNode> declaration = child_by_field(statement, "declaration");
    if (!declaration) continue;
    // `export declare class Foo` wraps the class in an ambient declaration, so the first node
    // inside is taken instead. Anything else found there is turned away by the class test below.
    if (node_kind(*declaration) == "ambient_declaration") {
      std::vector<TSNode> inner = code_children(*declaration);
      if (inner.empty()) continue;
      declaration = inner.front();
    }
    if (!is_class_declaration(*declaration)) continue;
    std::optional<TSNode> name = child_by_field(*declaration, "name");
    if (!name) continue;
    classes.push_back(
        read_class(path, *declaration, node_text(*name, tree.source()), tree.source()));
  }
  return classes;
}

std::vector<model::TypeDecl> read_ts_type_declarations(std::string_view path,
                                                       std::string_view text) {
  return read_ts_type_declarations(syntax::parse_source(ts_grammar(path), std::string(text)));
}

std::vector<model::TypeDecl> read_ts_type_declarations(const syntax::SyntaxTree& tree) {
  std::string_view source = tree.source();
  std::vector<model::TypeDecl> declarations;
  for (TSNode statement : code_children(tree.root())) {
    TSNode declaration = statement;
    if (node_kind(statement) == "export_statement") {
      std::optional<TSNode> inner = child_by_field(statement, "declaration");
      if (!inner) continue;
      declaration = *inner;
    }
    std::optional<TSNode> name = child_by_field(declaration, "name");
    if (!name) continue;
    // An interface keeps its whole text and the flag false. An alias keeps only the right-hand
    // side, with the flag true when it takes no type parameters: `type Id = string` gives `Id`,
    // `string`, true, while `type Box<T> = T[]` gives `Box`, `T[]`, false.
    if (node_kind(declaration) == "interface_declaration") {
      declarations.push_back({std::string(node_text(*name, source)),
                              std::string(node_text(declaration, source)), false});
    } else if (node_kind(declaration) == "type_alias_declaration") {
      std::optional<TSNode> value = child_by_field(declaration, "value");
      if (!value) continue;
      declarations.push_back({std::string(node_text(*name, source)),
                              std::string(node_text(*value, source)),
                              !child_by_field(declaration, "type_parameters").has_value()});
    }
  }
  return declarations;
}

}  // namespace zelvane::ts
