// The PHP risk scan: one parse, then a pre-order walk noting risks, loops and imports, with the
// small syntax helpers the walk and the function readers share.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/text.h"
#include "effects/blank.h"
#include "effects/patterns.h"
#include "languages/php/front/front_end.h"
#include "risks/regex_checks.h"

namespace zelvane::front_end {
namespace {

using model::FileRisks;
using model::RiskKind;

// Peels whole runs of quotes of either kind from both ends rather than one matching pair. The
// result is a view into the caller's text, and escapes inside it stay as written.
std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && (text.front() == '\'' || text.front() == '"'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\'' || text.back() == '"'))
    text.remove_suffix(1);
  return text;
}

// The callback returns nothing and so cannot end the walk; the flag keeps the first hit instead.
// The walk goes down the whole subtree, so a match inside a nested closure counts too.
bool contains_kind(TSNode node, std::string_view kind) {
  bool found = false;
  syntax::walk_preorder(node, [&](TSNode n) { found = found || syntax::node_kind(n) == kind; });
  return found;
}

// The value of a `preg_` call's first argument, when it has one.
std::optional<TSNode> first_argument_value(TSNode call) {
  auto arguments = syntax::child_by_field(call, "arguments");
  if (!arguments) return std::nullopt;
  // Two steps down are needed, because the grammar wraps each value in an `argument` node. A call
  // without arguments ends here with no value.
  auto first = syntax::first_child_node(*arguments);
  if (!first) return std::nullopt;
  return syntax::first_child_node(*first);
}

// Leaves at most one note per call: a pattern that is not a plain literal is dynamic, and a
// literal that uses special syntax is a syntax risk. A literal from which `php_regex_body` gets no
// body is left without a note.
void note_regex_call(TSNode call, std::string_view source, FileRisks& risks) {
  std::optional<TSNode> value = first_argument_value(call);
  if (!value ||
      (syntax::node_kind(*value) != "string" && syntax::node_kind(*value) != "encapsed_string")) {
    return syntax::note_risk_line(risks, RiskKind::DynamicRegex, call);
  }
  std::string_view literal = syntax::node_text(*value, source);
  // An interpolated variable makes the pattern unknown until run time. The test is on the text, so
  // a `$` used as an end anchor lands here as well.
  if (literal.find('$') != std::string_view::npos)
    return syntax::note_risk_line(risks, RiskKind::DynamicRegex, call);
  std::optional<std::string_view> body = php_regex_body(literal);
  // Atomic groups `(?>` and the match reset `\K` are looked for by text, in addition to what
  // `regex_needs_fancy` reports.
  if (body && (risks::regex_needs_fancy(*body, "") || body->find("(?>") != std::string_view::npos ||
               body->find("\\K") != std::string_view::npos)) {
    syntax::note_risk_line(risks, RiskKind::RegexSyntax, call);
  }
}

// The name a call is made by, without leading backslashes; the empty text for a call through
// a variable or an expression.
std::string_view called_name(TSNode call, std::string_view source) {
  // The text of the `function` field is taken as written, with its case kept, so `\strlen` and
  // `strlen` give the same name. A node without that field gives the empty text.
  std::string_view name;
  if (auto function = syntax::child_by_field(call, "function"))
    name = syntax::node_text(*function, source);
  while (name.starts_with("\\"))
    name.remove_prefix(1);
  return name;
}

// The interpreter's readers of the last error of a family of calls, with the family's prefix:
// what they answer was left by the last such call, whoever made it.
struct LastErrorReader {
  std::string_view name;
  std::string_view family;
};
// Names must be in lower case here, because `last_error_reader` lowers the called name before it
// compares. The family is also matched against lowered names, in `php_last_error_read`.
constexpr LastErrorReader kLastErrorReaders[] = {
    {"preg_last_error", "preg_"},
    {"preg_last_error_msg", "preg_"},
    {"json_last_error", "json_"},
    {"json_last_error_msg", "json_"},
};

