// The exported functions of a PHP file: its top-level functions and the public static methods
// of its classes, with the note that keeps a class's methods in PHP when the generated `final`
// wrapper could not stand in for the class or the file.
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "base/ascii.h"
#include "base/text.h"
#include "effects/blank.h"
#include "effects/patterns.h"
#include "languages/php/front/front_end.h"

namespace zelvane::front_end {
namespace {

// Both notes start with a verb because `class_note` puts the class name in backquotes before them.
constexpr std::string_view kTopLevelCodeNote =
    "is in a file with top-level code (a constant, a require or a side effect), so the wrapper "
    "cannot replace the file";
constexpr std::string_view kSharedFileNote =
    "shares its file with another declaration, so the wrapper cannot replace the file";

// The comparison is exact, which suffices because `php_modifiers` lowercases the words it
// collects.
bool has_modifier(const std::vector<std::string>& modifiers, std::string_view word) {
  return std::find(modifiers.begin(), modifiers.end(), word) != modifiers.end();
}

// PHP members without a visibility word are public, so this tests for the absence of the other two
// rather than for `public`.
bool is_public(const std::vector<std::string>& modifiers) {
  return !has_modifier(modifiers, "protected") && !has_modifier(modifiers, "private");
}

// The words of a blanked default: runs of alphanumerics, "_" and backslashes, without leading
// backslashes.
std::vector<std::string_view> default_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    // Counts the bytes of the character at `at` by taking in the UTF-8 continuation bytes
    // (10xxxxxx) after it, so a two-byte letter moves the index by 2 and is never split.
    auto width_at = [&](std::size_t at) {
      std::size_t w = 1;
      while (at + w < text.size() && (static_cast<unsigned char>(text[at + w]) & 0xC0) == 0x80)
        ++w;
      return w;
    };
    auto in_word = [&](std::size_t at) {
      char32_t c = effects::char_at(text, at);
      return c == '_' || c == '\\' || is_alphanumeric(c);
    };
    if (!in_word(i)) {
      i += width_at(i);
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && in_word(i))
      i += width_at(i);
    std::string_view word = text.substr(start, i - start);
    // A fully qualified `\LIMIT` is reduced to `LIMIT`, while inner backslashes stay: `\App\LIMIT`
    // becomes `App\LIMIT` and is compared as one word.
    while (word.starts_with("\\"))
      word.remove_prefix(1);
    words.push_back(word);
  }
  return words;
}

