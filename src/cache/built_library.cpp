/*
 * Copies the library files of a crate from a shared build folder into the crate's own
 * `target/release`. crate_release_dir reads the crate kinds from the manifest, turns them into
 * candidate file names and installs those that exist. An install copies to a temporary file, dates
 * it and renames it last, so the destination name goes straight from the old file to a complete,
 * dated new one.
 */
#include "cache/built_library.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "base/error.h"
#include "base/stamp.h"
#include "cache/cargo_manifest.h"
#include "paths/crate_folder.h"

namespace zelvane::cache {

namespace fs = std::filesystem;

namespace {

// Rounds down, not towards zero, so the nanoseconds stay between 0 and 999999999 for times before
// 1970 too: -0.5 s becomes -1 s and 500000000 ns.
timespec to_timespec(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
  return {static_cast<time_t>(seconds.count()), static_cast<long>(nanos.count())};
}

// `kinds` must hold a value; callers test for that first.
bool holds(const std::optional<std::vector<std::string>>& kinds, std::string_view kind) {
  return std::find(kinds->begin(), kinds->end(), kind) != kinds->end();
}

}  // namespace

void install_built_library(const fs::path& source, const fs::path& destination,
                           const fs::path& crate_dir, std::chrono::system_clock::time_point stamp) {
  // Staying in the destination's folder lets the rename work within one file system. `libm.so` and
  // `libm.a` both give `libm.tmp-<pid>`, so one process must install them one after the other.
  fs::path temporary = destination;
  temporary.replace_extension(fmt::format("tmp-{}", ::getpid()));
  with_file_context(FileAction::Copying, source, [&] {
    std::error_code ec;
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      // A second error code keeps the cleanup from overwriting the cause in `ec`.
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw Error::from_code(ec);
    }
  });
  if (const std::optional<FileStamp> lock = file_mtime(crate_dir / "Cargo.lock")) {
    if (lock->modified) stamp = std::max(stamp, *lock->modified);
  }
  // UTIME_OMIT leaves the access time alone.
  const timespec times[2] = {{0, UTIME_OMIT}, to_timespec(stamp)};
  ::utimensat(AT_FDCWD, temporary.c_str(), times, 0);  // an undated copy still works
  with_file_context(FileAction::Installing, destination, [&] {
    std::error_code ec;
    fs::rename(temporary, destination, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw Error::from_code(ec);
    }
  });
}

// Known kinds that are neither dynamic nor static, such as `rlib`, give an empty list. `dylib` and
// `cdylib` together give the dynamic names once.
std::vector<std::string> library_file_names(const std::optional<std::vector<std::string>>& kinds,
                                            std::string_view library) {
  const bool unknown = !kinds.has_value();
  const bool dynamic = unknown || holds(kinds, "dylib") || holds(kinds, "cdylib");
  const bool static_library = unknown || holds(kinds, "staticlib");
  std::vector<std::string> names;
  if (dynamic) {
    for (const char* pattern : {"lib{}.so", "lib{}.dylib", "{}.dll", "{}.dll.lib"}) {
      names.push_back(fmt::format(fmt::runtime(pattern), library));
    }
  }
  if (static_library) {
    for (const char* pattern : {"lib{}.a", "{}.lib"}) {
      names.push_back(fmt::format(fmt::runtime(pattern), library));
    }
  }
  return names;
}

fs::path crate_release_dir(const SharedTarget& target, const fs::path& crate_dir,
                           std::string_view library, const fs::path& build_release,
                           std::chrono::system_clock::time_point build_start) {
  fs::path local = crate_dir / "target" / "release";
  if (!target.shared) return local;
  paths::crate_work_folder(crate_dir, "target/release");
  std::error_code ec;
  for (const std::string& name : library_file_names(read_library_kinds(crate_dir), library)) {
    // A build yields only some of the candidates, so a missing one is passed over; with `ec`, a
    // failed lookup counts as missing too.
    const fs::path built = build_release / name;
    if (fs::exists(built, ec)) install_built_library(built, local / name, crate_dir, build_start);
  }
  return local;
}

}  // namespace zelvane::cache
