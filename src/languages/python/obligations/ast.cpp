/*
 * Reads Python syntax nodes for the obligation readers: the text of literals, dotted names, method
 * calls, imports, parameters and calls within a tree. It works from the nodes and the source text
 * alone and resolves no variables. The readers are layered: lists go through py_string_value,
 * which unwraps parentheses and joins pieces read by py_plain_string, and dotted names rest on
 * py_attribute_chain_view. A literal that cannot be read whole gives none, never a partial text.
 */
#include "languages/python/obligations/ast.h"

#include "base/names.h"
#include "base/text.h"
#include "languages/python/obligations/node_kinds.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::node_text;

// Bounds the unwrapping in py_string_value; an expression nested deeper is still a parenthesized
// one when the loop stops, and so gives none.
constexpr int kMaxParentheses = 64;
constexpr std::size_t kMaxAttributes = 64;

// Looks for a replacement field among the direct children and stops at the first. An f-string
// without one passes as plain text.
bool has_interpolation(TSNode node) {
  bool found = false;
  syntax::for_each_child(node, [&](TSNode child) {
    if (ts_node_is_named(child) && node_kind(child) == "interpolation") found = true;
    return !found;
  });
  return found;
}

// A string literal cut into its prefix and the text from its first quote on.
struct StringParts {
  std::string_view prefix;
  std::string_view quoted;
};

// The first quote of either kind ends the prefix: rb'x' splits into rb and 'x' with its quotes.
std::optional<StringParts> split_string_literal(std::string_view text) {
  std::size_t quote = text.find_first_of("\"'");
  if (quote == std::string_view::npos) return std::nullopt;
  return StringParts{text.substr(0, quote), text.substr(quote)};
}

// Searches the whole prefix, so rb and Rb count as well as b.
bool is_byte_prefix(std::string_view prefix) {
  return prefix.find_first_of("bB") != std::string_view::npos;
}

// The text between the quotes of `quoted` (which starts at the opening quote); none when it is
// too short to hold both quotes.
std::optional<std::string_view> between_quotes(std::string_view quoted) {
  // Triple quotes are tested first because they also begin with a single quote mark. An empty ""
  // is too short for the triple test, gets width 1 and yields empty text, which differs from none.
  std::size_t width =
      quoted.starts_with("\"\"\"") || quoted.starts_with("'''") ? std::size_t{3} : std::size_t{1};
  if (quoted.size() < 2 * width) return std::nullopt;
  return quoted.substr(width, quoted.size() - 2 * width);
}

// An absent field equals no node, so callers need no check of their own.
bool is_same_node(std::optional<TSNode> a, TSNode b) {
  return a.has_value() && ts_node_eq(*a, b);
}

}  // namespace

// Gives the text as the source spells it: escapes are not decoded, so a backslash followed by n
// stays two characters. Byte strings and strings with interpolation give none.
std::optional<std::string> py_plain_string(TSNode node, std::string_view source) {
  if (ts_node_is_null(node) || node_kind(node) != "string") return std::nullopt;
  if (has_interpolation(node)) return std::nullopt;
  std::optional<StringParts> parts = split_string_literal(node_text(node, source));
  if (!parts || is_byte_prefix(parts->prefix)) return std::nullopt;
  std::optional<std::string_view> content = between_quotes(parts->quoted);
  if (!content) return std::nullopt;
  return std::string(*content);
}

// Accepts what Python joins into one string: ("--out" "put") gives --output. If one piece has no
// fixed text, the whole expression gives none.
std::optional<std::string> py_string_value(TSNode expr, std::string_view source) {
  if (ts_node_is_null(expr)) return std::nullopt;
  TSNode node = expr;
  for (int unwrapped = 0;
       unwrapped < kMaxParentheses && node_kind(node) == "parenthesized_expression"; ++unwrapped) {
    std::optional<TSNode> inner = syntax::first_child_node(node);
    if (!inner) return std::nullopt;
    node = *inner;
  }
  std::string_view kind = node_kind(node);
  if (kind == "string") return py_plain_string(node, source);
  if (kind != "concatenated_string") return std::nullopt;
  std::string joined;
  bool complete = true;
  syntax::for_each_child(node, [&](TSNode part) {
    // Returning true moves on to the next child; comments between the pieces are passed over
    // without spoiling the result.
    if (!ts_node_is_named(part) || node_kind(part) == "comment") return true;
    std::optional<std::string> value = py_plain_string(part, source);
    if (!value) {
      complete = false;
      return false;
    }
    joined += *value;
    return true;
  });
  if (!complete) return std::nullopt;
  return joined;
}