// The note that keeps a class's static methods in PHP, or none.
std::optional<std::string> class_note(const PhpExportContext& context, TSNode class_node,
                                      std::string_view name, const std::vector<TSNode>& members,
                                      const std::vector<model::ExportedFn>& methods) {
  std::string_view source = context.source;
  // A reason that holds for the whole file outranks those of the class, so its members are not
  // examined.
  if (context.wrapper_note) return fmt::format("`{}` {}", name, *context.wrapper_note);
  bool instance_method = false;
  bool static_property = false;
  bool trait = false;
  bool public_property = false;
  bool public_constant = false;
  for (TSNode member : members) {
    std::string_view kind = syntax::node_kind(member);
    std::vector<std::string> modifiers = php_modifiers(member, source);
    // A constructor counts even when it is private or protected, unlike other instance methods,
    // which count only when public. Its name is lowercased because PHP method names ignore case.
    if (kind == "method_declaration" && !has_modifier(modifiers, "static")) {
      auto method_name = syntax::child_by_field(member, "name");
      bool constructor =
          method_name && ascii_lower(syntax::node_text(*method_name, source)) == "__construct";
      instance_method = instance_method || is_public(modifiers) || constructor;
    } else if (kind == "property_declaration") {
      // A static property counts whatever its visibility, since it is state the static methods can
      // share; an instance property counts only when public.
      static_property = static_property || has_modifier(modifiers, "static");
      public_property = public_property || is_public(modifiers);
    } else if (kind == "use_declaration") {
      trait = true;
    } else if (kind == "const_declaration") {
      public_constant = public_constant || is_public(modifiers);
    }
  }
  bool extends = false;
  // The `extends` and `implements` clauses are children of the class node itself, not of its body,
  // so they are looked for apart from the members.
  for (TSNode child : syntax::node_children(class_node)) {
    std::string_view kind = syntax::node_kind(child);
    extends = extends || kind == "class_interface_clause" || kind == "base_clause";
  }
  // The flags are collected over all members before any is tested, so the note follows this fixed
  // order and not the order of the members in the source. A class with both a trait and a static
  // property gets the static property note.
  if (instance_method)
    return fmt::format("`{}` also has instance methods, so its static methods stay in PHP", name);
  if (static_property)
    return fmt::format("`{}` has static properties, so its static methods stay in PHP", name);
  if (extends) {
    return fmt::format("`{}` extends or implements another type, so its static methods stay in PHP",
                       name);
  }
  if (trait) return fmt::format("`{}` uses a trait, so its static methods stay in PHP", name);
  if (public_property)
    return fmt::format("`{}` has public properties, so its static methods stay in PHP", name);
  if (public_constant)
    return fmt::format("`{}` has public constants, so its static methods stay in PHP", name);
  // The generated wrapper is `final`, so a class that others may extend could not be replaced by
  // it.
  if (!has_final_modifier(php_modifiers(class_node, source))) {
    return fmt::format(
        "`{}` is not final, so its static methods stay in PHP (the wrapper is `final`)", name);
  }
  for (const model::ExportedFn& method : methods) {
    for (const model::Param& param : method.params) {
      if (!param.default_value) continue;
      // Strings and comments are blanked first, so that `self::LIMIT` is caught but a `::` inside
      // quoted text is not.
      std::string blanked =
          effects::blank_strings_and_comments(Language::Php, *param.default_value);
      if (blanked.find("::") != std::string::npos) {
        return fmt::format(
            "`{}` has a default that names a class constant (`{}`), so its static methods stay "
            "in PHP",
            name, trim(*param.default_value));
      }
    }
  }
  // This is a second pass over the methods, so a class constant in any default is reported before
  // an imported constant in an earlier one.
  for (const model::ExportedFn& method : methods) {
    for (const model::Param& param : method.params) {
      if (!param.default_value) continue;
      std::string blanked =
          effects::blank_strings_and_comments(Language::Php, *param.default_value);
      std::vector<std::string_view> words = default_words(blanked);
      for (const std::string& constant : context.imported_constants) {
        // Whole words are compared: with `use const App\LIMIT;` the default `LIMIT + 1` gives the
        // words `LIMIT` and `1` and matches, while `LIMIT_MAX` does not.
        if (std::find(words.begin(), words.end(), constant) != words.end()) {
          return fmt::format(
              "`{}` has a default that names an imported constant (`{}`), so its static methods "
              "stay in PHP",
              name, constant);
        }
      }
    }
  }
  // The remaining default checks work on syntax nodes instead of text. A magic constant takes its
  // value from where it is written, so moving the default into a wrapper would change it.
  std::vector<TSNode> defaults = php_static_method_defaults(members, source);
  for (TSNode value : defaults) {
    if (auto constant = php_magic_constant(value, source)) {
      return fmt::format(
          "`{}` has a default that depends on the file or line (`{}`), so its static methods "
          "stay in PHP",
          name, *constant);
    }
  }
  if (auto created = php_first_object_creating_default(defaults, source)) {
    return fmt::format(
        "`{}` has a default that creates an object (`{}`), so its static methods stay in PHP", name,
        *created);
  }
  // One method with a blocker of its own keeps all its siblings in PHP, because the wrapper
  // replaces the class as a whole. This comes last so that reasons concerning the class itself are
  // named first.
  for (const model::ExportedFn& method : methods) {
    if (method.blocker) {
      return fmt::format(
          "`{}` has a method that stays in PHP (`{}`: {}), so its static methods stay", name,
          method.name, *method.blocker);
    }
  }
  return std::nullopt;
}

