/*
 * Works out which environment variables the pydantic settings classes of a Python file are read
 * from, and leaves a caveat where the names cannot be known. read_pydantic_settings takes one
 * class: it classifies the bases, gathers the configuration entries, applies them to a
 * SettingsClassState and stores that state in the context under the class name. A subclass starts
 * from a copy of its parent's stored state, so the parent has to be read first. Field names then
 * come from aliases or from prefix plus field name. With a nested delimiter, read_nested_settings
 * also descends into model types defined in the same file.
 */
#include "languages/python/obligations/env.h"

#include <algorithm>
#include <array>
#include <set>

#include "base/text.h"
#include "languages/python/obligations/ast.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::one_of;
using State = SettingsClassState;

// Configuration keys that change nothing about the names of the variables.
constexpr std::array<std::string_view, 49> kKnownConfigKeys = {
    "allow_mutation",
    "anystr_lower",
    "anystr_strip_whitespace",
    "arbitrary_types_allowed",
    "coerce_numbers_to_str",
    "copy_on_model_validation",
    "defer_build",
    "env_file",
    "env_file_encoding",
    "env_ignore_empty",
    "env_parse_enums",
    "env_parse_none_str",
    "extra",
    "frozen",
    "hide_input_in_errors",
    "json_encoders",
    "json_file",
    "json_file_encoding",
    "json_schema_extra",
    "keep_untouched",
    "nested_model_default_partial_update",
    "orm_mode",
    "protected_namespaces",
    "pyproject_toml_depth",
    "pyproject_toml_table_header",
    "regex_engine",
    "revalidate_instances",
    "secrets_dir",
    "ser_json_bytes",
    "ser_json_inf_nan",
    "ser_json_timedelta",
    "smart_union",
    "str_max_length",
    "str_min_length",
    "str_strip_whitespace",
    "str_to_lower",
    "str_to_upper",
    "strict",
    "title",
    "toml_file",
    "underscore_attrs_are_private",
    "use_attribute_docstrings",
    "use_enum_values",
    "validate_all",
    "validate_assignment",
    "validate_default",
    "validate_return",
    "yaml_file",
    "yaml_file_encoding",
};

// Types held in a single variable, so a nested delimiter adds no further names beneath them. Names
// are compared without their module, after py_last_segment has cut `uuid.UUID` to `UUID`.
constexpr std::array<std::string_view, 26> kScalarTypeNames = {
    "str",           "int",          "bool",      "Path",        "date",        "time",
    "UUID",          "None",         "float",     "bytes",       "complex",     "Decimal",
    "PurePath",      "FilePath",     "datetime",  "EmailStr",    "ByteSize",    "PosixPath",
    "timedelta",     "SecretStr",    "NameEmail", "SecretBytes", "IPv4Address", "IPv6Address",
    "DirectoryPath", "IPvAnyAddress"};

// The search is linear, so the tables need not be sorted; the comparison is exact and minds case.
template <std::size_t N>
bool in_table(const std::array<std::string_view, N>& table, std::string_view name) {
  return std::find(table.begin(), table.end(), name) != table.end();
}

// The result is empty for a class without a body node. Comments and nested definitions are among
// the statements, so callers have to pick out what they want.
std::vector<TSNode> body_statements(TSNode class_node) {
  auto body = py_child(class_node, PyField::Body);
  return body ? syntax::node_children(*body) : std::vector<TSNode>{};
}

// A definition, looking through a decorated definition.
TSNode undecorated(TSNode node) {
  if (node_kind(node) == "decorated_definition")
    if (auto definition = py_child(node, PyField::Definition)) return *definition;
  return node;
}

// Judges by the last segment of the written callee, not by its import origin: `Field(...)` and
// `pydantic.Field(...)` both end in 'Field'. An import under another name is not recognised.
bool function_text_ends_in(const PyFileContext& context, TSNode call, std::string_view last) {
  if (node_kind(call) != "call") return false;
  auto function = py_child(call, PyField::Function);
  return function && py_last_segment(text_of(context, *function)) == last;
}

// Tells `port: int = Field(8080)` from `port: int = 8080`. The result is empty for the second form
// and for a field without any value.
std::optional<TSNode> value_field_call(const PyFileContext& context, TSNode assignment) {
  auto right = py_child(assignment, PyField::Right);
  if (right && function_text_ends_in(context, *right, "Field")) return right;
  return std::nullopt;
}

void env_caveat(PyFileContext& context, std::string text, std::uint32_t line) {
  push_caveat(context, std::move(text), line, Family::Env);
}

