// Where a C# application is entered, as its manifests and folder conventions name it.
#pragma once

#include <filesystem>
#include <vector>

#include "model/report.h"

namespace zelvane::front_end {

/// Appends to `out` the entry points project files that build an executable or use the web SDK
/// name. Never fails: what cannot be read or parsed adds nothing.
void csharp_projects(const std::filesystem::path& root, std::vector<model::EntryPoint>& out);

}  // namespace zelvane::front_end
