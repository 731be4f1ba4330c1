// The first reason a function's parameter and result types cannot cross the bridge: functions,
// regular expressions, lazy iterators, generic values, types with function members, classes.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "model/exported_fn.h"

namespace zelvane::surface {

/// The reason `function` cannot be bridged, or none. `declarations` may be empty.
std::optional<std::string> type_blocker(const model::ExportedFn& function,
                                        std::span<const model::TypeDecl> declarations);

/// `text` with every quoted run (", ' or backtick) replaced by one space per character.
std::string blank_string_literals(std::string_view text);

/// `text` with every `//` and `/* */` comment outside a quoted run replaced by spaces, its line
/// breaks kept, so that the words of a comment are not read as type names.
std::string blank_comments(std::string_view text);

/// Whether the declared type `name` has function members, directly or through the types its
/// declaration names. Names in `visited` are not asked again.
bool type_has_function_members(std::string_view name, std::span<const model::TypeDecl> declarations,
                               std::set<std::string>& visited);

/// The class or library type that `name` is or mentions, or none.
std::optional<std::string> find_class_mention(std::string_view name,
                                              std::span<const model::TypeDecl> declarations,
                                              std::set<std::string>& visited);

}  // namespace zelvane::surface
