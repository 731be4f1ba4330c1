// One run of the original (or of a build) for one case, as the comparison and the merge of two
// runs read it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process/exit_status.h"

namespace zelvane::app_record {

/// The most one case keeps of a run, its standard output, standard error and written files
/// together, in bytes: the same 8 MiB as a unit's captured output. A run that gives more is
/// stopped and its case reported as too large rather than held whole in memory.
inline constexpr std::size_t kCaseOutputLimit = std::size_t{8} << 20;

/// The files a run left in its folder: relative path to content bytes, in path order (paths
/// compare component by component).
using WrittenFiles = std::map<std::filesystem::path, std::string>;

/// The captured result of one run.
struct OriginalRun {
  std::string stdout_bytes;
  std::string stderr_bytes;
  /// The captured outbound effects, when effect sinks or database commands ran.
  std::optional<std::string> effects;
  WrittenFiles files;
  /// The relative paths the run deleted, in order.
  std::vector<std::filesystem::path> removed;
  /// How the run ended; none when it did not end before the time-out.
  std::optional<process::ExitStatus> status;
  /// 2: no fallback journal was written; 1: the journal is not empty; 0: it is empty.
  int fallback_state = 2;
  /// The field that took the run past `kCaseOutputLimit` ("stdout", "stderr" or "file "
  /// followed by a path), when one did; the run was then stopped and its outputs are cut.
  std::optional<std::string> too_large;
};

}  // namespace zelvane::app_record
