/*
 * Runs one clean and reports it, either as JSON or as a single sentence picked from the report's
 * flags. Entries that were left in place are told separately, after the main output. Errors from
 * the clean or from the JSON conversion are not caught here, so they reach the caller before
 * anything is printed.
 */
#include "cache/clean_command.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/error.h"
#include "cache/clean.h"
#include "json/print.h"

namespace zelvane::cache {
namespace {

// The one line that says what `clean` did, the first that applies.
std::string clean_line(const CleanReport& report, const cli::Clean& command) {
  const std::string dir = display_path(report.dir);
  // Comes first because a missing folder also has `removed` false and would otherwise fall through
  // to the lines below.
  if (!report.exists) return fmt::format("nothing to remove: {} does not exist\n", dir);
  const std::string size = human_size(report.bytes);
  if (report.removed) return fmt::format("Removed {} ({})\n", dir, size);
  if (report.from_env && !command.force) {
    return fmt::format(
        "{} ({}) is CARGO_TARGET_DIR, which other cargo projects may share; pass --force to "
        "remove it\n",
        dir, size);
  }
  // Only a dry run gets here: the folder exists, nothing was removed, and the environment did not
  // hold the clean back.
  return fmt::format("would remove {} ({})\n", dir, size);
}

}  // namespace

int clean_command(const cli::Clean& command) {
  const CleanReport report = clean_shared_target(command.dry_run, command.force);
  if (command.json) {
    print_json(to_json(report));
  } else {
    print_out(clean_line(report, command));
  }
  // The JSON report has no key for kept entries, so with `--json` too this note is where they are
  // named.
  if (!report.kept.empty()) {
    std::vector<std::string> names;
    for (const std::filesystem::path& entry : report.kept)
      names.push_back(display_path(entry.filename()));
    print_err(fmt::format(
        "note: kept {} that cargo did not write: {}\n",
        report.kept.size() == 1 ? "1 entry" : fmt::format("{} entries", report.kept.size()),
        fmt::join(names, ", ")));
  }
  return 0;
}

}  // namespace zelvane::cache
