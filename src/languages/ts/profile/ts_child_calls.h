// The calls that start a child process synchronously in one TypeScript/JavaScript source file
// (execSync, execFileSync, spawnSync), with the functions around each.
#pragma once

#include <string_view>
#include <vector>

#include "profile/child_processes.h"

namespace zelvane::profile {

/// The launches in `text`, the source of the file `path` (its name picks the parse settings; an
/// unknown extension parses as TypeScript), in source order. A file with syntax errors is
/// scanned as far as the parser reads it; a parse that fails gives none. A launch inside a
/// callback passed to a call carries the callback among its scopes and the nearest named
/// function around it as its definition line.
std::vector<ChildCall> scan_ts_child_calls(std::string_view text, std::string_view path);

}  // namespace zelvane::profile
