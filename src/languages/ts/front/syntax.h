// The TypeScript/JavaScript readers over the syntax layer: the parse settings and grammar a file
// name gives, and typed readers over the tree (functions and their parameters, string values,
// references told apart from declared names).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "syntax/syntax.h"

namespace zelvane::ts {

enum class TsLanguage : std::uint8_t { JavaScript, TypeScript, Declaration };
enum class ModuleKind : std::uint8_t { FromContent, Module, CommonJs };

/// The parse settings of a TS/JS text.
struct SourceKind {
  TsLanguage language = TsLanguage::TypeScript;
  ModuleKind module = ModuleKind::FromContent;
  bool jsx = false;
  friend bool operator==(const SourceKind&, const SourceKind&) = default;
};

/// The settings the file name of `path` gives; none for a path without a file name or with an
/// extension other than js, mjs, cjs, jsx, ts, mts, cts and tsx.
std::optional<SourceKind> ts_source_type(std::string_view path);

/// `ts_source_type(path)`, or the default kind (TypeScript, module kind from content, no JSX).
SourceKind source_kind_or_default(std::string_view path);

/// The grammar that parses a text under `kind`: JavaScript, TSX or TypeScript.
syntax::Grammar ts_grammar(SourceKind kind);

/// The grammar of the kind the file name of `path` gives (`source_kind_or_default`).
syntax::Grammar ts_grammar(std::string_view path);

/// The syntax errors of `tree`, parsed from the file `path`: its error and missing nodes, and
/// in a JavaScript file without JSX (.js, .mjs, .cjs) each JSX expression, which the grammar
/// reads in every file.
std::uint64_t count_ts_syntax_errors(const syntax::SyntaxTree& tree, std::string_view path);

/// Whether a JSX expression is a syntax error in the file `path` (JavaScript without JSX).
bool jsx_is_syntax_error(std::string_view path);

/// Whether `node` is a JSX element, the syntax error `jsx_is_syntax_error` counts once with the
/// elements nested in it.
bool is_jsx_element(TSNode node);

/// The named children of `node` without comments, in source order.
std::vector<TSNode> code_children(TSNode node);

/// Whether `node` has an unnamed child token `token` ("async", "static", "declare", "type", ...).
bool has_token(TSNode node, std::string_view token);

/// The text of the unnamed child under `field` ("in", "of", "+=", ...); empty when absent.
std::string_view field_token(TSNode node, std::string_view field);

/// Whether an `identifier`, `type_identifier` or `shorthand_property_identifier` node is a use of
/// a name rather than the name a declaration, parameter or import binds. `ancestors` are the
/// nodes above it a walk passed through (see `syntax::ancestor_in_walk`).
bool is_reference(TSNode node, syntax::Ancestors ancestors = {});

/// Whether `node` stands inside a type (an annotation, alias, query or type argument) rather
/// than in code: a type-level `import("x")` parses as a call there. `ancestors` as for
/// `is_reference`.
bool is_in_type(TSNode node, syntax::Ancestors ancestors = {});

/// Whether an import or export statement is type-only (`import type`, `export type { }`,
/// `export type * from`, which the pinned grammar reads as an error node holding "type").
bool is_type_only_statement(TSNode statement, std::string_view source);

/// The value of a string literal with its escapes decoded; none for any other node or for a
/// literal holding a lone surrogate.
std::optional<std::string> string_value(TSNode node, std::string_view source);

/// The value of a template literal without substitutions; none otherwise.
std::optional<std::string> template_value(TSNode node, std::string_view source);

/// The decoded texts of a template literal's quasis, in source order (one more than its
/// substitutions); a quasi with an invalid escape or a lone surrogate has none. None for any
/// other node.
std::optional<std::vector<std::optional<std::string>>> template_quasi_values(
    TSNode node, std::string_view source);

/// The static name of a property key: an identifier's or private name's text, a string's value,
/// a number's text; none for a computed key.
std::optional<std::string> ts_key_static_name(TSNode key, std::string_view source);

/// Whether a class member is hidden: a private name (`#x`) or a `private`/`protected` modifier.
bool is_private_member(TSNode member);

/// The arguments of a call or `new` expression, without comments; empty for a tagged template.
std::vector<TSNode> call_arguments(TSNode call);

/// Whether a `for_in_statement` is a `for...of` loop.
bool is_for_of(TSNode for_in_statement);

/// A function of any form: declaration, overload signature, expression, arrow, method.
struct FunctionView {
  TSNode node{};
  std::optional<TSNode> name;
  std::optional<TSNode> parameters;  // formal_parameters, or the lone identifier of `x => ...`
  std::optional<TSNode> return_type;
  std::optional<TSNode> type_parameters;
  std::optional<TSNode> body;
  bool is_arrow = false;
  bool is_async = false;
  bool is_generator = false;
};

/// The function `node` is, for the kinds listed above; none for any other node.
std::optional<FunctionView> function_view(TSNode node);

/// Whether `node` is a `var`, `let` or `const` declaration.
bool is_variable_declaration(TSNode node);

/// Whether `node` is a function or generator declaration (with or without a name).
bool is_function_declaration(TSNode node);

/// The (local, exported) names of an export list (`export { a, b as c }`, with or without a
/// `from` clause), type-only entries left out; empty for `export type { ... }` and for any other
/// statement.
std::vector<std::pair<std::string, std::string>> export_list_names(TSNode statement,
                                                                   std::string_view source);

/// Whether `node` is an arrow function or a function expression (parentheses do not count).
bool is_function_value(TSNode node);

/// One formal parameter.
struct ParamView {
  TSNode node{};
  TSNode pattern{};  // identifier, object_pattern, array_pattern or the rest pattern's target
  std::optional<TSNode> type;   // the type annotation (with its colon)
  std::optional<TSNode> value;  // the default value
  bool optional = false;        // marked `?`
  bool rest = false;
  bool is_this = false;
  bool public_property = false;  // `public x` or `readonly x` in a constructor
};

/// The parameters of a `formal_parameters` node (or of the lone identifier of an arrow).
std::vector<ParamView> parameters_of(TSNode parameters);

/// The type text of a type annotation: its source after the colon, trimmed.
std::string annotation_text(TSNode annotation, std::string_view source);

/// The 0-based byte offsets at which the lines of `text` begin (the first is 0).
std::vector<std::uint32_t> line_starts_of(std::string_view text);

/// The 1-based line of `offset`: the number of line starts at or before it.
std::uint32_t line_of_offset(const std::vector<std::uint32_t>& line_starts, std::uint32_t offset);

}  // namespace zelvane::ts