// Compares only what affects variable names; the class node and the parent are left out on
// purpose, since they differ between any two classes.
bool same_state(const State& a, const State& b) {
  if (a.prefix != b.prefix || a.case_kind != b.case_kind || a.renaming_note != b.renaming_note)
    return false;
  if (a.delimiter != b.delimiter) return false;
  // The text counts only while a text delimiter is in force. A subclass that switches the
  // delimiter off still carries the copied text of its parent, and that leftover must not make the
  // states differ.
  return a.delimiter != State::Delimiter::Text || a.delimiter_text == b.delimiter_text;
}

// Direct means BaseSettings itself, LocalParent a class whose state is already stored, and
// Imported a base that looks like settings but whose body cannot be read here. None makes the
// caller ignore the class.
enum class BaseKind { Direct, LocalParent, Imported, None };

struct BaseOutcome {
  BaseKind kind = BaseKind::None;
  std::string name;
};

// The first base that is BaseSettings or a stored settings class decides at once. A base that
// merely looks like imported settings is only remembered, so `class A(ImportedSettings,
// LocalSettings)` is still followed through its local parent.
BaseOutcome classify_bases(const PyFileContext& context, TSNode class_node, TSNode superclasses) {
  std::optional<std::string> imported;
  std::optional<SettingsConfigEntries> own_entries;
  for (TSNode base : syntax::node_children(superclasses)) {
    // Class keywords such as `env_prefix='X_'` stand among the bases in the tree;
    // settings_config_entries reads them separately.
    if (one_of(node_kind(base), {"comment", "keyword_argument"})) continue;
    auto origin = py_object_origin(context, base);
    if (origin && one_of(py_first_segment(*origin), {"pydantic_settings", "pydantic"})) {
      if (py_last_segment(*origin) == "BaseSettings") return {BaseKind::Direct, ""};
      // Other pydantic bases, for example BaseModel, are no sign of settings by themselves.
      continue;
    }
    std::string text(text_of(context, base));
    if (context.settings_classes.contains(text)) return {BaseKind::LocalParent, text};
    // The parent is defined in this file but itself rests on an imported class, so the uncertainty
    // is handed down. The scan goes on, because a later base may still give a firm answer.
    if (context.unfollowed_settings_classes.contains(text)) {
      imported = text;
      continue;
    }
    if (!origin) continue;
    // Bases from these standard modules are common mixins, such as `abc.ABC`. Without this skip
    // the checks below could take one for a settings parent.
    if (one_of(py_first_segment(*origin),
               {"abc", "enum", "typing", "dataclasses", "collections", "typing_extensions"}))
      continue;
    std::string last(py_last_segment(*origin));
    // From here on the evidence is indirect and tried in turn: the base's name, configuration keys
    // in the class itself, a SettingsConfigDict in the body, and lastly an import of
    // pydantic_settings anywhere in the file.
    bool settings = last.find("Settings") != std::string::npos;
    if (!settings) {
      // The entries depend on the class and not on the base, so they are collected at most once,
      // and only if a base name alone did not settle the matter.
      if (!own_entries) own_entries = settings_config_entries(context, class_node);
      for (const auto& [key, value] : own_entries->entries)
        if (key.starts_with("env_") || key == "case_sensitive") settings = true;
    }
    if (!settings)
      settings = body_assigns_settings_config_dict(context, body_statements(class_node));
    if (!settings) settings = imports_module(context, "pydantic_settings");
    if (settings) imported = last;
  }
  if (imported) return {BaseKind::Imported, *imported};
  return {};
}

// When case is not significant the upper-case spelling stands for the variable: prefix 'app_' and
// field 'port' become APP_PORT. With case_sensitive the text stays as written.
std::string upper_unless(bool case_sensitive, std::string text) {
  return case_sensitive ? text : to_upper(text);
}

