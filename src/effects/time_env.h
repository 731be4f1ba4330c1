// The lines of a source file that read the environment, outside state, the clock or random
// numbers, found by the effect pattern tables over the file with its strings and comments blanked.
#pragma once

#include <string_view>

#include "model/file_risks.h"
#include "model/language.h"

namespace zelvane::effects {

/// Adds to `risks` each line of `text` that reads the environment (and, for PHP and PowerShell,
/// state outside the arguments) as `shared-state`, and each line that reads the clock or
/// randomness as `clock-and-random`. TypeScript/JavaScript and Python files are left alone.
void scan_time_env_reads(Language language, std::string_view text, model::FileRisks& risks);

}  // namespace zelvane::effects
