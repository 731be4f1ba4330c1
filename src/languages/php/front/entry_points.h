// Where a PHP application is entered, as its manifests and folder conventions name it.
#pragma once

#include <filesystem>
#include <vector>

#include "model/report.h"

namespace zelvane::front_end {

/// Appends to `out` the entry points composer.json `bin` and the first front controller name. Never
/// fails: what cannot be read or parsed adds nothing.
void composer_bins_and_front_controller(const std::filesystem::path& root,
                                        std::vector<model::EntryPoint>& out);

}  // namespace zelvane::front_end
