// The exported methods of a C# file: the public static methods of its public classes, with
// their parameters, type texts, prototypes and the first reason each cannot cross the bridge.
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "base/text.h"
#include "base/utf8.h"
#include "effects/effect_notes.h"
#include "effects/mutations.h"
#include "languages/csharp/front/front_end.h"
#include "surface/export_notes.h"

namespace zelvane::front_end {
namespace {

bool contains(const std::vector<std::string_view>& items, std::string_view wanted) {
  return std::find(items.begin(), items.end(), wanted) != items.end();
}

// The first white-space-separated word of a text (Unicode white space).
std::string_view first_word(std::string_view text) {
  std::size_t start = std::string_view::npos;
  for (Utf8Char c : Utf8Chars(text)) {
    bool space = is_whitespace(c.code_point);
    if (start == std::string_view::npos) {
      if (!space) start = c.offset;
    } else if (space) {
      return text.substr(start, c.offset - start);
    }
  }
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// Appends one record for a public static method and nothing for others. A method that cannot cross
// the bridge is still recorded, together with its blocker. `class_name` already carries its
// namespaces and becomes the prototype's owner.
void read_method(TSNode method, const std::string& class_name, std::string_view path,
                 std::string_view source, const CSharpTypeIndex& types,
                 std::vector<model::ExportedFn>& out) {
  std::vector<std::string_view> modifiers = modifier_texts(method, source);
  if (!contains(modifiers, "public") || !contains(modifiers, "static")) return;
  std::optional<TSNode> name_node = syntax::child_by_field(method, "name");
  if (!name_node) return;

  model::ExportedFn fn;
  fn.name = std::string(syntax::node_text(*name_node, source));
  fn.file = std::string(path);
  fn.line = syntax::node_line(method);
  // The first note wins, so the order of the checks below decides which reason is reported: type
  // parameters, then parameters from left to right, then the return type, then effects.
  auto set_blocker = [&](std::string note) {
    if (!fn.blocker) fn.blocker = std::move(note);
  };
  // A type's text, or none after making its note the blocker.
  auto type_text = [&](std::string_view type) -> std::optional<std::string> {
    CSharpType converted = csharp_type_to_ts(type, 0, types);
    if (!converted.is_note) return std::move(converted.text);
    set_blocker(std::move(converted.text));
    return std::nullopt;
  };
  if (syntax::child_by_field(method, "type_parameters")) set_blocker("generic");

  std::vector<std::string> signature;
  if (std::optional<TSNode> parameters = syntax::child_by_field(method, "parameters")) {
    for (TSNode child : syntax::node_children(*parameters)) {
      if (syntax::node_kind(child) != "parameter") {
        set_blocker("is variadic (`params`)");
        continue;
      }
      // Comparing the whole first word keeps a type such as `internalId` from being taken for
      // `in`.
      std::string_view word = first_word(syntax::node_text(child, source));
      if (word == "ref" || word == "out" || word == "in")
        set_blocker("takes a parameter by reference");
      if (word == "params") set_blocker("is variadic (`params`)");
      model::Param param;
      std::string type(syntax::field_text(child, "type", source));
      param.name = std::string(syntax::field_text(child, "name", source));
      // A type without a text still yields a parameter, typed `unknown`, so that names and
      // positions stay complete for a blocked method.
      param.ts_type = type_text(type).value_or("unknown");
      if (std::optional<TSNode> name = syntax::child_by_field(child, "name")) {
        for (TSNode part : syntax::node_children(child)) {
          // The default value is the first child node that begins at or after the end of the name;
          // in `int n = 5` this test passes over the type and the name itself.
          if (ts_node_start_byte(part) >= ts_node_end_byte(*name)) {
            param.default_value = std::string(syntax::node_text(part, source));
            break;
          }
        }
      }
      param.optional = param.default_value.has_value();
      param.native_type = type;
      signature.push_back(fmt::format("{} {}", type, param.name));
      fn.params.push_back(std::move(param));
    }
  }

  std::string returns = syntax::child_by_field(method, "returns")
                            ? std::string(syntax::field_text(method, "returns", source))
                            : std::string("void");
  std::vector<std::string> names;
  for (const model::Param& p : fn.params)
    names.push_back(p.name);
  std::string_view whole = syntax::node_text(method, source);
  // The effect check comes last: it is skipped when the return type made a note or when something
  // earlier already blocked the method.
  if (std::optional<std::string> text = type_text(returns)) {
    fn.returns = std::move(*text);
    if (!fn.blocker)
      fn.blocker = effects::effect_blocker_note(Language::CSharp, names, whole, true);
  } else {
    fn.returns = "unknown";
  }
  // Unlike the effect check, this scan also runs for blocked methods, so `mutates` and `prints`
  // are filled either way.
  effects::Mutations mutations = effects::scan_param_mutations(Language::CSharp, names, whole);
  fn.mutates = std::move(mutations.names);
  fn.prints = mutations.prints;
  fn.native_return = std::move(returns);
  // `split_qualified_name` and the overload check both rely on this shape: everything before the
  // first `(` is the owner, a dot and the method name, as in `Acme.Text.Slug.Make(string text)`.
  fn.prototype = fmt::format("{}.{}({})", class_name, fn.name, fmt::join(signature, ", "));
  out.push_back(std::move(fn));
}

std::string qualify(const std::string& prefix, std::string_view name) {
  return prefix.empty() ? std::string(name) : fmt::format("{}.{}", prefix, name);
}

// Visits the public classes among the named children of `node`; namespaces are followed with an
// explicit stack.
void walk_public_classes(TSNode root, std::string_view path, std::string_view source,
                         const CSharpTypeIndex& types, std::vector<model::ExportedFn>& out) {
  // One level per namespace body: its children, the position to resume at and the qualified name
  // so far. Keeping levels in a vector means deeply nested namespaces do not use up the call
  // stack.
  struct Level {
    std::vector<TSNode> children;
    std::size_t next = 0;
    std::string prefix;
  };
  std::vector<Level> stack;
  stack.push_back(Level{syntax::node_children(root), 0, ""});
  while (!stack.empty()) {
    // A `push_back` on the stack may reallocate it and leave this reference dangling, so `next` is
    // advanced before a push and `level` is not touched after one.
    Level& level = stack.back();
    if (level.next == level.children.size()) {
      stack.pop_back();
      continue;
    }
    TSNode child = level.children[level.next++];
    std::string_view kind = syntax::node_kind(child);
    if (kind == "class_declaration") {
      if (!contains(modifier_texts(child, source), "public")) continue;
      std::string class_name = qualify(level.prefix, syntax::field_text(child, "name", source));
      if (std::optional<TSNode> body = syntax::child_by_field(child, "body")) {
        // Only direct methods are read, so a public class nested in this one lists nothing.
        for (TSNode member : syntax::node_children(*body)) {
          if (syntax::node_kind(member) == "method_declaration")
            read_method(member, class_name, path, source, types, out);
        }
      }
    } else if (kind == "namespace_declaration") {
      // Nested names add up: `namespace A` holding `namespace B.C` gives the prefix `A.B.C`.
      std::string inner = qualify(level.prefix, syntax::field_text(child, "name", source));
      if (std::optional<TSNode> body = syntax::child_by_field(child, "body"))
        stack.push_back(Level{syntax::node_children(*body), 0, std::move(inner)});
    } else if (kind == "file_scoped_namespace_declaration") {
      // Nothing is pushed for a file-scoped namespace; it sets the prefix of the current level, so
      // the classes that follow it as siblings are qualified with it.
      level.prefix = std::string(syntax::field_text(child, "name", source));
    }
  }
}

}  // namespace

// The text is copied and parsed before the other overload checks the extension, so a parse error
// throws even for a path that would list nothing.
std::vector<model::ExportedFn> csharp_list_functions(std::string_view path, std::string_view source,
                                                     const CSharpTypeIndex& types) {
  return csharp_list_functions(
      path, syntax::parse_source(syntax::Grammar::CSharp, std::string(source)), types);
}

std::vector<model::ExportedFn> csharp_list_functions(std::string_view path,
                                                     const syntax::SyntaxTree& tree,
                                                     const CSharpTypeIndex& types) {
  std::vector<model::ExportedFn> out;
  if (!path.ends_with(".cs")) return out;
  walk_public_classes(tree.root(), path, tree.source(), types, out);

  // Methods share a key when owner and name agree: `A.B.Run(int x)` and `A.B.Run()` both give
  // `A.B.Run`, while `A.C.Run()` stays apart.
  auto key_of = [](const model::ExportedFn& fn) {
    if (!fn.prototype) return fn.name;
    return fn.prototype->substr(0, fn.prototype->find('('));
  };
  std::map<std::string, std::size_t> counts;
  for (const model::ExportedFn& fn : out)
    ++counts[key_of(fn)];
  for (model::ExportedFn& fn : out) {
    // Replaces any earlier blocker, so every method of an overloaded group carries the same note.
    if (counts[key_of(fn)] >= 2) fn.blocker = std::string(surface::kOverloaded);
  }
  return out;
}

// Cutting at `(` before looking for the last dot keeps the dots of parameter types out of it:
// `Ns.Sub.Cls.Run(System.String a)` gives `Ns.Sub.Cls` and `Run`. A record without a prototype is
// split by its plain name.
std::pair<std::string, std::string> split_qualified_name(const model::ExportedFn& fn) {
  std::string_view text = fn.prototype ? std::string_view(*fn.prototype) : fn.name;
  std::string_view head = text.substr(0, text.find('('));
  std::size_t dot = head.rfind('.');
  if (dot == std::string_view::npos) return {"", fn.name};
  return {std::string(head.substr(0, dot)), std::string(head.substr(dot + 1))};
}

}  // namespace zelvane::front_end
