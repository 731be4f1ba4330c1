// Writing to the standard streams: one whole piece at a time under a lock, a closed pipe
// ignored so that it never changes a command's outcome, and any other failure of standard
// output kept so that the program can end with it.
#pragma once

#include <optional>
#include <string_view>

namespace zelvane {

/// Writes `text` to standard output in one piece under the standard-output lock. Returns false
/// when the write failed; callers may ignore it. A failure other than a closed pipe or a closed
/// descriptor (a full disk, /dev/full) is kept for `stdout_write_error`.
bool print_out(std::string_view text);

/// Writes `text` to standard error in one piece under its lock; failures are ignored.
bool print_err(std::string_view text);

/// The OS error number of the first write to standard output that failed other than by a
/// closed pipe or a closed descriptor; none while every such write has succeeded.
std::optional<int> stdout_write_error();

}  // namespace zelvane