// Returns a pointer into the static table, which stays valid for the whole run, or null for other
// functions. The name is lowered first because PHP function names ignore case.
const LastErrorReader* last_error_reader(std::string_view name) {
  const std::string lower = ascii_lower(name);
  for (const LastErrorReader& reader : kLastErrorReaders)
    if (lower == reader.name) return &reader;
  return nullptr;
}

// The first matching group returns, so a call gets at most one risk. The order matters for the
// `preg_` names: without the early return for last-error readers, `preg_last_error()` would reach
// `note_regex_call` and, having no argument, be noted as a dynamic pattern.
void note_call(TSNode call, std::string_view source, FileRisks& risks) {
  const std::string_view name = called_name(call, source);
  // A reader of the last error takes no pattern: whether it reads state is up to the function
  // around it (`php_last_error_read`).
  if (last_error_reader(name)) return;
  auto note = [&](RiskKind kind) { syntax::note_risk_line(risks, kind, call); };
  if (syntax::one_of(name, {"eval", "assert", "create_function"}))
    return note(RiskKind::DynamicCode);
  if (syntax::one_of(
          name, {"get_class", "is_callable", "compact", "extract", "class_exists", "method_exists",
                 "func_get_args", "call_user_func", "call_user_func_array", "property_exists",
                 "function_exists", "get_object_vars"})) {
    return note(RiskKind::Reflection);
  }
  if (name.starts_with("preg_")) return note_regex_call(call, source, risks);
  if (syntax::one_of(name, {"fmod", "intdiv"})) return note(RiskKind::DivisionSemantics);
  if (syntax::one_of(name,
                     {"sort", "asort", "ksort", "array_keys", "array_unique", "array_values"}))
    return note(RiskKind::OrderedCollections);
  if (syntax::one_of(name, {"usort", "uasort", "uksort", "array_map", "array_walk", "array_filter",
                            "array_reduce"})) {
    // These functions run their callback over the elements of an array, so they count as a loop
    // just as a `foreach` does in `php_risk_walk`.
    ++risks.loops;
    return note(RiskKind::Callbacks);
  }
  if (syntax::one_of(name, {"substr", "strpos", "strlen", "strrpos", "str_pad", "ucfirst",
                            "wordwrap", "mb_substr", "mb_strpos", "mb_strlen", "str_split",
                            "strtoupper", "strtolower", "substr_replace"})) {
    return note(RiskKind::StringOffsets);
  }
  if (syntax::one_of(name, {"serialize", "unserialize", "json_encode", "json_decode"}))
    return note(RiskKind::Json);
  if (syntax::one_of(name, {"proc_open", "pcntl_fork", "curl_multi_exec"}))
    return note(RiskKind::Concurrency);
  if (syntax::one_of(name, {"class_alias", "uopz_set_return", "runkit_function_redefine"}))
    note(RiskKind::Monkeypatching);
}

// Operators outside these groups leave no note. `===` and `!==` are among them, since they compare
// without converting types, unlike `==` and `<=>`.
void note_binary(TSNode node, std::string_view source, FileRisks& risks) {
  std::string_view op = php_binary_operator(node, source);
  if (op == "%") {
    syntax::note_risk_line(risks, RiskKind::DivisionSemantics, node);
  } else if (op == "/") {
    syntax::note_risk_line(risks, RiskKind::NumberSemantics, node);
  } else if (syntax::one_of(op, {"*", "**", "<<"})) {
    syntax::note_risk_line(risks, RiskKind::IntegerSemantics, node);
  } else if (syntax::one_of(op, {"==", "!=", "<>", "<=>"})) {
    syntax::note_risk_line(risks, RiskKind::DynamicTyping, node);
  }
}

