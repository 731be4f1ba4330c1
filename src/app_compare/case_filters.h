// Small predicates that a recording applies while it goes through the files and compared
// fields of a case: written files whose normalized path is the one wanted, fields whose
// recorded text holds wildcards, and the snapshot entry of one file under a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_compare/original_run.h"
#include "base/regex.h"

namespace zelvane::app_record {

/// False when `path` is in `excluded`; else true exactly when the path's text, normalized by
/// `normalizers`, equals `wanted`.
bool keep_matching_file(const std::filesystem::path& path,
                        const std::set<std::filesystem::path>& excluded,
                        const std::vector<Regex>& normalizers, std::string_view wanted);

/// True when compared field `field` ("stdout", "stderr", "effects" or "file <path>") holds a
/// The bytes of a noise field of `run`: "stdout", "stderr", "effects" or "file " followed by a
/// path; none when the run has no such field.
std::optional<std::string_view> run_field_bytes(std::string_view field, const OriginalRun& run);

/// wildcard in `first` or `second`; false for any other field name.
bool field_has_wildcards(std::string_view field, const OriginalRun& first,
                         const OriginalRun& second);

/// What a snapshot keeps of one file to tell whether a run changed it.
struct SnapshotEntry {
  std::filesystem::path relative;
  std::filesystem::file_type type = std::filesystem::file_type::none;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified;

  bool operator==(const SnapshotEntry&) const = default;
};

/// The snapshot entry of `path` relative to `base`; nothing when its metadata cannot be read
/// or it does not lie under `base`.
std::optional<SnapshotEntry> snapshot_entry(const std::filesystem::path& path,
                                            const std::filesystem::path& base);

}  // namespace zelvane::app_record