// Widens py_string_value to byte strings whose content is plain ASCII without a backslash, where
// bytes and characters agree: b"PATH" gives PATH. Byte strings are not unwrapped from parentheses
// or joined.
std::optional<std::string> py_literal_string(TSNode expr, std::string_view source) {
  if (std::optional<std::string> value = py_string_value(expr, source)) return value;
  if (ts_node_is_null(expr) || node_kind(expr) != "string" || has_interpolation(expr))
    return std::nullopt;
  std::optional<StringParts> parts = split_string_literal(node_text(expr, source));
  if (!parts || !is_byte_prefix(parts->prefix)) return std::nullopt;
  std::optional<std::string_view> content = between_quotes(parts->quoted);
  if (!content) return std::nullopt;
  for (char c : *content) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\\') return std::nullopt;
  }
  return std::string(*content);
}

// A lone string counts as a list of one. An empty list gives an empty vector, which callers can
// tell from none, the answer when an item is not a literal.
std::optional<std::vector<std::string>> py_string_list_items(TSNode expr, std::string_view source) {
  if (ts_node_is_null(expr)) return std::nullopt;
  if (!syntax::one_of(node_kind(expr), {"list", "tuple", "set"})) {
    std::optional<std::string> value = py_string_value(expr, source);
    if (!value) return std::nullopt;
    return std::vector<std::string>{std::move(*value)};
  }
  std::vector<std::string> items;
  bool complete = true;
  syntax::for_each_child(expr, [&](TSNode item) {
    if (!ts_node_is_named(item) || node_kind(item) == "comment") return true;
    std::optional<std::string> value = py_string_value(item, source);
    if (!value) {
      complete = false;
      return false;
    }
    items.push_back(std::move(*value));
    return true;
  });
  if (!complete) return std::nullopt;
  return items;
}

// Copies the view's names into owned strings, so the result does not depend on the source text
// staying alive. The attributes keep the view's order, last name first.
std::optional<AttributeChain> py_attribute_chain(TSNode expr, std::string_view source) {
  AttributeChainView view;
  if (!py_attribute_chain_view(expr, source, view)) return std::nullopt;
  AttributeChain chain;
  chain.base = std::string(view.base);
  chain.attributes.assign(view.attributes.begin(), view.attributes.end());
  return chain;
}

// Walks from the last attribute inward to the base name, so a.b.c gives the base a and the
// attributes c, b. A call or subscript on the way ends it with false, and the chain may then hold
// some names already; use it only after true. The names are views into the source.
bool py_attribute_chain_view(TSNode expr, std::string_view source, AttributeChainView& chain) {
  // The grammar's ids of the two fields, looked up again only when a tree of another language
  // comes by.
  thread_local const TSLanguage* language = nullptr;
  thread_local TSFieldId attribute_field = 0;
  thread_local TSFieldId object_field = 0;
  chain.base = {};
  // Clearing keeps the vector's capacity, which pays off when a caller passes the same chain
  // again.
  chain.attributes.clear();
  TSNode node = expr;
  for (;;) {
    if (ts_node_is_null(node)) return false;
    std::string_view kind = node_kind(node);
    if (kind == "identifier") {
      chain.base = node_text(node, source);
      chain.root = node;
      return true;
    }
    if (kind != "attribute" || chain.attributes.size() >= kMaxAttributes) return false;
    if (ts_node_language(node) != language) {
      language = ts_node_language(node);
      // The last argument is the length of the field name, 9 for attribute and 6 for object, and
      // has to change with it.
      attribute_field = ts_language_field_id_for_name(language, "attribute", 9);
      object_field = ts_language_field_id_for_name(language, "object", 6);
    }
    // Tree-sitter gives the id 0 for a field that the grammar does not have.
    if (attribute_field == 0 || object_field == 0) return false;
    TSNode attribute = ts_node_child_by_field_id(node, attribute_field);
    TSNode object = ts_node_child_by_field_id(node, object_field);
    if (ts_node_is_null(attribute) || ts_node_is_null(object)) return false;
    chain.attributes.push_back(node_text(attribute, source));
    node = object;
  }
}