// Reads the fields of one class body under the state of the class being read.
void read_fields(PyFileContext& context, TSNode class_node, const State& state) {
  bool case_sensitive = state.case_kind == State::Case::Sensitive;
  for (TSNode statement : body_statements(class_node)) {
    auto declaration = settings_field_declaration(context, statement);
    if (!declaration) continue;
    std::uint32_t line = syntax::node_line(statement);
    auto value = py_child(declaration->assignment, PyField::Right);
    // Only a `Field(...)` on the right-hand side is found here; the next line falls back to one
    // inside the annotation.
    auto value_call = value_field_call(context, declaration->assignment);
    auto call = settings_field_call(context, value_call, declaration->annotation);
    FieldAliases aliases = call ? settings_field_aliases(context, *call) : FieldAliases{};
    if (aliases.kind == FieldAliases::Kind::NotLiteral) {
      env_caveat(context, "settings field alias is not made of string literals", line);
      // Falling back to the field's own name would record a variable that the alias replaces, so
      // the field is given up after the caveat.
      continue;
    }
    std::vector<std::string> names;
    if (aliases.kind == FieldAliases::Kind::Names) {
      // An alias replaces the whole name, so the prefix is not put in front: with prefix 'APP_'
      // and alias 'PORT' the variable is PORT. Several aliases give one fact each.
      for (const std::string& alias : aliases.names)
        names.push_back(upper_unless(case_sensitive, alias));
    } else {
      // Dereferences the prefix without a check. read_pydantic_settings returns before reading
      // fields when the prefix is unknown, and another caller would have to do the same.
      names.push_back(upper_unless(case_sensitive, *state.prefix + declaration->name));
    }
    // A plain value is quoted as the default. For a `Field(...)` call the text would be the call
    // and not the default, so the detail names the field instead.
    std::string detail = !value || value_call
                             ? "settings field " + declaration->name
                             : "default " + py_short_quote(text_of(context, *value));
    for (const std::string& name : names)
      push_found(context, name, std::nullopt, detail, line, Family::Env);
    // Each alias starts its own tree of nested names, since a model may be reached under any of
    // them. The depth starts at 0 and the path at the field's declared name.
    if (state.delimiter == State::Delimiter::Text)
      for (const std::string& name : names)
        read_nested_settings(context, declaration->annotation, name, state.delimiter_text,
                             case_sensitive, declaration->name, line, 0);
  }
}

}  // namespace

// Gathers class keywords first, then `Config` bodies and `model_config` in the order of the body.
// Duplicates are kept, and as apply_settings_config goes through the list in order, the later
// entry wins. not_literal says that some entries could not be seen; those that could are returned
// all the same.
SettingsConfigEntries settings_config_entries(const PyFileContext& context, TSNode class_node) {
  SettingsConfigEntries result;
  if (auto superclasses = py_child(class_node, PyField::Superclasses)) {
    for (TSNode child : syntax::node_children(*superclasses)) {
      std::string_view kind = node_kind(child);
      if (kind == "keyword_argument") {
        auto name = py_child(child, PyField::Name);
        auto value = py_child(child, PyField::Value);
        if (name && value)
          result.entries.emplace_back(std::string(text_of(context, *name)), *value);
      } else if (kind == "list_splat" || kind == "dictionary_splat") {
        // An unpacked value can carry any key, the prefix included, so the configuration as a
        // whole can no longer be relied on.
        result.not_literal = true;
      }
    }
  }
  for (TSNode statement : body_statements(class_node)) {
    if (node_kind(statement) == "class_definition") {
      // Other nested classes are no configuration and are passed over.
      if (syntax::field_text(statement, "name", context.source) != "Config") continue;
      for (TSNode inner : body_statements(statement)) {
        auto assignment = py_statement_assignment(inner);
        if (!assignment) continue;
        auto left = py_child(*assignment, PyField::Left);
        auto right = py_child(*assignment, PyField::Right);
        // The value is kept as a node and not as text, because its reading depends on the key: a
        // string for the prefix, True or False for the case.
        if (left && right && node_kind(*left) == "identifier")
          result.entries.emplace_back(std::string(text_of(context, *left)), *right);
      }
      continue;
    }
    auto assignment = py_statement_assignment(statement);
    if (!assignment) continue;
    auto left = py_child(*assignment, PyField::Left);
    auto right = py_child(*assignment, PyField::Right);
    if (!left || !right || node_kind(*left) != "identifier" ||
        text_of(context, *left) != "model_config")
      continue;
    std::string_view kind = node_kind(*right);
    if (kind == "dictionary") {
      for (TSNode child : syntax::node_children(*right)) {
        std::string_view child_kind = node_kind(child);
        if (child_kind == "comment") continue;
        // An entry such as `**base` inside the dictionary is no pair, and its keys are unknown.
        if (child_kind != "pair") {
          result.not_literal = true;
          continue;
        }
        auto key = py_child(child, PyField::Key);
        auto value = py_child(child, PyField::Value);
        auto text = key ? py_string_value(*key, context.source) : std::nullopt;
        // A computed key might be `env_prefix`, so the pair cannot simply be dropped without
        // marking the result.
        if (!text || !value) {
          result.not_literal = true;
          continue;
        }
        result.entries.emplace_back(std::move(*text), *value);
      }
    } else if (kind == "call" &&
               one_of(py_last_segment(syntax::field_text(*right, "function", context.source)),
                      {"SettingsConfigDict", "ConfigDict", "dict"})) {
      // Only the configuration constructors are read; what another call returns is not known.
      CallArguments arguments = py_call_arguments(context, *right);
      for (auto& [name, value] : arguments.keywords)
        result.entries.emplace_back(name, value);
      // The keywords are readable, but in `dict(base, env_prefix='X_')` the positional argument
      // may bring in more keys, and so may an unpacked one.
      if (!arguments.positional.empty() || arguments.unpacked) result.not_literal = true;
    } else {
      // Covers a name, a merge such as `Base.model_config | {...}` and calls of other functions.
      result.not_literal = true;
    }
  }
  return result;
}

