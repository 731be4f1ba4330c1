// The exported functions and classes of a Python module, its `__all__` list and its dataclasses.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <span>

#include "base/text.h"
#include "effects/blank.h"
#include "effects/effect_notes.h"
#include "languages/python/front/front_end.h"
#include "paths/file_io.h"
#include "surface/export_notes.h"

namespace zelvane::front_end {
namespace {

using model::ExportedClass;
using model::ExportedFn;
using model::Param;

// Whether a piece of syntax names `__all__`; `TooDeep` means that the search gave up and the
// answer is unknown.
enum class Mention { No, Yes, TooDeep };

// Searches a subtree for the identifier `__all__` as a name of this module. `__all__.append("x")`
// counts, since the object of the attribute is that identifier, while `other.__all__` and
// `f(__all__=1)` do not: of an attribute only the object is followed, and of a keyword argument
// only the value.
Mention mentions_dunder_all(TSNode node, std::string_view source, int depth) {
  // Bounds the recursion, so deeply nested source cannot exhaust the stack.
  if (depth > 255) return Mention::TooDeep;
  std::string_view kind = syntax::node_kind(node);
  if (kind == "keyword_argument") {
    auto value = syntax::child_by_field(node, "value");
    return value ? mentions_dunder_all(*value, source, depth + 1) : Mention::No;
  }
  if (kind == "attribute") {
    auto object = syntax::child_by_field(node, "object");
    return object ? mentions_dunder_all(*object, source, depth + 1) : Mention::No;
  }
  if (kind == "identifier")
    return syntax::node_text(node, source) == "__all__" ? Mention::Yes : Mention::No;
  bool too_deep = false;
  bool yes = false;
  syntax::for_each_child(node, [&](TSNode child) {
    if (!ts_node_is_named(child)) return true;
    Mention answer = mentions_dunder_all(child, source, depth + 1);
    yes = answer == Mention::Yes;
    too_deep = too_deep || answer == Mention::TooDeep;
    // The first hit ends the walk over the children. A child that was too deep does not, as a
    // later one may still give a definite yes.
    return !yes;
  });
  // A hit anywhere outweighs a branch that was cut off; only without a hit does the cut make the
  // answer uncertain.
  if (yes) return Mention::Yes;
  return too_deep ? Mention::TooDeep : Mention::No;
}

// A definition with the names of its decorators in source order. For a node that is not decorated
// the list is empty and `definition` is the node itself, so callers can treat both forms alike.
struct Decorated {
  std::vector<std::string> decorators;
  TSNode definition;
};

// The decorator without its `@` and arguments: `@functools.lru_cache(maxsize=8)` gives
// `functools.lru_cache`. Without a parenthesis `find` returns `npos` and the whole text is kept.
std::string decorator_name(std::string_view text) {
  while (text.starts_with("@"))
    text.remove_prefix(1);
  text = trim(text);
  return std::string(text.substr(0, text.find('(')));
}

Decorated split_decorated(TSNode node, std::string_view source) {
  if (syntax::node_kind(node) != "decorated_definition") return {{}, node};
  Decorated out{{}, node};
  for (TSNode child : syntax::node_children(node)) {
    if (syntax::node_kind(child) == "decorator")
      out.decorators.push_back(decorator_name(syntax::node_text(child, source)));
  }
  if (auto definition = syntax::child_by_field(node, "definition")) out.definition = *definition;
  return out;
}

// Adds the plain names called anywhere under `node`. `sys.exit(main())` adds `main` alone: the
// outer call goes through an attribute, and the walk goes on into its arguments.
void collect_called_names(TSNode node, std::string_view source,
                          std::set<std::string, std::less<>>& names) {
  syntax::walk_preorder(node, [&](TSNode n) {
    if (syntax::node_kind(n) != "call") return;
    auto function = syntax::child_by_field(n, "function");
    if (function && syntax::node_kind(*function) == "identifier")
      names.emplace(syntax::node_text(*function, source));
  });
}

// Whether `word` stands in `text` as a whole identifier. `list[Point]` and `shapes.Point` contain
// `Point`, while `Points` and `my_Point` do not. An empty `word` is never found, because a run of
// identifier characters has at least one.
bool contains_word(std::string_view text, std::string_view word) {
  std::size_t k = 0;
  while (k < text.size()) {
    char32_t c = effects::char_at(text, k);
    // The number of UTF-8 bytes of a character. `k` is a byte offset, so it has to advance by this
    // much to land on the start of the next character.
    auto width = [](char32_t ch) -> std::size_t {
      return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
    };
    bool ident = c == '_' || is_alphanumeric(c);
    if (!ident) {
      k += width(c);
      continue;
    }
    std::size_t start = k;
    while (k < text.size()) {
      char32_t d = effects::char_at(text, k);
      if (!(d == '_' || is_alphanumeric(d))) break;
      k += width(d);
    }
    if (text.substr(start, k - start) == word) return true;
  }
  return false;
}

constexpr std::string_view kEntryPointNote =
    "a command-line entry point: it stays in Python, and `app front-door` takes the command line "
    "over when the "
    "whole app moves";

// A function as the listing gives it; with `names_only`, its name, file and line alone.
std::optional<ExportedFn> read_python_function(std::string_view path, TSNode definition,
                                               std::string_view source,
                                               const std::vector<std::string>& decorators,
                                               bool is_method, bool names_only) {
  auto name = syntax::child_by_field(definition, "name");
  auto parameters = syntax::child_by_field(definition, "parameters");
  // Without a name or a parameter list there is nothing to list, and the callers skip the
  // definition.
  if (!name || !parameters) return std::nullopt;
  if (names_only) {
    ExportedFn fn;
    fn.name = std::string(syntax::node_text(*name, source));
    fn.file = std::string(path);
    fn.line = syntax::node_line(definition);
    return fn;
  }
  // The first reason found stays: a note on the parameters comes before a called parameter, a
  // decorator and an effect, each of which is looked for or stored only while `note` is empty.
  PythonParams read = read_python_params(*parameters, source, is_method);
  std::optional<std::string> note = read.note;
  ExportedFn fn;
  fn.params = std::move(read.params);
  auto body = syntax::child_by_field(definition, "body");
  if (body) {
    infer_numeric_params(fn.params, *body, source);
    syntax::walk_preorder(*body, [&](TSNode node) {
      // Tested before the early return below, so a generator is recognised even when a note is
      // already set.
      if (syntax::node_kind(node) == "yield") fn.is_generator = true;
      if (note || syntax::node_kind(node) != "call") return;
      auto function = syntax::child_by_field(node, "function");
      if (!function || syntax::node_kind(*function) != "identifier") return;
      std::string_view called = syntax::node_text(*function, source);
      // In `def apply(f, x): return f(x)` the called name `f` is a parameter, so the caller would
      // have to pass a function in, and the note says so.
      for (const Param& p : fn.params) {
        if (p.name == called) {
          note = fmt::format("calls its parameter `{}`: a callable", called);
          break;
        }
      }
    });
  }
  for (const std::string& decorator : decorators) {
    // These decorators do not hold a function back. The loop looks past them to the first other
    // one, so `@cache` above `@app.route("/")` gives the note for `app.route`.
    if (decorator == "cache" || decorator == "lru_cache" || decorator == "staticmethod" ||
        decorator == "functools.cache" || decorator == "functools.lru_cache") {
      continue;
    }
    if (!note) note = fmt::format("decorated with `@{}`", decorator);
    break;
  }
  auto return_type = syntax::child_by_field(definition, "return_type");
  // `unknown` marks a missing annotation and is what the next step tries to refine.
  fn.returns = return_type ? python_type_text(syntax::node_text(*return_type, source)) : "unknown";
  std::string_view text = syntax::node_text(definition, source);
  // Without an annotation and without a `return` that carries a value, the function can only give
  // back None, written as `undefined` here. A generator is left out because calling it gives an
  // iterator even when its body returns nothing.
  if (!fn.is_generator && fn.returns == "unknown" && body &&
      !effects::has_valued_return(Language::Python, syntax::node_text(*body, source))) {
    fn.returns = "undefined";
  }
  std::vector<std::string> param_names;
  for (const Param& p : fn.params)
    param_names.push_back(p.name);
  // Asked only when nothing blocks the function yet, since one reason is enough and an earlier one
  // is kept.
  if (!note) note = effects::effect_blocker_note(Language::Python, param_names, text, !is_method);
  // Methods keep the defaults of `mutates` and `prints`; both are worked out for module-level
  // functions alone.
  if (!is_method) {
    surface::MutatedParams mutated = surface::mutated_params(Language::Python, fn.params, text);
    fn.mutates = std::move(mutated.names);
    fn.prints = mutated.prints;
  }
  fn.name = std::string(syntax::node_text(*name, source));
  fn.file = std::string(path);
  fn.line = syntax::node_line(definition);
  fn.blocker = std::move(note);
  // The definition's text begins at `async` or `def`, because decorators belong to the node around
  // it.
  fn.is_async = text.starts_with("async");
  return fn;
}

// A class as the listing gives it; with `names_only`, the names, file and lines of the class and
// its methods alone.
std::optional<ExportedClass> read_python_class(std::string_view path, TSNode definition,
                                               std::string_view source,
                                               const std::vector<std::string>& decorators,
                                               bool names_only) {
  auto name_node = syntax::child_by_field(definition, "name");
  if (!name_node) return std::nullopt;
  ExportedClass cls;
  cls.name = std::string(syntax::node_text(*name_node, source));
  // Unlike a function, which keeps one reason, a class collects every reason found and joins them
  // into its blocker at the end.
  std::vector<std::string> notes;
  std::optional<TSNode> superclasses;
  if (!names_only) superclasses = syntax::child_by_field(definition, "superclasses");
  if (superclasses) {
    std::vector<std::string> bases;
    for (TSNode base : syntax::node_children(*superclasses)) {
      std::string_view text = syntax::node_text(base, source);
      // `class A(object)` is the same as `class A` in Python 3, so that base is no inheritance
      // worth a note.
      if (text != "object") bases.emplace_back(text);
    }
    if (!bases.empty()) {
      notes.push_back("inherits from " + join(bases, ", "));
    }
  }
  if (!decorators.empty()) notes.push_back(fmt::format("decorated with `@{}`", decorators.front()));
  auto body = syntax::child_by_field(definition, "body");
  if (!body) return std::nullopt;
  for (TSNode member : syntax::node_children(*body)) {
    // A method may sit inside a decorated definition, so each member is unwrapped before its kind
    // is looked at.
    Decorated split = split_decorated(member, source);
    std::string_view kind = syntax::node_kind(split.definition);
    if (kind == "expression_statement" && !names_only) {
      for (TSNode child : syntax::node_children(split.definition)) {
        if (syntax::node_kind(child) != "assignment") continue;
        auto left = syntax::child_by_field(child, "left");
        // Covers `limit = 3` as well as `limit: int = 3`; a name with a leading underscore is
        // taken as private and gives no note.
        if (left && !syntax::node_text(*left, source).starts_with("_")) {
          notes.push_back(
              fmt::format("public class attribute `{}`", syntax::node_text(*left, source)));
        }
        break;
      }
    } else if (kind == "function_definition") {
      auto method_name = syntax::child_by_field(split.definition, "name");
      std::string_view name =
          method_name ? syntax::node_text(*method_name, source) : std::string_view();
      // The initializer becomes the constructor's parameters instead of an entry in `methods`. It
      // is tested ahead of the special methods, whose pattern it would match too.
      if (name == "__init__") {
        auto parameters = syntax::child_by_field(split.definition, "parameters");
        if (!parameters) return std::nullopt;
        if (names_only) continue;
        PythonParams read = read_python_params(*parameters, source, true);
        cls.constructor = std::move(read.params);
        if (read.note) notes.push_back(*read.note);
        if (auto init_body = syntax::child_by_field(split.definition, "body")) {
          // Looks at assignments at any depth of the body, so `self.size = n` inside an `if`
          // counts as well.
          syntax::walk_preorder(*init_body, [&](TSNode node) {
            if (syntax::node_kind(node) != "assignment") return;
            auto left = syntax::child_by_field(node, "left");
            if (!left) return;
            std::string_view text = syntax::node_text(*left, source);
            if (text.size() <= 5 || !text.starts_with("self.")) return;
            std::string_view rest = text.substr(5);
            // After the five characters of `self.`, `size` is a public attribute of the instance.
            // `_size` is private, and `owner.size` sets something on another object, so neither is
            // noted.
            if (!rest.starts_with("_") && rest.find('.') == std::string_view::npos) {
              notes.push_back(fmt::format("public attribute `{}`", rest));
            }
          });
        }
      } else if (name.size() >= 2 && name.starts_with("__") && name.ends_with("__")) {
        // Methods such as `__eq__` or `__len__` are called through Python's own syntax; they are
        // noted as a reason and not listed.
        notes.push_back(fmt::format("special method `{}`", name));
      } else if (name.starts_with("_")) {
        // A private method.
      } else if (!split.decorators.empty()) {
        // A decorated method, for instance a `property`, is noted with its first decorator and
        // left out of `methods`.
        notes.push_back(fmt::format("`@{}` method `{}`", split.decorators.front(), name));
      } else if (auto method =
                     read_python_function(path, split.definition, source, {}, true, names_only)) {
        if (names_only) {
          cls.methods.push_back(std::move(*method));
          continue;
        }
        // These methods are noted but still listed, so the class shows them together with the
        // reason that blocks it.
        if (method->is_async || method->is_generator) {
          notes.push_back(fmt::format("async or generator method `{}`", method->name));
        }
        // In a class `Vec`, a method returning `Vec`, `list[Vec]` or `Self` hands out instances;
        // `VecView` does not match, since whole words are compared.
        if (contains_word(method->returns, cls.name) || contains_word(method->returns, "Self")) {
          notes.push_back(fmt::format("method `{}` returns an instance", method->name));
        }
        cls.methods.push_back(std::move(*method));
      }
    }
  }
  // Sorting makes the blocker independent of the order of the members and brings equal notes
  // together for `unique`: `self.x` set in both branches of an `if` is reported once.
  std::sort(notes.begin(), notes.end());
  notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
  if (!notes.empty()) cls.blocker = join(notes, ", ");
  cls.file = std::string(path);
  cls.line = syntax::node_line(definition);
  return cls;
}

// Brings a condition into one spelling for comparison: `__name__ == '__main__'` becomes
// `__name__=="__main__"`. Only spaces are dropped; tabs and line breaks stay.
std::string remove_blanks_and_single_quotes(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ') continue;
    out.push_back(c == '\'' ? '"' : c);
  }
  return out;
}

// The last part of a dotted name ("typing.NamedTuple" gives "NamedTuple").
std::string_view last_name_part(std::string_view dotted) {
  dotted = trim(dotted);
  const std::size_t dot = dotted.rfind('.');
  return dot == std::string_view::npos ? dotted : dotted.substr(dot + 1);
}

// What a class or a factory of the standard library makes whose instances cross into Rust
// without their class: a named tuple is coded as a plain tuple, an enum member as its value or
// its attributes, a dataclass as its fields. Empty for any other name.
std::string_view classed_kind_of(
    std::string_view base, const std::map<std::string, std::string_view, std::less<>>& known) {
  // The module's own classes are looked up first and by their full text, so a class deriving from
  // an already known `Color` inherits its kind. Standard names are then compared by their last
  // part, which lets `enum.IntEnum` and `IntEnum` both match.
  if (auto found = known.find(trim(base)); found != known.end()) return found->second;
  const std::string_view name = last_name_part(base);
  if (name == "NamedTuple" || name == "namedtuple") return "a named tuple";
  if (name == "Enum" || name == "IntEnum" || name == "StrEnum" || name == "Flag" ||
      name == "IntFlag" || name == "ReprEnum")
    return "an enum";
  return {};
}

// The module's top-level classes whose values lose their class on the way back from Rust, by
// name: classes deriving from NamedTuple or an enum base (or from such a class of the module),
// dataclasses, and names bound to `namedtuple(...)`, `NamedTuple(...)` or `Enum(...)`.
std::map<std::string, std::string_view, std::less<>> classed_value_types(TSNode root,
                                                                         std::string_view source) {
  // Filled in source order, which suits Python: a base class has to be defined above the class
  // that uses it. The keys are copies and the kinds are string literals, so the map may outlive
  // the source text it was read from.
  std::map<std::string, std::string_view, std::less<>> known;
  for (TSNode child : syntax::node_children(root)) {
    Decorated split = split_decorated(child, source);
    const std::string_view kind = syntax::node_kind(split.definition);
    if (kind == "class_definition") {
      auto name = syntax::child_by_field(split.definition, "name");
      if (!name) continue;
      std::string_view found;
      if (auto bases = syntax::child_by_field(split.definition, "superclasses")) {
        for (TSNode base : syntax::node_children(*bases)) {
          // Passes over punctuation and keyword arguments such as `metaclass=ABCMeta`, which are
          // not bases.
          if (!ts_node_is_named(base) || syntax::node_kind(base) == "keyword_argument") continue;
          found = classed_kind_of(syntax::node_text(base, source), known);
          if (!found.empty()) break;
        }
      }
      // A base decides first, and the decorator is asked only when none did. The search for a part
      // of the name accepts both `dataclass` and `dataclasses.dataclass`.
      if (found.empty() &&
          std::any_of(split.decorators.begin(), split.decorators.end(), [](const std::string& d) {
            return d.find("dataclass") != std::string::npos;
          }))
        found = "a dataclass";
      if (!found.empty()) known.emplace(syntax::node_text(*name, source), found);
      continue;
    }
    if (kind != "expression_statement") continue;
    for (TSNode statement : syntax::node_children(child)) {
      if (syntax::node_kind(statement) != "assignment") continue;
      auto left = syntax::child_by_field(statement, "left");
      auto right = syntax::child_by_field(statement, "right");
      if (!left || !right || syntax::node_kind(*left) != "identifier" ||
          syntax::node_kind(*right) != "call")
        continue;
      auto function = syntax::child_by_field(*right, "function");
      if (!function) continue;
      // `Point = namedtuple("Point", "x y")` records `Point` as a named tuple. The empty map is
      // passed on purpose of the lookup: `origin = Point(0, 0)` makes a value and not a type, so
      // the module's own classes must not match here.
      const std::string_view found = classed_kind_of(syntax::node_text(*function, source), {});
      if (!found.empty()) known.emplace(syntax::node_text(*left, source), found);
    }
  }
  return known;
}

// Why a function whose return annotation names one of `known` stays in Python; none when it
// names none of them.
std::optional<std::string> classed_return_note(
    std::string_view returns, const std::map<std::string, std::string_view, std::less<>>& known) {
  // The map is ordered by name, so of several matching classes the alphabetically first is the one
  // reported.
  for (const auto& [name, kind] : known) {
    if (!contains_word(returns, name)) continue;
    const std::string_view loses = kind == "a named tuple" ? "a plain tuple without its field names"
                                   : kind == "an enum" ? "the member's value instead of the member"
                                                       : "a dict of its fields";
    return fmt::format(
        "returns `{}`, {}, whose class does not cross into Rust: the caller would get back {}",
        name, kind, loses);
  }
  return std::nullopt;
}

// The listing of `python_list_functions`; with `names_only`, names, files and lines alone.
std::pair<std::vector<ExportedFn>, std::vector<ExportedClass>> list_functions(
    std::string_view path, const syntax::SyntaxTree& tree,
    const std::optional<std::vector<std::string>>& all, bool names_only) {
  std::string_view source = tree.source();
  TSNode root = tree.root();

  // The functions the module's entry point calls; only their notes need them.
  std::set<std::string, std::less<>> entry_names;
  // Kept in a variable because the span in the loop below only refers to it, and the second loop
  // goes over it again.
  std::vector<TSNode> statements = syntax::node_children(root);
  for (TSNode child :
       names_only ? std::span<const TSNode>() : std::span<const TSNode>(statements)) {
    if (syntax::node_kind(child) == "if_statement") {
      auto condition = syntax::child_by_field(child, "condition");
      std::string compact =
          condition ? remove_blanks_and_single_quotes(syntax::node_text(*condition, source)) : "";
      // Both orders of the comparison are accepted, each already in the spelling that the helper
      // produces.
      if (compact == "__name__==\"__main__\"" || compact == "\"__main__\"==__name__") {
        if (auto consequence = syntax::child_by_field(child, "consequence")) {
          collect_called_names(*consequence, source, entry_names);
          continue;
        }
      }
    }
    // A `__main__.py` is run as a program, so a bare top-level `main()` in it marks an entry point
    // without any `if` around it.
    if (path.ends_with("__main__.py") && syntax::node_kind(child) == "expression_statement") {
      collect_called_names(child, source, entry_names);
    }
  }

  // With a readable `__all__` only its names are exported, underscore or not, and an empty list
  // exports nothing. Without one, every name that does not start with an underscore is exported.
  auto exported = [&](std::string_view name) {
    if (all) return std::find(all->begin(), all->end(), name) != all->end();
    return !name.starts_with("_");
  };
  std::vector<ExportedFn> functions;
  std::vector<ExportedClass> classes;
  // Built before the functions are read, so an annotation may also name a class that is defined
  // further down.
  const std::map<std::string, std::string_view, std::less<>> classed =
      names_only ? std::map<std::string, std::string_view, std::less<>>()
                 : classed_value_types(root, source);
  for (TSNode child : statements) {
    Decorated split = split_decorated(child, source);
    std::string_view kind = syntax::node_kind(split.definition);
    if (kind == "function_definition") {
      std::optional<ExportedFn> fn =
          read_python_function(path, split.definition, source, split.decorators, false, names_only);
      if (!fn) continue;
      if (names_only) {
        if (exported(fn->name)) functions.push_back(std::move(*fn));
        continue;
      }
      auto return_type = syntax::child_by_field(split.definition, "return_type");
      std::string_view returns =
          return_type ? syntax::node_text(*return_type, source) : std::string_view();
      // A function that returns `argparse.ArgumentParser`, or one that the entry point calls, gets
      // the entry-point note in place of whatever blocker it had.
      if ((returns.size() >= 14 && returns.ends_with("ArgumentParser")) ||
          entry_names.contains(fn->name)) {
        fn->blocker = std::string(kEntryPointNote);
      }
      // Uses the annotation as written in the source, and only when nothing else blocks the
      // function.
      if (!fn->blocker && !returns.empty()) fn->blocker = classed_return_note(returns, classed);
      if (exported(fn->name)) functions.push_back(std::move(*fn));
    } else if (kind == "class_definition") {
      std::optional<ExportedClass> cls =
          read_python_class(path, split.definition, source, split.decorators, names_only);
      if (cls && exported(cls->name)) classes.push_back(std::move(*cls));
    }
  }
  // Notes on module state come last and fill only empty blockers, so a reason found in the
  // function itself is kept. They are not computed when no function is exported.
  if (!names_only && !functions.empty()) {
    const std::map<std::string, std::string> notes = python_module_state_notes(root, source);
    for (ExportedFn& fn : functions)
      if (auto found = notes.find(fn.name); found != notes.end() && !fn.blocker)
        fn.blocker = found->second;
  }
  return {std::move(functions), std::move(classes)};
}

}  // namespace