// Records the full name that a clause imports. In `use App\{Models\User, Http\Kernel}` the first
// clause holds only `Models\User`, so the group's `App\` is put in front to give
// `App\Models\User`.
void add_use_clause(TSNode clause, syntax::Ancestors ancestors, std::string_view source,
                    FileRisks& risks) {
  auto first = syntax::first_child_node(clause);
  // Only the clause's first child is read, so an alias after `as` stays out of the specifier.
  std::string_view name = syntax::node_text(first ? *first : clause, source);
  while (name.starts_with("\\"))
    name.remove_prefix(1);
  std::string prefix;
  TSNode parent = syntax::ancestor_in_walk(clause, ancestors);
  if (!ts_node_is_null(parent) && syntax::node_kind(parent) == "namespace_use_group") {
    // Index 1 is one level above the parent: the declaration around the group, which is where the
    // shared `namespace_name` sits.
    TSNode declaration = syntax::ancestor_in_walk(clause, ancestors, 1);
    if (!ts_node_is_null(declaration)) {
      for (TSNode child : syntax::node_children(declaration)) {
        if (syntax::node_kind(child) == "namespace_name") {
          prefix = php_group_prefix(child, source);
          break;
        }
      }
    }
  }
  risks.imports.push_back({.specifier = prefix + std::string(name)});
}

}  // namespace

// Adds to `risks` without resetting it. Each node takes at most one branch of the chain, and a
// `return` leaves only the callback, so the walk still goes on.
void php_risk_walk(TSNode root, std::string_view source, FileRisks& risks) {
  syntax::walk_preorder(root, [&](TSNode node, syntax::Ancestors ancestors) {
    // In tree-sitter the kind of an anonymous token is its own text, so a keyword could pass for a
    // grammar rule of the same name. Only named nodes are compared.
    if (!ts_node_is_named(node)) return;
    std::string_view kind = syntax::node_kind(node);
    auto note = [&](RiskKind risk) { syntax::note_risk_line(risks, risk, node); };
    if (kind == "function_call_expression") {
      note_call(node, source, risks);
    } else if (kind == "binary_expression") {
      note_binary(node, source, risks);
    } else if (kind == "null") {
      note(RiskKind::NullReferences);
    } else if (syntax::one_of(kind, {"do_statement", "for_statement", "while_statement",
                                     "foreach_statement"})) {
      ++risks.loops;
    } else if (kind == "try_statement" || kind == "throw_expression") {
      note(RiskKind::Exceptions);
    } else if (kind == "yield_expression") {
      note(RiskKind::Generators);
    } else if (syntax::one_of(kind, {"arrow_function", "anonymous_function",
                                     "anonymous_function_creation_expression"})) {
      note(RiskKind::Callbacks);
    } else if (kind == "use_declaration") {
      // This kind is a trait `use` inside a class body; the import form arrives as
      // `namespace_use_clause` below.
      note(RiskKind::ClassInheritance);
    } else if (syntax::one_of(
                   kind, {"class_declaration", "trait_declaration", "interface_declaration"})) {
      // Only `extends` produces a `base_clause`, so a class that merely implements interfaces
      // leaves no note.
      if (syntax::first_child_of_kind(node, "base_clause")) note(RiskKind::ClassInheritance);
    } else if (kind == "dynamic_variable_name") {
      note(RiskKind::Reflection);
    } else if (kind == "method_declaration" || kind == "function_definition") {
      if (auto body = syntax::child_by_field(node, "body")) {
        // The risk goes on the line of the reader call, not on the line where the function starts.
        if (auto read = php_last_error_read(*body, source))
          syntax::note_risk_line(risks, RiskKind::SharedState, read->call);
      }
      // A free function stops here, because names like `__get` have their special meaning only as
      // methods.
      if (kind == "function_definition") return;
      auto name = syntax::child_by_field(node, "name");
      if (name &&
          syntax::one_of(syntax::node_text(*name, source),
                         {"__get", "__set", "__call", "__isset", "__unset", "__callStatic"})) {
        note(RiskKind::Reflection);
      }
    } else if (kind == "array_creation_expression") {
      note(RiskKind::OrderedCollections);
    } else if (kind == "object_creation_expression") {
      // The search covers the whole `new` expression with its arguments, and `Reflection` is tried
      // first, so it wins when both words occur.
      std::string_view text = syntax::node_text(node, source);
      if (text.find("Reflection") != std::string_view::npos) {
        note(RiskKind::Reflection);
      } else if (text.find("Fiber") != std::string_view::npos ||
                 text.find("parallel\\") != std::string_view::npos) {
        note(RiskKind::Concurrency);
      }
    } else if (syntax::one_of(kind, {"require_expression", "include_expression",
                                     "require_once_expression", "include_once_expression"})) {
      std::optional<std::string> path;
      // A path that can be read from the source becomes an import in the same list as the `use`
      // names; `php_import_kind` later tells them apart by shape. A computed path is noted as
      // dynamic code instead.
      if (auto argument = syntax::first_child_node(node))
        path = php_include_path(*argument, source);
      if (path) {
        risks.imports.push_back({.specifier = std::move(*path)});
      } else {
        note(RiskKind::DynamicCode);
      }
    } else if (kind == "namespace_use_clause") {
      add_use_clause(node, ancestors, source, risks);
    }
  });
}