// The assigned name is not looked at. A call of SettingsConfigDict is evidence enough for
// classify_bases, which uses this to recognise a settings class behind an imported base.
bool body_assigns_settings_config_dict(const PyFileContext& context,
                                       const std::vector<TSNode>& statements) {
  for (TSNode statement : statements) {
    auto assignment = py_statement_assignment(statement);
    if (!assignment) continue;
    auto right = py_child(*assignment, PyField::Right);
    if (right && function_text_ends_in(context, *right, "SettingsConfigDict")) return true;
  }
  return false;
}

bool config_body_customises_sources(const PyFileContext& context,
                                    const std::vector<TSNode>& statements) {
  for (TSNode statement : statements) {
    // The hook is usually written as a classmethod, so the decorator has to be looked through
    // before the name can be compared.
    TSNode definition = undecorated(statement);
    if (node_kind(definition) == "function_definition" &&
        syntax::field_text(definition, "name", context.source) == "customise_sources")
      return true;
  }
  return false;
}

namespace {

// Applies the entries of a settings class's config to how its fields are named: the prefix, the
// case, the nested delimiter and renamings; what is not followed gives a caveat.
void apply_settings_config(PyFileContext& context, const SettingsConfigEntries& config,
                           std::uint32_t class_line, State& state) {
  for (const auto& [key, value] : config.entries) {
    std::string_view text = text_of(context, value);
    if (key == "env_prefix") {
      // Assigned even when the value is no string literal. The inherited prefix is then dropped
      // too, since keeping it would give names that the class does not use.
      state.prefix = py_string_value(value, context.source);
      if (!state.prefix)
        env_caveat(context, "settings env_prefix is not a string literal", class_line);
    } else if (key == "case_sensitive") {
      if (text == "True") {
        state.case_kind = State::Case::Sensitive;
      } else if (text == "False") {
        state.case_kind = State::Case::Insensitive;
      } else {
        env_caveat(context,
                   "settings case_sensitive is not a literal; the case of its names is not known",
                   class_line);
        // Unknown stops the field reading in read_pydantic_settings, as neither the upper-case nor
        // the written spelling could be justified.
        state.case_kind = State::Case::Unknown;
      }
    } else if (key == "env_nested_delimiter") {
      auto delimiter = py_string_value(value, context.source);
      if (delimiter && !delimiter->empty()) {
        state.delimiter = State::Delimiter::Text;
        state.delimiter_text = *delimiter;
      } else if (delimiter || text == "None") {
        state.delimiter = State::Delimiter::None;
      } else {
        env_caveat(context, "settings env_nested_delimiter is not a string literal", class_line);
        state.delimiter = State::Delimiter::Unknown;
      }
    } else if (key == "cli_parse_args") {
      if (text == "None" || text == "False") continue;
      const std::string note =
          "settings parse the command line (cli_parse_args); their flags and subcommands are "
          "not enumerated";
      // The command line contributes flags and subcommands, so both families get the note. The
      // environment names stay valid, and the fields are still read.
      push_caveat(context, note, class_line, Family::Flag);
      push_caveat(context, note, class_line, Family::Command);
    } else if (one_of(key, {"fields", "alias_generator", "populate_by_name", "validate_by_name"})) {
      if (text == "None" || text == "False") continue;
      // Stored in the state instead of being pushed here, so that a subclass inherits it with the
      // copy. read_pydantic_settings pushes it and then leaves the fields unread.
      state.renaming_note = "settings config " + key +
                            " renames the fields; the variables they are read from are not "
                            "enumerated";
    } else if (in_table(kKnownConfigKeys, key) || key.starts_with("cli_")) {
      continue;
    } else {
      // An unrecognised key changes nothing in the state: the fields are still read, and the
      // caveat says that their names may be off.
      env_caveat(context,
                 "settings config " + key +
                     " is not followed; it may change which variables are "
                     "read",
                 class_line);
    }
  }
}

}  // namespace

