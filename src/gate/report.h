// The gate's report: its rows, the replayed count and how far the unit's comparison is loosened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelvane::gate {

/// One row of the gate. `detail` may span several lines separated by "\n".
struct Check {
  std::string name;
  bool passed = false;
  std::string detail;
  std::optional<std::string> fix;
};

/// How many of `total` recorded cases matched.
struct Count {
  uint64_t matched = 0;
  uint64_t total = 0;
};

/// How far the comparison of a unit is loosened.
struct Loosening {
  std::optional<double> float_tolerance;
  bool ignore_key_order = false;
  bool messages = false;
  uint64_t unchecked_messages = 0;
  uint64_t known_diffs = 0;
  uint64_t dropped = 0;
};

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
