// One row of the gate's definition of done, as the checks of a recording fill it.
#pragma once

#include <optional>
#include <string>

namespace zelvane::recording {

/// A gate row: its name, whether it passed, the detail shown under it and, for a failed row,
/// the fix the gate suggests (the recording checks leave it absent). A row that only informs and
/// whose check could not run is `skipped`: it does not hold back the verdict (`passed` stays
/// true), but the report says it was not checked instead of calling it a pass.
struct Check {
  std::string name;
  bool passed = false;
  std::string detail;
  std::optional<std::string> fix;
  bool skipped = false;
};

}  // namespace zelvane::recording