void read_pydantic_settings(PyFileContext& context, TSNode class_node) {
  auto name_node = py_child(class_node, PyField::Name);
  auto superclasses = py_child(class_node, PyField::Superclasses);
  // A class without a base list cannot be a settings class.
  if (!name_node || !superclasses) return;
  std::string class_name(text_of(context, *name_node));
  std::uint32_t class_line = syntax::node_line(class_node);
  BaseOutcome base = classify_bases(context, class_node, *superclasses);
  if (base.kind == BaseKind::None) return;
  if (base.kind == BaseKind::Imported) {
    // Registered before the caveat is decided, so that classes deriving from this one are also
    // classified as imported even when this one adds nothing of its own.
    context.unfollowed_settings_classes.insert(class_name);
    SettingsConfigEntries entries = settings_config_entries(context, class_node);
    // An empty subclass brings no fields or configuration that could be missed, so it gets no
    // caveat.
    if (!entries.entries.empty() || entries.not_literal ||
        body_has_settings_field(context, body_statements(class_node)))
      env_caveat(
          context,
          "settings class inherits from imported " + base.name + "; its fields are not followed",
          class_line);
    return;
  }
  State state;
  // Set explicitly because an absent prefix means unknown, which would end the reading below.
  state.prefix = "";
  if (base.kind == BaseKind::LocalParent) {
    auto parent = context.settings_classes.find(base.name);
    if (parent == context.settings_classes.end()) return;
    // A copy, so that the configuration applied for this class leaves the parent's stored state
    // alone. The parent's name is kept for the walk over the ancestors.
    state = parent->second;
    state.parent = base.name;
  }
  // Must follow the copy, which carries the parent's node. The walk below tells the class itself
  // from its ancestors by this node.
  state.class_node = class_node;

  SettingsConfigEntries config = settings_config_entries(context, class_node);
  // Done before the entries are applied, so what can be read may still settle a part. With
  // `env_prefix='X_'` beside an unpacked dictionary the prefix is known again, but the case stays
  // unknown unless it is given too, and the fields are then not read.
  if (config.not_literal) {
    env_caveat(context, "settings config is not a literal; how its fields are named is not known",
               class_line);
    state.prefix.reset();
    state.delimiter = State::Delimiter::Unknown;
    state.case_kind = State::Case::Unknown;
  }

  // The sources can be replaced by a method of the class or by one inside its `Config`. Either
  // leads to one pair of caveats, and the fields are still read.
  bool custom_sources = false;
  for (TSNode statement : body_statements(class_node)) {
    TSNode definition = undecorated(statement);
    std::string_view kind = node_kind(definition);
    std::string_view name = syntax::field_text(definition, "name", context.source);
    if (kind == "function_definition" && name == "settings_customise_sources")
      custom_sources = true;
    else if (node_kind(statement) == "class_definition" && name == "Config" &&
             config_body_customises_sources(context, body_statements(statement)))
      custom_sources = true;
  }
  if (custom_sources) {
    const std::string text =
        "settings sources are chosen by code; the variables and flags they read are not "
        "enumerated";
    push_caveat(context, text, class_line, Family::Env);
    push_caveat(context, text, class_line, Family::Flag);
  }

  apply_settings_config(context, config, class_line, state);

  // Stored before the early returns below, so that a subclass finds its parent even when the
  // parent's own fields could not be named, and inherits the unknown prefix or the renaming note.
  context.settings_classes[class_name] = state;
  if (!state.prefix) {
    env_caveat(context, "settings fields are read under a prefix that is not known", class_line);
    return;
  }
  if (state.renaming_note) {
    env_caveat(context, *state.renaming_note, class_line);
    return;
  }
  // Returns without a word because the caveat was pushed where the case became unknown, on this
  // class or on the ancestor it was copied from.
  if (state.case_kind == State::Case::Unknown) return;
  add_detector(context, Family::Env, "pydantic");

  // Marks where the facts of this class begin; the duplicate check at the end touches only what
  // lies behind it.
  std::size_t first_item = context.found.facts.size();
  bool ancestor_read = false;
  std::optional<std::string> current = class_name;
  // Goes from the class up through its stored parents. The limit of 16 rounds ends the walk even
  // if parent names should form a loop.
  for (int round = 0; current && round < 16; ++round) {
    auto entry = context.settings_classes.find(*current);
    if (entry == context.settings_classes.end()) break;
    const State ancestor = entry->second;
    if (ts_node_eq(ancestor.class_node, class_node)) {
      read_fields(context, class_node, state);
    } else {
      // Under an equal state the ancestor's fields have the names recorded when it was read
      // itself, so the walk ends. Otherwise they are read again: a parent field `port` under a
      // child with `env_prefix='APP_'` adds APP_PORT.
      if (same_state(ancestor, state)) break;
      read_fields(context, ancestor.class_node, state);
      ancestor_read = true;
    }
    current = ancestor.parent;
  }
  // Only rereading an ancestor can repeat earlier facts, so the check is skipped for a class that
  // read its own fields alone.
  if (!ancestor_read) return;
  // An ancestor's field read under the same name and line as another one is recorded once.
  std::set<std::pair<std::string, std::uint32_t>> seen;
  // Facts from before this class count as seen, including those from the ancestors' own reading.
  for (std::size_t i = 0; i < first_item; ++i) {
    const Fact& fact = context.found.facts[i];
    if (fact.kind == static_cast<std::uint8_t>(Family::Env)) seen.insert({fact.name, fact.line});
  }
  // The new facts are set aside and the list is cut back, so that those that pass can be appended
  // again in their old order.
  std::vector<Fact> added(context.found.facts.begin() + static_cast<std::ptrdiff_t>(first_item),
                          context.found.facts.end());
  context.found.facts.resize(first_item);
  for (Fact& fact : added) {
    if (fact.kind == static_cast<std::uint8_t>(Family::Env) &&
        !seen.insert({fact.name, fact.line}).second)
      continue;
    context.found.facts.push_back(std::move(fact));
  }
}

