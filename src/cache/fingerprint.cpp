/*
 * Turns a crate's sources into a short text that changes when they do. A walk of `src` first
 * builds an ordered list of paths, a few named files from the crate's top are added, and then each
 * path's name and content go into one SHA-256 digest. The order of the list is part of the result,
 * which is why entries are sorted and linked folders have a fixed place. A set of canonical
 * folders shared by the whole walk keeps links from leading it in circles or out of the crate.
 */
#include "cache/fingerprint.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/hash.h"
#include "base/names.h"
#include "base/utf8.h"
#include "paths/canonical.h"
#include "paths/crate_layout.h"
#include "paths/guarded_read.h"

namespace zelvane::cache {

namespace fs = std::filesystem;

namespace {

// Marks `folder` visited and answers its entries in name order, or nothing when it cannot be
// made canonical, leaves the boundary or was visited before.
std::optional<std::vector<fs::path>> enter(const fs::path& folder, const fs::path& boundary,
                                           std::set<fs::path>& visited) {
  std::error_code ec;
  // Resolving links first means a link back to a parent folder gives a path already in `visited`,
  // which ends the loop.
  fs::path canonical = fs::canonical(folder, ec);
  if (ec || !paths::path_starts_with(canonical, boundary) ||
      !visited.insert(std::move(canonical)).second) {
    return std::nullopt;
  }
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  // The system lists entries in no set order; without the sort, equal trees could give different
  // fingerprints.
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
  });
  return entries;
}

}  // namespace

bool hash_crate_tree(const fs::path& folder, const fs::path& boundary, std::set<fs::path>& visited,
                     std::vector<fs::path>& list) {
  // One folder being walked. The levels form a stack in place of recursion, so deep nesting does
  // not use up the call stack.
  struct Level {
    std::vector<fs::path> entries;
    size_t next = 0;
    std::optional<fs::path> then_list;  // a linked folder is listed itself after its contents
  };
  std::optional<std::vector<fs::path>> top = enter(folder, boundary, visited);
  if (!top) return false;
  std::vector<Level> levels;
  levels.push_back({std::move(*top)});
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.entries.size()) {
      if (level.then_list) list.push_back(std::move(*level.then_list));
      levels.pop_back();
      continue;
    }
    // `next` moves on before a level is pushed, because `push_back` may relocate the levels and
    // leave `level` dangling.
    const fs::path& entry = level.entries[level.next++];
    if (utf8_lossy(entry.filename().native()).starts_with('.')) continue;
    struct stat followed, own;
    if (::stat(entry.c_str(), &followed) != 0) continue;
    const bool is_link = ::lstat(entry.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    if (S_ISDIR(followed.st_mode)) {
      std::optional<std::vector<fs::path>> inner = enter(entry, boundary, visited);
      if (!inner) {
        // A folder that is outside the boundary, already visited or unresolvable is listed by its
        // own path, without its contents.
        list.push_back(entry);
        continue;
      }
      std::optional<fs::path> then_list = is_link ? std::optional<fs::path>(entry) : std::nullopt;
      levels.push_back({std::move(*inner), 0, std::move(then_list)});
    } else if (!is_link) {
      list.push_back(entry);
    }
  }
  return true;
}

std::string crate_source_fingerprint(const fs::path& crate_dir) {
  std::vector<fs::path> list;
  std::set<fs::path> visited;
  std::error_code ec;
  const fs::path boundary = fs::canonical(crate_dir, ec);
  // When the crate folder cannot be resolved there is no boundary to hold the walk, so `src` is
  // left out.
  if (!ec) hash_crate_tree(crate_dir / "src", boundary, visited, list);
  for (std::string_view name :
       {std::string_view("Cargo.toml"), paths::CrateLayout::kCasesFile,
        paths::CrateLayout::kKnownDiffsFile, paths::CrateLayout::kManifestFile}) {
    struct stat info;
    const fs::path path = crate_dir / name;
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) list.push_back(path);
  }

  Sha256 digest;
  for (const fs::path& path : list) {
    // Names are taken relative to the crate, so moving it to another folder does not change them.
    const fs::path shown =
        paths::path_starts_with(path, crate_dir) ? path.lexically_relative(crate_dir) : path;
    std::string name = utf8_lossy(shown.generic_string());
    std::replace(name.begin(), name.end(), '\\', '/');
    digest.update(name);
    // The zero byte marks where the name ends. Without it, name `ab` with content `c` would hash
    // the same as name `a` with content `bc`.
    digest.update(std::string_view("\0", 1));
    // A file is hashed a block at a time: a recording of any size costs a block of memory.
    paths::read_regular_file_blocks(path, paths::FinalLink::Follow,
                                    [&](std::string_view block) { digest.update(block); });
    digest.update(std::string_view("\0", 1));
  }
  const Sha256::Digest bytes = digest.finish();
  std::string text;
  // The first 8 bytes of the digest are kept, which gives 16 hex digits.
  push_hex_lower(std::string_view(reinterpret_cast<const char*>(bytes.data()), 8), text);
  return text;
}

}  // namespace zelvane::cache
