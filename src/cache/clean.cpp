#include "cache/clean.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/numbers.h"
#include "base/path_text.h"
#include "cache/shared_target.h"
#include "paths/guarded_read.h"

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

// The first line of every cache folder tag, cargo's among them.
constexpr std::string_view kCacheTagSignature = "Signature: 8a477f597d28d172789f06886806bc55";

// The files cargo keeps at the top of a target folder.
constexpr std::array<std::string_view, 4> kCargoFiles = {"CACHEDIR.TAG", ".rustc_info.json",
                                                         ".rustdoc_fingerprint.json",
                                                         ".future-incompat-report.json"};

// The lock files cargo leaves in a profile folder (`debug`, `release`, a custom profile's).
constexpr std::array<std::string_view, 3> kProfileLocks = {".cargo-lock", ".cargo-build-lock",
                                                           ".cargo-artifact-lock"};

// What marks a folder as a repository's working tree.
constexpr std::array<std::string_view, 5> kRepositoryMarks = {".git", ".hg", ".svn", ".bzr", ".jj"};

bool is_owners_file(const fs::path& name) {
  return name == "owners.lock" || name == "owners.json";
}

bool holds_entry(const fs::path& folder, std::string_view name) {
  struct stat info;
  return ::lstat((folder / name).c_str(), &info) == 0;
}

bool is_real_folder(const fs::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_profile_folder(const fs::path& folder) {
  return is_real_folder(folder) &&
         std::any_of(kProfileLocks.begin(), kProfileLocks.end(),
                     [&](std::string_view lock) { return holds_entry(folder, lock); });
}

// The documentation folder `cargo doc` writes, which rustdoc locks.
bool is_docs_folder(const fs::path& folder) {
  return folder.filename() == "doc" && is_real_folder(folder) && holds_entry(folder, ".lock");
}

// Whether cargo wrote the top-level entry `entry` of a target folder: one of its own files, a
// profile folder, a platform folder holding profile folders (`x86_64-unknown-linux-gnu/`), or
// the documentation folder rustdoc locks. A link is never one of them.
bool cargo_wrote(const fs::path& entry) {
  const fs::path name = entry.filename();
  struct stat info;
  if (::lstat(entry.c_str(), &info) != 0) return false;
  if (S_ISREG(info.st_mode))
    return std::find(kCargoFiles.begin(), kCargoFiles.end(), name.native()) != kCargoFiles.end();
  if (!S_ISDIR(info.st_mode)) return false;
  if (is_profile_folder(entry)) return true;
  if (is_docs_folder(entry)) return true;
  std::error_code ec;
  bool any = false;
  for (fs::directory_iterator it(entry, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_profile_folder(it->path()) && !is_docs_folder(it->path())) return false;
    any = true;
  }
  return !ec && any;
}

// Whether `dir` holds cargo's cache folder tag.
bool has_cargo_tag(const fs::path& dir) {
  try {
    paths::RegularFileReader reader(dir / "CACHEDIR.TAG", paths::FinalLink::Refuse);
    std::string head;
    while (head.size() < kCacheTagSignature.size() &&
           reader.read_into(head, kCacheTagSignature.size() - head.size()) > 0) {
    }
    return std::string_view(head).starts_with(kCacheTagSignature);
  } catch (const Error&) {
    return false;
  }
}

// Why a clean never empties `folder` however it is asked, or nothing: the root, the user's home
// folder and the folders above it (compared once every link in their paths is resolved).
std::optional<std::string_view> protected_folder(const fs::path& folder) {
  if (folder == folder.root_path()) return "the root folder";
  std::vector<fs::path> homes;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    homes.emplace_back(home);
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
    homes.emplace_back(entry->pw_dir);
  for (const fs::path& home : homes) {
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(home, ec), ec);
    if (ec || resolved.empty()) continue;
    if (folder == resolved) return "the home folder";
    for (fs::path at = resolved.parent_path(); at != at.parent_path(); at = at.parent_path())
      if (folder == at) return "a folder that holds the home folder";
  }
  return std::nullopt;
}

// Refuses, dry run or not and whatever the flags, a folder that is not a cargo target folder or
// that holds what no clean may touch: the root, the home folder or one above it, a repository,
// or a folder with entries of its own but no tag of cargo's.
void refuse_foreign_folder(const fs::path& dir) {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(dir, ec);
  const fs::path compared = ec ? dir : resolved;
  if (const std::optional<std::string_view> why = protected_folder(compared)) {
    bail("{} is {}; clean empties only a cargo target folder, so nothing was removed",
         display_path(dir), *why);
  }
  for (std::string_view mark : kRepositoryMarks) {
    if (holds_entry(dir, mark))
      bail(
          "{} holds a repository ({}); clean empties only a cargo target folder, so nothing "
          "was removed",
          display_path(dir), mark);
  }
  bool own_entries = false;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_owners_file(it->path().filename())) {
      own_entries = true;
      break;
    }
  }
  if (own_entries && !has_cargo_tag(dir)) {
    bail(
        "{} holds no CACHEDIR.TAG written by cargo, so it is not a cargo target folder; clean "
        "removes only what cargo and zelvane put there, so nothing was removed",
        display_path(dir));
  }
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
  struct stat info;
  report.exists = ::stat(report.dir.c_str(), &info) == 0;
  if (report.exists) refuse_foreign_folder(report.dir);
  report.bytes = dir_size(report.dir);
  if (!report.exists || dry_run || (report.from_env && !force)) return report;

  const FileLock lock = lock_shared_target(report.dir);
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(report.dir, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  if (ec) throw Error::from_code(ec);
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    if (is_owners_file(entry.filename())) continue;
    if (!cargo_wrote(entry)) {
      report.kept.push_back(entry);
      continue;
    }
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
