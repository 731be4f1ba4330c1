// The import follower of the obligations scan, for the rows of the languages whose imports the
// scan follows into the repository's other files: TS/JS, and Python, whose imports the same
// follower reads (`languages/ts/front/import_following.h`).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "front_end/language_state.h"
#include "model/followed_import.h"
#include "obligations/obligations_row.h"

namespace zelvane::obligations::ts {

/// The follower of a TS/JS scan.
std::unique_ptr<front_end::LanguageState> start_ts_following(const ImportFollowingInputs& in);

/// The follower of a Python scan, which looks modules up under the source roots.
std::unique_ptr<front_end::LanguageState> start_python_following(const ImportFollowingInputs& in);

/// A copy of a follower either of them made, its caches as they are.
std::unique_ptr<front_end::LanguageState> copy_following(const front_end::LanguageState& follower);

/// Where the import `specifier` of `importer` leads (`ts::resolve_import`).
model::ImportResolution follow_import(front_end::LanguageState& follower, std::string_view importer,
                                      std::string_view specifier, bool quiet);

/// Whether the import leads into the repository (`ts::import_reaches_repository`).
bool import_reaches_repository(front_end::LanguageState& follower, std::string_view importer,
                               std::string_view specifier, const std::vector<std::string>& names);

/// The follower's members of the rows.
inline constexpr ImportFollowing kTsImportFollowing = {
    .start = start_ts_following,
    .copy = copy_following,
    .follow = follow_import,
    .reaches_repository = import_reaches_repository,
};
inline constexpr ImportFollowing kPythonImportFollowing = {
    .start = start_python_following,
    .copy = copy_following,
    .follow = follow_import,
    .reaches_repository = import_reaches_repository,
};

}  // namespace zelvane::obligations::ts
