// The route readers' view of a file the TS/JS command-line readers are reading: the imports,
// binding counts and line table come from their state, and the route caveats and detectors go
// back into it.
#pragma once

#include "languages/ts/obligations/cli/evidence_state.h"
#include "languages/ts/obligations/declarations.h"
#include "languages/ts/obligations/mounts/route_objects.h"

namespace zelvane::obligations::ts {

/// The route readers' view of `state` (which must outlive it) with the file's `bound` aliases.
/// `is_express_module` is left for the caller to set.
RouteFileView route_view_of(cli::CliEvidenceVisitor& state, BoundAliases bound);

}  // namespace zelvane::obligations::ts
