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

/// The lines of the original that a passing gate leaves unchecked, since no recorded case ran
/// them.
struct Unchecked {
  std::uint64_t lines = 0;
  std::vector<std::string> files;
};

/// "1 line" or "{n} lines" of the original, as the verdict and the reports count them.
std::string unchecked_lines_text(std::uint64_t lines);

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
  /// Set when the gate passed with lines of the original that no recorded case ran: the pass
  /// leaves them unchecked. `lines` counts them; `files` names them ("{file}: {lines}").
  std::optional<Unchecked> unchecked;
};

}  // namespace zelvane::gate
