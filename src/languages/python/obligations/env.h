// The pydantic settings readers: which classes of a file are settings classes, how their
// configuration names their fields' environment variables, the fields and aliases they declare,
// and the variables of nested models read through a nested delimiter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "languages/python/obligations/context.h"

namespace zelvane::obligations::python {

/// Reads one class of the file: records the environment variables of a settings class's fields
/// (and of its ancestors in the file), or caveats where they cannot be enumerated.
void read_pydantic_settings(PyFileContext& context, TSNode class_node);

/// The configuration written on one class: class keywords, an inner `class Config` and
/// `model_config`, in that order.
struct SettingsConfigEntries {
  std::vector<std::pair<std::string, TSNode>> entries;
  bool not_literal = false;
};
SettingsConfigEntries settings_config_entries(const PyFileContext& context, TSNode class_node);

/// Whether a statement of the body assigns a `SettingsConfigDict(...)` call.
bool body_assigns_settings_config_dict(const PyFileContext& context,
                                       const std::vector<TSNode>& statements);
/// Whether a `class Config` body defines `customise_sources`.
bool config_body_customises_sources(const PyFileContext& context,
                                    const std::vector<TSNode>& statements);

// Field declarations and aliases.

/// A field of a settings class or model: `name: annotation [= value]`.
struct SettingsFieldDecl {
  std::string name;
  TSNode assignment{};
  TSNode annotation{};
};

/// The aliases a `Field(...)` call gives: names, not literal, or none.
struct FieldAliases {
  enum class Kind { Names, NotLiteral, None };
  Kind kind = Kind::None;
  std::vector<std::string> names;
};

/// The assignment an expression statement holds.
std::optional<TSNode> py_statement_assignment(TSNode statement);
std::optional<SettingsFieldDecl> settings_field_declaration(const PyFileContext& context,
                                                            TSNode statement);
bool body_has_settings_field(const PyFileContext& context, const std::vector<TSNode>& statements);
/// The field's `Field(...)` call: the value's own, else one inside an `Annotated[...]`
/// annotation (searching at most 64 nodes).
std::optional<TSNode> settings_field_call(const PyFileContext& context,
                                          std::optional<TSNode> value_call, TSNode annotation);
FieldAliases settings_field_aliases(const PyFileContext& context, TSNode field_call);
bool is_alias_choices_call(const PyFileContext& context, TSNode call);
std::optional<std::vector<std::string>> alias_choices_names(const PyFileContext& context,
                                                            const CallArguments& arguments);

// Nested models.

/// What a field's type is for the nested variables: a plain value, a model of the file, or not
/// known.
struct SettingsTypeKind {
  enum class Kind { Leaf, Model, Unknown };
  Kind kind = Kind::Unknown;
  TSNode model{};
};
SettingsTypeKind classify_settings_type(const PyFileContext& context, TSNode annotation, int depth);
SettingsTypeKind classify_settings_type_name(const PyFileContext& context, std::string_view name);
bool bases_include_enum(const PyFileContext& context, const std::vector<TSNode>& bases);
SettingsTypeKind combine_union_members(const std::vector<SettingsTypeKind>& kinds);
/// Records the nested variables of a field (`APP_DB__HOST`) whose type is a model of the file,
/// following models while `depth` is at most 5.
void read_nested_settings(PyFileContext& context, TSNode annotation, const std::string& env_name,
                          const std::string& delimiter, bool case_sensitive,
                          const std::string& path, std::uint32_t line, int depth);

}  // namespace zelvane::obligations::python
