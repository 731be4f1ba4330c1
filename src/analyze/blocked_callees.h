// The functions of other files that a unit's exports call and that cannot cross the bridge
// themselves, found by listing the whole repository once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "front_end/front_end.h"
#include "model/exported_fn.h"
#include "model/language.h"

namespace zelvane::analyze {

/// What the export count of a unit needs of one of its files: its functions, whether each stays
/// by its own signature, and its classes with the ones that can cross the bridge.
struct FileExports {
  std::vector<model::ExportedFn> functions;
  std::vector<bool> stays;
  std::uint64_t classes = 0;
  std::uint64_t bridgeable_classes = 0;
  /// Why the file has nothing to bridge although it exports something, when its listing says.
  std::optional<std::string> nothing_to_bridge;
};

/// What each source file exports, by its path relative to the root, listed while its tree from
/// the risk scan was at hand. The paths and the exports are the caller's, and outlive the table.
using ListedExports = std::unordered_map<std::string_view, const FileExports*>;

/// The blocked functions of other files of the repository that `functions` call by a qualified
/// name, the files the main pass did not list read and listed with the project's `types`.
/// `repository_list` is owned by the caller and filled on first need, so one run walks the
/// repository at most once; the files in `listed` are not read again.
std::vector<model::ExportedFn> foreign_blocked_callees(
    Language language, const std::filesystem::path& root, const ListedExports& listed,
    const front_end::ProjectTypes& types,
    std::optional<std::vector<model::ExportedFn>>& repository_list,
    std::span<const model::ExportedFn> functions);

/// `foreign_blocked_callees` asking `repository_list` for the repository's blocked functions on
/// first need; it may be asked from several threads, so it lists them once for all of them.
std::vector<model::ExportedFn> foreign_blocked_callees(
    Language language, std::span<const model::ExportedFn> functions,
    const std::function<const std::vector<model::ExportedFn>&()>& repository_list);

/// Every function of the repository's `language` files that stays for a blocked call or an
/// effect, with its `blocker` set to the note. A file in `listed` keeps the functions listed
/// there; any other file is read and listed (the project listing leaves out tests and more).
std::vector<model::ExportedFn> repository_blocked_functions(Language language,
                                                            const std::filesystem::path& root,
                                                            const ListedExports& listed,
                                                            const front_end::ProjectTypes& types);

}  // namespace zelvane::analyze
