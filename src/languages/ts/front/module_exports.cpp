/*
 * Turns exported declarations into a flat list of dotted names with kinds and lines, appended to
 * one ModuleExportsCollector. read_export_declaration chooses by node kind: variables go through
 * collect_binding_names, classes through push_class_export, and namespaces through
 * read_namespace_exports, which comes back to read_export_declaration with a longer prefix for
 * each export inside. A class or namespace that adds no entry is listed itself, which is seen by
 * comparing the export count before and after. The collector's `source` and `line_starts` must be
 * filled in first, as names and member lines are read from them.
 */
#include "languages/ts/front/module_exports.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"

namespace zelvane::ts {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::node_text;

constexpr std::string_view kDeepBinding = "a binding pattern nested too deeply to read";
constexpr std::string_view kExportImport = "`export import` alias is not listed";
// A format pattern: push_member_export puts the class name in place of the braces.
constexpr std::string_view kComputedMember = "a computed member name in `{}`";
constexpr std::string_view kDeepNamespace = "namespaces nested too deeply to read";
// Limits the depth of both binding patterns and namespaces; deeper input ends in a note instead of
// more recursion.
constexpr int kMaxDepth = 256;

void add(ModuleExportsCollector& collector, std::string name, std::optional<std::string> kind,
         std::uint32_t line) {
  collector.exports.push_back({std::move(name), std::move(kind), line});
}

void note(ModuleExportsCollector& collector, std::uint32_t line, std::string text) {
  collector.notes.push_back({line, std::move(text)});
}

// Reads one namespace level named `segments[index]`, then the next level or the body.
void read_namespace_level(ModuleExportsCollector& collector,
                          const std::vector<std::string_view>& segments, std::size_t index,
                          std::optional<TSNode> body, std::string_view prefix, std::uint32_t line) {
  // The depth is read off the prefix, which gains a dot at each level: "Outer.Inner." counts as 2.
  if (std::count(prefix.begin(), prefix.end(), '.') >= kMaxDepth) {
    note(collector, line, std::string(kDeepNamespace));
    return;
  }
  // For `namespace A.B { export const x = 1 }` the prefix grows to "A." and then "A.B.", and the
  // body adds "A.B.x".
  std::string inner = fmt::format("{}{}.", prefix, segments[index]);
  std::size_t before = collector.exports.size();
  if (index + 1 < segments.size()) {
    read_namespace_level(collector, segments, index + 1, body, inner, line);
  } else if (body) {
    for (TSNode statement : code_children(*body)) {
      if (node_kind(statement) != "export_statement") continue;
      std::optional<TSNode> declaration = child_by_field(statement, "declaration");
      if (!declaration) continue;
      // Passing false for `top_level` gets functions listed here; at the top level they are left
      // out.
      read_export_declaration(collector, *declaration, inner, false,
                              line_of_offset(collector.line_starts, ts_node_start_byte(statement)));
    }
  }
  // Notes do not count, so a namespace whose exports could only be noted is still listed. For an
  // empty `namespace A.B {}` the inner level adds "A.B", and the outer level then sees a new entry
  // and adds nothing.
  if (collector.exports.size() == before)
    add(collector, fmt::format("{}{}", prefix, segments[index]), "namespace", line);
}

}  // namespace

// Loops through wrappers such as defaults and rest elements, and recurses only for the elements of
// object and array patterns. `{a, b: [c = 1], ...rest}` gives a, c and rest. Each wrapper counts
// towards the depth too.
bool collect_binding_names(TSNode pattern, std::string_view source, std::vector<std::string>& names,
                           int depth) {
  TSNode node = pattern;
  for (;;) {
    if (depth >= kMaxDepth) return false;
    ++depth;
    std::string_view kind = node_kind(node);
    if (kind == "identifier" || kind == "shorthand_property_identifier_pattern") {
      names.emplace_back(node_text(node, source));
      return true;
    }
    if (kind == "assignment_pattern" || kind == "object_assignment_pattern") {
      std::optional<TSNode> left = child_by_field(node, "left");
      // A missing part means that there is no name to add, not that the pattern is too deep, so
      // the answer is true.
      if (!left) return true;
      node = *left;
      continue;
    }
    if (kind == "rest_pattern") {
      std::vector<TSNode> inner = code_children(node);
      if (inner.empty()) return true;
      node = inner.front();
      continue;
    }
    if (kind == "object_pattern" || kind == "array_pattern") {
      bool all = true;
      for (TSNode element : code_children(node)) {
        TSNode target = element;
        if (node_kind(element) == "pair_pattern") {
          // The value is what gets bound: `{b: c}` binds c, and b is only the property read.
          std::optional<TSNode> value = child_by_field(element, "value");
          if (!value) continue;
          target = *value;
        }
        // The call stands before `&&` so that the remaining elements are still read after one has
        // failed.
        all = collect_binding_names(target, source, names, depth) && all;
      }
      return all;
    }
    return true;
  }
}

void push_function_export(ModuleExportsCollector& collector, std::string name, std::uint32_t line) {
  add(collector, std::move(name), std::nullopt, line);
}

void push_member_export(ModuleExportsCollector& collector, TSNode key, std::string_view class_name,
                        std::uint32_t offset, std::string_view kind) {
  std::uint32_t line = line_of_offset(collector.line_starts, offset);
  if (std::optional<std::string> name = ts_key_static_name(key, collector.source)) {
    add(collector, fmt::format("{}.{}", class_name, *name), std::string(kind), line);
  } else {
    note(collector, line, fmt::format(fmt::runtime(kComputedMember), class_name));
  }
}

