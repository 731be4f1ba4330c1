// Small questions the Python obligation readers ask of a tree-sitter Python tree again and again:
// the string an expression spells, the dotted name of an attribute chain, the receiver and method
// of a call, a function's parameter names. Every helper reads only what is written literally,
// answers "no value" for anything else, and never fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "syntax/syntax.h"

namespace zelvane::obligations::python {

/// The content of a `string` node between its quotes, escapes left as written; none for another
/// kind, a byte string or an f-string with a replacement field.
std::optional<std::string> py_plain_string(TSNode node, std::string_view source);

/// The string an expression spells: a plain string, or adjacent plain strings concatenated,
/// inside at most 64 pairs of parentheses; none for anything else.
std::optional<std::string> py_string_value(TSNode expr, std::string_view source);

/// `py_string_value`, and besides it the content of a plain byte string (no parentheses, no
/// concatenation) when that content is ASCII without a backslash; none otherwise.
std::optional<std::string> py_literal_string(TSNode expr, std::string_view source);

/// The strings of a list, tuple or set of string literals, or the one string of a string
/// expression; none when any item is not a string.
std::optional<std::vector<std::string>> py_string_list_items(TSNode expr, std::string_view source);

/// An attribute chain read from an expression: the base identifier and the attribute names
/// above it, outermost first (`a.b.c` gives "a" with "c", "b").
struct AttributeChain {
  std::string base;
  std::vector<std::string> attributes;
};

/// The chain of an identifier or an attribute chain over one, at most 64 attributes deep; none
/// for any other expression.
std::optional<AttributeChain> py_attribute_chain(TSNode expr, std::string_view source);

/// An attribute chain as slices of the source, for readers that only build a name from it.
struct AttributeChainView {
  std::string_view base;
  /// The identifier that spells `base`.
  TSNode root{};
  /// The attribute names, outermost first.
  std::vector<std::string_view> attributes;

  /// `root` followed by the attribute names, innermost first, each after a dot.
  std::string dotted(std::string_view root) const;
  /// Writes `dotted(root)` into `out`, reusing its room.
  void dotted_into(std::string_view root, std::string& out) const;
};

/// Reads into `chain` the chain `py_attribute_chain` reads, without copying its names; false
/// where there is none. A caller reading many chains keeps one `chain` to reuse its room.
bool py_attribute_chain_view(TSNode expr, std::string_view source, AttributeChainView& chain);

/// The dotted name an attribute chain spells (`os.path.join`); none when there is no chain.
std::optional<std::string> py_dotted_text(TSNode expr, std::string_view source);

/// The receiver node and the method name of a method call (`parser.add_argument(...)` gives the
/// node `parser` and "add_argument"); none for a plain call.
std::optional<std::pair<TSNode, std::string>> py_method_call_parts(TSNode call,
                                                                   std::string_view source);

/// The text before the first "."; the whole text when it holds none.
std::string_view py_first_segment(std::string_view text);

/// The text after the last "."; the whole text when it holds none.
std::string_view py_last_segment(std::string_view text);

/// One name of an import list with its alias, if any.
struct ImportAlias {
  std::string name;
  std::optional<std::string> alias;
};

/// The imported name (white space removed) and alias of an `aliased_import`, `dotted_name` or
/// `identifier` of an import list.
ImportAlias py_import_alias_names(TSNode item, std::string_view source);

/// The names of the plain, typed and defaulted parameters of a function or lambda, in order;
/// splats and separators are left out.
std::vector<std::string> py_function_parameters(TSNode def, std::string_view source);

/// Whether an identifier reads a name (true) rather than declares or labels one (false), judged
/// by its parent alone.
bool py_identifier_is_read(TSNode identifier);

/// The same with the identifier's parent known already (a null node at the root).
bool py_identifier_is_read(TSNode identifier, TSNode parent);

/// Whether a dotted name is the process environment mapping ("os.environ" and its kin).
bool py_is_os_environ(std::string_view name);

/// What kind of application object a call creates.
enum class AppObjectKind {
  Web,       // a web application or router of `framework`
  Typer,     // a Typer application
  Argparse,  // an argparse parser, created by `call`
};

/// An application object a call creates, as `py_app_object_kind` classifies it.
struct AppObject {
  AppObjectKind kind = AppObjectKind::Web;
  std::string framework;  // "flask", "fastapi", "aiohttp" or "starlette" for a web object
  TSNode call{};          // the creating call, for a parser
};

/// The application object that a call of the dotted origin creates, judged by the origin's first
/// and last segment (`flask.Flask`, `typer.main.Typer`, `argparse.ArgumentParser`); none for
/// any other origin.
std::optional<AppObject> py_app_object_kind(std::string_view origin, TSNode call);

/// Every `call` node of the subtree, the root included, in pre-order: a call comes before the
/// calls in its arguments.
std::vector<TSNode> py_collect_calls(TSNode root);

/// The `with_item` nodes of a `with_statement`, in order.
std::vector<TSNode> py_with_items(TSNode statement);

/// The named children of every `type_parameter` among `children` (the arguments of `list[str]`
/// or `Optional[int]`), in order.
std::vector<TSNode> py_type_arguments(const std::vector<TSNode>& children);

/// The text with its white-space runs collapsed to one space and cut to 40 characters, with
/// "..." after a cut one.
std::string py_short_quote(std::string_view text);

/// Whether `name` is a key of an ordered table keyed by text.
template <typename Table>
bool py_names_contains(const Table& table, std::string_view name) {
  if constexpr (requires { table.find(name); }) {
    return table.find(name) != table.end();
  } else {
    return table.find(std::string(name)) != table.end();
  }
}

}  // namespace zelvane::obligations::python