// The value of a string literal whose text can be taken as it stands. Bytes, interpolations and
// contents with named parts inside, such as escape sequences, give none, because the source text
// would differ from the value.
std::optional<std::string> python_plain_string(TSNode node, std::string_view source) {
  if (syntax::node_kind(node) != "string") return std::nullopt;
  std::string value;
  for (TSNode child : syntax::node_children(node)) {
    std::string_view kind = syntax::node_kind(child);
    if (kind == "string_start") {
      std::string_view text = syntax::node_text(child, source);
      // The opening token holds the prefix and the quotes, so `b"x"` and `Rb"x"` are both caught
      // here.
      if (text.find_first_of("bB") != std::string_view::npos) return std::nullopt;
    } else if (kind == "string_content") {
      if (ts_node_named_child_count(child) > 0) return std::nullopt;
      value += syntax::node_text(child, source);
    } else if (kind != "string_end") {
      return std::nullopt;
    }
  }
  return value;
}

// Follows the top-level statements and builds the list as the module would. None means either that
// `__all__` is not set or that it is set in a way that cannot be read for certain; one unclear
// mention discards everything collected so far.
std::optional<std::vector<std::string>> python_dunder_all(TSNode root, std::string_view source) {
  std::optional<std::vector<std::string>> result;
  for (TSNode statement : syntax::node_children(root)) {
    std::string_view kind = syntax::node_kind(statement);
    // Definitions are passed over without a look inside, as the list is read from the module's
    // top-level statements alone.
    if (kind == "class_definition" || kind == "function_definition" ||
        kind == "decorated_definition")
      continue;
    if (kind != "expression_statement") {
      // An `__all__` under an `if`, in a loop or in an import depends on what happens at run time.
      // `TooDeep` is treated like a mention, since it cannot rule one out.
      if (mentions_dunder_all(statement, source, 0) != Mention::No) return std::nullopt;
      continue;
    }
    for (TSNode x : syntax::node_children(statement)) {
      std::string_view x_kind = syntax::node_kind(x);
      auto left = syntax::child_by_field(x, "left");
      if ((x_kind == "assignment" || x_kind == "augmented_assignment") && left &&
          syntax::node_text(*left, source) == "__all__") {
        auto right = syntax::child_by_field(x, "right");
        // A bare annotation such as `__all__: list[str]` assigns nothing and leaves the result
        // alone.
        if (!right) continue;
        std::string_view right_kind = syntax::node_kind(*right);
        if (right_kind != "list" && right_kind != "tuple" && right_kind != "expression_list")
          return std::nullopt;
        std::vector<std::string> names;
        for (TSNode item : syntax::node_children(*right)) {
          if (syntax::node_kind(item) == "comment") continue;
          std::optional<std::string> value = syntax::node_kind(item) == "string"
                                                 ? python_plain_string(item, source)
                                                 : std::nullopt;
          // A single item that is not a plain string, for example a name or a starred list, makes
          // the whole list unknown.
          if (!value) return std::nullopt;
          names.push_back(std::move(*value));
        }
        auto op = syntax::child_by_field(x, "operator");
        // Only an augmented assignment has an operator. A plain one replaces the earlier list,
        // while `+=` extends it: `["a"]` followed by `+= ["b"]` gives a, b.
        if (!op) {
          result = std::move(names);
        } else if (syntax::node_text(*op, source) == "+=") {
          if (!result) result.emplace();
          result->insert(result->end(), names.begin(), names.end());
        } else {
          return std::nullopt;
        }
      } else if (mentions_dunder_all(x, source, 0) != Mention::No) {
        // Reached by forms such as `__all__.extend(names)`, whose effect on the list is not
        // followed.
        return std::nullopt;
      }
    }
  }
  return result;
}

