// Exported-function records and project listings as stable text, for the golden files of the
// language front ends.
#pragma once

#include <span>
#include <string>

#include "model/exported_fn.h"
#include "model/sources.h"

namespace zelvane::testing {

/// Every field a front end fills, one function after another.
std::string dump_functions(std::span<const model::ExportedFn> functions);

/// Packages with their folders and dependencies, then files with their package and kind.
std::string dump_project_sources(const model::ProjectSources& sources);

}  // namespace zelvane::testing
