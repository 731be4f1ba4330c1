// Plain-text dumps of what a language front end reads from a file, for golden tests: the risk
// scan's record and the exported functions with their parameters.
#pragma once

#include <string>
#include <string_view>

#include "bridge/exported_fn.h"
#include "risks/file_risks.h"

namespace zelvane::testing {

/// Lines of code, loops, parse errors, imports and risk lines by kind.
std::string dump_risks(const risks::FileRisks& risks);

/// "name: type", with optional, default, keyword-only and native type when set.
std::string dump_param(const bridge::Param& param);

/// One function with its parameters, blocker, mutations and prints flag, each line prefixed
/// with `indent`.
std::string dump_function(const bridge::ExportedFn& fn, std::string_view indent);

}  // namespace zelvane::testing