// Gives callers the three-way answer of the internal search for one node, including the case in
// which the nesting was too deep to tell.
DunderAllMention python_mentions_dunder_all(TSNode node, std::string_view source) {
  switch (mentions_dunder_all(node, source, 0)) {
    case Mention::No:
      return DunderAllMention::No;
    case Mention::Yes:
      return DunderAllMention::Yes;
    case Mention::TooDeep:
      return DunderAllMention::TooDeep;
  }
  return DunderAllMention::No;
}

std::pair<std::vector<ExportedFn>, std::vector<ExportedClass>> python_list_functions(
    std::string_view path, std::string_view source_text) {
  return python_list_functions(
      path, syntax::parse_source(syntax::Grammar::Python, std::string(source_text)));
}

// Reads `__all__` from the tree first; the overload below takes it ready-made, for a caller that
// has already worked it out.
std::pair<std::vector<ExportedFn>, std::vector<ExportedClass>> python_list_functions(
    std::string_view path, const syntax::SyntaxTree& tree) {
  return python_list_functions(path, tree, python_dunder_all(tree.root(), tree.source()));
}

std::pair<std::vector<ExportedFn>, std::vector<ExportedClass>> python_list_functions(
    std::string_view path, const syntax::SyntaxTree& tree,
    const std::optional<std::vector<std::string>>& all) {
  return list_functions(path, tree, all, false);
}

