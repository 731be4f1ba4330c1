// The Python test folders (`test/`, `testing/`) that other code can import, being packages inside
// a package or a source folder, while the scan classifies their files as tests and does not read
// them.
#pragma once

#include <vector>

#include "obligations/obligations_row.h"

namespace zelvane::obligations::python {

/// `ObligationsRow::importable_test_gaps` of Python.
void importable_test_folder_gaps(const GapInputs& in, std::vector<ScanGap>& gaps);

}  // namespace zelvane::obligations::python
