/*
 * Walks the named nodes of a parsed file and records facts about command chains, bound names and
 * simple aliases in plain result structs. Each pass has an overload that builds the node list from
 * a tree root and one that takes a ready list, so a caller can share one list between passes. The
 * passes keep no common state and can run in any order. Facts are keyed by name or by start byte,
 * without scope: a name declared in two functions shares one entry, and the binding counts are
 * what reveals that.
 */
#include "languages/ts/obligations/declarations.h"

#include "languages/ts/front/syntax.h"
#include "languages/ts/obligations/mount_helpers.h"
#include "languages/ts/obligations/syntax.h"

namespace zelvane::obligations::ts {
namespace {

using syntax::node_kind;

bool is_function_or_class_value(std::string_view kind) {
  return syntax::one_of(
      kind, {"arrow_function", "function_expression", "function", "generator_function", "class"});
}

// Makes an owned copy, so the collected names stay valid after the source buffer is gone.
std::string text_of(TSNode node, std::string_view source) {
  return std::string(syntax::node_text(node, source));
}

}  // namespace

CommanderProgramUses collect_commander_programs(TSNode program, std::string_view source) {
  return collect_commander_programs(ts_walked_nodes(program), source);
}

CommanderProgramUses collect_commander_programs(const TsNamedNodes& nodes,
                                                std::string_view source) {
  CommanderProgramUses uses;
  for_each_named_node_and_kind(nodes, [&](TSNode node, std::string_view kind) {
    if (kind == "call_expression") {
      // Calls that are not made on a member, such as `parse(x)`, have no method name and add
      // nothing.
      std::optional<std::string> method = ts_member_property_name(node, source);
      std::optional<TsCall> call = ts_call(node);
      if (method && call) {
        // `addCommand(...cmds)` names no single command, so no span is stored, but the call still
        // counts as a chain call below.
        if (*method == "addCommand" && !call->arguments.empty() &&
            node_kind(call->arguments[0]) != "spread_element") {
          TSNode added = ts_unwrap_expression(call->arguments[0]);
          // The span is stored for an inline `new Command('x')` as well; only a plain variable
          // also gets a name entry.
          uses.added_spans.push_back({ts_node_start_byte(added), ts_node_end_byte(added)});
          if (node_kind(added) == "identifier") uses.added_names.insert(text_of(added, source));
        }
        if (syntax::one_of(*method, {"command", "addCommand", "parse", "parseAsync"})) {
          if (std::optional<TsMember> member = ts_member(ts_unwrap_expression(call->callee))) {
            // Goes down the calls of the chain to what it starts from. In `new
            // Command().command('a').action(f)` the outer `action` call is not in the list, but
            // the inner `command` call is visited on its own and leads to the `new`.
            TSNode base = ts_call_chain_base(member->object);
            if (node_kind(base) == "new_expression") {
              uses.chain_new_starts.insert(ts_node_start_byte(base));
            } else if (node_kind(base) == "identifier") {
              uses.chain_roots.insert(text_of(base, source));
            }
          }
        }
      }
    } else if (kind == "variable_declarator") {
      std::optional<TSNode> target = ts_field(node, TsField::Name);
      std::optional<TSNode> value = ts_field(node, TsField::Value);
      if (target && value && node_kind(*target) == "identifier") {
        TSNode base = ts_call_chain_base(*value);
        if (node_kind(base) == "new_expression")
          uses.new_bindings[ts_node_start_byte(base)] = text_of(*target, source);
      }
    }
    // Descending is required: the inner calls of a chain are children of the outer call.
    return syntax::Walk::Into;
  });
  return uses;
}

DeclaredNames collect_declared_names(TSNode program, std::string_view source) {
  return collect_declared_names(ts_walked_nodes(program), source);
}

DeclaredNames collect_declared_names(const TsNamedNodes& nodes, std::string_view source) {
  DeclaredNames names;
  // Parameter lists open and close as the walk enters and leaves them; `open` holds the end
  // offsets of the parameters being walked.
  std::vector<std::uint32_t> open;
  walk_named_nodes_and_kinds(
      nodes, [&](TSNode node, std::string_view kind, syntax::Ancestors ancestors) {
        std::uint32_t start = ts_node_start_byte(node);
        // The walk goes in source order, so a node starting at or past an end offset has left that
        // parameter. Nested parameters end no later than the one around them, which keeps the
        // nearest end on top and makes popping from the back enough.
        while (!open.empty() && start >= open.back())
          open.pop_back();
        if (kind == "required_parameter" || kind == "optional_parameter") {
          // The whole parameter stays open, default value included: in `{ b = (c) => c }` both `b`
          // and `c` become parameter names, while a `let` in the function body starts after the
          // end and does not.
          open.push_back(ts_node_end_byte(node));
          return syntax::Walk::Into;
        }
        // Only names bind; their parent's kind is read once.
        bool is_identifier = kind == "identifier";
        if (!is_identifier && kind != "type_identifier" &&
            kind != "shorthand_property_identifier_pattern")
          return syntax::Walk::Into;
        std::string_view parent_kind =
            ancestors.empty() ? std::string_view() : node_kind(ancestors.back());
        if (is_identifier && parent_kind == "formal_parameters") {
          // A JavaScript parameter is a bare name in the list.
          open.push_back(ts_node_end_byte(node));
        } else if (is_identifier && parent_kind == "arrow_function") {
          // In `x => y` the parameter and the body are both identifiers directly under the arrow
          // function, so only the field tells them apart.
          std::optional<TSNode> parameter = ts_field(ancestors.back(), TsField::Parameter);
          if (parameter && ts_same_node(*parameter, node)) open.push_back(ts_node_end_byte(node));
        }
        bool binding = false;
        if (is_identifier && parent_kind == "import_specifier") {
          // `import { a as b }` binds `b` only.
          std::optional<TSNode> alias = ts_field(ancestors.back(), TsField::Alias);
          // Without an alias the imported name is itself the local one.
          binding = alias ? ts_same_node(*alias, node) : true;
        } else if (is_identifier && parent_kind == "import_require_clause") {
          binding = true;
        } else if (parent_kind == "export_specifier" || parent_kind == "labeled_statement") {
          // `export { f as h }` and a label introduce no variable, so neither side may raise a
          // count.
          binding = false;
        } else if (kind != "shorthand_property_identifier_pattern") {
          binding = !ts_is_reference(node, ancestors);
          // A type name used in a type is read, not bound.
          if (kind == "type_identifier" && !ancestors.empty()) {
            // Class names are type identifiers in the TypeScript grammar, so `class K {}` is
            // counted here, whereas the `K` in `let v: K` is not.
            binding = syntax::one_of(parent_kind, {"type_parameter", "type_alias_declaration",
                                                   "interface_declaration", "class_declaration",
                                                   "abstract_class_declaration", "class"}) &&
                      binding;
          }
        } else {
          binding = true;
        }
        if (binding) {
          std::string name = text_of(node, source);
          // The insert has to come before the next line, which moves the string away.
          if (!open.empty()) names.parameter_names.insert(name);
          ++names.binding_counts[std::move(name)];
        }
        return syntax::Walk::Into;
      });
  return names;
}

BoundAliases collect_bound_aliases(TSNode program, std::string_view source) {
  return collect_bound_aliases(ts_walked_nodes(program), source);
}

namespace {

// Bounds the recursion. A chain of `+` nests to the left, one level per operator, so 65 names
// joined by `+` still fit and 66 give up.
constexpr int kStringPartsDepth = 64;

// The parts of a string built from literals, template literals, names and `+`; none for
// anything else.
bool string_parts_of(TSNode expression, std::string_view source, int depth,
                     std::vector<StringPart>& parts) {
  // On failure `parts` may already hold a prefix, so a caller must discard it when the answer is
  // false.
  if (depth > kStringPartsDepth) return false;
  if (std::optional<std::string> text = ts_string_literal_value(expression, source)) {
    parts.push_back({false, std::move(*text)});
    return true;
  }
  TSNode node = ts_unwrap_expression(expression);
  if (node_kind(node) == "identifier") {
    parts.push_back({true, text_of(node, source)});
    return true;
  }
  if (std::optional<TsTemplate> literal = ts_template(node, source)) {
    // Text piece `i` stands before substitution `i`, and the loop keeps that order. For `a${b}`
    // the result is the text "a" and then the name `b`; the empty piece after the substitution is
    // dropped.
    for (std::size_t i = 0; i < literal->quasis.size(); ++i) {
      // A piece without a value makes the whole string unknown, since leaving it out would yield a
      // wrong text.
      if (!literal->quasis[i]) return false;
      if (!literal->quasis[i]->empty()) parts.push_back({false, *literal->quasis[i]});
      if (i < literal->substitutions.size() &&
          !string_parts_of(literal->substitutions[i], source, depth + 1, parts))
        return false;
    }
    return true;
  }
  // The left side is read first so the parts come out in reading order. Other operators do not
  // join strings and end in false.
  if (std::optional<TsBinary> binary = ts_binary(node, source); binary && binary->op == "+")
    return string_parts_of(binary->left, source, depth + 1, parts) &&
           string_parts_of(binary->right, source, depth + 1, parts);
  return false;
}

}  // namespace

BoundAliases collect_bound_aliases(const TsNamedNodes& nodes, std::string_view source) {
  BoundAliases aliases;
  auto declarator = [&](TSNode node, std::string_view keyword) {
    std::optional<TSNode> target = ts_field(node, TsField::Name);
    std::optional<TSNode> value = ts_field(node, TsField::Value);
    // A declarator without a value, such as `let q;`, binds nothing that can be followed.
    if (!target || !value) return;
    TSNode init = ts_unwrap_expression(*value);
    std::string_view target_kind = node_kind(*target);
    if (target_kind == "object_pattern") {
      // Members are tied to an object by its name, so a pattern over a call or a nested member is
      // left out.
      if (node_kind(init) != "identifier") return;
      std::string object = text_of(init, source);
      for (const TsProperty& property : ts_object_properties(*target)) {
        if (property.form == TsProperty::Form::Spread || !property.key) continue;
        std::optional<std::string> key = ts_property_key_name(*property.key, source);
        if (!key) continue;
        TSNode bound = property.value;
        // The default is stripped to reach the local name: `{ opts: o = 1 } = program` maps `o` to
        // member `opts` of `program`. Nested patterns fail the kind test that follows.
        if (std::optional<TsDefaulted> defaulted = ts_defaulted(bound)) bound = defaulted->target;
        std::string_view bound_kind = node_kind(bound);
        if (bound_kind != "identifier" && bound_kind != "shorthand_property_identifier_pattern")
          continue;
        aliases.member_aliases[text_of(bound, source)] = MemberAlias{*key, object, {}};
      }
      return;
    }
    if (target_kind != "identifier") return;
    std::string name = text_of(*target, source);
    if (is_function_or_class_value(node_kind(init))) aliases.callable_names.insert(name);
    if (std::optional<std::string> text = ts_string_literal_value(*value, source)) {
      // A `let` or `var` can be assigned again, so its text is not kept. The entry with no value
      // still says the name holds a string, unlike a missing entry.
      aliases.string_values[name] =
          keyword == "const" ? std::optional<std::string>(std::move(*text)) : std::nullopt;
    } else if (ts_is_string_expression(*value, source)) {
      aliases.string_values[name] = std::nullopt;
    }
    // A `const` built from pieces has no value in `string_values` but gets its parts here: `'a' +
    // b` becomes the text "a" and the name `b`.
    if (std::vector<StringPart> parts;
        keyword == "const" && !ts_string_literal_value(*value, source) &&
        (node_kind(init) == "template_string" || node_kind(init) == "binary_expression") &&
        string_parts_of(init, source, 0, parts)) {
      aliases.string_parts[name] = std::move(parts);
    }
    if (std::optional<TSNode> path = ts_find_route_chain(*value, source)) {
      // A chain whose path is not fixed is kept without a value, so `router.route(base)` still
      // marks the name as a route chain.
      aliases.route_chain_values[name] = node_kind(*path) == "spread_element"
                                             ? std::nullopt
                                             : ts_string_literal_value(*path, source);
    }
    if (std::optional<TSNode> call = ts_as_call(init)) {
      std::optional<std::string> method = ts_member_property_name(*call, source);
      std::optional<TsCall> view = ts_call(*call);
      std::optional<TsMember> callee = ts_member(ts_unwrap_expression(view->callee));
      // Any other call ends here, as a call result is not a member alias.
      if (!method || *method != "bind" || !callee) return;
      std::optional<TsMember> bound = ts_member(ts_unwrap_expression(callee->object));
      // `fn.bind(null)` binds a plain function, not a member, so it is no alias and its start is
      // not recorded.
      if (!bound) return;
      aliases.bind_call_starts.insert(ts_node_start_byte(*call));
      std::optional<std::string> property = ts_member_static_name(bound->node, source);
      if (!property) return;
      TSNode object = ts_unwrap_expression(bound->object);
      // Stays empty for a receiver that is not a plain name, yet the alias is still stored. A
      // plain member read, handled last, demands a named object instead.
      std::optional<std::string> object_name;
      if (node_kind(object) == "identifier") object_name = text_of(object, source);
      BoundArgument argument;
      // The first argument is `this`, so the second is the first bound one. `bind(cli, 'x')` gives
      // the text "x", `bind(obj, name)` gives `NotText`, and `bind(app)` leaves `NotBound`.
      if (view->arguments.size() >= 2) {
        TSNode second = view->arguments[1];
        std::optional<std::string> text = node_kind(second) == "spread_element"
                                              ? std::nullopt
                                              : ts_string_literal_value(second, source);
        argument = text ? BoundArgument{BoundArgument::Kind::Text, std::move(*text)}
                        : BoundArgument{BoundArgument::Kind::NotText, {}};
      }
      aliases.member_aliases[name] = MemberAlias{*property, object_name, argument};
      return;
    }
    if (std::optional<TsMember> member = ts_member(init)) {
      std::optional<std::string> property = ts_member_static_name(member->node, source);
      TSNode object = ts_unwrap_expression(member->object);
      if (property && node_kind(object) == "identifier")
        aliases.member_aliases[name] = MemberAlias{*property, text_of(object, source), {}};
    }
  };
  for_each_named_node_and_kind(nodes, [&](TSNode node, std::string_view kind) {
    if (syntax::one_of(kind, {"class_declaration", "class", "abstract_class_declaration",
                              "function_declaration", "generator_function_declaration",
                              "function_expression", "function", "generator_function"})) {
      // A named function expression adds its inner name too: `const f = function g() {}` yields
      // both `f` and `g`.
      if (std::optional<TSNode> name = ts_field(node, TsField::Name))
        aliases.callable_names.insert(text_of(*name, source));
    } else if (kind == "lexical_declaration" || kind == "variable_declaration") {
      // The keyword belongs to the declaration, not to its declarators, so it is read once and
      // passed to each of them.
      std::string_view keyword = ts_declaration_keyword(node, source);
      for (const TsDeclarator& d : ts_declarators(node))
        declarator(d.node, keyword);
    }
    return syntax::Walk::Into;
  });
  return aliases;
}

}  // namespace zelvane::obligations::ts