// The cheap form of the listing: it uses the same export rule, but does not read parameters,
// return types or effects.
std::pair<std::vector<ExportedFn>, std::vector<ExportedClass>> python_list_function_names(
    std::string_view path, const syntax::SyntaxTree& tree,
    const std::optional<std::vector<std::string>>& all) {
  return list_functions(path, tree, all, true);
}

namespace {

// The file a `from <module> import` of the file `path` (relative to `root`) reads, when it is one
// of the repository's: a relative module from the file's folder, an absolute one from the
// nearest folder above the file that holds it.
std::optional<std::filesystem::path> imported_module_file(const std::filesystem::path& root,
                                                          std::string_view path,
                                                          std::string_view module) {
  namespace fs = std::filesystem;
  // Leading dots make the module relative. For `..pkg.names` in `app/sub/mod.py` there are two,
  // `relative` becomes `pkg/names`, one step up leads to `app`, and the files tried are
  // `app/pkg/names.py` and `app/pkg/names/__init__.py`.
  std::size_t dots = 0;
  while (dots < module.size() && module[dots] == '.')
    ++dots;
  fs::path relative;
  for (std::string_view part : split_on(module.substr(dots), '.'))
    if (!part.empty()) relative /= std::string(part);
  const auto file_of = [&](const fs::path& folder) -> std::optional<fs::path> {
    for (const fs::path& candidate :
         {fs::path(folder / relative).concat(".py"), folder / relative / "__init__.py"}) {
      std::error_code ec;
      // The check is made under `root`, but the path handed back stays relative to it, like `path`
      // itself.
      if (!relative.empty() && fs::is_regular_file(root / candidate, ec)) return candidate;
    }
    return std::nullopt;
  };
  fs::path folder = fs::path(path).parent_path();
  if (dots > 0) {
    // One dot means the file's own folder, so only the dots after the first climb. An empty folder
    // is the root, and climbing past it leaves the repository.
    for (std::size_t up = 1; up < dots; ++up) {
      if (folder.empty()) return std::nullopt;
      folder = folder.parent_path();
    }
    if (relative.empty()) return std::nullopt;
    return file_of(folder);
  }
  // Climbs from the file's folder and tries the root itself before giving up. This relies on
  // `path` being relative: its parents shrink to the empty path that ends the loop, whereas an
  // absolute path never becomes empty.
  for (;;) {
    if (std::optional<fs::path> found = file_of(folder)) return found;
    if (folder.empty()) return std::nullopt;
    folder = folder.parent_path();
  }
}

}  // namespace