// Appends the public static methods of a class to the context. An abstract class, one without a
// name and one without such methods add nothing. When `class_note` finds a reason, the methods are
// still listed, but with a blocker.
void export_class(PhpExportContext& context, TSNode node) {
  std::string_view source = context.source;
  for (TSNode child : syntax::node_children(node)) {
    if (syntax::node_kind(child) == "abstract_modifier") return;
  }
  auto name_node = syntax::child_by_field(node, "name");
  if (!name_node) return;
  std::string_view name = syntax::node_text(*name_node, source);
  // The class name carries its namespace, so `Money` in `namespace App\Model;` is passed on as
  // `App\Model\Money`; the notes use the short name.
  std::string qualified = context.current_namespace.empty()
                              ? std::string(name)
                              : fmt::format("{}\\{}", context.current_namespace, name);
  std::vector<TSNode> members;
  if (auto body = syntax::child_by_field(node, "body")) members = syntax::node_children(*body);
  std::vector<model::ExportedFn> methods =
      php_static_methods(members, context.path, source, qualified);
  if (methods.empty()) return;
  if (auto note = class_note(context, node, name, members, methods)) {
    for (model::ExportedFn& method : methods) {
      // A method's own blocker is more specific and is kept; the class note fills only the empty
      // ones. `class_note` has read the blockers by then, so filling them cannot affect its
      // answer.
      if (!method.blocker) method.blocker = *note;
    }
  }
  std::move(methods.begin(), methods.end(), std::back_inserter(context.out));
}

std::string_view text_before_paren(std::string_view text) {
  // Without a parenthesis `find` gives `npos` and the whole text is kept. `App\Money::of(int $x)`
  // becomes `App\Money::of`.
  return trim(text.substr(0, text.find('(')));
}

}  // namespace

// Recognises modifiers by the `_modifier` ending of their node kind and lowercases them, since PHP
// keywords ignore case: `Public STATIC` gives `public` and `static`. The other checks on modifiers
// rely on this lowercase form.
std::vector<std::string> php_modifiers(TSNode node, std::string_view source) {
  std::vector<std::string> modifiers;
  for (TSNode child : syntax::node_children(node)) {
    if (syntax::node_kind(child).ends_with("_modifier"))
      modifiers.push_back(ascii_lower(syntax::node_text(child, source)));
  }
  return modifiers;
}

bool has_final_modifier(const std::vector<std::string>& modifiers) {
  return has_modifier(modifiers, "final");
}

bool php_is_public_static(TSNode method, std::string_view source) {
  std::vector<std::string> modifiers = php_modifiers(method, source);
  return is_public(modifiers) && has_modifier(modifiers, "static");
}

std::vector<model::ExportedFn> php_static_methods(const std::vector<TSNode>& members,
                                                  std::string_view path, std::string_view source,
                                                  std::string_view class_name) {
  std::vector<model::ExportedFn> methods;
  for (TSNode member : members) {
    if (syntax::node_kind(member) != "method_declaration" || !php_is_public_static(member, source))
      continue;
    // A member for which no record can be made is left out, so the result may be shorter than the
    // number of public static methods.
    if (auto record = php_function_record(path, class_name, "::", member, source))
      methods.push_back(std::move(*record));
  }
  return methods;
}

std::vector<TSNode> php_static_method_defaults(const std::vector<TSNode>& members,
                                               std::string_view source) {
  std::vector<TSNode> defaults;
  for (TSNode member : members) {
    // The filter matches that of `php_static_methods`, so a default of a private or instance
    // method cannot hold back the class.
    if (syntax::node_kind(member) != "method_declaration" || !php_is_public_static(member, source))
      continue;
    auto parameters = syntax::child_by_field(member, "parameters");
    if (!parameters) continue;
    for (TSNode parameter : syntax::node_children(*parameters)) {
      if (auto value = syntax::child_by_field(parameter, "default_value"))
        defaults.push_back(*value);
    }
  }
  return defaults;
}

std::optional<std::string> php_first_object_creating_default(const std::vector<TSNode>& defaults,
                                                             std::string_view source) {
  for (TSNode value : defaults) {
    // The text returned is the whole default expression, not just its `new` part, and the first
    // one in the order of `defaults` wins.
    if (php_contains_new(value)) return std::string(trim(syntax::node_text(value, source)));
  }
  return std::nullopt;
}

// Handles the given nodes only and does not descend, so a function declared inside an `if` block
// is not exported. The namespace is kept in `context`, which lets an unbraced `namespace App;`
// apply to later nodes even when they arrive in separate calls.
void php_export_declarations(PhpExportContext& context, const std::vector<TSNode>& nodes) {
  for (TSNode node : nodes) {
    std::string_view kind = syntax::node_kind(node);
    if (kind == "function_definition") {
      // A function record takes no account of `wrapper_note`; that note reaches classes only,
      // through `class_note`.
      if (auto record = php_function_record(context.path, context.current_namespace, "\\", node,
                                            context.source)) {
        context.out.push_back(std::move(*record));
      }
    } else if (kind == "namespace_definition") {
      auto name = syntax::child_by_field(node, "name");
      context.current_namespace = name ? std::string(syntax::node_text(*name, context.source)) : "";
    } else if (kind == "class_declaration") {
      export_class(context, node);
    }
  }
}

