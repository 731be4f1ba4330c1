// The numbered decisions a whole-app port leaves to the user: the shape, an Electron shell,
// units kept in the source language or blocked, dependencies without a good crate, and units
// tangled in an import cycle.
#pragma once

#include <filesystem>
#include <vector>

#include "model/report.h"

namespace zelvane::whole_app {

/// The decisions for `app` (whose shape, entry points, dependencies and pieces are filled) of
/// the repository at `root` analysed as `report`, numbered "D1", "D2", ... in order.
std::vector<model::Decision> whole_app_decisions(const std::filesystem::path& root,
                                                 const model::Report& report,
                                                 const model::WholeApp& app);

}  // namespace zelvane::whole_app
