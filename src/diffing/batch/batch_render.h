// One generated test function per batch entry: the recorded cases of the function rendered
// into calls of the port's batch index, compared item by item, with a JSON report.
#pragma once

#include <string>
#include <string_view>

#include "diffing/batch/batch_cases.h"

namespace zelvane::diffing {

struct RenderedBatchTest {
  std::string name;
  std::string text;
};

/// The test of one batch entry. Cases that cannot be rendered are left out. The flags are only
/// ever set, never cleared.
RenderedBatchTest render_batch_cases(const BatchCheckInputs& inputs, const BatchTestSpec& spec,
                                     std::string_view report_file, bool& needs_json_helpers,
                                     bool& needs_rank_helpers, bool& needs_error_helpers);

}  // namespace zelvane::diffing