// Adds to `declarations` and only ever sets `top_level_code`, so the caller must start them at 0
// and false. This is what lets the recursive call for a braced namespace continue the same count.
void php_top_level_shape(const std::vector<TSNode>& nodes, std::size_t& declarations,
                         bool& top_level_code) {
  // Braced namespaces cannot nest, so the recursion is one level deep at most.
  for (TSNode node : nodes) {
    std::string_view kind = syntax::node_kind(node);
    if (kind == "comment" || kind == "php_tag" || kind == "namespace_use_declaration") continue;
    if (kind == "namespace_definition") {
      auto body = syntax::child_by_field(node, "body");
      if (body) php_top_level_shape(syntax::node_children(*body), declarations, top_level_code);
      continue;
    }
    if (kind == "declare_statement") {
      // A plain `declare(strict_types=1);` holds just its directive and is harmless to a wrapper.
      // Any further child, such as the statements of a block form, counts as top-level code.
      for (TSNode child : syntax::node_children(node)) {
        if (syntax::node_kind(child) != "declare_directive") top_level_code = true;
      }
      continue;
    }
    // Interfaces, traits and enums count although nothing is exported from them, because replacing
    // the file would lose them too.
    if (kind == "class_declaration" || kind == "trait_declaration" ||
        kind == "interface_declaration" || kind == "enum_declaration" ||
        kind == "function_definition") {
      ++declarations;
      continue;
    }
    // Whatever was not recognised above counts as code, so an unfamiliar kind of node leads to a
    // note rather than to a replaced file.
    top_level_code = true;
  }
}

