// The gate's reading of a port source: the one scanner the recording checks use too.
#pragma once

#include "recording/source_scan.h"

namespace zelvane::gate {

using recording::scan_port_markers;
using recording::ScannedSource;
using recording::SourceLiteral;

}  // namespace zelvane::gate
