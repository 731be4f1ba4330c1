// Exported-function records and file risks as stable text, for the golden files of the language
// front ends.
#pragma once

#include <span>
#include <string>

#include "analyze/sources.h"
#include "bridge/exported_fn.h"
#include "risks/file_risks.h"

namespace zelvane::testing {

/// Every field a front end fills, one function after another.
std::string dump_functions(std::span<const bridge::ExportedFn> functions);

/// Lines of code, loops, parse errors, imports and risk lines by kind.
std::string dump_file_risks(const risks::FileRisks& risks);

/// Packages with their folders and dependencies, then files with their package and kind.
std::string dump_project_sources(const analyze::ProjectSources& sources);

}  // namespace zelvane::testing
