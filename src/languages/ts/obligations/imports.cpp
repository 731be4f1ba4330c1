/*
 * Finds the modules a TS/JS file loads, in two separate readings of its named nodes. The visitor
 * fills an import table with the local names bound and a list of package references, and it keeps
 * the offsets of `require` calls so that a call inside a declaration is not listed twice.
 * collect_import_refs instead gathers bare specifiers with flags for type-only and dynamic
 * loading. The two differ on purpose-built details such as type-only statements and extra
 * `require` arguments, so a change to one does not carry over to the other.
 */
#include "languages/ts/obligations/imports.h"

#include <set>

#include "languages/ts/front/syntax.h"
#include "languages/ts/obligations/expression.h"
#include "languages/ts/obligations/mount_helpers.h"
#include "languages/ts/obligations/syntax.h"

namespace zelvane::obligations::ts {
namespace {

using syntax::node_kind;

// The module of a `require("m")` call with exactly one string argument; none otherwise.
std::optional<std::string> required_module(TSNode node, std::string_view source) {
  std::optional<TSNode> call = ts_as_call(node);
  if (!call) return std::nullopt;
  std::optional<TsCall> view = ts_call(*call);
  TSNode callee = ts_unwrap_expression(view->callee);
  // The callee is unwrapped first, so `(require)("m")` counts. The argument must be a plain string
  // node: a template, `"a" + b` or a second argument gives none.
  if (node_kind(callee) != "identifier" || syntax::node_text(callee, source) != "require" ||
      view->arguments.size() != 1 || node_kind(view->arguments[0]) != "string")
    return std::nullopt;
  return ts_string_value(view->arguments[0], source);
}

// The name an import specifier's part spells: an identifier's text or a string's value.
std::string spelled_name(TSNode node, std::string_view source) {
  // Import names may be quoted: `{ 'x-y' as xy }` imports `x-y`. A string without a readable value
  // becomes an empty name.
  if (node_kind(node) == "string") return ts_string_value(node, source).value_or("");
  return std::string(syntax::node_text(node, source));
}

// One walk fills `result`, which the caller then moves out. The source text and line table are
// only referred to, so both must outlive the visitor.
class ModuleImportsVisitor {
 public:
  ModuleImportsVisitor(std::string_view source, const LineStarts& line_starts)
      : source_(source), line_starts_(line_starts) {}

  TsModuleImports result;

  void walk(const TsNamedNodes& nodes) {
    // A declarator has to come before the `require` call inside it. declarator() notes the call's
    // offset and call() then skips it; the other way round the module would be listed twice, once
    // as unbound.
    for_each_named_node_and_kind(nodes, [&](TSNode node, std::string_view kind) {
      if (kind == "import_statement") {
        import_statement(node);
      } else if (kind == "variable_declarator") {
        declarator(node);
      } else if (kind == "call_expression") {
        call(node);
      } else if (kind == "export_statement") {
        reexport(node);
      }
      // Goes on into children even after a match, which is how a `require` inside a function or a
      // declaration's value is reached.
      return syntax::Walk::Into;
    });
  }

 private:
  std::uint32_t line(TSNode node) const {
    return line_of_offset(line_starts_, ts_node_start_byte(node));
  }

  // The flag keeps what the package name loses: `node:fs` becomes `fs` with the flag set.
  void push_package_reference(std::string_view specifier, TSNode at, bool unbound) {
    result.packages.push_back({package_of_specifier(specifier), line(at),
                               specifier.starts_with("node:") || specifier.starts_with("bun:"),
                               unbound});
  }

  // The package is named by package_of_module here, not by the package_of_specifier that
  // references use, so the two lists need not agree on a name. The specifier is kept as written
  // beside it.
  void push_import_record(std::string_view specifier, TSNode at,
                          std::vector<TsImportBinding> bindings) {
    // A local module named after a server framework is read as that framework.
    result.imports.push_back(
        {package_of_module(specifier), std::move(bindings), line(at), std::string(specifier)});
  }