void list_class_members(ModuleExportsCollector& collector, TSNode class_body,
                        std::string_view class_name) {
  for (TSNode member : code_children(class_body)) {
    std::string_view kind = node_kind(member);
    std::optional<TSNode> key = child_by_field(member, "name");
    // Class members without a name field, such as static blocks, have nothing to list.
    if (!key) continue;
    std::uint32_t offset = ts_node_start_byte(member);
    bool is_static = has_token(member, "static");
    if (kind == "method_definition" || kind == "method_signature") {
      if (is_private_member(member)) continue;
      bool getter = has_token(member, "get");
      bool setter = has_token(member, "set");
      if (!getter && !setter && node_kind(*key) == "property_identifier" &&
          node_text(*key, collector.source) == "constructor") {
        add(collector, fmt::format("{}.constructor", class_name), "constructor",
            line_of_offset(collector.line_starts, offset));
        continue;
      }
      // The order decides for members that are both: a static getter is a "getter", not a "static
      // method".
      std::string_view member_kind = getter      ? "getter"
                                     : setter    ? "setter"
                                     : is_static ? "static method"
                                                 : "method";
      push_member_export(collector, *key, class_name, offset, member_kind);
    } else if (kind == "public_field_definition") {
      if (has_token(member, "accessor")) {
        if (node_kind(*key) != "private_property_identifier")
          push_member_export(collector, *key, class_name, offset, "accessor");
      } else if (!is_private_member(member)) {
        push_member_export(collector, *key, class_name, offset,
                           is_static ? "static field" : "field");
      }
    }
  }
}

// The class name alone appears only when no member was added. A class Point with a public method
// norm gives "Point.norm" and no "Point"; with private members alone it gives "Point" of kind
// "class".
void push_class_export(ModuleExportsCollector& collector, TSNode class_body,
                       std::string_view class_name, std::uint32_t line) {
  std::size_t before = collector.exports.size();
  list_class_members(collector, class_body, class_name);
  if (collector.exports.size() == before) add(collector, std::string(class_name), "class", line);
}

void read_namespace_exports(ModuleExportsCollector& collector, TSNode declaration,
                            std::string_view prefix, std::uint32_t line) {
  std::optional<TSNode> name = child_by_field(declaration, "name");
  if (!name) return;
  std::string_view text = node_text(*name, collector.source);
  std::vector<std::string_view> segments;
  if (node_kind(*name) == "nested_identifier") {
    for (;;) {
      std::size_t dot = text.find('.');
      // Blanks may stand around the dots of a nested name, as in `A . B`, so each segment is
      // trimmed.
      segments.push_back(trim(text.substr(0, dot)));
      if (dot == std::string_view::npos) break;
      text.remove_prefix(dot + 1);
    }
  } else {
    // A name of another kind stays in one piece, so the dot in `module "a.b"` does not split it.
    segments.push_back(text);
  }
  read_namespace_level(collector, segments, 0, child_by_field(declaration, "body"), prefix, line);
}

// Chooses the reader by node kind. Declarations of other kinds, such as interfaces and type
// aliases, add nothing.
void read_export_declaration(ModuleExportsCollector& collector, TSNode declaration,
                             std::string_view prefix, bool top_level, std::uint32_t line) {
  std::string_view kind = node_kind(declaration);
  std::string_view source = collector.source;
  if (kind == "lexical_declaration" || kind == "variable_declaration") {
    for (TSNode declarator : code_children(declaration)) {
      std::optional<TSNode> binding = child_by_field(declarator, "name");
      if (!binding) continue;
      std::vector<std::string> names;
      // The note does not replace the names found before the limit; they are still added below.
      if (!collect_binding_names(*binding, source, names, 0))
        note(collector, line, std::string(kDeepBinding));
      std::optional<TSNode> value = child_by_field(declarator, "value");
      std::optional<std::string> export_kind = "value";
      // A plain name bound to a function counts as a function: skipped at the top level, and
      // listed without a kind inside a namespace. A destructuring pattern stays "value", since its
      // names are bound to parts of the value and not to the function itself.
      if (value && is_function_value(*value) && node_kind(*binding) == "identifier") {
        if (top_level) continue;
        export_kind.reset();
      }
      for (std::string& name : names)
        add(collector, fmt::format("{}{}", prefix, name), export_kind, line);
    }
  } else if (kind == "function_declaration" || kind == "generator_function_declaration") {
    std::optional<TSNode> name = child_by_field(declaration, "name");
    // The body test leaves out overload signatures, so an overloaded function is listed once, at
    // its implementation.
    if (!top_level && name && child_by_field(declaration, "body"))
      push_function_export(collector, fmt::format("{}{}", prefix, node_text(*name, source)), line);
  } else if (kind == "class_declaration" || kind == "abstract_class_declaration") {
    std::optional<TSNode> name = child_by_field(declaration, "name");
    std::optional<TSNode> body = child_by_field(declaration, "body");
    if (name && body)
      push_class_export(collector, *body, fmt::format("{}{}", prefix, node_text(*name, source)),
                        line);
  } else if (kind == "enum_declaration") {
    if (std::optional<TSNode> name = child_by_field(declaration, "name"))
      add(collector, fmt::format("{}{}", prefix, node_text(*name, source)), "enum", line);
  } else if (kind == "internal_module" || kind == "module") {
    read_namespace_exports(collector, declaration, prefix, line);
  } else if (kind == "import_alias") {
    note(collector, line, std::string(kExportImport));
  }
}

}  // namespace zelvane::ts
