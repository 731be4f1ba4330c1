// One generated test function per batch entry: the recorded cases of the function rendered
// into calls of the port's batch index, compared item by item, with a JSON report.
#pragma once

#include <string>
#include <string_view>

#include "diffing/batch/batch_cases.h"

namespace zelvane::diffing {

/// One rendered test and the helper blocks of the test file it calls.
struct RenderedBatchTest {
  std::string name;
  std::string text;
  bool needs_json_helpers = false;
  bool needs_rank_helpers = false;
  bool needs_error_helpers = false;
};

/// The test of one batch entry, writing its report to `report_file` in the folder the test's
/// environment names. Cases that cannot be rendered are left out.
RenderedBatchTest render_batch_cases(const BatchCheckInputs& inputs, const BatchTestSpec& spec,
                                     std::string_view report_file);

}  // namespace zelvane::diffing