// Looks only at the direct children of an expression statement, so assignments inside an `if` or a
// method of the class body are not found.
std::optional<TSNode> py_statement_assignment(TSNode statement) {
  if (node_kind(statement) != "expression_statement") return std::nullopt;
  for (TSNode child : syntax::node_children(statement))
    if (node_kind(child) == "assignment") return child;
  return std::nullopt;
}

std::optional<SettingsFieldDecl> settings_field_declaration(const PyFileContext& context,
                                                            TSNode statement) {
  auto assignment = py_statement_assignment(statement);
  if (!assignment) return std::nullopt;
  auto left = py_child(*assignment, PyField::Left);
  auto annotation = py_child(*assignment, PyField::Type);
  // Without an annotation pydantic sees no field, so `port = 8080` is passed over.
  if (!left || !annotation || node_kind(*left) != "identifier") return std::nullopt;
  std::string name(text_of(context, *left));
  // Names with a leading underscore are private attributes, and `model_config` is configuration
  // even when annotated.
  if (name.starts_with("_") || name == "model_config") return std::nullopt;
  // Searched in the annotation's text, which covers both `ClassVar[int]` and
  // `typing.ClassVar[int]`. Such a name belongs to the class and is not read from the environment.
  if (text_of(context, *annotation).find("ClassVar") != std::string_view::npos) return std::nullopt;
  return SettingsFieldDecl{std::move(name), *assignment, *annotation};
}

bool body_has_settings_field(const PyFileContext& context, const std::vector<TSNode>& statements) {
  for (TSNode statement : statements)
    if (settings_field_declaration(context, statement)) return true;
  return false;
}

// A call on the right-hand side takes precedence. Otherwise the annotation is searched, so that
// `Annotated[int, Field(alias='PORT')]` yields its alias too.
std::optional<TSNode> settings_field_call(const PyFileContext& context,
                                          std::optional<TSNode> value_call, TSNode annotation) {
  if (value_call) return value_call;
  TSNode node = annotation;
  if (ts_node_is_null(node)) return std::nullopt;
  if (node_kind(node) == "type") {
    auto first = syntax::first_child_node(node);
    if (!first) return std::nullopt;
    node = *first;
  }
  if (!one_of(node_kind(node), {"subscript", "generic_type"})) return std::nullopt;
  std::vector<TSNode> stack = syntax::node_children(node);
  // Takes the last child first, so of two `Field` calls in one annotation the later is returned.
  // The search gives up after 64 nodes.
  for (int examined = 0; !stack.empty() && examined < 64; ++examined) {
    TSNode current = stack.back();
    stack.pop_back();
    std::string_view kind = node_kind(current);
    if (function_text_ends_in(context, current, "Field")) return current;
    // Only type wrappers are opened. Arguments of other calls are not entered, so a `Field` buried
    // in one is not mistaken for the field's own.
    if (kind == "type" || kind == "type_parameter")
      for (TSNode child : syntax::node_children(current))
        stack.push_back(child);
  }
  return std::nullopt;
}

// The first keyword present decides, in the order validation_alias, alias, env, and the others are
// then ignored. None means that the field keeps its own name, NotLiteral that it has an alias
// which cannot be read.
FieldAliases settings_field_aliases(const PyFileContext& context, TSNode field_call) {
  CallArguments arguments = py_call_arguments(context, field_call);
  std::optional<TSNode> value = py_keyword_argument(arguments, "validation_alias");
  bool env_keyword = false;
  if (!value) value = py_keyword_argument(arguments, "alias");
  if (!value) {
    value = py_keyword_argument(arguments, "env");
    env_keyword = value.has_value();
  }
  FieldAliases result;
  if (!value) {
    // Unpacked arguments may hide an alias, so its absence cannot be claimed and the field's own
    // name must not be used.
    result.kind = arguments.unpacked ? FieldAliases::Kind::NotLiteral : FieldAliases::Kind::None;
    return result;
  }
  // Only `env` may be a list of names: `env=['A', 'B']` gives both. A list under `alias` ends as
  // NotLiteral.
  if (env_keyword) {
    if (auto items = py_string_list_items(*value, context.source)) {
      result.kind = FieldAliases::Kind::Names;
      result.names = std::move(*items);
      return result;
    }
  }
  if (auto text = py_string_value(*value, context.source)) {
    result.kind = FieldAliases::Kind::Names;
    result.names.push_back(std::move(*text));
    return result;
  }
  // `AliasChoices('A', 'B')` gives A and B, each of which can supply the field.
  if (node_kind(*value) == "call" && is_alias_choices_call(context, *value)) {
    if (auto names = alias_choices_names(context, py_call_arguments(context, *value))) {
      result.kind = FieldAliases::Kind::Names;
      result.names = std::move(*names);
      return result;
    }
  }
  result.kind = FieldAliases::Kind::NotLiteral;
  return result;
}