// A second pass over functions already listed, for return types that the single-module listing
// cannot judge because the class is imported. It changes only blockers that are still empty, and
// leaves the functions as they are when the file cannot be read.
void python_mark_classed_returns(const std::filesystem::path& root, std::string_view path,
                                 std::vector<ExportedFn>& functions) {
  std::optional<std::string> text = paths::read_utf8_file(root / std::string(path));
  if (!text) return;
  const syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Python, std::move(*text));
  std::string_view source = tree.source();
  // The names the module imports from its repository's modules, with the module and the name
  // there.
  std::map<std::string, std::pair<std::string, std::string>, std::less<>> imported;
  for (TSNode child : syntax::node_children(tree.root())) {
    if (syntax::node_kind(child) != "import_from_statement") continue;
    auto module = syntax::child_by_field(child, "module_name");
    if (!module) continue;
    for (TSNode name : syntax::children_by_field(child, "name")) {
      // An aliased import has its own `name` and `alias` fields: `from shapes import Point as P`
      // is stored under `P` with the module `shapes` and the original `Point`. Without an alias
      // both names are the same.
      auto original = syntax::child_by_field(name, "name");
      auto alias = syntax::child_by_field(name, "alias");
      std::string there(syntax::node_text(original ? *original : name, source));
      std::string here(alias ? syntax::node_text(*alias, source) : std::string_view(there));
      // A later import of the same name replaces the earlier one, as it does when Python runs the
      // module.
      imported.insert_or_assign(
          std::move(here),
          std::pair(std::string(syntax::node_text(*module, source)), std::move(there)));
    }
  }
  if (imported.empty()) return;
  std::map<std::string, std::map<std::string, std::string_view, std::less<>>, std::less<>> read;
  for (ExportedFn& fn : functions) {
    if (fn.blocker) continue;
    for (const auto& [here, from] : imported) {
      if (!contains_word(fn.returns, here)) continue;
      // Each module is resolved and parsed at most once, however many functions name its classes.
      // A module that is not found keeps its empty entry, so it is not looked for again.
      auto [slot, fresh] = read.try_emplace(from.first);
      if (fresh) {
        std::optional<std::filesystem::path> file = imported_module_file(root, path, from.first);
        std::optional<std::string> module_text =
            file ? paths::read_utf8_file(root / *file) : std::nullopt;
        if (module_text) {
          const syntax::SyntaxTree module_tree =
              syntax::parse_source(syntax::Grammar::Python, std::move(*module_text));
          slot->second = classed_value_types(module_tree.root(), module_tree.source());
        }
      }
      // The module knows the class by its original name, while the note uses the local name that
      // stands in the function's annotation.
      auto kind = slot->second.find(from.second);
      if (kind == slot->second.end()) continue;
      fn.blocker = classed_return_note(here, {{here, kind->second}});
      break;
    }
  }
}

