// Whether an export must stay in the source language and why: its types, a result recording
// cannot check, blocked functions it calls, a `--keep` entry, or a class member that cannot cross.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/exported_fn.h"
#include "model/language.h"

namespace zelvane::surface {

/// The blocker of an export whose name another export of the same listing shares.
inline constexpr std::string_view kOverloaded = "overloaded: one name, several signatures";

/// Gives every function of `functions` whose name another one shares the `kOverloaded` blocker.
void mark_overloaded(std::vector<model::ExportedFn>& functions);

/// The reason `function` stays: its type blocker, or the note that it returns nothing
/// recordable; none when it can cross.
std::optional<std::string> export_stay_reason(const model::ExportedFn& function,
                                              std::span<const model::TypeDecl> declarations);

/// One note per function of `functions`: "calls `{}`, which {}" when it calls, directly or
/// through other calls, a function that stays for an effect; `extras` are blocked functions of
/// other files.
std::vector<std::optional<std::string>> explain_blocked_calls(
    std::span<const model::ExportedFn> functions, std::span<const model::ExportedFn> extras);

/// A `--keep` entry split into its name and reason (empty when none is given).
std::pair<std::string, std::string> split_keep_entry(std::string_view text);

/// The reason the first `--keep` entry naming `name` gives ("kept on request" when it gives
/// none); none when no entry names it.
std::optional<std::string> kept_reason(std::span<const std::string> keep_entries,
                                       std::string_view name);

/// The reason a class cannot be bridged: its own blocker, else "`{}`: {}" for the first of its
/// constructor (when asked) and methods that a type blocker rejects; none when all can cross.
std::optional<std::string> class_blocker(const model::ExportedClass& exported_class,
                                         std::span<const model::TypeDecl> declarations,
                                         bool include_constructor);

/// Each function with its reason to stay: the `--keep` entry naming it when `keep_entries` is
/// given, else `export_stay_reason`.
std::vector<std::pair<model::ExportedFn, std::optional<std::string>>> pair_with_stay_reason(
    std::span<const model::ExportedFn> functions,
    std::optional<std::span<const std::string>> keep_entries,
    std::span<const model::TypeDecl> declarations);

/// Gives every crossing static method of a PHP class one of whose methods stays the reason
/// "`{}` has a method that stays in PHP (`{}`: {}), so its static methods stay".
void php_static_methods_stay(
    std::vector<std::pair<model::ExportedFn, std::optional<std::string>>>& pairs);

/// The parameters `function`'s body changes in place and whether it prints: the parameters
/// whose type can change in place are scanned (see `param_may_mutate`).
struct MutatedParams {
  std::vector<std::string> names;
  bool prints = false;
};
MutatedParams mutated_params(Language language, std::span<const model::Param> params,
                             std::string_view source);

/// Whether a parameter of `language` may be changed in place, judged by its type.
bool param_may_mutate(Language language, const model::Param& param);

}  // namespace zelvane::surface
