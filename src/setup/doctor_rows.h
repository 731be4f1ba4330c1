// One finding of `zelvane doctor`: what was checked, how it stands, whether the doctor fails on
// it, and the command that repairs it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace zelvane::setup {

enum class DoctorStatus : uint8_t {
  Ok,        // present and usable
  Missing,   // absent, or present but not usable as it is
  Outdated,  // older than needed, or left by another version of this program
  Foreign,   // something else stands in this program's place, or a file could not be read
};

/// "ok", "missing", "outdated" or "foreign".
std::string_view doctor_status_word(DoctorStatus status);

/// One row of the doctor's report.
struct DoctorCheck {
  std::string name;
  DoctorStatus status = DoctorStatus::Ok;
  bool required = false;
  std::string detail;
  std::optional<std::string> fix;  // none for an ok row; may hold several lines
};

/// The row as JSON: name, status, required, detail, fix (null when absent).
json::Value doctor_check_json(const DoctorCheck& check);

}  // namespace zelvane::setup
