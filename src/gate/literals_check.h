// The gate row `literals`: a port that writes recorded answers into its code, or reads the
// recording at run time, has looked its results up instead of computing them.
#pragma once

#include <filesystem>
#include <optional>

#include "gate/report.h"
#include "model/manifest.h"

namespace zelvane::gate {

/// The row "literals": recorded strings and numbers that the port's sources (test items and test
/// targets left out) write as literals while the original's sources never spell them out, and
/// literals naming the recording's files. A reasoned `// recorded-literal:` comment on the line
/// excuses a value, at most 2 per port. Nothing when cases.jsonl cannot be read.
std::optional<Check> check_literals(const std::filesystem::path& crate_dir,
                                    const model::Manifest& manifest);

}  // namespace zelvane::gate
