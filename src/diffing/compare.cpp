#include "diffing/compare.h"

#include "base/error.h"

namespace zelvane::diffing {

DiffOutcome compare_recording(const DiffRequest& request) {
  return harness::diff_command_driver(request, std::nullopt);
}

DiffOutcome diff_crate_locked(const DiffRequest& request) {
  return compare_recording(request);
}

}  // namespace zelvane::diffing
