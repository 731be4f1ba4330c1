// Where a Go application is entered, as its manifests and folder conventions name it.
#pragma once

#include <filesystem>
#include <vector>

#include "model/report.h"

namespace zelvane::front_end {

/// Appends to `out` the entry points the folders of `cmd/`, each a command name. Never fails: what
/// cannot be read or parsed adds nothing.
void go_commands(const std::filesystem::path& root, std::vector<model::EntryPoint>& out);

}  // namespace zelvane::front_end