// Parses a copy of the text and hands the tree to the other overload. The temporary tree lives
// until that call returns, and the result owns its strings.
model::FileRisks php_scan_file(std::string_view text) {
  return php_scan_file(syntax::parse_source(syntax::Grammar::Php, std::string(text)));
}

model::FileRisks php_scan_file(const syntax::SyntaxTree& tree) {
  std::string_view text = tree.source();
  FileRisks risks;
  risks.loc = syntax::count_code_lines(text, kPhpCommentMarkers);
  TSNode root = tree.root();
  // A flag, not a count: any number of errors gives 1. Tree-sitter still yields a tree for broken
  // source, so the walk below runs either way.
  risks.parse_errors = ts_node_has_error(root) ? 1 : 0;
  php_risk_walk(root, tree.source(), risks);
  return risks;
}

// Gives the text between the quotes with escapes undecoded, or nothing for other nodes and for
// text holding a `$`. An empty literal gives empty text, which is not the same as no result.
std::optional<std::string_view> php_string_literal_text(TSNode node, std::string_view source) {
  std::string_view kind = syntax::node_kind(node);
  if (kind != "encapsed_string" && kind != "string") return std::nullopt;
  std::string_view text = strip_quotes(syntax::node_text(node, source));
  if (text.find('$') != std::string_view::npos) return std::nullopt;
  return text;
}

// Writes the path so that `path_import_kind` can resolve it against the including file:
// `'lib/a.php'` becomes `./lib/a.php`, while `'../a.php'` and `'/a.php'` stay as they are.
std::optional<std::string> php_include_path(TSNode argument, std::string_view source) {
  if (auto literal = php_string_literal_text(argument, source)) {
    if (!literal->empty() && (literal->front() == '.' || literal->front() == '/'))
      return std::string(*literal);
    return fmt::format("./{}", *literal);
  }
  if (syntax::node_kind(argument) != "binary_expression") return std::nullopt;
  auto left = syntax::child_by_field(argument, "left");
  auto right = syntax::child_by_field(argument, "right");
  if (!left || !right || syntax::node_text(*left, source) != "__DIR__") return std::nullopt;
  // `__DIR__` is the directory of the including file, so a dot can take its place: `__DIR__ .
  // '/a.php'` gives `./a.php`.
  if (auto literal = php_string_literal_text(*right, source)) return fmt::format(".{}", *literal);
  return std::nullopt;
}

// Falls back to the first unnamed child when the node has no `operator` field; returning false
// from the callback ends the search there. The result is empty when neither is found, and
// `note_binary` then notes nothing.
std::string_view php_binary_operator(TSNode node, std::string_view source) {
  if (auto op = syntax::child_by_field(node, "operator")) return syntax::node_text(*op, source);
  std::string_view found;
  syntax::for_each_child(node, [&](TSNode child) {
    if (ts_node_is_named(child)) return true;
    found = syntax::node_text(child, source);
    return false;
  });
  return found;
}

