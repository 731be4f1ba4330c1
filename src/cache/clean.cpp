#include "cache/clean.h"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/numbers.h"
#include "base/path_text.h"
#include "cache/shared_target.h"

namespace zelvane::cache {

namespace fs = std::filesystem;

namespace {

// Emptying a link would empty whatever folder it points to, which may be anything of the user's;
// measuring it would report that folder. Links inside the folder are never followed either.
void refuse_link(const fs::path& dir) {
  struct stat info;
  if (::lstat(dir.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return;
  std::error_code ec;
  const fs::path to = fs::read_symlink(dir, ec);
  bail("{} is a symbolic link{}; clean empties only a real folder, so nothing was removed",
       display_path(dir), ec ? std::string() : " to " + display_path(to));
}

}  // namespace

json::Value to_json(const CleanReport& report) {
  return json::Object{{"dir", path_utf8(report.dir)},
                      {"bytes", report.bytes},
                      {"removed", report.removed},
                      {"from_env", report.from_env},
                      {"exists", report.exists}};
}

uint64_t dir_size(const fs::path& path) {
  uint64_t total = 0;
  std::vector<fs::path> pending{path};
  while (!pending.empty()) {
    const fs::path current = std::move(pending.back());
    pending.pop_back();
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0) continue;
    if (!S_ISDIR(info.st_mode)) {
      total += static_cast<uint64_t>(info.st_size);
      continue;
    }
    std::error_code ec;
    for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
      pending.push_back(it->path());
    }
  }
  return total;
}

std::string human_size(uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr const char* kUnits[] = {"KB", "MB", "GB"};
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  // Values that would print as "1024.0" move on to the next unit.
  while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  return fmt::format("{} {}", display_f64(value, 1), kUnits[unit]);
}

CleanReport clean_shared_target(bool dry_run, bool force) {
  CleanReport report;
  const char* from_env = std::getenv("CARGO_TARGET_DIR");
  report.from_env = from_env != nullptr && *from_env != '\0';
  report.dir = shared_target_location();
  refuse_link(report.dir);
  report.bytes = dir_size(report.dir);
  struct stat info;
  report.exists = ::stat(report.dir.c_str(), &info) == 0;
  if (!report.exists || dry_run || (report.from_env && !force)) return report;

  const FileLock lock = lock_shared_target(report.dir);
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(report.dir, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  if (ec) throw Error::from_code(ec);
  for (const fs::path& entry : entries) {
    const fs::path name = entry.filename();
    if (name == "owners.lock" || name == "owners.json") continue;
    with_file_context(FileAction::Removing, entry, [&] {
      if (fs::symlink_status(entry).type() == fs::file_type::directory) {
        fs::remove_all(entry);
      } else {
        fs::remove(entry);
      }
    });
  }
  report.removed = true;
  return report;
}

}  // namespace zelvane::cache