  void import_statement(TSNode node) {
    // Looks at the statement's own `type` token. One inside the braces, as in `{ type A }`,
    // belongs to a specifier and is counted further down.
    bool type_only = ::zelvane::ts::has_token(node, "type");
    // `import x = require("m")` keeps its module and name inside this clause, so it is handled
    // apart from the `from` forms.
    if (std::optional<TSNode> clause = syntax::first_child_of_kind(node, "import_require_clause")) {
      std::optional<TSNode> source_node = ts_field(*clause, TsField::Source);
      std::optional<TSNode> name = syntax::first_child_of_kind(*clause, "identifier");
      std::optional<std::string> specifier =
          source_node ? ts_string_value(*source_node, source_) : std::nullopt;
      if (!specifier || !name) return;
      // A type-only `import type x = require("m")` still gets its record and binding but no
      // package reference, unlike `import type { A } from "m"`, which returns below with neither.
      if (!type_only) push_package_reference(*specifier, node, false);
      push_import_record(*specifier, node,
                         {{std::string(syntax::node_text(*name, source_)), std::nullopt}});
      return;
    }
    if (type_only) return;
    std::optional<TSNode> source_node = ts_field(node, TsField::Source);
    std::optional<std::string> specifier =
        source_node ? ts_string_value(*source_node, source_) : std::nullopt;
    if (!specifier) return;
    std::optional<TSNode> clause = syntax::first_child_of_kind(node, "import_clause");
    std::vector<TsImportBinding> bindings;
    // Set when the clause has named parts only and each is marked `type`. `{ type A }` counts 1 of
    // 1 and gives no reference; `{ type A, b }` counts 1 of 2 and does. A default or namespace
    // name sets `other`, and an empty `{}` has no named parts, so both keep the reference.
    bool named_only_types = false;
    if (clause) {
      std::size_t named = 0, typed = 0;
      bool other = false;
      for (TSNode part : ::zelvane::ts::code_children(*clause)) {
        std::string_view kind = node_kind(part);
        if (kind == "identifier") {
          bindings.push_back({std::string(syntax::node_text(part, source_)), std::nullopt});
          other = true;
        } else if (kind == "namespace_import") {
          if (std::optional<TSNode> id = syntax::first_child_of_kind(part, "identifier"))
            bindings.push_back({std::string(syntax::node_text(*id, source_)), std::nullopt});
          other = true;
        } else if (kind == "named_imports") {
          for (TSNode spec : ::zelvane::ts::code_children(part)) {
            if (node_kind(spec) != "import_specifier") continue;
            std::optional<TSNode> name = ts_field(spec, TsField::Name);
            if (!name) continue;
            std::optional<TSNode> alias = ts_field(spec, TsField::Alias);
            // `{ argv as av }` binds local `av` to export `argv`. Without an alias both names are
            // the same.
            std::string imported = spelled_name(*name, source_);
            std::string local = alias ? spelled_name(*alias, source_) : imported;
            bindings.push_back({std::move(local), std::move(imported)});
            ++named;
            if (::zelvane::ts::has_token(spec, "type")) ++typed;
          }
        }
      }
      named_only_types = !other && named > 0 && typed == named;
    }
    // Only an import without a clause is unbound: `import "m"` is, `import {} from "m"` is not.
    // The record below is written even when the reference is left out.
    if (!named_only_types) push_package_reference(*specifier, node, !clause);
    push_import_record(*specifier, node, std::move(bindings));
  }

  // Handles a declaration whose value is a `require` call or one member of it, as in
  // `require("m").default`. Anything else returns before noting an offset, so call() can still
  // pick up a `require` deeper in the value.
  void declarator(TSNode node) {
    std::optional<TSNode> value = ts_field(node, TsField::Value);
    std::optional<TSNode> target = ts_field(node, TsField::Name);
    if (!value || !target) return;
    TSNode init = ts_unwrap_expression(*value);
    std::optional<std::string> specifier = required_module(init, source_);
    TSNode require_call = init;
    std::optional<std::string> member_name;
    if (!specifier) {
      std::optional<TsMember> member = ts_member(init);
      if (!member) return;
      TSNode object = ts_unwrap_expression(member->object);
      specifier = required_module(object, source_);
      if (!specifier) return;
      require_call = object;
      // The member becomes the imported name: `const d = require("m").default` binds `d` to
      // `default`. With a computed `[k]` there is no static name, and the binding looks like one
      // of the whole module.
      member_name = ts_member_static_name(init, source_);
    }
    // Uses the offset of the call itself, because that is the key call() looks up when the walk
    // gets there.
    recorded_requires_.insert(ts_node_start_byte(require_call));
    std::vector<TsImportBinding> bindings;
    std::string_view target_kind = node_kind(*target);
    if (target_kind == "identifier") {
      bindings.push_back({std::string(syntax::node_text(*target, source_)), member_name});
    } else if (target_kind == "object_pattern") {
      for (const TsProperty& property : ts_object_properties(*target)) {
        // A rest element names no single export: `{ a, ...rest }` binds only `a`.
        if (property.form == TsProperty::Form::Spread || !property.key) continue;
        TSNode bound = property.value;
        // Peels off a default, so `{ a = 1 }` still binds `a`.
        if (std::optional<TsDefaulted> defaulted = ts_defaulted(bound)) bound = defaulted->target;
        std::string_view bound_kind = node_kind(bound);
        // A nested pattern such as `{ a: { b } }` has no single local name for the export and is
        // passed over.
        if (bound_kind != "identifier" && bound_kind != "shorthand_property_identifier_pattern")
          continue;
        bindings.push_back({std::string(syntax::node_text(bound, source_)),
                            ts_key_static_name_opt(*property.key, source_)});
      }
    }
    // Reached for other targets too: `const [a] = require("m")` gives a record without bindings,
    // and its reference is still not marked unbound.
    push_package_reference(*specifier, require_call, false);
    push_import_record(*specifier, require_call, std::move(bindings));
  }