std::optional<std::string> php_use_clause_local_name(TSNode clause, std::string_view source) {
  // The alias is the name the file's code uses: `use const App\LIMIT as MAX` gives `MAX`. Without
  // one it is the last segment, here `LIMIT`.
  if (auto alias = syntax::child_by_field(clause, "alias"))
    return std::string(syntax::node_text(*alias, source));
  auto first = syntax::first_child_node(clause);
  if (!first) return std::nullopt;
  std::string_view text = syntax::node_text(*first, source);
  std::size_t slash = text.rfind('\\');
  return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

std::vector<std::string> php_imported_constants(const std::vector<TSNode>& nodes,
                                                std::string_view source) {
  std::vector<std::string> names;
  for (TSNode node : nodes) {
    if (syntax::node_kind(node) != "namespace_use_declaration") continue;
    std::string_view declaration_word;
    if (auto type = syntax::child_by_field(node, "type"))
      declaration_word = syntax::node_text(*type, source);
    auto body = syntax::child_by_field(node, "body");
    // In a grouped import the clauses lie in the body, otherwise directly in the declaration. The
    // type can stand on either level, and the clause's own wins: `use const App\{A, B}` gives both
    // names, `use App\{const A, B}` only `A`.
    for (TSNode clause : syntax::node_children(body ? *body : node)) {
      if (syntax::node_kind(clause) != "namespace_use_clause") continue;
      std::string_view word = declaration_word;
      if (auto type = syntax::child_by_field(clause, "type"))
        word = syntax::node_text(*type, source);
      if (ascii_lower(word) != "const") continue;
      if (auto name = php_use_clause_local_name(clause, source)) names.push_back(std::move(*name));
    }
  }
  return names;
}

// Names the first abstract class, in preorder and at any depth, whose body has a public static
// method. `export_class` passes over such classes without a trace, so this is how a caller can
// learn of one.
std::optional<std::string> php_abstract_static_class(const syntax::SyntaxTree& tree) {
  const std::string_view source = tree.source();
  std::optional<std::string> found;
  syntax::walk_preorder(tree.root(), [&](TSNode node) {
    // The callback has no way to stop the walk, so once a class is found the remaining nodes are
    // passed over and the first result stays.
    if (found || syntax::node_kind(node) != "class_declaration") return;
    if (!syntax::first_child_of_kind(node, "abstract_modifier")) return;
    auto name = syntax::child_by_field(node, "name");
    auto body = syntax::child_by_field(node, "body");
    if (!name || !body) return;
    for (TSNode member : syntax::node_children(*body)) {
      if (syntax::node_kind(member) == "method_declaration" &&
          php_is_public_static(member, source)) {
        found = std::string(syntax::node_text(*name, source));
        return;
      }
    }
  });
  return found;
}

std::vector<model::ExportedFn> php_list_functions(std::string_view path,
                                                  std::string_view source_text) {
  return php_list_functions(path,
                            syntax::parse_source(syntax::Grammar::Php, std::string(source_text)));
}

std::vector<model::ExportedFn> php_list_functions(std::string_view path,
                                                  const syntax::SyntaxTree& tree) {
  if (path.size() <= 3 || !path.ends_with(".php")) return {};
  std::string_view source = tree.source();
  std::vector<TSNode> top = syntax::node_children(tree.root());

  std::size_t declarations = 0;
  bool top_level_code = false;
  php_top_level_shape(top, declarations, top_level_code);
  // The context holds views of `tree` and `path`, both of which outlive it, and gathers the
  // results in `out`.
  PhpExportContext context{.source = source, .path = path};
  // Top-level code is the stronger reason and is tested first. A file with one function and one
  // class has two declarations, so the class gets the shared-file note while the function remains
  // free of it.
  if (top_level_code) {
    context.wrapper_note = std::string(kTopLevelCodeNote);
  } else if (declarations >= 2) {
    context.wrapper_note = std::string(kSharedFileNote);
  }
  context.imported_constants = php_imported_constants(top, source);

  // A braced namespace is opened here so that its body is exported under its own name. Other nodes
  // go in one by one, in source order, which an unbraced namespace needs to affect just what
  // follows it.
  for (TSNode node : top) {
    auto body = syntax::child_by_field(node, "body");
    if (syntax::node_kind(node) == "namespace_definition" && body) {
      auto name = syntax::child_by_field(node, "name");
      context.current_namespace = name ? std::string(syntax::node_text(*name, source)) : "";
      php_export_declarations(context, syntax::node_children(*body));
    } else {
      php_export_declarations(context, {node});
    }
  }
  // The sort is stable, so functions declared on the same line keep the order in which they were
  // found.
  std::stable_sort(
      context.out.begin(), context.out.end(),
      [](const model::ExportedFn& a, const model::ExportedFn& b) { return a.line < b.line; });
  php_qualify_duplicate_names(context.out);
  // `out` is a member of a local object and would be copied on return without the explicit move.
  return std::move(context.out);
}

// Two static methods that share a short name get their class name in front. With the prototypes
// `App\Money::of(int $x)` and `App\Rate::of(int $x)`, both named `of`, the names become
// `Money::of` and `Rate::of`. A top-level function `of` counts towards the clash but keeps its
// name, having no `::` in its prototype.
void php_qualify_duplicate_names(std::vector<model::ExportedFn>& functions) {
  auto key_of = [](std::string_view name) {
    std::size_t at = name.rfind("::");
    return at == std::string_view::npos ? name : name.substr(at + 2);
  };
  // All names are counted before any is changed, so each member of a clash is seen as one, the
  // first included. `std::less<>` allows the lookup by string view below.
  std::map<std::string, std::size_t, std::less<>> counts;
  for (const model::ExportedFn& fn : functions)
    ++counts[std::string(key_of(fn.name))];
  for (model::ExportedFn& fn : functions) {
    // The lookup cannot miss, since each function's key was counted above. Names that already
    // contain `::` are left alone, which also makes a second call harmless.
    if (counts.find(key_of(fn.name))->second < 2 || fn.name.find("::") != std::string::npos ||
        !fn.prototype) {
      continue;
    }
    std::string_view qualified = text_before_paren(*fn.prototype);
    std::size_t separator = qualified.rfind("::");
    if (separator == std::string_view::npos) continue;
    std::string_view owner = qualified.substr(0, separator);
    std::size_t slash = owner.rfind('\\');
    // Only the last segment of the owner is used, so the namespace does not appear in the new
    // name.
    std::string_view class_name = slash == std::string_view::npos ? owner : owner.substr(slash + 1);
    if (!class_name.empty()) fn.name = fmt::format("{}::{}", class_name, fn.name);
  }
}

}  // namespace zelvane::front_end
