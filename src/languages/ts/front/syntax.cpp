/*
 * Answers questions about tree-sitter trees of JavaScript and TypeScript code. A path's extension
 * picks the dialect and with it the grammar. The questions about nodes compare kind and field
 * names, so they depend on the names those grammars use. Nothing is kept between calls, and a
 * `source` argument must be the text the tree was parsed from, because nodes hold only positions
 * in it. Where a node does not have the expected shape, the functions return no value, an empty
 * list or false.
 */
#include "languages/ts/front/syntax.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/text.h"
#include "base/utf8.h"

namespace zelvane::ts {
namespace {

using syntax::child_by_field;
using syntax::node_kind;

bool is_kind(TSNode node, std::initializer_list<std::string_view> kinds) {
  std::string_view kind = node_kind(node);
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Nodes are compared by identity and not by text: in `x = x` the left identifier is not the right
// one.
bool is_field(TSNode parent, std::string_view field, TSNode node) {
  std::optional<TSNode> child = child_by_field(parent, field);
  return child && ts_node_eq(*child, node);
}

std::optional<char32_t> parse_hex(std::string_view digits) {
  // Six digits are enough for every code point and keep the sum far from overflowing.
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  char32_t value = 0;
  for (char c : digits) {
    int v = hex_value(c);
    if (v < 0) return std::nullopt;
    value = value * 16 + static_cast<char32_t>(v);
  }
  return value;
}

// Decodes the fragments and escapes `parts` of a string or template node into `out`. A high
// surrogate waits in `pending` for its low half; a lone surrogate fails the decoding.
bool decode_parts(const std::vector<TSNode>& parts, std::string_view source, std::string& out) {
  char32_t pending = 0;  // a high surrogate, or 0
  auto put = [&](char32_t c) {
    if (pending != 0) {
      if (c < 0xDC00 || c > 0xDFFF) return false;
      append_utf8(out, 0x10000 + ((pending - 0xD800) << 10) + (c - 0xDC00));
      pending = 0;
      return true;
    }
    if (c >= 0xD800 && c <= 0xDBFF) {
      pending = c;
      return true;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    append_utf8(out, c);
    return true;
  };
  for (TSNode part : parts) {
    std::string_view kind = node_kind(part);
    std::string_view text = syntax::node_text(part, source);
    if (kind == "escape_sequence") {
      std::string_view body = text.substr(1);
      std::optional<char32_t> c;
      if (body.empty()) continue;
      switch (body[0]) {
        case 'n':
          c = U'\n';
          break;
        case 't':
          c = U'\t';
          break;
        case 'r':
          c = U'\r';
          break;
        case 'b':
          c = U'\b';
          break;
        case 'f':
          c = U'\f';
          break;
        case 'v':
          c = U'\v';
          break;
        case '0':
          // Only a bare `\0` is the null character; with digits after it the decoding fails.
          c = body.size() == 1 ? std::optional<char32_t>(0) : std::nullopt;
          break;
        case 'x':
          c = parse_hex(body.substr(1));
          break;
        case 'u':
          // The size less 3 leaves out the `u` and both braces: the body `u{1F600}` has 8
          // characters, 5 of them digits.
          c = body.size() > 2 && body[1] == '{' ? parse_hex(body.substr(2, body.size() - 3))
                                                : parse_hex(body.substr(1));
          break;
        case '\r':
        case '\n':
          continue;  // a line continuation adds nothing
        default:
          // These bytes are U+2028 and U+2029 in UTF-8, which end a line in JavaScript, so
          // escaping them also continues the line.
          if (body.starts_with("\xE2\x80\xA8") || body.starts_with("\xE2\x80\xA9")) continue;
          // Any other escaped character stands for itself, as the quote does in `\'`.
          out.append(body);
          continue;
      }
      if (!c || !put(*c)) return false;
    } else if (kind == "string_fragment") {
      if (pending != 0) return false;
      out.append(text);
    } else if (kind == "html_character_reference") {
      // Character references are copied as written, so `&amp;` is not turned into `&`.
      out.append(text);
    } else {
      // This is where a substitution ends up, so text that depends on a runtime value is never
      // returned as constant.
      return false;
    }
  }
  return pending == 0;
}

// Whether an identifier is the name a binding pattern declares.
bool in_pattern(TSNode node, TSNode parent) {
  // Under the first group of kinds an identifier is itself a declared name. The kinds after it
  // also hold expressions, so there the field decides.
  std::string_view kind = node_kind(parent);
  if (kind == "formal_parameters" || kind == "array_pattern" || kind == "rest_pattern" ||
      kind == "object_pattern" || kind == "import_clause" || kind == "namespace_import" ||
      kind == "namespace_export" || kind == "import_alias") {
    return true;
  }
  // In `(a = b) => a` the left side declares `a`, while `b` is read.
  if (kind == "assignment_pattern") return is_field(parent, "left", node);
  // In `{ key: local }` the name declared is `local`.
  if (kind == "pair_pattern") return is_field(parent, "value", node);
  if (kind == "required_parameter" || kind == "optional_parameter")
    return is_field(parent, "pattern", node);
  if (kind == "arrow_function") return is_field(parent, "parameter", node);
  if (kind == "catch_clause") return is_field(parent, "parameter", node);
  // `for (const x of xs)` declares `x`, but `for (x of xs)` assigns to an existing variable. Only
  // the first form has a `kind` field.
  if (kind == "for_in_statement")
    return is_field(parent, "left", node) && child_by_field(parent, "kind").has_value();
  return false;
}

}  // namespace

std::optional<SourceKind> ts_source_type(std::string_view path) {
  // Both separators are accepted, so Windows paths work too.
  std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == ".." || name == ".") return std::nullopt;
  std::size_t dot = name.rfind('.');
  // A name that only starts with a dot, such as `.ts`, has no extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view extension = name.substr(dot + 1);
  std::string_view stem = name.substr(0, dot);
  SourceKind kind;
  if (extension == "js" || extension == "jsx") {
    kind = {TsLanguage::JavaScript, ModuleKind::FromContent, extension == "jsx"};
  } else if (extension == "mjs") {
    kind = {TsLanguage::JavaScript, ModuleKind::Module, false};
  } else if (extension == "cjs") {
    kind = {TsLanguage::JavaScript, ModuleKind::CommonJs, false};
  } else if (extension == "ts" || extension == "tsx") {
    kind = {TsLanguage::TypeScript, ModuleKind::FromContent, extension == "tsx"};
    // The two forms of declaration file are tested differently: for `.ts` a `.d.` anywhere in the
    // name is enough, as in `a.d.css.ts`, while `.mts` and `.cts` need it right before the
    // extension.
    if (extension == "ts" && name.find(".d.") != std::string_view::npos)
      kind.language = TsLanguage::Declaration;
  } else if (extension == "mts" || extension == "cts") {
    kind = {TsLanguage::TypeScript, extension == "mts" ? ModuleKind::Module : ModuleKind::CommonJs,
            false};
    if (stem.ends_with(".d")) kind.language = TsLanguage::Declaration;
  } else {
    return std::nullopt;
  }
  return kind;
}

SourceKind source_kind_or_default(std::string_view path) {
  return ts_source_type(path).value_or(SourceKind{});
}

syntax::Grammar ts_grammar(SourceKind kind) {
  if (kind.language == TsLanguage::JavaScript) return syntax::Grammar::JavaScript;
  // TypeScript needs two grammars because `<T>x` is a type assertion in a plain file and would
  // open an element in a JSX file. Declaration files take the same path as other TypeScript.
  return kind.jsx ? syntax::Grammar::Tsx : syntax::Grammar::TypeScript;
}

syntax::Grammar ts_grammar(std::string_view path) {
  return ts_grammar(source_kind_or_default(path));
}

std::uint64_t count_ts_syntax_errors(const syntax::SyntaxTree& tree, std::string_view path) {
  std::uint64_t errors = syntax::count_syntax_errors(tree.root());
  // The JavaScript grammar reads JSX in every file; outside a JSX file, each JSX expression is
  // one syntax error (the elements nested in it belong to the same one).
  if (jsx_is_syntax_error(path)) {
    syntax::walk_named(tree.root(), [&](TSNode node) {
      if (!is_jsx_element(node)) return syntax::Walk::Into;
      ++errors;
      return syntax::Walk::Skip;
    });
  }
  return errors;
}

bool jsx_is_syntax_error(std::string_view path) {
  const SourceKind kind = source_kind_or_default(path);
  // TypeScript files answer false, since JSX in a plain one is already an error to its own grammar
  // and would be counted twice.
  return kind.language == TsLanguage::JavaScript && !kind.jsx;
}

bool is_jsx_element(TSNode node) {
  return is_kind(node, {"jsx_element", "jsx_self_closing_element"});
}

std::vector<TSNode> code_children(TSNode node) {
  std::vector<TSNode> children;
  children.reserve(ts_node_named_child_count(node));
  syntax::for_each_child(node, [&](TSNode child) {
    // Comments are named nodes and may stand between any two others, so callers that go by
    // position or count need them removed.
    if (ts_node_is_named(child) && node_kind(child) != "comment") children.push_back(child);
    return true;
  });
  return children;
}

bool has_token(TSNode node, std::string_view token) {
  bool found = false;
  syntax::for_each_child(node, [&](TSNode child) {
    // Only unnamed nodes count, so a function called `async` is not taken for one with that
    // keyword. Returning false ends the loop at the first hit, before a later child could
    // overwrite `found`.
    found = !ts_node_is_named(child) && node_kind(child) == token;
    return !found;
  });
  return found;
}

std::string_view field_token(TSNode node, std::string_view field) {
  std::optional<TSNode> child = child_by_field(node, field);
  // The kind of an unnamed token is its own text, so an `operator` field yields, for instance,
  // `of` or `in`.
  return child ? node_kind(*child) : std::string_view();
}

bool is_reference(TSNode node, syntax::Ancestors ancestors) {
  std::string_view kind = node_kind(node);
  // In the object `{ a }` the one word is both the key and a read of the variable `a`.
  if (kind == "shorthand_property_identifier") return true;
  if (kind != "identifier" && kind != "type_identifier") return false;
  TSNode parent = syntax::ancestor_in_walk(node, ancestors);
  if (ts_node_is_null(parent)) return true;
  std::string_view parent_kind = node_kind(parent);
  if (is_kind(parent, {"variable_declarator", "function_declaration", "function_expression",
                       "generator_function_declaration", "generator_function", "function_signature",
                       "class_declaration", "class", "abstract_class_declaration",
                       "interface_declaration", "type_alias_declaration", "enum_declaration",
                       "internal_module", "module", "type_parameter"})) {
    // Only the name field declares. In `const a = b` the node `b` is a child of the same
    // declarator but a reference.
    return !is_field(parent, "name", node);
  }
  // An import specifier names something in another module or declares a local name, and labels are
  // not variables.
  if (parent_kind == "import_specifier" || parent_kind == "labeled_statement" ||
      parent_kind == "break_statement" || parent_kind == "continue_statement") {
    return false;
  }
  if (parent_kind == "export_specifier") {
    // In `export { a as b }` only `a` refers to a local name. With a `from` clause it belongs to
    // the other module, and the clause hangs on the statement, two levels above the specifier.
    TSNode statement = syntax::ancestor_in_walk(node, ancestors, 2);
    return is_field(parent, "name", node) && !ts_node_is_null(statement) &&
           !child_by_field(statement, "source");
  }
  return !in_pattern(node, parent);
}

bool is_in_type(TSNode node, syntax::Ancestors ancestors) {
  // Whether the climb ends at `parent`: inside a type, or at code that holds no type.
  auto answer = [](TSNode parent) -> std::optional<bool> {
    std::string_view kind = node_kind(parent);
    if (is_kind(parent, {"type_annotation", "type_alias_declaration", "type_query",
                         "type_arguments", "constraint", "default_type", "asserts_annotation",
                         "type_predicate_annotation", "interface_declaration"})) {
      return true;
    }
    if (kind == "statement_block" || kind == "program" || kind == "arguments" ||
        kind.ends_with("_statement")) {
      return false;
    }
    return std::nullopt;
  };
  // The innermost ancestor is last, so the climb runs backwards and the nearest decisive node
  // wins. In `f<T>(x)` the `T` meets `type_arguments` first and the `x` meets `arguments`.
  for (std::size_t i = ancestors.size(); i-- > 0;) {
    if (std::optional<bool> found = answer(ancestors[i])) return *found;
  }
  // The ancestors may begin below the root of the tree, so the climb goes on from the outermost of
  // them.
  for (TSNode parent = ts_node_parent(ancestors.empty() ? node : ancestors.front());
       !ts_node_is_null(parent); parent = ts_node_parent(parent)) {
    if (std::optional<bool> found = answer(parent)) return *found;
  }
  return false;
}

bool is_type_only_statement(TSNode statement, std::string_view source) {
  // The `type` token, or an error node holding only that word, in one look at the children.
  bool found = false;
  // Only direct children are looked at, so `import { type A }`, whose token lies in the specifier,
  // is not a type-only statement.
  syntax::for_each_child(statement, [&](TSNode child) {
    found = ts_node_is_named(child)
                ? ts_node_is_error(child) && syntax::node_text(child, source) == "type"
                : node_kind(child) == "type";
    return !found;
  });
  return found;
}

std::optional<std::string> string_value(TSNode node, std::string_view source) {
  if (node_kind(node) != "string") return std::nullopt;
  std::string out;
  // One bad escape discards the whole value instead of returning part of it. An empty literal has
  // no parts and gives an empty string, which differs from no value.
  if (!decode_parts(code_children(node), source, out)) return std::nullopt;
  return out;
}

std::optional<std::string> template_value(TSNode node, std::string_view source) {
  if (node_kind(node) != "template_string") return std::nullopt;
  std::string out;
  // A template with a substitution gives no value here; `template_quasi_values` is the one that
  // splits it.
  if (!decode_parts(code_children(node), source, out)) return std::nullopt;
  return out;
}

std::optional<std::vector<std::optional<std::string>>> template_quasi_values(
    TSNode node, std::string_view source) {
  if (node_kind(node) != "template_string") return std::nullopt;
  std::vector<std::optional<std::string>> quasis;
  std::vector<TSNode> parts;
  auto close = [&] {
    std::string out;
    // A run that cannot be decoded leaves an empty entry in its place, so the other runs keep
    // their positions.
    if (decode_parts(parts, source, out)) {
      quasis.emplace_back(std::move(out));
    } else {
      quasis.emplace_back(std::nullopt);
    }
    parts.clear();
  };
  for (TSNode part : code_children(node)) {
    if (node_kind(part) == "template_substitution") {
      close();
    } else {
      parts.push_back(part);
    }
  }
  // The run after the last substitution is closed even when empty, so n substitutions give n + 1
  // entries: `${a}b` yields an empty string and `b`.
  close();
  return quasis;
}

std::optional<std::string> ts_key_static_name(TSNode key, std::string_view source) {
  std::string_view kind = node_kind(key);
  // These keys are taken as written: the number `0x10` stays `0x10`, and a private name keeps its
  // `#`. Computed keys have no static name.
  if (kind == "property_identifier" || kind == "number" || kind == "private_property_identifier")
    return std::string(syntax::node_text(key, source));
  if (kind == "string") return string_value(key, source);
  return std::nullopt;
}

bool is_private_member(TSNode member) {
  std::optional<TSNode> key = child_by_field(member, "name");
  if (key && node_kind(*key) == "private_property_identifier") return true;
  for (TSNode child : code_children(member)) {
    // `protected` counts as private here, so true means that the member is not open to outside
    // code.
    if (node_kind(child) == "accessibility_modifier" &&
        (has_token(child, "private") || has_token(child, "protected"))) {
      return true;
    }
  }
  return false;
}

std::vector<TSNode> call_arguments(TSNode call) {
  std::optional<TSNode> arguments = child_by_field(call, "arguments");
  // In a tagged template the field holds the template string and not an argument list, so the call
  // has no arguments to return.
  if (!arguments || node_kind(*arguments) != "arguments") return {};
  return code_children(*arguments);
}

bool is_for_of(TSNode for_in_statement) {
  return field_token(for_in_statement, "operator") == "of";
}

std::optional<FunctionView> function_view(TSNode node) {
  std::string_view kind = node_kind(node);
  FunctionView view{.node = node};
  if (kind == "arrow_function") {
    view.is_arrow = true;
    view.parameters = child_by_field(node, "parameters");
    // `x => x` has no parameter list but a single identifier, which `parameters_of` accepts as
    // well.
    if (!view.parameters) view.parameters = child_by_field(node, "parameter");
  } else if (is_kind(node,
                     {"function_declaration", "function_expression",
                      "generator_function_declaration", "generator_function", "function_signature",
                      "method_definition", "method_signature", "abstract_method_signature"})) {
    view.name = child_by_field(node, "name");
    view.parameters = child_by_field(node, "parameters");
    // Functions show in their kind that they are generators, but methods have one kind for both
    // and differ only by the star.
    view.is_generator = kind.starts_with("generator_") || has_token(node, "*");
  } else {
    return std::nullopt;
  }
  view.return_type = child_by_field(node, "return_type");
  view.type_parameters = child_by_field(node, "type_parameters");
  view.body = child_by_field(node, "body");
  view.is_async = has_token(node, "async");
  return view;
}

std::vector<std::pair<std::string, std::string>> export_list_names(TSNode statement,
                                                                   std::string_view source) {
  std::vector<std::pair<std::string, std::string>> names;
  if (node_kind(statement) != "export_statement" || has_token(statement, "type")) return names;
  for (TSNode clause : code_children(statement)) {
    if (node_kind(clause) != "export_clause") continue;
    for (TSNode specifier : code_children(clause)) {
      std::optional<TSNode> name = child_by_field(specifier, "name");
      if (!name || has_token(specifier, "type")) continue;
      std::optional<TSNode> alias = child_by_field(specifier, "alias");
      // Each pair is the local name and the exported one: `export { a as b, c }` gives `a`, `b`
      // and `c`, `c`.
      names.emplace_back(syntax::node_text(*name, source),
                         syntax::node_text(alias ? *alias : *name, source));
    }
  }
  return names;
}

bool is_variable_declaration(TSNode node) {
  return is_kind(node, {"lexical_declaration", "variable_declaration"});
}

bool is_function_declaration(TSNode node) {
  return is_kind(node, {"function_declaration", "generator_function_declaration"});
}

bool is_function_value(TSNode node) {
  return is_kind(node, {"arrow_function", "function_expression", "generator_function"});
}

std::vector<ParamView> parameters_of(TSNode parameters) {
  std::vector<ParamView> out;
  // The lone parameter of an arrow function without parentheses is its own list.
  if (node_kind(parameters) == "identifier") {
    out.push_back(ParamView{.node = parameters, .pattern = parameters});
    return out;
  }
  for (TSNode child : code_children(parameters)) {
    std::string_view kind = node_kind(child);
    ParamView param{.node = child, .pattern = child};
    if (kind == "required_parameter" || kind == "optional_parameter") {
      param.optional = kind == "optional_parameter";
      std::optional<TSNode> pattern = child_by_field(child, "pattern");
      if (!pattern) continue;
      param.pattern = *pattern;
      param.type = child_by_field(child, "type");
      param.value = child_by_field(child, "value");
      // A leading `this` in TypeScript only gives a type to the receiver and takes no argument, so
      // it is marked for callers.
      param.is_this = node_kind(*pattern) == "this";
      bool accessibility = false;
      for (TSNode part : code_children(child)) {
        if (node_kind(part) == "accessibility_modifier") {
          accessibility = true;
          param.public_property = has_token(part, "public");
        }
      }
      // `readonly x` in a constructor declares a public property by itself, while in `private
      // readonly x` the modifier has already decided.
      if (!accessibility && has_token(child, "readonly")) param.public_property = true;
    } else if (kind == "assignment_pattern") {
      std::optional<TSNode> left = child_by_field(child, "left");
      if (!left) continue;
      param.pattern = *left;
      param.value = child_by_field(child, "right");
    }
    // This runs after the branches above because a rest pattern may be the child itself or the
    // pattern inside a parameter node. For `...args` the pattern becomes `args`.
    if (node_kind(param.pattern) == "rest_pattern") {
      param.rest = true;
      std::vector<TSNode> inner = code_children(param.pattern);
      if (!inner.empty()) param.pattern = inner.front();
    }
    out.push_back(param);
  }
  return out;
}

std::string annotation_text(TSNode annotation, std::string_view source) {
  std::string_view text = syntax::node_text(annotation, source);
  if (text.starts_with(":")) text.remove_prefix(1);
  return std::string(trim(text));
}

// Gives the offset at which each line begins: `ab\ncd` yields 0 and 3. A line feed at the end adds
// a start equal to the size of the text.
std::vector<std::uint32_t> line_starts_of(std::string_view text) {
  // Room for lines of 16 bytes on average, so that most texts fill the list without moving it.
  std::vector<std::uint32_t> starts;
  starts.reserve(text.size() / 16 + 1);
  starts.push_back(0);
  for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
    // Offsets that do not fit in 32 bits are held at the maximum, which keeps the list in
    // ascending order for the binary search in `line_of_offset`.
    starts.push_back(i + 1 >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(i + 1));
  }
  return starts;
}

std::uint32_t line_of_offset(const std::vector<std::uint32_t>& line_starts, std::uint32_t offset) {
  auto after = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
  std::size_t count = static_cast<std::size_t>(after - line_starts.begin());
  return count >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(count);
}

}  // namespace zelvane::ts