// Cuts the delimiters and modifiers off a quoted pattern. For `'#a/b#i'` the unquoted text is
// `#a/b#i`, the last `#` is at index 4, and the body is the 3 bytes from index 1, `a/b`.
std::optional<std::string_view> php_regex_body(std::string_view literal) {
  std::string_view text = strip_quotes(literal);
  if (text.empty()) return std::nullopt;
  char32_t open = effects::char_at(text, 0);
  // PCRE patterns in PHP cannot be delimited by a letter, a digit, a backslash or whitespace.
  if (open == '\\' || is_alphanumeric(open) || is_whitespace(open)) return std::nullopt;
  char32_t close = open == '('   ? ')'
                   : open == '<' ? '>'
                   : open == '[' ? ']'
                   : open == '{' ? '}'
                                 : open;
  // The delimiter may be several bytes long in UTF-8, so its width is measured before the body is
  // cut.
  std::size_t open_width = 1;
  while (open_width < text.size() && (static_cast<unsigned char>(text[open_width]) & 0xC0) == 0x80)
    ++open_width;
  std::string_view delimiter = text.substr(0, open_width);
  // The search runs from the end because the delimiter may also occur escaped inside the pattern,
  // and only modifiers follow the closing one.
  std::size_t last = std::string_view::npos;
  if (close == open) {
    last = text.rfind(delimiter);
  } else {
    // Only the four ASCII closers get here, so the cast to `char` loses nothing.
    last = text.rfind(static_cast<char>(close));
  }
  // Position 0 is the opening delimiter itself, as in `/abc`, which means that the pattern is
  // never closed.
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  return text.substr(open_width, last - open_width);
}

std::string php_group_prefix(TSNode namespace_name, std::string_view source) {
  return fmt::format("{}\\", syntax::node_text(namespace_name, source));
}

// Finds a last-error reader whose answer comes from outside the body. A body with only
// `json_last_error()` returns that call; one that also calls `json_decode` returns nothing,
// wherever the two stand, since order is not looked at. The returned `call` is a node of the tree,
// which must outlive it.
std::optional<LastErrorRead> php_last_error_read(TSNode body, std::string_view source) {
  std::optional<LastErrorRead> read;
  std::vector<std::string> called;
  syntax::walk_preorder(body, [&](TSNode node) {
    if (syntax::node_kind(node) != "function_call_expression") return;
    const std::string_view name = called_name(node, source);
    if (!read && last_error_reader(name)) {
      read = LastErrorRead{.name = ascii_lower(name), .call = node};
    } else if (!last_error_reader(name)) {
      // Readers are kept off this list: their own names start with the family prefix, so each
      // would cancel itself in the check below.
      called.push_back(ascii_lower(name));
    }
  });
  if (!read) return std::nullopt;
  // The name was accepted by the same lookup during the walk, so the pointer is not null.
  const std::string_view family = last_error_reader(read->name)->family;
  for (const std::string& name : called)
    if (name.starts_with(family)) return std::nullopt;
  return read;
}

bool php_contains_yield(TSNode node) {
  return contains_kind(node, "yield_expression");
}

bool php_contains_new(TSNode node) {
  return contains_kind(node, "object_creation_expression");
}

// The first match in walk order wins and is returned in upper case, however the source spells it,
// since PHP ignores case in these names.
std::optional<std::string> php_magic_constant(TSNode node, std::string_view source) {
  std::optional<std::string> found;
  syntax::walk_preorder(node, [&](TSNode n) {
    if (found || syntax::node_kind(n) != "name") return;
    std::string lower = ascii_lower(syntax::node_text(n, source));
    if (lower == "__dir__") found = "__DIR__";
    if (lower == "__file__") found = "__FILE__";
    if (lower == "__line__") found = "__LINE__";
  });
  return found;
}

// Matches whole segments: `App` covers `App` and `App\Models` but not `Application\X`. Leading
// backslashes are dropped from `name` alone, so `namespace_name` must come without a leading or
// trailing one.
bool php_namespace_covers(std::string_view name, std::string_view namespace_name) {
  while (name.starts_with("\\"))
    name.remove_prefix(1);
  return name == namespace_name ||
         (name.size() > namespace_name.size() && name.starts_with(namespace_name) &&
          name[namespace_name.size()] == '\\');
}

}  // namespace zelvane::front_end