// Describes each top-level dataclass as an object type. A class `Point` with `x: int` and `y: int
// = 0` gives `{ $object: "Point"; attrs: { x: A; y?: A } }`, where A is what `python_type_text`
// makes of `int`.
std::vector<DataclassEntry> python_dataclass_types(std::string_view source_text) {
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Python, std::string(source_text));
  std::string_view source = tree.source();
  std::vector<DataclassEntry> entries;
  for (TSNode child : syntax::node_children(tree.root())) {
    Decorated split = split_decorated(child, source);
    if (syntax::node_kind(split.definition) != "class_definition") continue;
    bool dataclass =
        std::any_of(split.decorators.begin(), split.decorators.end(),
                    [](const std::string& d) { return d.find("dataclass") != std::string::npos; });
    if (!dataclass) continue;
    auto name = syntax::child_by_field(split.definition, "name");
    if (!name) continue;
    std::vector<std::string> attributes;
    if (auto body = syntax::child_by_field(split.definition, "body")) {
      for (TSNode statement : syntax::node_children(*body)) {
        for (TSNode inner : syntax::node_children(statement)) {
          if (syntax::node_kind(inner) != "assignment") continue;
          auto left = syntax::child_by_field(inner, "left");
          auto type = syntax::child_by_field(inner, "type");
          // Only an annotated name is a dataclass field; a plain `limit = 3` in the body is an
          // ordinary class attribute.
          if (left && type) {
            std::string_view type_text = syntax::node_text(*type, source);
            // `ClassVar` marks an attribute of the class, which `dataclass` itself leaves out of
            // the fields.
            if (!type_text.starts_with("ClassVar") && !type_text.starts_with("typing.ClassVar")) {
              // The question mark shows that the field has a default and may be omitted when an
              // instance is made.
              attributes.push_back(fmt::format("{}{}: {}", syntax::node_text(*left, source),
                                               syntax::child_by_field(inner, "right") ? "?" : "",
                                               python_type_text(type_text)));
            }
          }
          break;
        }
      }
    }
    std::string class_name(syntax::node_text(*name, source));
    std::string quoted = "\"";
    for (char c : class_name) {
      if (c == '"' || c == '\\') quoted.push_back('\\');
      quoted.push_back(c);
    }
    quoted.push_back('"');
    entries.push_back(
        {class_name,
         fmt::format("{{ $object: {}; attrs: {{ {} }} }}", quoted, join(attributes, "; ")), true});
  }
  return entries;
}

}  // namespace zelvane::front_end
