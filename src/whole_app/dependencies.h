// The outside dependencies of a whole app: every imported or declared name, grouped by the
// crates-table entry that replaces it, counted by the units that use it and ordered by fit.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "model/language.h"
#include "model/report.h"

namespace zelvane::whole_app {

/// The outside dependency names that the manifests of the project at `root` declare (runtime
/// and development ones), except the names of the project's own packages. Empty when the
/// project cannot be listed.
std::set<std::string> declared_dependency_names(const std::filesystem::path& root,
                                                Language language);

/// The units' imports and the `declared` names, one `Dependency` per ordinary crates-table
/// entry and one per tooling or unknown name, ordered by fit rank, then by units using it
/// (most first), then by name.
std::vector<model::Dependency> group_dependencies(const model::Report& report,
                                                  const std::set<std::string>& declared);

}  // namespace zelvane::whole_app
