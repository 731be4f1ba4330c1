// Exported-function records and file risks as stable text, for the golden files of the language
// front ends.
#pragma once

#include <span>
#include <string>

#include "model/exported_fn.h"
#include "model/file_risks.h"
#include "model/sources.h"

namespace zelvane::testing {

/// Every field a front end fills, one function after another.
std::string dump_functions(std::span<const model::ExportedFn> functions);

/// Lines of code, loops, parse errors, imports and risk lines by kind.
std::string dump_file_risks(const model::FileRisks& risks);

/// Packages with their folders and dependencies, then files with their package and kind.
std::string dump_project_sources(const model::ProjectSources& sources);

}  // namespace zelvane::testing
