// The keys of a JSON object as the report wrote them, for tests of a report's shape.
#pragma once

#include <string>
#include <vector>

#include "json/value.h"

namespace zelvane::testing {

/// The keys of the object `value`, in its order.
std::vector<std::string> keys_of(const json::Value& value);

}  // namespace zelvane::testing