std::string AttributeChainView::dotted(std::string_view root) const {
  std::string dotted;
  dotted_into(root, dotted);
  return dotted;
}

// Writes the attributes in reverse to restore source order, after a root that may differ from the
// base: np.random.seed with the root numpy gives numpy.random.seed, 17 bytes reserved up front.
// The root must not point into out, which is cleared before the root is copied.
void AttributeChainView::dotted_into(std::string_view root, std::string& out) const {
  std::size_t length = root.size();
  for (std::string_view name : attributes)
    length += 1 + name.size();
  out.clear();
  out.reserve(length);
  out += root;
  for (auto name = attributes.rbegin(); name != attributes.rend(); ++name) {
    out += '.';
    out += *name;
  }
}

std::optional<std::string> py_dotted_text(TSNode expr, std::string_view source) {
  // Reused between calls on a thread to save allocations; the returned string is a copy, so the
  // next call cannot disturb it.
  thread_local AttributeChainView chain;
  if (!py_attribute_chain_view(expr, source, chain)) return std::nullopt;
  return chain.dotted(chain.base);
}

// Splits obj.name(...) into the receiver node and the method name. The receiver may be any
// expression, including another call, while a plain call such as f() gives none.
std::optional<std::pair<TSNode, std::string>> py_method_call_parts(TSNode call,
                                                                   std::string_view source) {
  if (ts_node_is_null(call)) return std::nullopt;
  std::optional<TSNode> function = py_child(call, PyField::Function);
  if (!function || node_kind(*function) != "attribute") return std::nullopt;
  std::optional<TSNode> attribute = py_child(*function, PyField::Attribute);
  std::optional<TSNode> object = py_child(*function, PyField::Object);
  if (!attribute || !object) return std::nullopt;
  return std::pair<TSNode, std::string>(*object, std::string(node_text(*attribute, source)));
}

std::string_view py_first_segment(std::string_view text) {
  // Without a dot, find returns npos and substr keeps the whole text.
  return text.substr(0, text.find('.'));
}

