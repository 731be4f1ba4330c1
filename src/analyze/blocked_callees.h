// The functions of other files that a unit's exports call and that cannot cross the bridge
// themselves, found by listing the whole repository once.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "lang/lang.h"
#include "model/exported_fn.h"
#include "model/language.h"

namespace zelvane::analyze {

/// The blocked functions of other files of the repository that `functions` call by a qualified
/// name, listed with the project's `types`. `repository_list` is owned by the caller and filled
/// on first need, so one run walks the repository at most once.
std::vector<model::ExportedFn> foreign_blocked_callees(
    Language language, const std::filesystem::path& root, const lang::ProjectTypes& types,
    std::optional<std::vector<model::ExportedFn>>& repository_list,
    std::span<const model::ExportedFn> functions);

/// Every function of the repository's `language` files that stays for a blocked call or an
/// effect, with its `blocker` set to the note.
std::vector<model::ExportedFn> repository_blocked_functions(Language language,
                                                            const std::filesystem::path& root,
                                                            const lang::ProjectTypes& types);

}  // namespace zelvane::analyze
