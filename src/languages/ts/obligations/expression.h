// The small questions every TS/JS obligation reader asks of an expression: the text it stands
// for, the name a call goes by, the object a chain of calls starts from, the package an import
// names, whether it is the process object or its environment. Each helper strips the wrappers
// (parentheses, `as`, `satisfies`, `<T>x`, `x!`, `f<T>`) where it looks at an expression, follows
// one chain downwards with a stated bound, and answers none, false or the node it started from
// when it has no answer; none fails or walks a whole subtree.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "languages/ts/obligations/syntax.h"

namespace zelvane::obligations::ts {

/// A set of local names the readers track (aliases of `process`, of its environment, ...).
using TsNameSet = std::set<std::string, std::less<>>;

/// A byte span of the source.
struct TsSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const TsSpan&, const TsSpan&) = default;
};

/// The static text of the stripped expression: a string literal's value, or the cooked text of
/// a template literal with no substitutions; none for anything else (constants are not
/// evaluated) and for a value holding a lone surrogate.
std::optional<std::string> ts_string_literal_value(TSNode expression, std::string_view source);

/// The static texts of an array literal's elements, or the stripped expression's static text as
/// a one-element list; none when an element is a hole, a spread or has no static text.
std::optional<std::vector<std::string>> ts_string_list_value(TSNode expression,
                                                             std::string_view source);

/// Whether the expression produces a string: a string or template literal, or a `+` with a
/// string on either side (followed through `+` only). Deeper than 256 levels counts as a
/// string.
bool ts_is_string_expression(TSNode expression, std::string_view source, int depth = 0);

/// The static property name of the callee of a call or `new` when the stripped callee is a
/// member expression (also in an optional chain); none otherwise.
std::optional<std::string> ts_member_property_name(TSNode call, std::string_view source);

/// The name of the stripped expression when it is a read identifier, else its static property
/// name when it is a member expression; none otherwise.
std::optional<std::string> ts_callee_name(TSNode expression, std::string_view source);

/// Whether `ts_callee_name` of the call's callee is `name`.
bool ts_call_is_named(TSNode call, std::string_view name, std::string_view source);

/// The span of the callee's property name when the stripped callee is a member expression with
/// a static property name; else the span of the whole call.
TsSpan ts_call_name_position(TSNode call, std::string_view source);

/// The call (not `new`, not `import()`) the stripped expression is; none otherwise.
std::optional<TSNode> ts_as_call(TSNode expression);

/// The member expression the stripped expression is; none otherwise.
std::optional<TSNode> ts_as_member(TSNode expression);

/// The object of the call's callee when the stripped callee is a member expression; none
/// otherwise.
std::optional<TSNode> ts_call_receiver(TSNode call);

/// The object a chain of method calls starts from: `program.command("a").option("-b")` gives
/// `program`; only calls move the walk, at most 256 of them. The result is stripped.
TSNode ts_call_chain_base(TSNode expression);

/// The innermost object of a chain of calls and member reads: `a.b.c().d` gives `a`; a call of
/// a plain function stops the walk. At most 256 steps.
TSNode ts_chain_root(TSNode expression);

/// The value of the first property of an object literal whose key has the static name `key`
/// (computed keys included, spreads and methods skipped; a shorthand gives its name node); none
/// when no property matches.
std::optional<TSNode> ts_object_property_value(TSNode object, std::string_view key,
                                               std::string_view source);

/// The static name of a property key (`ts_property_key_name`) as owned text.
std::optional<std::string> ts_key_static_name_opt(TSNode key, std::string_view source);

/// "default {}" with the default's static text when `pattern` is a binding with a default whose
/// default has static text (`{ PORT = "3000" }` gives "default 3000"); none otherwise.
std::optional<std::string> binding_default_note(TSNode pattern, std::string_view source);

/// Whether the expression denotes the process object: `process` or a name in `aliases`,
/// `require("process")`, `(await import("process")).default`, `globalThis.process`,
/// `global.process`, `x.default` of one of these. Deeper than 256 levels is false.
bool is_process_object(TSNode expression, const TsNameSet& aliases, std::string_view source,
                       int depth = 0);

/// Whether the member reads `env` from the process object, `Bun` or `import.meta`.
bool is_env_member(TSNode member, const TsNameSet& aliases, std::string_view source);

/// Whether the stripped expression is `import.meta.env` or a name in `names`.
bool is_env_object(TSNode expression, const TsNameSet& names, std::string_view source);

/// Whether the stripped expression is a call whose stripped callee is a name in `names`.
bool is_call_to_tracked_name(TSNode expression, const TsNameSet& names, std::string_view source);

/// The package a module specifier names: `node:` dropped, `@scope/pkg` from a scoped path, the
/// first segment otherwise; a relative or absolute path gives ".", ".." or the empty text.
std::string package_of_specifier(std::string_view specifier);

}  // namespace zelvane::obligations::ts
