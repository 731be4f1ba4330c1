// Plain-text dumps of what the language front ends produce, for golden files: a file's risk
// scan, and exported functions with their parameters.
#pragma once

#include <string>
#include <string_view>

#include "model/exported_fn.h"
#include "model/file_risks.h"

namespace zelvane::testing {

/// Lines of code, loops, parse errors, imports and risk lines by kind.
std::string dump_risks(const model::FileRisks& risks);

/// "name: type", then the flags, default and native type that are set.
std::string dump_param(const model::Param& param);

/// The function's header line, its parameters, native return type, prototype, blocker, mutations
/// and printing.
std::string dump_function(const model::ExportedFn& function, std::string_view indent = "");

}  // namespace zelvane::testing
