// What a whole-app run may not do: change the user's repository. The stamps of its files taken
// before and after a run tell whether the original (or a build) wrote, removed or added a file
// there.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/stamp.h"

namespace zelvane::app_record {

/// The length and modification time of every file below the repository, by relative path. The
/// walk steps into no link and leaves out `rust` (this tool's own folder), the cases folder
/// `spec/cases` with its staging siblings, `*.pyc` files, and the folders toolchains write while
/// a program starts (`.git`, `node_modules`, `__pycache__`, build outputs such as `target`,
/// `build`, `.gradle`, `.build`, `.next`, and caches such as `.cache`, `.tox`, `.pytest_cache`,
/// `.mypy_cache`) at any depth.
using RepositoryStamps = std::map<std::filesystem::path, FileStamp>;
RepositoryStamps stamp_repository(const std::filesystem::path& root);

/// The files that differ between two stamps, changed or removed ones first, each as its
/// relative path with " (changed)", " (removed)" or " (added)"; at most `limit` of them and a
/// last "and {} more".
std::vector<std::string> repository_changes(const RepositoryStamps& before,
                                            const RepositoryStamps& after, std::size_t limit = 8);

/// What a recording that changed the repository tells the user to do.
inline constexpr std::string_view kRecordChangeAdvice =
    "nothing was recorded. Put back what it changed (e.g. `git checkout -- FILE`), give each "
    "path it writes with `--fresh` so that every run works on a copy of it, and record again";

/// Throws "{what} changed the repository: {changes}. A run must leave the user's files as they
/// are and start from the same files each time; {advice}" when `after` differs from `before`.
void refuse_repository_changes(const RepositoryStamps& before, const RepositoryStamps& after,
                               std::string_view what, std::string_view advice);

}  // namespace zelvane::app_record
