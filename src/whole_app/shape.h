// The whole-app view of an analysed repository: whether it is a server, a command-line tool or a
// library, how it is entered, its outside dependencies grouped by the crate that replaces them,
// the pieces its units are ported in, and the decisions left to the user.
#pragma once

#include <filesystem>

#include "model/report.h"

namespace zelvane::whole_app {

/// The whole-app view of the repository at `root`, whose finished analysis is `report`. Reads
/// manifests and unit files, writes nothing and never fails: what cannot be read counts as
/// empty.
model::WholeApp detect_whole_app_shape(const std::filesystem::path& root,
                                       const model::Report& report);

/// The entry points and the shape of `detect_whole_app_shape`, without the dependencies, pieces
/// and decisions; `report` needs only its language, its units' files and its packages.
model::WholeApp detect_entry_points(const std::filesystem::path& root, const model::Report& report);

}  // namespace zelvane::whole_app
