/*
 * Formats UTC time by integer arithmetic alone, stamps reports with the current time through the
 * same function, and reads a file's size and modification time from stat.
 */
#include "base/stamp.h"

#include <fmt/format.h>
#include <sys/stat.h>

namespace zelvane {

std::string utc_timestamp(uint64_t seconds) {
  // Civil date from a day count, shifted to start on 0000-03-01 so leap days end a year.
  const uint64_t days = seconds / 86400;
  const uint64_t second_of_day = seconds % 86400;
  // 719468 days lie between 0000-03-01 and 1970-01-01; an era is 400 years, or 146097 days.
  const uint64_t shifted = days + 719468;
  const uint64_t era = shifted / 146097;
  const uint64_t day_of_era = shifted - era * 146097;
  // Takes the leap days out before dividing by 365. The last term keeps day 146096, the leap day
  // that ends an era, in year 399 instead of 400.
  const uint64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const uint64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0, and (153 * m + 2) / 5 is the number of days before month m: 31
  // for April, 61 for May. January and February come out as 10 and 11 and belong to the next
  // calendar year, hence the 1 added below.
  const uint64_t march_month = (5 * day_of_year + 2) / 153;
  const uint64_t day = day_of_year - (153 * march_month + 2) / 5 + 1;
  const uint64_t month = march_month < 10 ? march_month + 3 : march_month - 9;
  const uint64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, second_of_day / 3600,
                     second_of_day % 3600 / 60, second_of_day % 60);
}

ReportStamp report_stamp(std::string_view name, std::string_view port) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return {fmt::format("zelvane/{}@1", name), utc_timestamp(seconds < 0 ? 0 : seconds),
          std::string(port)};
}

std::optional<FileStamp> file_mtime(const std::filesystem::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const auto modified =
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return FileStamp{static_cast<uint64_t>(info.st_size),
                   std::chrono::system_clock::time_point(
                       std::chrono::duration_cast<std::chrono::system_clock::duration>(modified))};
}

}  // namespace zelvane
