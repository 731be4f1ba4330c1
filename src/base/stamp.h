// Time stamps: the UTC timestamp text, the stamp that saved reports carry, and a file's size
// and modification time.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvane {

/// "YYYY-MM-DDTHH:MM:SSZ" for `seconds` since 1970-01-01T00:00:00Z (proleptic Gregorian, UTC).
std::string utc_timestamp(uint64_t seconds);

/// The keys a saved report carries.
struct ReportStamp {
  std::string schema;  // "zelvane/<name>@1"
  std::string at;      // utc_timestamp of now (the epoch when the clock is before 1970)
  std::string port;    // the crate source fingerprint the report was made for
};

/// The stamp of a report named `name` (such as "diff") made now for `port`.
ReportStamp report_stamp(std::string_view name, std::string_view port);

/// A file's length and modification time.
struct FileStamp {
  uint64_t length = 0;
  std::optional<std::chrono::system_clock::time_point> modified;
};

/// The stamp of `path` (links followed); nothing when its metadata cannot be read.
std::optional<FileStamp> file_mtime(const std::filesystem::path& path);

}  // namespace zelvane