bool is_alias_choices_call(const PyFileContext& context, TSNode call) {
  return function_text_ends_in(context, call, "AliasChoices");
}

// All or nothing: a single argument that is no string literal, such as an `AliasPath(...)`,
// empties the result, because a partial list would look complete to the caller.
std::optional<std::vector<std::string>> alias_choices_names(const PyFileContext& context,
                                                            const CallArguments& arguments) {
  if (arguments.unpacked) return std::nullopt;
  std::vector<std::string> names;
  for (TSNode argument : arguments.positional) {
    auto text = py_string_value(argument, context.source);
    if (!text) return std::nullopt;
    names.push_back(std::move(*text));
  }
  return names;
}

// One model among single-value types wins, so `Db | None` is read as Db. An unknown member or a
// second model gives the default result, since the nested names could not be tied to one class.
SettingsTypeKind combine_union_members(const std::vector<SettingsTypeKind>& kinds) {
  std::optional<SettingsTypeKind> model;
  for (const SettingsTypeKind& kind : kinds) {
    if (kind.kind == SettingsTypeKind::Kind::Unknown) return {};
    if (kind.kind == SettingsTypeKind::Kind::Model) {
      if (model) return {};
      model = kind;
    }
  }
  if (model) return *model;
  return {SettingsTypeKind::Kind::Leaf, TSNode{}};
}

// Goes by import origin, so `Enum`, `enum.IntEnum` and aliases count alike. An enum that derives
// from another enum of the file is not recognised by this.
bool bases_include_enum(const PyFileContext& context, const std::vector<TSNode>& bases) {
  for (TSNode base : bases) {
    auto origin = py_object_origin(context, base);
    if (origin && py_first_segment(*origin) == "enum") return true;
  }
  return false;
}

SettingsTypeKind classify_settings_type_name(const PyFileContext& context, std::string_view name) {
  const SettingsTypeKind leaf{SettingsTypeKind::Kind::Leaf, TSNode{}};
  if (in_table(kScalarTypeNames, name)) return leaf;
  // Covers families of types by their ending, such as `AnyHttpUrl`, `PostgresDsn` or `StrictStr`.
  // It is tested before the classes of the file, so a class with such a name is not opened.
  if (name.size() >= 3 && (name.ends_with("Url") || name.ends_with("Dsn") || name.ends_with("Str")))
    return leaf;
  auto found = context.classes.find(std::string(name));
  if (found == context.classes.end()) return {};
  auto superclasses = py_child(found->second, PyField::Superclasses);
  // An enum is read from one variable, and the check precedes the model test so that annotated
  // members do not turn it into a model.
  if (superclasses && bases_include_enum(context, syntax::node_children(*superclasses)))
    return leaf;
  // A class counts as a model through its annotated fields, whatever its bases are. One without
  // such fields stays undetermined.
  if (body_has_settings_field(context, body_statements(found->second)))
    return {SettingsTypeKind::Kind::Model, found->second};
  return {};
}

