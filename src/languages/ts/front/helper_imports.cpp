/*
 * Collects, from the top-level statements of a parsed module, the local names bound to something
 * in another file of the package, and the name behind the module's own default export. Imports and
 * `require` declarations both pass their specifier through `package_file`, which drops whatever is
 * not relative or has no file on disk. Each entry holds the local name, the name in the other file
 * and that file's path; an empty middle name stands for the other file's default export. A
 * statement of an unexpected shape adds nothing, so no step has to report an error.
 */
#include "languages/ts/front/helper_imports.h"

#include <optional>
#include <string>
#include <system_error>

#include "languages/ts/front/import_following.h"
#include "syntax/syntax.h"

namespace zelvane::ts {

namespace {

namespace fs = std::filesystem;
using syntax::node_kind;

// The text of a string literal without its quotes.
std::string unquoted(std::string_view text) {
  // Only the first character is tested, and one character is then cut from both ends: `'./util'`
  // gives `./util`. Text without a leading quote comes back whole, which lets `required_names`
  // pass plain and quoted property keys alike.
  if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"' || text.front() == '`'))
    return std::string(text.substr(1, text.size() - 2));
  return std::string(text);
}

// The package file a relative specifier of `importer` leads to; none for any other specifier.
std::optional<std::string> package_file(std::string_view importer, std::string_view specifier,
                                        const fs::path& root) {
  // A bare `.` or `..` has no slash and is turned away here too.
  if (!specifier.starts_with("./") && !specifier.starts_with("../")) return std::nullopt;
  // The first candidate on disk wins, so the order of the candidates matters. For `./util.js` the
  // path as written comes first and `util.ts` much later, once the extension has been stripped.
  for (const std::string& candidate : js_relative_import_candidates(importer, specifier)) {
    std::error_code error;
    // The overload taking an error code does not throw, so a path that cannot be examined counts
    // as no file and the search goes on.
    if (fs::is_regular_file(root / fs::path(candidate), error)) return candidate;
  }
  return std::nullopt;
}

// `import { name, name as local } from 'specifier'`.
void named_imports(TSNode statement, const syntax::SyntaxTree& tree, std::string_view path,
                   const fs::path& root, std::vector<front_end::ImportedName>& out) {
  const std::optional<TSNode> source = syntax::child_by_field(statement, "source");
  if (!source) return;
  const std::optional<std::string> file = package_file(path, unquoted(tree.text(*source)), root);
  if (!file) return;
  syntax::walk_named(statement, [&](TSNode node) {
    const std::string_view kind = node_kind(node);
    // `* as ns` binds the whole module object and not one of its names, so its subtree is passed
    // over.
    if (kind == "namespace_import") return syntax::Walk::Skip;
    // `import f from`: the identifier of the clause itself.
    if (kind == "identifier" && node_kind(ts_node_parent(node)) == "import_clause") {
      out.push_back(front_end::ImportedName{std::string(tree.text(node)), "", *file});
      return syntax::Walk::Skip;
    }
    if (kind != "import_specifier") return syntax::Walk::Into;
    const std::optional<TSNode> name = syntax::child_by_field(node, "name");
    const std::optional<TSNode> alias = syntax::child_by_field(node, "alias");
    // A specifier whose name is a string rather than an identifier adds nothing.
    if (name && node_kind(*name) == "identifier") {
      // The local name goes first: `b as c` gives `c` then `b`, and a plain `a` gives `a` twice.
      out.push_back(front_end::ImportedName{std::string(tree.text(alias ? *alias : *name)),
                                            std::string(tree.text(*name)), *file});
    }
    return syntax::Walk::Skip;
  });
}

// `const { name, name: local } = require('specifier')`, and `const f = require('specifier')`.
void required_names(TSNode declarator, const syntax::SyntaxTree& tree, std::string_view path,
                    const fs::path& root, std::vector<front_end::ImportedName>& out) {
  const std::optional<TSNode> pattern = syntax::child_by_field(declarator, "name");
  const std::optional<TSNode> value = syntax::child_by_field(declarator, "value");
  if (!pattern || !value || node_kind(*value) != "call_expression") return;
  // An identifier on the left takes the whole of what `require` returns, and an object pattern
  // takes properties from it. Other patterns, such as an array, are left out below.
  const bool whole = node_kind(*pattern) == "identifier";
  if (!whole && node_kind(*pattern) != "object_pattern") return;
  const std::optional<TSNode> function = syntax::child_by_field(*value, "function");
  const std::optional<TSNode> arguments = syntax::child_by_field(*value, "arguments");
  // The callee's text must be exactly `require`, so a call such as `loader.require('./x')` does
  // not count.
  if (!function || !arguments || tree.text(*function) != "require") return;
  const std::optional<TSNode> specifier = syntax::first_child_of_kind(*arguments, "string");
  if (!specifier) return;
  const std::optional<std::string> file = package_file(path, unquoted(tree.text(*specifier)), root);
  if (!file) return;
  if (whole) {
    out.push_back(front_end::ImportedName{std::string(tree.text(*pattern)), "", *file});
    return;
  }
  // Entries of other kinds, such as a rest element or a shorthand with a default value, match
  // neither branch and add nothing.
  syntax::for_each_child(*pattern, [&](TSNode entry) {
    const std::string_view kind = node_kind(entry);
    if (kind == "shorthand_property_identifier_pattern") {
      out.push_back(front_end::ImportedName{std::string(tree.text(entry)),
                                            std::string(tree.text(entry)), *file});
    } else if (kind == "pair_pattern") {
      const std::optional<TSNode> key = syntax::child_by_field(entry, "key");
      const std::optional<TSNode> local = syntax::child_by_field(entry, "value");
      // In `{ a: { b } }` the value is a nested pattern and not a local name, so the entry is
      // passed over.
      if (key && local && node_kind(*local) == "identifier") {
        out.push_back(front_end::ImportedName{std::string(tree.text(*local)),
                                              unquoted(tree.text(*key)), *file});
      }
    }
    return true;
  });
}

// The name the default export of `statement` is defined by: `export default function f`,
// `export default f`; empty for any other statement.
std::string default_export(TSNode statement, const syntax::SyntaxTree& tree) {
  // Set once the unnamed token `default` has been met. Named children before it are passed over,
  // and an export without the token leaves the name empty.
  bool is_default = false;
  std::string name;
  syntax::for_each_child(statement, [&](TSNode child) {
    if (!ts_node_is_named(child)) {
      if (tree.text(child) == "default") is_default = true;
      return true;
    }
    if (!is_default) return true;
    const std::string_view kind = node_kind(child);
    if (kind == "identifier") {
      name = tree.text(child);
    } else if (const std::optional<TSNode> named = syntax::child_by_field(child, "name")) {
      // A class declaration has a name as well, but its kind does not contain "function", so it
      // yields no name.
      if (kind.find("function") != std::string_view::npos) name = tree.text(*named);
    }
    // The first named child after `default` decides, and the walk stops there whether or not it
    // gave a name.
    return false;
  });
  return name;
}

// The name `module.exports = f` gives the file's default export; empty for any other statement.
std::string module_exports(TSNode statement, const syntax::SyntaxTree& tree) {
  const std::optional<TSNode> expression = syntax::first_child_node(statement);
  if (!expression || node_kind(*expression) != "assignment_expression") return {};
  const std::optional<TSNode> left = syntax::child_by_field(*expression, "left");
  const std::optional<TSNode> right = syntax::child_by_field(*expression, "right");
  // The left side must read exactly `module.exports`. In `exports = module.exports = f` the outer
  // left side is `exports`, so the statement gives nothing.
  if (!left || !right || tree.text(*left) != "module.exports") return {};
  if (node_kind(*right) == "identifier") return std::string(tree.text(*right));
  if (const std::optional<TSNode> named = syntax::child_by_field(*right, "name")) {
    // `module.exports = function f() {}` gives `f`. A class has a name too but is left out by its
    // kind.
    if (node_kind(*right).find("function") != std::string_view::npos)
      return std::string(tree.text(*named));
  }
  return {};
}

}  // namespace

front_end::FileImports ts_helper_imports(const syntax::SyntaxTree& tree, std::string_view path,
                                         const fs::path& root) {
  front_end::FileImports found;
  std::vector<front_end::ImportedName>& out = found.imports;
  // Visits direct children of the root alone, so a `require` inside a function body is not seen.
  syntax::for_each_child(tree.root(), [&](TSNode statement) {
    const std::string_view kind = node_kind(statement);
    if (kind == "import_statement") {
      named_imports(statement, tree, path, root, out);
    } else if (kind == "export_statement") {
      if (std::string name = default_export(statement, tree); !name.empty())
        found.default_export = std::move(name);
    } else if (kind == "expression_statement") {
      // Only a non-empty name is stored, so a later statement that defines no default leaves the
      // earlier one in place. When several statements do give a name, the last one stands.
      if (std::string name = module_exports(statement, tree); !name.empty())
        found.default_export = std::move(name);
    } else if (kind == "lexical_declaration" || kind == "variable_declaration") {
      // One statement may declare several variables, as in `const a = require('./a'), b =
      // require('./b')`, and each declarator is tried by itself.
      syntax::for_each_child(statement, [&](TSNode declarator) {
        if (node_kind(declarator) == "variable_declarator")
          required_names(declarator, tree, path, root, out);
        return true;
      });
    }
    return true;
  });
  return found;
}

}  // namespace zelvane::ts
