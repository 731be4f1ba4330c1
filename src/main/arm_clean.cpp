/*
 * Hands the clean to the cache, which does the work and returns a report, then prints that report
 * as JSON or as one sentence. The exit code is 0 even when the folder was left in place.
 */
#include <fmt/format.h>

#include "base/error.h"
#include "cache/clean.h"
#include "main/arms.h"
#include "main/entry.h"
#include "main/output.h"

namespace zelvane {
namespace {

// The one line that says what `clean` did, the first that applies.
std::string clean_line(const cache::CleanReport& report, const cli::Clean& command) {
  const std::string dir = display_path(report.dir);
  if (!report.exists) return fmt::format("nothing to remove: {} does not exist\n", dir);
  const std::string size = cache::human_size(report.bytes);
  if (report.removed) return fmt::format("Removed {} ({})\n", dir, size);
  // Tested before the last line, so a run without `--force` on a folder from CARGO_TARGET_DIR is
  // told about the flag, not "would remove".
  if (report.from_env && !command.force) {
    return fmt::format(
        "{} ({}) is CARGO_TARGET_DIR, which other cargo projects may share; pass --force to "
        "remove it\n",
        dir, size);
  }
  return fmt::format("would remove {} ({})\n", dir, size);
}

}  // namespace

int run_clean(const cli::Clean& command) {
  const cache::CleanReport report = cache::clean_shared_target(command.dry_run, command.force);
  if (command.json) {
    print_json(cache::to_json(report));
  } else {
    print_out(clean_line(report, command));
  }
  return kExitOk;
}

}  // namespace zelvane
