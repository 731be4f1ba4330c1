// Python parameters and the type texts of annotations.
#include <fmt/format.h>

#include <set>

#include "base/text.h"
#include "languages/python/front/front_end.h"

namespace zelvane::front_end {
namespace {

using model::Param;

// Bounds the recursion of `type_text`, so a deeply nested annotation ends in `unknown` rather than
// using up the stack.
constexpr int kMaxTypeDepth = 64;

std::string first_arg_type(const std::vector<std::string>& args, int depth);

// Rewrites an annotation from the outside in, calling itself on the arguments:
// `Optional[List[int]]` becomes `int[] | undefined`. A name with no rule comes back without its
// arguments, so `Foo[int]` gives `Foo`.
std::string type_text(std::string_view annotation, int depth) {
  if (depth > kMaxTypeDepth) return "unknown";
  std::string_view a = trim(annotation);
  // A forward reference such as `"Node"` is written as a string; the quotes are not part of the
  // type.
  while (!a.empty() && (a.front() == '\'' || a.front() == '"'))
    a.remove_prefix(1);
  while (!a.empty() && (a.back() == '\'' || a.back() == '"'))
    a.remove_suffix(1);
  if (a.size() >= 7 && a.starts_with("typing.")) a.remove_prefix(7);

  // Must come before the bracket parsing: `list[int] | list[str]` also has a `[` and ends with
  // `]`, and would pass for a single `list`. A `|` inside brackets does not split, so `dict[str,
  // int | None]` goes on whole.
  std::vector<std::string> parts = split_top_level(a, '|');
  if (parts.size() >= 2) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) joined += " | ";
      joined += type_text(parts[i], depth + 1);
    }
    return joined;
  }

  std::string_view base = a;
  std::vector<std::string> args;
  std::size_t open = a.find('[');
  if (open != std::string_view::npos && a.ends_with("]")) {
    base = a.substr(0, open);
    // Drops both brackets: in `Dict[str, int]`, 14 characters with `open` at 4, the inner text is
    // 14 - 4 - 2 = 8 characters, `str, int`.
    args = split_top_level(a.substr(open + 1, a.size() - open - 2), ',');
  }
  base = trim(base);
  if (base.size() >= 7 && base.starts_with("typing.")) base.remove_prefix(7);

  auto is = [&](std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) {
      if (base == n) return true;
    }
    return false;
  };
  if (base == "str") return "string";
  if (base == "int") return "int";
  if (base == "float") return "number";
  if (base == "bool") return "boolean";
  if (is({"Any", "object"})) return "unknown";
  if (is({"None", "NoneType"})) return "undefined";
  if (is({"bytes", "bytearray", "memoryview"})) return "pybytes";
  if (is({"Path", "PurePath", "PathLike", "os.PathLike", "pathlib.Path", "pathlib.PurePath"}))
    return "pypath";
  if (is({"list", "List", "Sequence", "Iterable", "Collection", "MutableSequence"})) {
    std::string element = first_arg_type(args, depth);
    // `[]` binds tighter than `|`, so `List[Optional[int]]` needs the parentheses in `(int |
    // undefined)[]`.
    if (element.find('|') != std::string::npos) return fmt::format("({})[]", element);
    return element + "[]";
  }
  if (is({"dict", "Dict", "Mapping", "MutableMapping"})) {
    // String keys alone give a `Record`: `Dict[str, int]` becomes `Record<string, int>`, while
    // `dict[int, str]` and a bare `dict` stay `dict`.
    if (first_arg_type(args, depth) == "string") {
      std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
      return fmt::format("Record<string, {}>", first_arg_type(rest, depth));
    }
    return std::string(base);
  }
  if (base == "Optional") return fmt::format("{} | undefined", first_arg_type(args, depth));
  if (base == "Union") {
    std::string joined;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i > 0) joined += " | ";
      joined += type_text(args[i], depth + 1);
    }
    return joined;
  }
  if (base == "Literal") {
    std::string joined;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i > 0) joined += " | ";
      // The arguments are values, not types, so they are copied rather than translated:
      // `Literal["a", "b"]` becomes `'a' | 'b'`.
      std::string literal(trim(args[i]));
      for (char& c : literal) {
        if (c == '"') c = '\'';
      }
      joined += literal;
    }
    return joined;
  }
  if (base == "Callable") return "(...args: unknown[]) => unknown";
  return std::string(base);
}

// A missing argument reads as `unknown`, so a bare `list` becomes `unknown[]`. The added level of
// depth keeps the bound in `type_text` working.
std::string first_arg_type(const std::vector<std::string>& args, int depth) {
  return args.empty() ? std::string("unknown") : type_text(args.front(), depth + 1);
}

bool is_number_literal(std::optional<TSNode> node) {
  if (!node) return false;
  std::string_view kind = syntax::node_kind(*node);
  return kind == "float" || kind == "integer";
}

}  // namespace

std::vector<std::string> split_top_level(std::string_view text, char separator) {
  return split_outside_brackets(text, separator, "[(", "])");
}

std::string python_type_text(std::string_view annotation) {
  return type_text(annotation, 0);
}

