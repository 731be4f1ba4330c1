// The Node bench of a TS/JS unit: bench.mjs with the resolver, run once over the recorded cases,
// and what it is handed: the unit's modules and the TypeScript path aliases in force.
#pragma once

#include <string>
#include <vector>

#include "harness/bench.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// The node bench of a TypeScript/JavaScript unit: bench.mjs with the resolver, run once over
/// `cases.jsonl`, its `bench.json` read back. Throws "no cases.jsonl in {} (run `zelvane record`
/// first)", the missing built library, "node failed ({}):\n{}" and the reading of bench.json.
std::vector<BenchRow> bench_node(const BenchRun& run, const model::Manifest& manifest);

/// `bench-modules.json`: `functions` and `classes` (name to the original's source file, names
/// in ascending byte order) and `asyncFunctions` (the async exports in manifest order), compact.
std::string bench_modules_json(const model::Manifest& manifest);

/// ZELVANE_PATHS for the node resolver: the TypeScript path aliases in force for the folders of
/// the unit's exports, each pattern once in first-seen order, targets joined onto the root, as a
/// compact JSON array of [pattern, [targets]]; "[]" when there are none.
std::string node_module_specifiers(const model::Manifest& manifest);

}  // namespace zelvane::harness
