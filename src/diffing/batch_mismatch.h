// One failing case of a custom batch-index check, in one line.
#pragma once

#include <string>

#include "json/value.h"

namespace zelvane::diffing {

/// "{index}::rank(...)", "{index}({item} | ...)", "{index}(group ... | ...)" or "{index}: ..."
/// with what was expected and what the port gave; missing members read as defaults.
std::string describe_batch_mismatch(const json::Value& mismatch);

}  // namespace zelvane::diffing
