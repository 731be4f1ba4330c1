#include "app_compare/case_filters.h"

#include <system_error>

#include "app_compare/compare.h"
#include "app_compare/normalizers.h"
#include "base/error.h"
#include "base/utf8.h"
#include "paths/canonical.h"

namespace zelvane::app_record {
namespace fs = std::filesystem;

bool keep_matching_file(const fs::path& path, const std::set<fs::path>& excluded,
                        const std::vector<Regex>& normalizers, std::string_view wanted) {
  if (excluded.contains(path)) return false;
  return apply_normalizers(normalizers, display_path(path)).text == wanted;
}

std::optional<std::string_view> run_field_bytes(std::string_view field, const OriginalRun& run) {
  if (field == "stdout") return run.stdout_bytes;
  if (field == "stderr") return run.stderr_bytes;
  if (field == "effects") {
    if (run.effects) return *run.effects;
    return std::nullopt;
  }
  constexpr std::string_view kFilePrefix = "file ";
  if (!field.starts_with(kFilePrefix)) return std::nullopt;
  const auto it = run.files.find(fs::path(field.substr(kFilePrefix.size())));
  if (it == run.files.end()) return std::nullopt;
  return it->second;
}

bool field_has_wildcards(std::string_view field, const OriginalRun& first,
                         const OriginalRun& second) {
  const auto holds = [](std::string_view bytes) { return has_wildcards(utf8_lossy(bytes)); };
  if (field == "stdout") return holds(first.stdout_bytes) || holds(second.stdout_bytes);
  if (field == "stderr") return holds(first.stderr_bytes) || holds(second.stderr_bytes);
  if (field == "effects")
    return (first.effects && holds(*first.effects)) || (second.effects && holds(*second.effects));
  constexpr std::string_view kFilePrefix = "file ";
  if (!field.starts_with(kFilePrefix) || field.size() == kFilePrefix.size()) return false;
  const fs::path path(field.substr(kFilePrefix.size()));
  for (const OriginalRun* run : {&first, &second}) {
    const auto it = run->files.find(path);
    if (it != run->files.end() && holds(it->second)) return true;
  }
  return false;
}

std::optional<SnapshotEntry> snapshot_entry(const fs::path& path, const fs::path& base) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return std::nullopt;
  if (!paths::path_starts_with(path, base)) return std::nullopt;
  SnapshotEntry entry;
  entry.relative = path.lexically_relative(base);
  if (entry.relative.empty() || *entry.relative.begin() == "..") return std::nullopt;
  entry.type = status.type();
  if (fs::is_regular_file(status)) {
    entry.size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
  }
  entry.modified = fs::last_write_time(path, ec);
  if (ec && !fs::is_symlink(status)) return std::nullopt;
  return entry;
}

}  // namespace zelvane::app_record