std::string_view py_last_segment(std::string_view text) {
  std::size_t dot = text.rfind('.');
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

// For numpy as np the name is numpy and the alias np; an item without as fills the name alone.
ImportAlias py_import_alias_names(TSNode item, std::string_view source) {
  ImportAlias result;
  if (ts_node_is_null(item)) return result;
  if (node_kind(item) != "aliased_import") {
    result.name = strip_whitespace(node_text(item, source));
    return result;
  }
  if (std::optional<TSNode> name = py_child(item, PyField::Name))
    result.name = strip_whitespace(node_text(*name, source));
  if (std::optional<TSNode> alias = py_child(item, PyField::Alias))
    result.alias = std::string(node_text(*alias, source));
  return result;
}

// Lists parameters that can be named one by one, self included. Starred ones such as *args, and
// the bare * and / separators, add nothing.
std::vector<std::string> py_function_parameters(TSNode def, std::string_view source) {
  std::vector<std::string> names;
  if (ts_node_is_null(def)) return names;
  std::optional<TSNode> parameters = py_child(def, PyField::Parameters);
  if (!parameters) return names;
  syntax::for_each_child(*parameters, [&](TSNode child) {
    if (!ts_node_is_named(child)) return true;
    std::string_view kind = node_kind(child);
    if (kind == "identifier") {
      names.emplace_back(node_text(child, source));
    } else if (kind == "typed_parameter") {
      if (std::optional<TSNode> name = syntax::first_child_of_kind(child, "identifier"))
        names.emplace_back(node_text(*name, source));
    } else if (kind == "default_parameter" || kind == "typed_default_parameter") {
      if (std::optional<TSNode> name = py_child(child, PyField::Name))
        names.emplace_back(node_text(*name, source));
    }
    return true;
  });
  return names;
}

bool py_identifier_is_read(TSNode identifier) {
  if (ts_node_is_null(identifier)) return true;
  return py_identifier_is_read(identifier, ts_node_parent(identifier));
}

// Tells a use of a name from a mere spelling of it by its place in the parent. In a.b only a is
// read, and in f(key=value) only value; names in parameter lists, imports and definitions are not.
// Other parents, and a null node, count as a read.
bool py_identifier_is_read(TSNode identifier, TSNode parent) {
  if (ts_node_is_null(identifier) || ts_node_is_null(parent)) return true;
  std::string_view kind = node_kind(parent);
  if (kind == "attribute") return is_same_node(py_child(parent, PyField::Object), identifier);
  if (syntax::one_of(kind, {"keyword_argument", "default_parameter", "typed_default_parameter"}))
    return is_same_node(py_child(parent, PyField::Value), identifier);
  return !syntax::one_of(
      kind, {"parameters", "lambda_parameters", "typed_parameter", "list_splat_pattern",
             "dictionary_splat_pattern", "dotted_name", "aliased_import", "import_statement",
             "import_from_statement", "class_definition", "function_definition"});
}

bool py_is_os_environ(std::string_view name) {
  return syntax::one_of(
      name, {"os.environ", "nt.environ", "os.environb", "posix.environ", "posix.environb"});
}

// Compares only the first and last segments, so fastapi.routing.APIRouter matches as well as
// fastapi.APIRouter. Quart objects are reported as flask, and only the argparse kind carries the
// call node.
std::optional<AppObject> py_app_object_kind(std::string_view origin, TSNode call) {
  std::string_view first = py_first_segment(origin);
  std::string_view last = py_last_segment(origin);
  auto web = [](std::string_view framework) {
    return AppObject{AppObjectKind::Web, std::string(framework), TSNode{}};
  };
  if ((first == "flask" || first == "quart") &&
      syntax::one_of(last, {"Flask", "Quart", "Blueprint"}))
    return web("flask");
  if (first == "fastapi" && syntax::one_of(last, {"FastAPI", "APIRouter"})) return web("fastapi");
  if (first == "aiohttp" && syntax::one_of(last, {"Application", "RouteTableDef"}))
    return web("aiohttp");
  if (first == "starlette" && syntax::one_of(last, {"Starlette", "Router"}))
    return web("starlette");
  if (first == "typer" && last == "Typer") return AppObject{AppObjectKind::Typer, {}, TSNode{}};
  if (first == "argparse" && last == "ArgumentParser")
    return AppObject{AppObjectKind::Argparse, {}, call};
  return std::nullopt;
}

// Runs of whitespace become one space before the count. A text of 40 characters stays whole, while
// one of 41 is cut to 40 and gains three dots.
std::string py_short_quote(std::string_view text) {
  std::string joined = join(split_whitespace(text), " ");
  if (char_count(joined) <= 40) return joined;
  std::string cut(first_chars(joined, 40));
  cut += "...";
  return cut;
}

// Preorder puts an outer call before those in its arguments: f(g()) yields the call of f, then
// that of g.
std::vector<TSNode> py_collect_calls(TSNode root) {
  std::vector<TSNode> calls;
  if (ts_node_is_null(root)) return calls;
  syntax::walk_preorder(root, [&](TSNode node) {
    if (node_kind(node) == "call") calls.push_back(node);
  });
  return calls;
}

// Looks only in the statement's own with_clause, so with statements nested in the body add no
// items.
std::vector<TSNode> py_with_items(TSNode statement) {
  std::vector<TSNode> items;
  if (ts_node_is_null(statement)) return items;
  for (TSNode clause : syntax::node_children(statement)) {
    if (node_kind(clause) != "with_clause") continue;
    for (TSNode item : syntax::node_children(clause))
      if (node_kind(item) == "with_item") items.push_back(item);
  }
  return items;
}

// Flattens the children of each type_parameter node into one list, in order, and passes over
// children of other kinds.
std::vector<TSNode> py_type_arguments(const std::vector<TSNode>& children) {
  std::vector<TSNode> arguments;
  for (TSNode child : children) {
    if (node_kind(child) != "type_parameter") continue;
    for (TSNode argument : syntax::node_children(child))
      arguments.push_back(argument);
  }
  return arguments;
}

}  // namespace zelvane::obligations::python
