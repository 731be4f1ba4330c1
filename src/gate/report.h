// The gate's report: its rows, the replayed count and how far the unit's comparison is loosened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/count.h"
#include "recording/check.h"
#include "recording/verification.h"

namespace zelvane::gate {

/// One row of the gate and how far a unit's comparison is loosened: the records the recording
/// checks already fill.
using recording::Check;
using recording::Loosening;

using model::Count;

/// The report of one gate run (schema "zelvane/gate@1").
struct GateReport {
  std::string schema = "zelvane/gate@1";
  std::string at;
  std::string port;
  bool passed = false;
  std::vector<std::string> failed;
  std::optional<Count> behavior;
  std::vector<Check> checks;
  Loosening comparison;
  std::vector<std::string> notes;
};

}  // namespace zelvane::gate
