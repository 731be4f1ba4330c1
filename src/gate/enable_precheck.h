// The quick part of the gate that `enable` runs before it switches a unit on: the recording's
// verification and shrink test, and the "literals", "runtime" and "panics" rows, without
// building or testing the port.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "model/manifest.h"

namespace zelvane::gate {

/// What the pre-check found: sentences that refuse the switch, and sentences that inform.
struct Precheck {
  std::vector<std::string> failures;
  std::vector<std::string> notes;
};

/// Runs the pre-check; `check_each_function` asks the verification for a recorded case per
/// exported function. Never fails.
Precheck enable_precheck(const std::filesystem::path& crate_dir, const model::Manifest& manifest,
                         bool check_each_function);

}  // namespace zelvane::gate
