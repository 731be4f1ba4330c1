// Three small passes over a TS/JS file that only collect facts about declarations, run before
// the command-line reader's main pass: how `commander`-style program objects are used, how often
// each name is bound, and what simple declarations bind (constant strings, functions and
// classes, aliases of object members and `.bind` results, route chains).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "languages/ts/obligations/expression.h"
#include "languages/ts/obligations/named_nodes.h"
#include "syntax/syntax.h"

namespace zelvane::obligations::ts {

/// How program objects are used.
struct CommanderProgramUses {
  std::vector<TsSpan> added_spans;  // the first argument (stripped) of each `addCommand` call
  TsNameSet added_names;            // names passed to `addCommand`
  TsNameSet chain_roots;            // names that start chains of command/addCommand/parse calls
  std::set<std::uint32_t> chain_new_starts;           // `new` expressions that start such chains
  std::map<std::uint32_t, std::string> new_bindings;  // a `new` expression to its variable
};

/// How often each name is bound in the file.
struct DeclaredNames {
  std::map<std::string, std::uint32_t, std::less<>> binding_counts;
  TsNameSet parameter_names;
};

/// The first argument after `this` of a `.bind(...)` alias.
struct BoundArgument {
  enum class Kind : std::uint8_t { NotBound, NotText, Text };
  Kind kind = Kind::NotBound;
  std::string text;  // for `Text`
  friend bool operator==(const BoundArgument&, const BoundArgument&) = default;
};

/// A name that holds a member of an object: `const { parse } = program`, `const get =
/// app.get.bind(app)`.
struct MemberAlias {
  std::string property;
  std::optional<std::string> object;
  BoundArgument bound_argument;
  friend bool operator==(const MemberAlias&, const MemberAlias&) = default;
};

/// One part of a string a `const` is built from: a fixed text, or the name of a variable whose
/// value stands there.
struct StringPart {
  bool name = false;
  std::string text;
  friend bool operator==(const StringPart&, const StringPart&) = default;
};

/// What simple declarations bind.
struct BoundAliases {
  /// A `const` bound to a fixed string maps to it; another string variable to none.
  std::map<std::string, std::optional<std::string>, std::less<>> string_values;
  /// A `const` bound to a template literal or a `+` of strings and names (`${API}/v2`): its
  /// parts in order. What the names hold is decided where the value is used.
  std::map<std::string, std::vector<StringPart>, std::less<>> string_parts;
  TsNameSet callable_names;
  std::map<std::string, MemberAlias, std::less<>> member_aliases;
  std::set<std::uint32_t> bind_call_starts;
  std::map<std::string, std::optional<std::string>, std::less<>> route_chain_values;
};

CommanderProgramUses collect_commander_programs(TSNode program, std::string_view source);
CommanderProgramUses collect_commander_programs(const TsNamedNodes& nodes, std::string_view source);
DeclaredNames collect_declared_names(TSNode program, std::string_view source);
DeclaredNames collect_declared_names(const TsNamedNodes& nodes, std::string_view source);
BoundAliases collect_bound_aliases(TSNode program, std::string_view source);
BoundAliases collect_bound_aliases(const TsNamedNodes& nodes, std::string_view source);

}  // namespace zelvane::obligations::ts