  void call(TSNode node) {
    if (std::optional<TSNode> import_source = ts_import_source(node)) {
      // `import()` accepts a template without substitutions, which `require` does not: import(`m`)
      // is listed, require(`m`) is not.
      std::optional<std::string> specifier = ts_string_literal_value(*import_source, source_);
      if (!specifier) return;
      push_package_reference(*specifier, node, true);
      push_import_record(*specifier, node, {});
      return;
    }
    std::optional<std::string> specifier = required_module(node, source_);
    // The insert both tests and marks the offset, so a call that declarator() already recorded
    // ends here. What remains, such as `foo(require("m"))`, binds no name.
    if (!specifier || !recorded_requires_.insert(ts_node_start_byte(node)).second) return;
    push_package_reference(*specifier, node, true);
    push_import_record(*specifier, node, {});
  }

  // A re-export makes the file depend on the module but binds nothing locally, so it adds a
  // reference and no import record.
  void reexport(TSNode node) {
    std::optional<TSNode> source_node = ts_field(node, TsField::Source);
    if (!source_node || ::zelvane::ts::is_type_only_statement(node, source_)) return;
    std::optional<std::string> specifier = ts_string_value(*source_node, source_);
    if (!specifier) return;
    if (std::optional<TSNode> clause = syntax::first_child_of_kind(node, "export_clause")) {
      std::size_t count = 0, typed = 0;
      for (TSNode spec : ::zelvane::ts::code_children(*clause)) {
        if (node_kind(spec) != "export_specifier") continue;
        ++count;
        if (::zelvane::ts::has_token(spec, "type")) ++typed;
      }
      // With each name marked `type` no value is re-exported. An empty `export {} from "m"` has a
      // count of 0 and keeps its reference, as does `export *`, which has no clause.
      if (count > 0 && typed == count) return;
    }
    push_package_reference(*specifier, node, false);
  }

  std::string_view source_;
  const LineStarts& line_starts_;
  // Start offsets of the `require` calls already listed, shared by declarator() and call().
  std::set<std::uint32_t> recorded_requires_;
};

}  // namespace

TsModuleImports collect_module_imports(TSNode program, std::string_view source,
                                       const LineStarts& line_starts) {
  return collect_module_imports(ts_walked_nodes(program), source, line_starts);
}

TsModuleImports collect_module_imports(const TsNamedNodes& nodes, std::string_view source,
                                       const LineStarts& line_starts) {
  ModuleImportsVisitor visitor(source, line_starts);
  visitor.walk(nodes);
  // The result is a member, so without the move it would be copied; the visitor is not used again.
  return std::move(visitor.result);
}

std::vector<model::ImportRef> collect_import_refs(const TsNamedNodes& nodes,
                                                  std::string_view source) {
  std::vector<model::ImportRef> refs;
  // A missing specifier or one without a literal value adds nothing, so `require(p)` leaves no
  // entry.
  auto add = [&](std::optional<TSNode> specifier, bool type_only, bool by_call) {
    if (!specifier) return;
    if (std::optional<std::string> text = ::zelvane::ts::string_value(*specifier, source))
      refs.push_back({.specifier = std::move(*text), .type_only = type_only, .dynamic = by_call});
  };
  // Takes the first argument however many there are, so `require('t', 'u')` is listed here though
  // the import table above leaves it out.
  auto first_argument = [](TSNode call) -> std::optional<TSNode> {
    std::vector<TSNode> arguments = ::zelvane::ts::call_arguments(call);
    if (arguments.empty()) return std::nullopt;
    return arguments.front();
  };
  walk_named_nodes_and_kinds(
      nodes, [&](TSNode node, std::string_view kind, syntax::Ancestors ancestors) {
        // The program itself names no module.
        if (ancestors.empty()) return syntax::Walk::Into;
        if (kind == "import_statement" || kind == "export_statement") {
          // A type-only statement is listed with its flag set, where the visitor drops it. `export
          // const h = 1` has no source and is passed over.
          if (std::optional<TSNode> from = ts_field(node, TsField::Source))
            add(from, ::zelvane::ts::is_type_only_statement(node, source), false);
        } else if (kind == "call_expression") {
          std::optional<TSNode> callee = ts_field(node, TsField::Function);
          if (!callee) return syntax::Walk::Into;
          if (node_kind(*callee) == "import") {
            // `import('o').P` in a type position loads nothing at run time, so it is left out.
            if (!::zelvane::ts::is_in_type(node, ancestors)) add(first_argument(node), false, true);
          } else if (node_kind(*callee) == "identifier" &&
                     syntax::node_text(*callee, source) == "require") {
            // Needs a bare identifier as callee: `obj.require('r')` and `(require)('s')` do not
            // get here, although the visitor unwraps the second.
            add(first_argument(node), false, true);
          }
        }
        return syntax::Walk::Into;
      });
  return refs;
}

}  // namespace zelvane::obligations::ts
