// A place the obligations scan knows it does not cover, with the families it leaves open.
#pragma once

#include <string>
#include <vector>

#include "obligations/ledger.h"

namespace zelvane::obligations {

/// One place not covered; the scan adds one unresolved entry per family.
struct ScanGap {
  std::vector<Family> families;  // ascending family order
  std::string site;              // "path:line"
  std::string reason;
};

}  // namespace zelvane::obligations