// Resolves a type expression step by step until a name is reached. The depth counts wrappers and
// type arguments, not nested models, and an expression nine levels deep is left undetermined.
SettingsTypeKind classify_settings_type(const PyFileContext& context, TSNode node, int depth) {
  if (depth >= 9 || ts_node_is_null(node)) return {};
  std::string_view kind = node_kind(node);
  if (kind == "type" || kind == "parenthesized_expression") {
    auto first = syntax::first_child_node(node);
    return first ? classify_settings_type(context, *first, depth + 1) : SettingsTypeKind{};
  }
  if (kind == "none") return {SettingsTypeKind::Kind::Leaf, TSNode{}};
  if (kind == "string") {
    auto text = py_string_value(node, context.source);
    // A forward reference is looked up as one name: 'Db' is found, while 'Optional[Db]' within
    // quotes is not parsed and stays undetermined.
    return text ? classify_settings_type_name(context, *text) : SettingsTypeKind{};
  }
  if (kind == "identifier") return classify_settings_type_name(context, text_of(context, node));
  if (kind == "attribute" || kind == "member_type")
    return classify_settings_type_name(context, py_last_segment(text_of(context, node)));
  if (kind == "union_type" || kind == "binary_operator") {
    std::vector<SettingsTypeKind> members;
    for (TSNode member : syntax::node_children(node))
      members.push_back(classify_settings_type(context, member, depth + 1));
    return combine_union_members(members);
  }
  if (kind != "subscript" && kind != "generic_type") return {};
  // The two node kinds differ in shape: a subscript has its head in the value field, while for a
  // generic type the first child serves.
  std::optional<TSNode> head = py_child(node, PyField::Value);
  if (!head) head = syntax::first_child_node(node);
  if (!head) return {};
  std::vector<TSNode> arguments = kind == "subscript"
                                      ? syntax::children_by_field(node, "subscript")
                                      : py_type_arguments(syntax::node_children(node));
  std::string_view last = py_last_segment(text_of(context, *head));
  // Containers are treated as one variable whatever they hold, so `list[Db]` does not lead into
  // Db.
  if (one_of(last, {"set", "Set", "list", "List", "tuple", "Tuple", "frozenset", "FrozenSet",
                    "Sequence", "Iterable", "Literal"}))
    return {SettingsTypeKind::Kind::Leaf, TSNode{}};
  // Only the first argument is the type. In `Annotated[Db, Field(...)]` the rest is metadata,
  // which settings_field_call searches on its own.
  if (one_of(last, {"Optional", "Required", "NotRequired", "Final", "Annotated"}))
    return arguments.empty() ? SettingsTypeKind{}
                             : classify_settings_type(context, arguments.front(), depth + 1);
  if (last == "Union") {
    std::vector<SettingsTypeKind> members;
    for (TSNode argument : arguments)
      members.push_back(classify_settings_type(context, argument, depth + 1));
    return combine_union_members(members);
  }
  // Other generics, `dict[str, Db]` for one, can have keys that are not known from the source, and
  // so they lead to a caveat.
  return {};
}

// Extends one variable name by the members of its model: APP_DB with delimiter '__' and a member
// `host` gives APP_DB__HOST. A type that fits one variable ends the descent, and an undetermined
// one leaves a caveat.
void read_nested_settings(PyFileContext& context, TSNode annotation, const std::string& env_name,
                          const std::string& delimiter, bool case_sensitive,
                          const std::string& path, std::uint32_t line, int depth) {
  // The type depth starts anew at 0 for each annotation; it is separate from the model depth
  // passed as a parameter.
  SettingsTypeKind kind = classify_settings_type(context, annotation, 0);
  if (kind.kind == SettingsTypeKind::Kind::Leaf) return;
  if (kind.kind == SettingsTypeKind::Kind::Unknown) {
    env_caveat(context,
               "settings field " + path + " may be read as nested variables under " + delimiter +
                   "; its type is not defined in this file",
               line);
    return;
  }
  // Ends the descent for models that refer to themselves, such as a node with an
  // `Optional['Node']` member. It stands after the type checks, so single-value fields at this
  // depth raise no caveat.
  if (depth >= 6) {
    env_caveat(context, "settings field " + path + " nests models too deep to follow", line);
    return;
  }
  for (TSNode statement : body_statements(kind.model)) {
    auto member = settings_field_declaration(context, statement);
    if (!member) continue;
    auto call = settings_field_call(context, value_field_call(context, member->assignment),
                                    member->annotation);
    FieldAliases aliases = call ? settings_field_aliases(context, *call) : FieldAliases{};
    std::string segment = member->name;
    // A single alias takes the place of the member's name in the nested variable. Several choices
    // would split the names at each level, so they are given up with a caveat, like an alias that
    // is not literal.
    if (aliases.kind == FieldAliases::Kind::Names && aliases.names.size() == 1) {
      segment = aliases.names.front();
    } else if (aliases.kind != FieldAliases::Kind::None) {
      env_caveat(context,
                 "nested settings field " + path + "." + member->name +
                     " has an alias that is not followed",
                 line);
      continue;
    }
    // The conversion covers the whole name, delimiter included, so a delimiter with lower-case
    // letters also appears in upper case.
    std::string nested_name = upper_unless(case_sensitive, env_name + delimiter + segment);
    std::string nested_path = path + "." + segment;
    // Recorded for members that are models too, before their own members are read. The line is
    // that of the settings field at the top, not of the member in its model.
    push_found(context, nested_name, std::nullopt, "nested settings field " + nested_path, line,
               Family::Env);
    read_nested_settings(context, member->annotation, nested_name, delimiter, case_sensitive,
                         nested_path, line, depth + 1);
  }
}

}  // namespace zelvane::obligations::python