// Keeps the parameters in declaration order. `*args` and `**kwargs` give no parameter, just a
// note, and the later one replaces the earlier.
PythonParams read_python_params(TSNode parameters, std::string_view source, bool is_method) {
  PythonParams out;
  bool keyword_only = false;
  std::vector<TSNode> children = syntax::node_children(parameters);
  for (std::size_t position = 0; position < children.size(); ++position) {
    TSNode child = children[position];
    std::string_view kind = syntax::node_kind(child);
    std::optional<Param> made;
    if (kind == "identifier") {
      made = Param{.name = std::string(syntax::node_text(child, source)), .ts_type = "unknown"};
    } else if (kind == "typed_parameter") {
      auto type = syntax::child_by_field(child, "type");
      std::string ts_type = type ? python_type_text(syntax::node_text(*type, source)) : "unknown";
      // This node kind has no name field; the name is the first child, which is a splat pattern
      // for `*args: int`.
      auto first = syntax::first_child_node(child);
      std::string_view first_kind = first ? syntax::node_kind(*first) : "";
      if (first_kind == "dictionary_splat_pattern") {
        out.note = "takes `**kwargs`";
      } else if (first_kind == "list_splat_pattern") {
        out.note = "takes `*args`";
      } else {
        made = Param{.name = first ? std::string(syntax::node_text(*first, source)) : std::string(),
                     .ts_type = ts_type};
      }
    } else if (kind == "default_parameter" || kind == "typed_default_parameter") {
      auto name = syntax::child_by_field(child, "name");
      auto value = syntax::child_by_field(child, "value");
      auto type = syntax::child_by_field(child, "type");
      Param p{.name = name ? std::string(syntax::node_text(*name, source)) : std::string(),
              .optional = true};
      if (value) p.default_value = std::string(syntax::node_text(*value, source));
      if (type) {
        p.ts_type = python_type_text(syntax::node_text(*type, source));
      } else {
        // Without an annotation the default's literal decides: `n=3` gives `int`, while `x=None`
        // or a call gives `unknown`.
        std::string_view value_kind = value ? syntax::node_kind(*value) : "";
        p.ts_type = value_kind == "true" || value_kind == "false" ? "boolean"
                    : value_kind == "float"                       ? "number"
                    : value_kind == "integer"                     ? "int"
                    : value_kind == "string"                      ? "string"
                                                                  : "unknown";
      }
      made = std::move(p);
    } else if (kind == "keyword_separator") {
      // A bare `*` applies to what follows it: in `def f(a, *, b)`, `b` is keyword-only and `a` is
      // not.
      keyword_only = true;
    } else if (kind == "list_splat_pattern") {
      out.note = "takes `*args`";
    } else if (kind == "dictionary_splat_pattern") {
      out.note = "takes `**kwargs`";
    }
    if (!made) continue;
    // The receiver is dropped in first place of a method alone; a plain function with a parameter
    // called `self` keeps it.
    if (is_method && position == 0 && (made->name == "self" || made->name == "cls")) continue;
    made->keyword_only = keyword_only;
    out.params.push_back(std::move(*made));
  }
  return out;
}

// Goes by the type text, so a parameter annotated `Any` counts as untyped as well. One with a
// default is left out.
std::vector<std::string> untyped_param_names(const std::vector<Param>& params) {
  std::vector<std::string> names;
  for (const Param& p : params) {
    if (p.ts_type == "unknown" && !p.default_value) names.push_back(p.name);
  }
  return names;
}

// Collects evidence from the whole body first, then sets the types. A single numeric use is
// enough, and names that are not in `untyped` are not marked, so types already known stay as they
// are.
void infer_numeric_params(std::vector<Param>& params, TSNode body, std::string_view source) {
  std::vector<std::string> untyped = untyped_param_names(params);
  if (untyped.empty()) return;
  std::set<std::string, std::less<>> marked;
  auto mark = [&](std::optional<TSNode> operand) {
    // Takes bare names alone: `p.x - 1` says nothing about `p` itself.
    if (!operand || syntax::node_kind(*operand) != "identifier") return;
    std::string_view text = syntax::node_text(*operand, source);
    for (const std::string& name : untyped) {
      if (name == text) marked.insert(name);
    }
  };
  syntax::walk_preorder(body, [&](TSNode node) {
    std::string_view kind = syntax::node_kind(node);
    if (kind == "call") {
      auto function = syntax::child_by_field(node, "function");
      if (!function) return;
      std::string_view name = syntax::node_text(*function, source);
      bool numeric = name == "min" || name == "max" || name == "abs" || name == "round" ||
                     name == "divmod" || name.starts_with("math.");
      if (!numeric) return;
      if (auto arguments = syntax::child_by_field(node, "arguments")) {
        for (TSNode arg : syntax::node_children(*arguments))
          mark(arg);
      }
    } else if (kind == "comparison_operator") {
      std::vector<TSNode> children = syntax::node_children(node);
      bool has_number = false;
      for (TSNode child : children)
        has_number = has_number || is_number_literal(child);
      // One literal marks every name in the chain: `0 < x < y` makes both `x` and `y` numbers.
      if (has_number) {
        for (TSNode child : children)
          mark(child);
      }
    } else if (kind == "binary_operator") {
      auto op = syntax::child_by_field(node, "operator");
      auto left = syntax::child_by_field(node, "left");
      auto right = syntax::child_by_field(node, "right");
      if (!op || !left || !right) return;
      std::string_view text = syntax::node_text(*op, source);
      bool numeric = false;
      // These operators count as numeric by themselves. The others need proof from an operand,
      // since `+` also joins strings and lists, `*` repeats them by an integer, and `%` formats a
      // string on its left. So `a - b` marks both names, `a + b` marks neither and `a + 1` marks
      // `a`.
      if (text == "-" || text == "/" || text == "//" || text == "**") {
        numeric = true;
      } else if (text == "+") {
        numeric = is_number_literal(left) || is_number_literal(right);
      } else if (text == "*") {
        numeric = syntax::node_kind(*left) == "float" || syntax::node_kind(*right) == "float";
      } else if (text == "%") {
        numeric = is_number_literal(left);
      }
      if (numeric) {
        mark(left);
        mark(right);
      }
    }
  });
  for (Param& p : params) {
    if (marked.contains(p.name)) p.ts_type = "number";
  }
}

}  // namespace zelvane::front_end
