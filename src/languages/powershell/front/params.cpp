// PowerShell parameters: names, type constraints mapped to type texts, the Parameter attribute,
// defaults, and the note a parameter gives its function.
#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>

#include "base/ascii.h"
#include "base/text.h"
#include "effects/patterns.h"
#include "languages/powershell/front/front_end.h"

namespace zelvane::front_end {
namespace {

// Reads a parameter list from the syntax tree into model parameters. The type name inside the
// brackets goes through powershell_type_text, which peels off array levels, maps the scalar name
// here and puts the levels back. A name without a mapping leaves the type "unknown" and may supply
// the function's note instead. One note is shared by all parameters of a function, and the first
// one set stays.
std::optional<std::string> scalar_type_text(std::string_view name) {
  std::string lowered = ascii_lower(name);
  // Seven characters go, so "System.Int32" is compared as "int32". The longer names in the lists
  // below are therefore written without "system.".
  if (lowered.size() > 6 && lowered.starts_with("system.")) lowered.erase(0, 7);
  if (syntax::one_of(lowered, {"int", "long", "byte", "uint", "int16", "int32", "int64", "short",
                               "sbyte", "ulong", "uint16", "uint32", "uint64", "ushort"})) {
    return "int";
  }
  if (syntax::one_of(lowered, {"float", "double", "single", "decimal"})) return "number";
  if (syntax::one_of(lowered, {"string", "char"})) return "string";
  if (syntax::one_of(lowered,
                     {"bool", "boolean", "switch", "management.automation.switchparameter"}))
    return "boolean";
  // These map to "unknown" on purpose rather than failing, so a parameter typed [object] gets no
  // type note.
  if (syntax::one_of(lowered, {"object", "psobject", "management.automation.psobject"}))
    return "unknown";
  if (syntax::one_of(lowered, {"array", "collections.arraylist"})) return "unknown[]";
  if (syntax::one_of(lowered,
                     {"hashtable", "ordered", "pscustomobject", "collections.hashtable",
                      "collections.idictionary", "collections.specialized.ordereddictionary",
                      "management.automation.pscustomobject"})) {
    return "Record<string, unknown>";
  }
  // No value tells read_powershell_params to fall back on type_note.
  return std::nullopt;
}

// Both "$name" and "${name}" give "name".
std::string parameter_name(std::string_view variable) {
  while (variable.starts_with('$'))
    variable.remove_prefix(1);
  while (variable.starts_with('{'))
    variable.remove_prefix(1);
  while (variable.ends_with('}'))
    variable.remove_suffix(1);
  return std::string(variable);
}

// Words the note for a type that has no mapping. It keeps the type's own spelling in the general
// case and lowers it just for the comparisons.
std::string type_note(std::string_view type, std::string_view name) {
  std::string lowered = ascii_lower(type);
  if (lowered == "scriptblock" || (lowered.size() > 11 && lowered.ends_with(".scriptblock")))
    return fmt::format("takes a script block `${}`", name);
  if (lowered == "ref") return fmt::format("takes `${}` by reference (`[ref]`)", name);
  return fmt::format("takes a .NET object `${}` (`[{}]`)", name, type);
}

}  // namespace

// Gives no value when the element type is unmapped, whatever the depth. "int[][]" has depth 2 and
// element "int", so it returns "int[][]"; "string[]" returns "string[]".
std::optional<std::string> powershell_type_text(std::string_view type_name) {
  // Arrays nest one "[]" per level; the loop keeps deep nesting off the call stack.
  std::string_view text = trim(type_name);
  std::size_t depth = 0;
  while (text.size() > 1 && text.ends_with("[]")) {
    text = trim(text.substr(0, text.size() - 2));
    ++depth;
  }
  // Blank input and a lone "[]" both end here, since neither leaves an element name.
  if (text.empty()) return std::nullopt;
  std::optional<std::string> mapped = scalar_type_text(text);
  if (!mapped) return std::nullopt;
  for (std::size_t i = 0; i < depth; ++i) {
    // A text with a space is bracketed before the suffix, so "hashtable[]" becomes
    // "(Record<string, unknown>)[]".
    mapped =
        mapped->find(' ') != std::string::npos ? fmt::format("({})[]", *mapped) : *mapped + "[]";
  }
  return mapped;
}

std::vector<TSNode> powershell_attribute_nodes(std::optional<TSNode> attribute_list) {
  std::vector<TSNode> attributes;
  if (!attribute_list) return attributes;
  for (TSNode child : syntax::node_children(*attribute_list)) {
    if (syntax::node_kind(child) == "attribute") attributes.push_back(child);
  }
  return attributes;
}

// Lower case lets callers compare with a plain literal, as PowerShell attribute names ignore case.
std::optional<std::string> powershell_attribute_name(TSNode attribute, std::string_view source) {
  auto name = syntax::first_child_of_kind(attribute, "attribute_name");
  if (!name) return std::nullopt;
  return ascii_lower(trim(syntax::node_text(*name, source)));
}

// Takes off one outer pair of brackets, so "[string[]]" gives "string[]" and keeps its array
// suffix for powershell_type_text.
std::string_view powershell_type_literal_text(TSNode type_literal, std::string_view source) {
  std::string_view text = trim(syntax::node_text(type_literal, source));
  if (text.size() > 1 && text.starts_with('[') && text.ends_with(']'))
    text = text.substr(1, text.size() - 2);
  return text;
}

// The note is both input and output: a value the caller has already set is kept. Entries that are
// not script parameters, or that hold no variable, are skipped, and a missing list gives an empty
// result.
std::vector<model::Param> read_powershell_params(std::optional<TSNode> parameter_list,
                                                 std::string_view source,
                                                 std::optional<std::string>& note) {
  std::vector<model::Param> params;
  if (!parameter_list) return params;
  for (TSNode parameter : syntax::node_children(*parameter_list)) {
    if (syntax::node_kind(parameter) != "script_parameter") continue;
    auto variable = syntax::first_child_of_kind(parameter, "variable");
    if (!variable) continue;
    model::Param param;
    param.name = parameter_name(syntax::node_text(*variable, source));
    std::vector<TSNode> attributes =
        powershell_attribute_nodes(syntax::first_child_of_kind(parameter, "attribute_list"));

    std::optional<std::string_view> type;
    // Walks backwards and stops at the first type literal found, so with several type constraints
    // the last one written wins.
    for (auto it = attributes.rbegin(); it != attributes.rend() && !type; ++it) {
      if (auto literal = syntax::first_child_of_kind(*it, "type_literal"))
        type = trim(powershell_type_literal_text(*literal, source));
    }

    bool mandatory = false;
    for (TSNode attribute : attributes) {
      if (powershell_attribute_name(attribute, source) != "parameter") continue;
      std::string text = ascii_lower(syntax::node_text(attribute, source));
      // Without the spaces, "Mandatory = $false" matches the same text as "Mandatory=$false". A
      // bare "Mandatory" and "Mandatory=$true" both set the flag.
      std::erase(text, ' ');
      if (text.find("mandatory") != std::string::npos &&
          text.find("mandatory=$false") == std::string::npos) {
        mandatory = true;
      }
      // This runs before the type is looked at, so a parameter that takes pipeline input and has
      // an unmapped type gets the pipeline note.
      if (text.find("valuefrompipeline") != std::string::npos && !note)
        note = fmt::format("takes pipeline input `${}`", param.name);
    }

    if (auto node = syntax::first_child_of_kind(parameter, "script_parameter_default")) {
      std::string_view text = trim(syntax::node_text(*node, source));
      // The default node's text includes its equals sign: "= 5" is stored as "5".
      while (text.starts_with('='))
        text.remove_prefix(1);
      param.default_value = std::string(trim(text));
    }

    // Stays "unknown" for an untyped parameter and for an unmapped type; native_type tells the two
    // apart, as it is set whenever a type was written.
    param.ts_type = "unknown";
    if (type) {
      if (std::optional<std::string> mapped = powershell_type_text(*type)) {
        param.ts_type = std::move(*mapped);
      } else if (!note) {
        note = type_note(*type, param.name);
      }
      param.native_type = fmt::format("[{}]", *type);
    }

    // An unbound untyped, hashtable or array parameter is $null in PowerShell, while an unbound
    // [int] is 0 and an unbound [string] is empty. So [int]$n is not marked optional, but
    // [int[]]$n is, unless it is mandatory or has a default.
    bool loose_type = param.ts_type == "unknown" || param.ts_type == "Record<string, unknown>" ||
                      param.ts_type.ends_with("[]");
    // An explicit "$null" default counts as having none.
    bool no_default = !param.default_value || ascii_lower(*param.default_value) == "$null";
    param.optional = loose_type && no_default && !mandatory;
    params.push_back(std::move(param));
  }
  return params;
}

}  // namespace zelvane::front_end
