// TEMPORARY: the runtime check the gate calls, declared as it is named until its own file
// arrives; removed once it does.
#pragma once

#include <filesystem>

#include "gate/report.h"
#include "model/manifest.h"

namespace zelvane::gate {

Check check_runtime(const std::filesystem::path& crate_dir, const model::Manifest& manifest);

}  // namespace zelvane::gate
