// Printing a JSON report on standard output.
#pragma once

#include "json/value.h"

namespace zelvane {

/// Writes `report` as pretty JSON followed by one newline to standard output, in one piece.
/// Returns false when the write failed; callers may ignore it.
bool print_json(const json::Value& report);

}  // namespace zelvane
