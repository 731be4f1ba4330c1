// How many recorded cases matched: the gate's behaviour count and the audit log's cases.
#pragma once

#include <cstdint>

namespace zelvane::model {

/// How many of `total` recorded cases matched.
struct Count {
  uint64_t matched = 0;
  uint64_t total = 0;
};

}  // namespace zelvane::model
