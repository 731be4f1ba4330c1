// Writing to the standard streams: one whole piece at a time under a lock, a closed pipe
// ignored so that it never changes a command's outcome.
#pragma once

#include <string_view>

namespace zelvane {

/// Writes `text` to standard output in one piece under the standard-output lock. Returns false
/// when the write failed (for example a closed pipe); callers may ignore it.
bool print_out(std::string_view text);

/// Writes `text` to standard error in one piece under its lock; failures are ignored.
bool print_err(std::string_view text);

}  // namespace zelvane
