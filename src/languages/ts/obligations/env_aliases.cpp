#include "languages/ts/obligations/env_aliases.h"

#include "languages/ts/obligations/syntax.h"

namespace zelvane::obligations::ts {
namespace {

using syntax::node_kind;

std::size_t total(const EnvAliasSets& sets) {
  return sets.process_names.size() + sets.env_names.size() + sets.meta_env_names.size();
}

void bind_pattern(EnvAliasSets& sets, TSNode pattern, TSNode value, std::string_view source) {
  TSNode stripped = ts_unwrap_expression(value);
  bool process = is_process_object(value, sets.process_names, source);
  bool meta = node_kind(stripped) == "meta_property";
  bool bun = node_kind(stripped) == "identifier" && syntax::node_text(stripped, source) == "Bun";
  if (!process && !meta && !bun) return;
  for (const TsProperty& property : ts_object_properties(pattern)) {
    if (property.form == TsProperty::Form::Spread || !property.key) continue;
    TSNode bound = property.value;
    if (std::optional<TsDefaulted> defaulted = ts_defaulted(bound)) bound = defaulted->target;
    std::string_view bound_kind = node_kind(bound);
    if (bound_kind != "identifier" && bound_kind != "shorthand_property_identifier_pattern")
      continue;
    std::optional<std::string> key = ts_key_static_name_opt(*property.key, source);
    if (!key) continue;
    std::string name(syntax::node_text(bound, source));
    if (*key == "env") {
      sets.env_names.insert(name);
      if (meta) sets.meta_env_names.insert(name);
    } else if (*key == "default" && process) {
      sets.process_names.insert(name);
    }
  }
}

}  // namespace

void env_alias_bind_name(EnvAliasSets& sets, std::string_view name, TSNode value,
                         std::string_view source) {
  if (is_process_object(value, sets.process_names, source))
    sets.process_names.insert(std::string(name));
  TSNode stripped = ts_unwrap_expression(value);
  bool env = false;
  if (node_kind(stripped) == "identifier") {
    env = sets.env_names.contains(syntax::node_text(stripped, source));
  } else if (ts_member(stripped)) {
    env = is_env_member(stripped, sets.process_names, source);
  } else {
    env = is_call_to_tracked_name(stripped, sets.env_function_names, source);
  }
  if (!env) return;
  sets.env_names.insert(std::string(name));
  if (is_env_object(value, sets.meta_env_names, source))
    sets.meta_env_names.insert(std::string(name));
}

int run_env_alias_rounds(EnvAliasSets& sets, TSNode program, std::string_view source) {
  return run_env_alias_rounds(sets, ts_walked_nodes(program), source);
}

int run_env_alias_rounds(EnvAliasSets& sets, const TsNamedNodes& nodes, std::string_view source) {
  int rounds = 0;
  while (rounds < kEnvAliasRounds) {
    std::size_t before = total(sets);
    ++rounds;
    for_each_named_node_and_kind(nodes, [&](TSNode node, std::string_view kind) {
      if (kind == "variable_declarator") {
        std::optional<TSNode> target = ts_field(node, TsField::Name);
        std::optional<TSNode> value = ts_field(node, TsField::Value);
        if (target && value) {
          if (node_kind(*target) == "identifier") {
            env_alias_bind_name(sets, syntax::node_text(*target, source), *value, source);
          } else if (node_kind(*target) == "object_pattern") {
            bind_pattern(sets, *target, *value, source);
          }
        }
      } else if (kind == "assignment_expression") {
        std::optional<TsAssignment> assignment = ts_assignment(node, source);
        if (assignment && node_kind(assignment->target) == "identifier")
          env_alias_bind_name(sets, syntax::node_text(assignment->target, source),
                              assignment->value, source);
      }
      return syntax::Walk::Into;
    });
    if (total(sets) == before) break;
  }
  return rounds;
}

}  // namespace zelvane::obligations::ts
